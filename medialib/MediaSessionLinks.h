#pragma once
// Shares and forwards between media session managers: the video of one (its camera,
// or the video it receives) also sent by others through their out path. The link
// lists and the out paths are read and changed under g_linkLock. Internal to medialib.
#include "medialib/MediaSessionState.h"

namespace medialib {

// Asks for a key frame at the camera's encoder and from the sender of the received
// video (flags only: any thread, any lock held).
void RequestKeyFrame(tmedia_session_mgr_t *m);
// One access unit into the target's out path (g_linkLock held).
void PushOut(tmedia_session_mgr_t *target, GstBuffer *buf, bool key);
// The manager's video is what one of its targets sends.
bool IsForwarded(tmedia_session_mgr_t *m);
// The manager leaves every link, as source and as target (stopping).
void UnlinkAll(tmedia_session_mgr_t *m);
// src's video also sent by dst (forward: listed among src's forward ids); 0 or -1.
int AddVideoLink(tmedia_session_mgr_t *src, tmedia_session_mgr_t *dst, bool forward);
int RemoveVideoLink(tmedia_session_mgr_t *src, tmedia_session_mgr_t *dst);

} // namespace medialib
