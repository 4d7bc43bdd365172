#pragma once
// Floor control of a PTT call's audio: talk-burst messages in RTCP open and close the
// microphone (a valve in front of the payloader) and reach the manager's callback.
// Internal to medialib.
#include "medialib/MediaSessionState.h"

#include <cstddef>
#include <cstdint>

namespace medialib {

void SetMicOpen(tmedia_session_mgr_t *m, bool open);
// Each RTCP datagram received on the audio medium (data: the manager): talk-burst
// messages are taken out, malformed datagrams dropped.
GstPadProbeReturn TalkBurstProbe(GstPad *, GstPadProbeInfo *info, gpointer data);
// Sends one talk-burst message to the peer's audio RTCP port (api lock held, the
// manager running, the peer known): 0, or -1 when it could not be built or sent.
int SendTalkBurst(tmedia_session_mgr_t *m, uint8_t subtype, const void *body, size_t size);

} // namespace medialib
