#include "medialib/MediaSessionRtspIn.h"
#include "medialib/MediaLog.h"
#include "medialib/MediaSessionPipeline.h"
#include "medialib/MediaSessionProbes.h"

#include <gst/app/gstappsink.h>

#include <string>

namespace medialib {
namespace {

// The packets of one medium that arrive on the RTSP connection.
void rtspSink(void *userdata, int media, bool rtcp, const uint8_t *data, size_t size)
{
    auto *m = static_cast<tmedia_session_mgr_t *>(userdata);
    if (!data || size == 0)
        return;
    std::lock_guard<std::mutex> lk(m->rtspLock);
    Medium *med = media == tmedia_audio && HasAudio(m) ? &m->audio : media == tmedia_video && HasVideo(m) ? &m->video : nullptr;
    GstPad *src = med ? (rtcp ? med->rtspRtcpSrc : med->rtspRtpSrc) : nullptr;
    if (!src)
        return;
    GstBuffer *b = gst_buffer_new_memdup(data, size);
    // Stamped with its arrival on the pipeline's clock, as a socket source does.
    if (GstClock *clock = gst_element_get_clock(m->pipeline)) {
        const GstClockTime now = gst_clock_get_time(clock), base = gst_element_get_base_time(m->pipeline);
        if (now >= base)
            GST_BUFFER_DTS(b) = GST_BUFFER_PTS(b) = now - base;
        gst_object_unref(clock);
    }
    // Not linked yet, stopping, or refused: the packet is dropped, as a socket's would be.
    (void)gst_pad_push(src, b);
}

GstFlowReturn rtspRtcpOut(GstAppSink *sink, gpointer data)
{
    auto *med = static_cast<Medium *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    auto *m = static_cast<tmedia_session_mgr_t *>(g_object_get_data(G_OBJECT(sink), "zox-mgr"));
    GstBuffer *buf = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (m && buf && gst_buffer_map(buf, &map, GST_MAP_READ)) {
        trtsp_session_send_interleaved(m->rtspCtx, med->type, true, map.data, map.size);
        gst_buffer_unmap(buf, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

} // namespace

// RTP over the RTSP connection: the RTSP client's reader pushes each packet into the
// session itself, as a socket source's thread would, with no queue and no thread of
// their own in between (a hand-over for every packet cost more than the reading).
bool AddRtspIn(tmedia_session_mgr_t *m, Medium &med, bool rtcp)
{
    GstPad *pad = gst_pad_new(rtcp ? "rtsp_rtcp_src" : "rtsp_rtp_src", GST_PAD_SRC);
    gst_pad_set_active(pad, TRUE);
    gchar *stream = g_strdup_printf("zox-rtsp-%llu-%d-%d", (unsigned long long)m->videoSession.id, med.rtpId, int(rtcp));
    gst_pad_push_event(pad, gst_event_new_stream_start(stream));
    g_free(stream);
    GstCaps *c = rtcp ? gst_caps_from_string("application/x-rtcp") : RtpCapsFor(m, med.rtpId, -1);
    gst_pad_push_event(pad, gst_event_new_caps(c));
    gst_caps_unref(c);
    GstSegment seg;
    gst_segment_init(&seg, GST_FORMAT_TIME);
    gst_pad_push_event(pad, gst_event_new_segment(&seg));
    if (!rtcp)
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), CountReceivedProbe,
                          &med, nullptr);
    {
        std::lock_guard<std::mutex> lk(m->rtspLock);
        (rtcp ? med.rtspRtcpSrc : med.rtspRtpSrc) = pad;
    }
    const std::string name = std::string(rtcp ? "recv_rtcp_sink_" : "recv_rtp_sink_") + std::to_string(med.rtpId);
    GstPad *sink = gst_element_request_pad_simple(m->rtpbin, name.c_str());
    const bool ok = sink && gst_pad_link(pad, sink) == GST_PAD_LINK_OK;
    if (!ok)
        MediaLogError("media: cannot link the RTSP connection's packets to %s", name.c_str());
    if (sink)
        gst_object_unref(sink);
    return ok;
}

// A pipeline fed by the RTSP connection's reader has no source of its own: a live source
// that sends nothing but its end keeps it live (playing at once, its clock running, the
// sinks' latency set as with a socket source); its thread then sleeps.
bool AddLiveAnchor(tmedia_session_mgr_t *m)
{
    GstElement *src = MakeElement("fakesrc"), *sink = MakeElement("fakesink");
    if (!src || !sink)
        return false;
    g_object_set(src, "is-live", TRUE, "num-buffers", 0, nullptr);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    return AddAndLink(m->pipeline, {src, sink});
}

// A pad of AddRtspIn's let go, once the pipeline has stopped.
void ReleaseRtspIn(GstPad *pad)
{
    if (!pad)
        return;
    if (GstPad *peer = gst_pad_get_peer(pad)) {
        gst_pad_unlink(pad, peer);
        gst_object_unref(peer);
    }
    gst_pad_set_active(pad, FALSE);
    gst_object_unref(pad);
}

bool AddRtspRtcpOut(tmedia_session_mgr_t *m, Medium &med)
{
    GstElement *sink = MakeElement("appsink");
    if (!sink)
        return false;
    g_object_set(sink, "sync", FALSE, "async", FALSE, "max-buffers", 16, "drop", TRUE, nullptr);
    g_object_set_data(G_OBJECT(sink), "zox-mgr", m);
    GstAppSinkCallbacks cbs{};
    cbs.new_sample = rtspRtcpOut;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cbs, &med, nullptr);
    gst_bin_add(GST_BIN(m->pipeline), sink);
    std::string pad = "send_rtcp_src_" + std::to_string(med.rtpId);
    return LinkPads(m->rtpbin, pad.c_str(), sink, "sink");
}

void AttachRtspIn(tmedia_session_mgr_t *m) { trtsp_session_set_interleaved_sink(m->rtspCtx, rtspSink, m); }

std::vector<GstPad *> DetachRtspIn(tmedia_session_mgr_t *m)
{
    if (m->rtspCtx)
        trtsp_session_set_interleaved_sink(m->rtspCtx, nullptr, nullptr);
    std::vector<GstPad *> rtspIn;
    {
        std::lock_guard<std::mutex> lk(m->rtspLock);
        for (Medium *med : {&m->audio, &m->video}) {
            rtspIn.insert(rtspIn.end(), {med->rtspRtpSrc, med->rtspRtcpSrc});
            med->rtspRtpSrc = med->rtspRtcpSrc = nullptr;
        }
    }
    return rtspIn;
}

} // namespace medialib
