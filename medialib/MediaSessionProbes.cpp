#include "medialib/MediaSessionProbes.h"
#include "medialib/MediaDropLog.h"
#include "medialib/MediaLog.h"
#include "medialib/MediaSessionLinks.h"
#include "medialib/MediaSessionRecording.h"
#include "medialib/WindowWatch.h"

#include <gst/video/video.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace medialib {
namespace {

// Adds the buffers a probe sees (one buffer or a list) to a packet and a byte count.
GstPadProbeReturn countBuffers(GstPadProbeInfo *info, std::atomic<uint64_t> &packets, std::atomic<uint64_t> &bytes)
{
    auto add = [&](GstBuffer *b) {
        packets.fetch_add(1, std::memory_order_relaxed);
        bytes.fetch_add(gst_buffer_get_size(b), std::memory_order_relaxed);
    };
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
        add(GST_PAD_PROBE_INFO_BUFFER(info));
    else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList *l = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        for (guint i = 0; i < gst_buffer_list_length(l); ++i)
            add(gst_buffer_list_get(l, i));
    }
    return GST_PAD_PROBE_OK;
}

int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr std::size_t kMaxTimings = 100000;

} // namespace

// Before each picture goes to the scaler: the window's size becomes the size the
// pictures are scaled to (a tile resized by a layout change or letterboxed by the
// stretch tool, a video moved into another window). Asked for every picture: the
// watch answers from what it has read (a lock and a look-up), and pictures scaled for
// the window's old size are not drawn (FitWindowProbe): asked now and then, a resized
// window would stay blank for several pictures.
GstPadProbeReturn ScaleToWindowProbe(GstPad *, GstPadProbeInfo *, gpointer data)
{
    auto *m = static_cast<tmedia_session_mgr_t *>(data);
    int w = 0, h = 0;
    if (!medialib::WindowSize(m->drawWnd.load(), w, h) || (w == m->scaledWidth && h == m->scaledHeight))
        return GST_PAD_PROBE_OK;
    m->scaledWidth = w;
    m->scaledHeight = h;
    GstCaps *c = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, w, "height", G_TYPE_INT, h,
                                     "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    g_object_set(m->scaleCaps, "caps", c, nullptr);
    gst_caps_unref(c);
    return GST_PAD_PROBE_OK;
}

// Before each picture goes to the window sink: a picture scaled for the window's old
// size (made before the scaler learnt of a resize) is dropped, not drawn cropped or
// banded into the resized window.
GstPadProbeReturn FitWindowProbe(GstPad *pad, GstPadProbeInfo *, gpointer)
{
    int w = 0, h = 0;
    if (GstCaps *c = gst_pad_get_current_caps(pad)) {
        const GstStructure *st = gst_caps_get_structure(c, 0);
        gst_structure_get_int(st, "width", &w);
        gst_structure_get_int(st, "height", &h);
        gst_caps_unref(c);
    }
    if (w <= 0 || h <= 0)
        return GST_PAD_PROBE_OK;
    GstElement *sink = gst_pad_get_parent_element(pad);
    const bool fits = medialib::PictureFitsWindow(sink, w, h);
    if (sink)
        gst_object_unref(sink);
    return fits ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

GstPadProbeReturn CountReceivedProbe(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *m = static_cast<Medium *>(data);
    return countBuffers(info, m->rxPackets, m->rxBytes);
}

GstPadProbeReturn CountSentProbe(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *m = static_cast<Medium *>(data);
    if (m->type == tmedia_audio) {
        const int64_t now = monotonicNs();
        std::lock_guard<std::mutex> lk(m->timingLock);
        if (!m->capturedNs.empty()) {
            if (m->sendDelaysNs.size() < kMaxTimings)
                m->sendDelaysNs.push_back(now - m->capturedNs.front());
            m->capturedNs.pop_front();
        }
    }
    return countBuffers(info, m->txPackets, m->txBytes);
}

GstPadProbeReturn CapturedProbe(GstPad *, GstPadProbeInfo *, gpointer data)
{
    auto *m = static_cast<Medium *>(data);
    const int64_t now = monotonicNs();
    std::lock_guard<std::mutex> lk(m->timingLock);
    if (m->capturedNs.size() < kMaxTimings)
        m->capturedNs.push_back(now);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn PlayedProbe(GstPad *, GstPadProbeInfo *, gpointer data)
{
    auto *m = static_cast<Medium *>(data);
    m->lastOutNs = monotonicNs();
    m->buffersOut.fetch_add(1);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn DecodedProbe(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *m = static_cast<tmedia_session_mgr_t *>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        m->framesDecoded.fetch_add(1, std::memory_order_relaxed);
        return GST_PAD_PROBE_OK;
    }
    GstEvent *ev = GST_PAD_PROBE_INFO_EVENT(info);
    if (!ev || GST_EVENT_TYPE(ev) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps *caps = nullptr;
    gst_event_parse_caps(ev, &caps);
    int w = 0, h = 0;
    if (caps && gst_caps_get_size(caps) > 0) {
        GstStructure *s = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(s, "width", &w);
        gst_structure_get_int(s, "height", &h);
    }
    if (w < 0 || h < 0 || !m->sizeFilter.Accept(uint32_t(w), uint32_t(h)))
        return GST_PAD_PROBE_OK;
    MediaLogInfo("media: decoded video size %dx%d", w, h);
    if (m->sizeCb && m->gate.enter()) {
        t_inCallbackOf = m;
        m->sizeCb(m->sizeData, uint32_t(w), uint32_t(h));
        t_inCallbackOf = nullptr;
        m->gate.leave();
    }
    return GST_PAD_PROBE_OK;
}

namespace {

// The parameter sets of the stream description not handed on yet (video, sequence,
// then picture set; those given), once; none when they were handed on already.
std::vector<std::vector<uint8_t>> takePendingSets(tmedia_session_mgr_t *m, bool withVps)
{
    std::vector<std::vector<uint8_t>> sets;
    if (!m->injectPending.load(std::memory_order_acquire))
        return sets;
    std::lock_guard<std::mutex> lk(m->psLock);
    if (!m->injectPending)
        return sets;
    m->injectPending = false;
    for (const auto *ps : {&m->vps, &m->sps, &m->pps})
        if (!ps->empty() && (withVps || ps != &m->vps))
            sets.push_back(*ps);
    return sets;
}

} // namespace

// Parameter sets from the stream description go in front of the first received
// access unit so that the parser and the decoder know them.
GstPadProbeReturn InjectSetsProbe(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *m = static_cast<tmedia_session_mgr_t *>(data);
    static const uint8_t sc[4] = {0, 0, 0, 1};
    std::vector<uint8_t> prefix;
    for (const std::vector<uint8_t> &ps : takePendingSets(m, true)) {
        prefix.insert(prefix.end(), sc, sc + 4);
        prefix.insert(prefix.end(), ps.begin(), ps.end());
    }
    if (prefix.empty())
        return GST_PAD_PROBE_OK;
    GstBuffer *buf = GST_PAD_PROBE_INFO_BUFFER(info);
    GstBuffer *head = gst_buffer_new_memdup(prefix.data(), prefix.size());
    buf = gst_buffer_make_writable(buf);
    gst_buffer_prepend_memory(buf, gst_buffer_get_all_memory(head));
    gst_buffer_unref(head);
    GST_PAD_PROBE_INFO_DATA(info) = buf;
    return GST_PAD_PROBE_OK;
}

// H.264: the parameter sets of the stream description reach the depayloader as its
// caps' sprop-parameter-sets, as a description's would, before the next packet. It takes
// them into the configuration it hands the decoder; it checks them itself and keeps
// what it found in the stream over them.
GstPadProbeReturn SpropProbe(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    auto *m = static_cast<tmedia_session_mgr_t *>(data);
    if (!(GST_PAD_PROBE_INFO_TYPE(info) & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)))
        return GST_PAD_PROBE_OK;
    std::string sprop;
    for (const std::vector<uint8_t> &ps : takePendingSets(m, false)) {
        gchar *text = g_base64_encode(ps.data(), ps.size());
        if (!sprop.empty())
            sprop += ',';
        sprop += text;
        g_free(text);
    }
    if (sprop.empty())
        return GST_PAD_PROBE_OK;
    GstCaps *current = gst_pad_get_current_caps(pad);
    if (!current) {
        // Not configured yet: the sets go with the next packet.
        std::lock_guard<std::mutex> lk(m->psLock);
        m->injectPending = true;
        return GST_PAD_PROBE_OK;
    }
    GstCaps *caps = gst_caps_make_writable(current);
    gst_caps_set_simple(caps, "sprop-parameter-sets", G_TYPE_STRING, sprop.c_str(), nullptr);
    if (!gst_pad_send_event(pad, gst_event_new_caps(caps)))
        MediaLogWarn("media: the stream description's parameter sets were refused");
    gst_caps_unref(caps);
    return GST_PAD_PROBE_OK;
}

// The depayloader may hand out one picture in pieces (it starts a new buffer at
// parameter sets that a sender repeats between the slices of a key frame); the parser,
// told that buffers are access units, would take each piece for a picture. Pieces
// are joined up to the buffer that carries the RTP marker of the picture's last
// packet. A sender found not to set marker bits (a picture ends without one) has its
// stream passed as it comes.
GstPadProbeReturn WholePictureProbe(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *m = static_cast<tmedia_session_mgr_t *>(data);
    GstBuffer *buf = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buf)
        return GST_PAD_PROBE_OK;
    bool marker = GST_BUFFER_FLAG_IS_SET(buf, GST_BUFFER_FLAG_MARKER);
    if (marker)
        m->markerMode = 1;
    if (m->markerMode == 2)
        return GST_PAD_PROBE_OK;
    GstClockTime pts = GST_BUFFER_PTS(buf);
    if (m->heldPiece && GST_BUFFER_PTS(m->heldPiece) != pts) {
        // The end of the held picture was lost (it cannot be decoded whole), or the
        // sender sets no markers at all.
        gst_buffer_unref(m->heldPiece);
        m->heldPiece = nullptr;
        if (m->markerMode == 0) {
            m->markerMode = 2;
            return GST_PAD_PROBE_OK;
        }
    }
    if (m->heldPiece) {
        GstBuffer *joined = gst_buffer_append(m->heldPiece, gst_buffer_ref(buf));
        m->heldPiece = nullptr;
        gst_buffer_copy_into(joined, buf, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, -1);
        gst_buffer_unref(buf);
        buf = joined;
        GST_PAD_PROBE_INFO_DATA(info) = buf;
    }
    if (marker)
        return GST_PAD_PROBE_OK;
    if (gst_buffer_get_size(buf) > 8 * 1024 * 1024) {
        MediaLogWarn("media: picture without end over 8 MB dropped");
        return GST_PAD_PROBE_DROP;
    }
    m->heldPiece = buf; // the probe's reference
    GST_PAD_PROBE_INFO_DATA(info) = nullptr;
    return GST_PAD_PROBE_HANDLED;
}

// A sender that repeats its parameter sets in front of every slice of a key frame
// (a payloader set to send them with each key frame, and an encoder that cuts its
// pictures into slices) puts them between the slices of one picture; the parser then
// starts a new access unit at each of them and every slice is decoded as one more
// picture. Parameter sets that come after a slice of the same picture are dropped.
template <bool H265>
GstPadProbeReturn MidPictureHeadersProbe(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *m = static_cast<tmedia_session_mgr_t *>(data);
    GstBuffer *buf = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buf)
        return GST_PAD_PROBE_OK;
    GstClockTime pts = GST_BUFFER_PTS(buf);
    bool samePicture = m->lastSlicePts != GST_CLOCK_TIME_NONE && (pts == GST_CLOCK_TIME_NONE || pts == m->lastSlicePts);
    GstMapInfo map;
    if (!gst_buffer_map(buf, &map, GST_MAP_READ))
        return GST_PAD_PROBE_OK;
    // NAL units: [start of start code, start of next start code).
    std::vector<std::pair<size_t, size_t>> nals;
    const uint8_t *p = map.data;
    size_t n = map.size;
    size_t cur = SIZE_MAX;
    for (size_t i = 0; i + 2 < n; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            size_t begin = (i > 0 && p[i - 1] == 0) ? i - 1 : i;
            if (cur != SIZE_MAX)
                nals.emplace_back(cur, begin);
            cur = begin;
            i += 2;
        }
    }
    if (cur != SIZE_MAX)
        nals.emplace_back(cur, n);
    bool drop = false, slice = false;
    std::vector<bool> keep(nals.size(), true);
    for (size_t k = 0; k < nals.size(); ++k) {
        size_t hdr = nals[k].first + (p[nals[k].first + 2] == 1 ? 3 : 4);
        if (hdr >= nals[k].second)
            continue;
        int type = H265 ? (p[hdr] >> 1) & 0x3F : p[hdr] & 0x1F;
        bool isSlice = H265 ? type <= 31 : (type >= 1 && type <= 5);
        bool isParam = H265 ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
        if (isParam && (samePicture || slice)) {
            keep[k] = false;
            drop = true;
        }
        if (isSlice)
            slice = true;
    }
    if (slice && pts != GST_CLOCK_TIME_NONE)
        m->lastSlicePts = pts;
    if (!drop) {
        gst_buffer_unmap(buf, &map);
        return GST_PAD_PROBE_OK;
    }
    std::vector<uint8_t> kept;
    kept.reserve(n);
    for (size_t k = 0; k < nals.size(); ++k)
        if (keep[k])
            kept.insert(kept.end(), p + nals[k].first, p + nals[k].second);
    gst_buffer_unmap(buf, &map);
    if (kept.empty())
        return GST_PAD_PROBE_DROP;
    GstBuffer *out = gst_buffer_new_memdup(kept.data(), kept.size());
    gst_buffer_copy_into(out, buf, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS | GST_BUFFER_COPY_META), 0, -1);
    gst_buffer_unref(buf);
    GST_PAD_PROBE_INFO_DATA(info) = out;
    return GST_PAD_PROBE_OK;
}

// In front of the decoder: parameter sets it already holds are left out (see
// ParameterSetRepeats.h); the recording and the forwards, tapped before, keep them.
GstPadProbeReturn DecoderSetsProbe(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *m = static_cast<tmedia_session_mgr_t *>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & (GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH)) {
        // New caps open the decoder again, and it starts without parameter sets.
        GstEvent *ev = GST_PAD_PROBE_INFO_EVENT(info);
        if (ev && (GST_EVENT_TYPE(ev) == GST_EVENT_CAPS || GST_EVENT_TYPE(ev) == GST_EVENT_FLUSH_STOP ||
                   GST_EVENT_TYPE(ev) == GST_EVENT_STREAM_START))
            m->decoderSets.Reset();
        return GST_PAD_PROBE_OK;
    }
    GstBuffer *buf = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (!buf || !gst_buffer_map(buf, &map, GST_MAP_READ))
        return GST_PAD_PROBE_OK;
    const gsize head = m->decoderSets.RepeatedHead(map.data, map.size);
    const gsize size = map.size;
    gst_buffer_unmap(buf, &map);
    if (head == 0)
        return GST_PAD_PROBE_OK;
    // The rest shares the buffer's memory.
    GstBuffer *rest = gst_buffer_copy_region(buf, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_META | GST_BUFFER_COPY_MEMORY),
                                             head, size - head);
    if (!rest)
        return GST_PAD_PROBE_OK;
    GST_BUFFER_PTS(rest) = GST_BUFFER_PTS(buf);
    GST_BUFFER_DTS(rest) = GST_BUFFER_DTS(buf);
    GST_BUFFER_DURATION(rest) = GST_BUFFER_DURATION(buf);
    gst_buffer_unref(buf);
    GST_PAD_PROBE_INFO_DATA(info) = rest;
    return GST_PAD_PROBE_OK;
}

template GstPadProbeReturn MidPictureHeadersProbe<true>(GstPad *, GstPadProbeInfo *, gpointer);
template GstPadProbeReturn MidPictureHeadersProbe<false>(GstPad *, GstPadProbeInfo *, gpointer);

namespace {

void sendKeyUnitRequest(GstElement *e)
{
    if (!e)
        return;
    GstPad *p = gst_element_get_static_pad(e, "src");
    if (p) {
        gst_pad_send_event(p, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        gst_object_unref(p);
    }
}

// The byte stream of one received H.264 access unit (with the sets in front of a key
// frame), or null: nobody takes it, or it is malformed (dropped from the recording and
// the forwards; the decoder gets it as it is).
GstBuffer *byteStreamOf(tmedia_session_mgr_t *m, GstBuffer *buf, bool &key)
{
    if (!IsRecordingOpen(m) && !IsForwarded(m))
        return nullptr;
    GstMapInfo map;
    if (!gst_buffer_map(buf, &map, GST_MAP_READ))
        return nullptr;
    m->tapBytes.clear();
    const bool ok = AvcToByteStream(m->recvAvc, map.data, map.size, m->tapBytes, key);
    gst_buffer_unmap(buf, &map);
    if (!ok) {
        const long long leftOut = g_dropLog.Due("malformed avc");
        if (leftOut >= 0)
            MediaLogWarn("media: malformed H.264 access unit (%zu bytes) left out of the recording and forwards%s",
                         size_t(gst_buffer_get_size(buf)), LeftOutNote(leftOut).c_str());
        return nullptr;
    }
    GstBuffer *out = gst_buffer_new_memdup(m->tapBytes.data(), m->tapBytes.size());
    gst_buffer_copy_into(out, buf, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, -1);
    return out;
}

// One access unit to the recording and the forwards.
void tapAccessUnit(tmedia_session_mgr_t *m, const TapData *td, GstBuffer *buf, bool key)
{
    bool primary = td->camera == !(m->recvMedia & tmedia_video);
    if (primary)
        RecordAccessUnit(m, buf, key);
    std::lock_guard<std::mutex> lk(g_linkLock);
    if (td->camera && m->sources.empty())
        PushOut(m, buf, key);
    if (primary) {
        for (const Link &l : m->targets) {
            if (!l.target->sources.empty() && l.target->sources.back() == m)
                PushOut(l.target, buf, key);
        }
    }
}

} // namespace

// Each encoded access unit of the received video or of the camera.
GstPadProbeReturn TapProbe(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *td = static_cast<TapData *>(data);
    tmedia_session_mgr_t *m = td->mgr;
    if (td->avc && (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)) {
        // The depayloader's configuration: the sets the byte stream puts before key frames.
        GstEvent *ev = GST_PAD_PROBE_INFO_EVENT(info);
        GstCaps *caps = nullptr;
        if (ev && GST_EVENT_TYPE(ev) == GST_EVENT_CAPS) {
            gst_event_parse_caps(ev, &caps);
            const GstStructure *st = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
            const GValue *v = st ? gst_structure_get_value(st, "codec_data") : nullptr;
            GstBuffer *cd = v && G_VALUE_HOLDS(v, GST_TYPE_BUFFER) ? gst_value_get_buffer(v) : nullptr;
            GstMapInfo map;
            if (cd && gst_buffer_map(cd, &map, GST_MAP_READ)) {
                if (!ParseAvcConfig(map.data, map.size, m->recvAvc))
                    MediaLogWarn("media: unreadable H.264 configuration (%zu bytes)", size_t(map.size));
                gst_buffer_unmap(cd, &map);
            }
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer *buf = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buf)
        return GST_PAD_PROBE_OK;
    bool key = !GST_BUFFER_FLAG_IS_SET(buf, GST_BUFFER_FLAG_DELTA_UNIT);
    if (td->camera ? m->keyRequestCamera.exchange(false) : m->keyRequestRecv.exchange(false))
        sendKeyUnitRequest(td->camera ? m->encoder : m->recvParse ? m->recvParse : m->recvDepay);
    GstBuffer *stream = nullptr;
    if (td->avc) {
        stream = byteStreamOf(m, buf, key);
        if (!stream)
            return GST_PAD_PROBE_OK;
        buf = stream;
    }
    tapAccessUnit(m, td, buf, key);
    if (stream)
        gst_buffer_unref(stream);
    return GST_PAD_PROBE_OK;
}

// The peer asked for a key frame (a picture loss indication reached the payloader):
// pass the request to whatever feeds the out path.
GstPadProbeReturn OutKeyRequestProbe(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    GstEvent *ev = GST_PAD_PROBE_INFO_EVENT(info);
    if (!ev || !gst_video_event_is_force_key_unit(ev))
        return GST_PAD_PROBE_OK;
    auto *m = static_cast<tmedia_session_mgr_t *>(data);
    std::lock_guard<std::mutex> lk(g_linkLock);
    m->outWaitKey = true;
    if (!m->sources.empty())
        RequestKeyFrame(m->sources.back());
    else
        RequestKeyFrame(m);
    return GST_PAD_PROBE_DROP;
}

} // namespace medialib
