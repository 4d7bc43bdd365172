#pragma once
// The pad probes of a media session manager's pipeline: counts and timings, the size
// of the decoded video, the parameter sets and whole pictures on their way to the
// decoder, and the tap that hands each encoded access unit to the recording and the
// forwards. Each runs on the streaming thread of its pad. Internal to medialib.
#include "medialib/MediaSessionState.h"

namespace medialib {

// The context of a tap (TapProbe): the received video or the camera of a manager.
struct TapData {
    tmedia_session_mgr_t *mgr;
    bool camera;
    bool avc = false; // received H.264 as the depayloader hands it out
};

// Packets and bytes received (data: the Medium).
GstPadProbeReturn CountReceivedProbe(GstPad *, GstPadProbeInfo *info, gpointer data);
// Packets and bytes sent, and the audio send delays (data: the Medium).
GstPadProbeReturn CountSentProbe(GstPad *, GstPadProbeInfo *info, gpointer data);
// When each captured audio buffer left the source (data: the Medium).
GstPadProbeReturn CapturedProbe(GstPad *, GstPadProbeInfo *, gpointer data);
// Decoded audio handed to the output (data: the Medium).
GstPadProbeReturn PlayedProbe(GstPad *, GstPadProbeInfo *, gpointer data);
// The probes below take the manager as data, TapProbe its TapData.
GstPadProbeReturn ScaleToWindowProbe(GstPad *, GstPadProbeInfo *, gpointer data);
// On a window sink's input: drops a picture made for another size than the
// sink's window has now.
GstPadProbeReturn FitWindowProbe(GstPad *pad, GstPadProbeInfo *, gpointer);
GstPadProbeReturn DecodedProbe(GstPad *, GstPadProbeInfo *info, gpointer data);
GstPadProbeReturn InjectSetsProbe(GstPad *, GstPadProbeInfo *info, gpointer data);
GstPadProbeReturn SpropProbe(GstPad *pad, GstPadProbeInfo *info, gpointer data);
GstPadProbeReturn WholePictureProbe(GstPad *, GstPadProbeInfo *info, gpointer data);
template<bool H265>
GstPadProbeReturn MidPictureHeadersProbe(GstPad *, GstPadProbeInfo *info, gpointer data);
GstPadProbeReturn DecoderSetsProbe(GstPad *, GstPadProbeInfo *info, gpointer data);
GstPadProbeReturn TapProbe(GstPad *, GstPadProbeInfo *info, gpointer data);
GstPadProbeReturn OutKeyRequestProbe(GstPad *, GstPadProbeInfo *info, gpointer data);

} // namespace medialib
