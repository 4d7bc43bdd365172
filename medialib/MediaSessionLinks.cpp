/*
 * Keeps the share and forward links between media session managers: a source lists its targets,
 * each with a forward flag, and a target lists its sources. The last source in that list is the
 * one whose video the target's out path sends. Adding or removing a link makes the target wait for
 * a key frame and sets the flags that ask the right camera or sender for one. Every change of the
 * lists happens under g_linkLock.
 */
#include "medialib/MediaSessionLinks.h"
#include "medialib/MediaLog.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>

namespace medialib {

void PushOut(tmedia_session_mgr_t *target, GstBuffer *buf, bool key)
{
    // g_linkLock held.
    if (!target->outSrc)
        return;
    // After a link change the first buffer pushed must be a key frame; the delta frames before it
    // could not be decoded and are dropped.
    if (target->outWaitKey) {
        if (!key)
            return;
        target->outWaitKey = false;
    }
    GstBuffer *copy = gst_buffer_copy(buf);
    // The copy is pushed because the source's buffer stays in the source pipeline; its timestamps
    // belong to that pipeline and are cleared.
    GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(copy) = GST_CLOCK_TIME_NONE;
    gst_app_src_push_buffer(GST_APP_SRC(target->outSrc), copy);
}

// Asks for a key frame at the camera's encoder and from the sender of the received
// video. Only flags are set here (any thread, any lock held); each tap sends the
// request upstream from its own streaming thread with the next access unit.
void RequestKeyFrame(tmedia_session_mgr_t *m)
{
    m->keyRequestCamera = true;
    m->keyRequestRecv = true;
}

bool IsForwarded(tmedia_session_mgr_t *m)
{
    std::lock_guard<std::mutex> lk(g_linkLock);
    for (const Link &l : m->targets) {
        if (!l.target->sources.empty() && l.target->sources.back() == m)
            return true;
    }
    return false;
}

void UnlinkAll(tmedia_session_mgr_t *m)
{
    std::lock_guard<std::mutex> lk(g_linkLock);
    for (const Link &l : m->targets) {
        auto &s = l.target->sources;
        // When this manager was the target's active source, the target now sends another source or
        // nothing and must restart on a key frame.
        bool wasActive = !s.empty() && s.back() == m;
        std::erase(s, m);
        if (wasActive)
            l.target->outWaitKey = true;
    }
    m->targets.clear();
    // Drops the back-links as well: every source of this manager forgets it as a target.
    for (tmedia_session_mgr_t *src : m->sources)
        std::erase_if(src->targets, [&](const Link &l) { return l.target == m; });
    m->sources.clear();
    // With outSrc null, PushOut into this manager returns at once.
    m->outSrc = nullptr;
}

int AddVideoLink(tmedia_session_mgr_t *src, tmedia_session_mgr_t *dst, bool forward)
{
    if (!src || !dst || !HasVideo(src) || !HasVideo(dst))
        return -1;
    // The two api locks are taken one after the other and never held together.
    int64_t srcCodec, dstCodec;
    {
        std::lock_guard<std::mutex> lk(src->api);
        if (src->stopped)
            return -1;
        srcCodec = src->video.codec;
    }
    {
        std::lock_guard<std::mutex> lk(dst->api);
        if (dst->stopped)
            return -1;
        dstCodec = dst->video.codec;
    }
    // Only H.265 into a session without H.265 is refused; H.264 may go into an H.265 session.
    if (VideoIsH265(srcCodec) && !VideoIsH265(dstCodec)) {
        MediaLogWarn("media: H.265 video cannot go into an H.264 session");
        return -1;
    }
    std::lock_guard<std::mutex> lk(g_linkLock);
    for (Link &l : src->targets) {
        if (l.target == dst) {
            // A repeated add keeps the single link; it can set the forward flag but never clears
            // it.
            l.forward = l.forward || forward;
            return 0;
        }
    }
    src->targets.push_back({dst, forward});
    // The new source goes to the back of the target's list, so it becomes the active one at once.
    dst->sources.push_back(src);
    dst->outWaitKey = true;
    if (src->running)
        RequestKeyFrame(src);
    return 0;
}

int RemoveVideoLink(tmedia_session_mgr_t *src, tmedia_session_mgr_t *dst)
{
    if (!src || !dst || !HasVideo(src) || !HasVideo(dst))
        return -1;
    std::lock_guard<std::mutex> lk(g_linkLock);
    auto it = std::find_if(src->targets.begin(), src->targets.end(), [&](const Link &l) { return l.target == dst; });
    if (it == src->targets.end())
        return -1;
    src->targets.erase(it);
    bool wasActive = !dst->sources.empty() && dst->sources.back() == src;
    std::erase(dst->sources, src);
    // The source that is now last takes over and is asked for a key frame; with no source left,
    // the target's own video is asked instead.
    if (wasActive) {
        dst->outWaitKey = true;
        if (!dst->sources.empty())
            RequestKeyFrame(dst->sources.back());
        else if (dst->running)
            RequestKeyFrame(dst);
    }
    return 0;
}

} // namespace medialib
