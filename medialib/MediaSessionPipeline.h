#pragma once
// The pipeline of a media session manager: an RTP bin with the branches of its media
// (audio in and out, received video to a window, the camera, the out path of shares
// and forwards) and the helpers that make its elements. Internal to medialib.
#include "medialib/MediaSessionState.h"

#include <vector>

namespace medialib {

GstElement *MakeElement(const char *factory, const char *name = nullptr);
// Adds the elements to the bin and links them in order; false when one is missing
// or a link fails.
bool AddAndLink(GstElement *bin, const std::vector<GstElement *> &chain);
// Links two pads by name (a static pad, else a requested one).
bool LinkPads(GstElement *src, const char *srcPad, GstElement *sink, const char *sinkPad);
// The RTP caps of one RTP bin session of the manager (payload type -1: none set).
GstCaps *RtpCapsFor(tmedia_session_mgr_t *m, unsigned sessionId, int pt);
// Sets up the new pipeline and its RTP bin (both made) and builds every branch; the
// caller sets it playing. False when a branch cannot be built.
bool BuildSessionPipeline(tmedia_session_mgr_t *m);

} // namespace medialib
