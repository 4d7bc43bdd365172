#pragma once
// RTP and RTCP of a media session manager carried on an RTSP connection ("rtsp-ctx"):
// the RTSP client's reader pushes the received packets into the pipeline, receiver
// reports go back on the connection. Internal to medialib.
#include "medialib/MediaSessionState.h"

#include <vector>

namespace medialib {

// A source pad for the medium's RTP or RTCP from the connection, linked to the RTP bin.
bool AddRtspIn(tmedia_session_mgr_t *m, Medium &med, bool rtcp);
// The medium's RTCP out to the connection.
bool AddRtspRtcpOut(tmedia_session_mgr_t *m, Medium &med);
// A pipeline fed by the connection's reader only is kept live by this.
bool AddLiveAnchor(tmedia_session_mgr_t *m);
// The connection's reader starts pushing into the started pipeline.
void AttachRtspIn(tmedia_session_mgr_t *m);
// The reader stops pushing; the pads of AddRtspIn are handed over, to be released
// with ReleaseRtspIn once the pipeline has stopped.
std::vector<GstPad *> DetachRtspIn(tmedia_session_mgr_t *m);
void ReleaseRtspIn(GstPad *pad);

} // namespace medialib
