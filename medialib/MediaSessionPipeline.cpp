#include "medialib/MediaSessionPipeline.h"
#include "medialib/MediaDefaults.h"
#include "medialib/MediaDropLog.h"
#include "medialib/MediaLog.h"
#include "medialib/MediaSessionFloor.h"
#include "medialib/MediaSessionProbes.h"
#include "medialib/MediaSessionRtspIn.h"
#include "medialib/MediaStartup.h"
#include "medialib/WindowWatch.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/videooverlay.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace medialib {

// ---- elements ---------------------------------------------------------------

GstElement *MakeElement(const char *factory, const char *name)
{
    GstElement *e = gst_element_factory_make(factory, name);
    if (!e)
        MediaLogError("media: cannot create element %s", factory);
    return e;
}

bool AddAndLink(GstElement *bin, const std::vector<GstElement *> &chain)
{
    for (GstElement *e : chain)
        if (!e)
            return false;
    for (GstElement *e : chain)
        gst_bin_add(GST_BIN(bin), e);
    GstElement *prev = nullptr;
    for (GstElement *e : chain) {
        if (prev && !gst_element_link(prev, e)) {
            MediaLogError("media: cannot link %s to %s", GST_ELEMENT_NAME(prev), GST_ELEMENT_NAME(e));
            return false;
        }
        prev = e;
    }
    return true;
}

bool LinkPads(GstElement *src, const char *srcPad, GstElement *sink, const char *sinkPad)
{
    GstPad *sp = gst_element_get_static_pad(src, srcPad);
    if (!sp)
        sp = gst_element_request_pad_simple(src, srcPad);
    GstPad *dp = gst_element_get_static_pad(sink, sinkPad);
    if (!dp)
        dp = gst_element_request_pad_simple(sink, sinkPad);
    bool ok = sp && dp && gst_pad_link(sp, dp) == GST_PAD_LINK_OK;
    if (!ok)
        MediaLogError("media: cannot link pad %s to %s", srcPad, sinkPad);
    if (sp)
        gst_object_unref(sp);
    if (dp)
        gst_object_unref(dp);
    return ok;
}

namespace {

GstElement *capsFilter(const char *caps)
{
    GstElement *f = MakeElement("capsfilter");
    if (f) {
        GstCaps *c = gst_caps_from_string(caps);
        g_object_set(f, "caps", c, nullptr);
        gst_caps_unref(c);
    }
    return f;
}

bool displayAvailable()
{
    const char *d = std::getenv("DISPLAY");
    return d && *d;
}

GstElement *makeVideoSink(uintptr_t window, bool keepAspect, bool *isOverlay)
{
    *isOverlay = false;
    if (window && displayAvailable()) {
        GstElement *s = gst_element_factory_make("ximagesink", nullptr);
        if (s) {
            // The sink's own look for its window's events (a thread per sink, twenty
            // times a second) is left to the window watch, which sleeps until the
            // display has something to say. Input stays with the window's owner.
            g_object_set(s, "force-aspect-ratio", gboolean(keepAspect), "sync", FALSE, "handle-events", FALSE,
                         "handle-expose", FALSE, nullptr);
            gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(s), guintptr(window));
            medialib::WatchSinkWindow(s, window);
            *isOverlay = true;
            return s;
        }
    }
    GstElement *f = MakeElement("fakesink");
    if (f)
        g_object_set(f, "sync", FALSE, "async", FALSE, nullptr);
    return f;
}

void addProbe(GstElement *e, const char *pad, GstPadProbeType type, GstPadProbeCallback cb, gpointer data)
{
    GstPad *p = gst_element_get_static_pad(e, pad);
    if (p) {
        gst_pad_add_probe(p, type, cb, data, nullptr);
        gst_object_unref(p);
    }
}

// ---- pipeline ---------------------------------------------------------------

GstBusSyncReply busHandler(GstBus *, GstMessage *msg, gpointer)
{
    switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_WARNING: {
        GError *err = nullptr;
        gchar *dbg = nullptr;
        bool error = GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR;
        if (error)
            gst_message_parse_error(msg, &err, &dbg);
        else
            gst_message_parse_warning(msg, &err, &dbg);
        const char *who = GST_MESSAGE_SRC(msg) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(msg)) : "?";
        const char *what = err && err->message ? err->message : "?";
        // Junk received makes a parser or decoder say so for every picture.
        const long long leftOut = g_dropLog.Due(std::string(error ? "error: " : "warning: ") + what);
        if (leftOut >= 0) {
            const std::string more = LeftOutNote(leftOut);
            if (error)
                MediaLogError("media: error from %s: %s%s", who, what, more.c_str());
            else
                MediaLogWarn("media: warning from %s: %s%s", who, what, more.c_str());
        }
        if (err)
            g_error_free(err);
        g_free(dbg);
        break;
    }
    default:
        break;
    }
    // A dropped message is the handler's to release. Each one holds its source, so a
    // message kept would keep the pipeline with its sockets, threads and buffers.
    gst_message_unref(msg);
    return GST_BUS_DROP;
}

const char *audioEncodingName(int64_t codec) { return (codec & tmedia_codec_id_amr_nb_oa) && !(codec & tmedia_codec_id_pcma) ? "AMR" : "PCMA"; }

} // namespace

GstCaps *RtpCapsFor(tmedia_session_mgr_t *m, unsigned sessionId, int pt)
{
    GstCaps *c;
    if (sessionId == m->audio.rtpId && HasAudio(m)) {
        if (std::strcmp(audioEncodingName(m->audio.codec), "AMR") == 0)
            c = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "clock-rate", G_TYPE_INT, 8000,
                                    "encoding-name", G_TYPE_STRING, "AMR", "encoding-params", G_TYPE_STRING, "1",
                                    "octet-align", G_TYPE_STRING, "1", nullptr);
        else
            c = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "clock-rate", G_TYPE_INT, 8000,
                                    "encoding-name", G_TYPE_STRING, "PCMA", nullptr);
    } else {
        c = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "clock-rate", G_TYPE_INT, 90000,
                                "encoding-name", G_TYPE_STRING, VideoIsH265(m->video.codec) ? "H265" : "H264",
                                "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE, "rtcp-fb-ccm-fir", G_TYPE_BOOLEAN, TRUE, nullptr);
    }
    if (pt >= 0)
        gst_caps_set_simple(c, "payload", G_TYPE_INT, pt, nullptr);
    // With the first sequence number known the jitter buffer passes the first packet
    // at once instead of waiting its latency for earlier ones.
    const Medium &med = sessionId == m->audio.rtpId && HasAudio(m) ? m->audio : m->video;
    if (med.seqnumBase >= 0)
        gst_caps_set_simple(c, "seqnum-base", G_TYPE_UINT, guint(med.seqnumBase), nullptr);
    return c;
}

namespace {

GstCaps *onRequestPtMap(GstElement *, guint session, guint pt, gpointer data)
{
    return RtpCapsFor(static_cast<tmedia_session_mgr_t *>(data), session, int(pt));
}

// Receive latency of audio, on its own: PCMA comes in 20 ms packets, and three of
// them absorb loopback and LAN jitter; video keeps the configured jitter setting.
constexpr guint kAudioLatencyMs = 60;

// Senders (SSRCs) one medium receives from at a time: the peer, and the talkers of a
// group call that each come with their own SSRC.
constexpr guint kMaxReceiveStreams = 16;

void onNewJitterBuffer(GstElement *, GstElement *jitterbuffer, guint session, guint, gpointer data)
{
    auto *m = static_cast<tmedia_session_mgr_t *>(data);
    if (HasAudio(m) && session == m->audio.rtpId)
        g_object_set(jitterbuffer, "latency", kAudioLatencyMs, nullptr);
    Medium *med = HasAudio(m) && session == m->audio.rtpId   ? &m->audio
                  : HasVideo(m) && session == m->video.rtpId ? &m->video
                                                             : nullptr;
    if (med) {
        std::lock_guard<std::mutex> lk(med->jitterLock);
        if (med->jitterBuffer)
            gst_object_unref(med->jitterBuffer);
        med->jitterBuffer = GST_ELEMENT(gst_object_ref(jitterbuffer));
    }
}

// A received stream's packets enter its medium's funnel here. A parser or decoder
// behind it that fails on junk from the network (a malformed picture, a parameter set
// it cannot take) fails that one push; passed back, the failure would stop the
// medium's whole receive path for the rest of the session.
std::atomic<GstPadChainFunction> g_funnelChain{nullptr};

GstFlowReturn tolerantChain(GstPad *pad, GstObject *parent, GstBuffer *buffer)
{
    const GstFlowReturn r = g_funnelChain.load()(pad, parent, buffer);
    return r == GST_FLOW_ERROR || r == GST_FLOW_NOT_NEGOTIATED ? GST_FLOW_OK : r;
}

void onPadAdded(GstElement *, GstPad *pad, gpointer data)
{
    auto *m = static_cast<tmedia_session_mgr_t *>(data);
    gchar *name = gst_pad_get_name(pad);
    unsigned sid = 0, ssrc = 0, pt = 0;
    bool rtp = std::sscanf(name, "recv_rtp_src_%u_%u_%u", &sid, &ssrc, &pt) == 3;
    g_free(name);
    if (!rtp)
        return;
    Medium *med = nullptr;
    if (HasAudio(m) && sid == m->audio.rtpId)
        med = &m->audio;
    else if (HasVideo(m) && sid == m->video.rtpId)
        med = &m->video;
    if (!med || !med->funnel) {
        // Nothing plays this medium: let the packets go.
        return;
    }
    GstPad *sink = gst_element_request_pad_simple(med->funnel, "sink_%u");
    if (sink) {
        GstPadChainFunction chain = GST_PAD_CHAINFUNC(sink);
        if (chain && chain != tolerantChain) {
            g_funnelChain.store(chain);
            gst_pad_set_chain_function(sink, tolerantChain);
        }
        if (gst_pad_link(pad, sink) != GST_PAD_LINK_OK) {
            MediaLogError("media: cannot link received stream of session %u", sid);
            gst_element_release_request_pad(med->funnel, sink);
            gst_object_unref(sink);
        } else {
            // The funnel's input goes when the stream goes (onPadRemoved).
            g_object_set_data_full(G_OBJECT(pad), "zox-funnel-pad", sink, gst_object_unref);
        }
    }
    MediaLogInfo("media: receiving ssrc %u pt %u on session %u", ssrc, pt, sid);
}

// A received stream that timed out was removed: its funnel input is given back.
void onPadRemoved(GstElement *, GstPad *pad, gpointer)
{
    auto *sink = static_cast<GstPad *>(g_object_get_data(G_OBJECT(pad), "zox-funnel-pad"));
    if (!sink)
        return;
    if (GstElement *funnel = gst_pad_get_parent_element(sink)) {
        gst_element_release_request_pad(funnel, sink);
        gst_object_unref(funnel);
    }
}

bool addUdpIn(tmedia_session_mgr_t *m, Medium &med, bool rtcp, bool receive)
{
    if (m->rtspCtx)
        return !receive || AddRtspIn(m, med, rtcp); // a medium not received: its packets are dropped
    GstElement *src = MakeElement("udpsrc");
    if (!src)
        return false;
    g_object_set(src, "socket", rtcp ? med.rtcpSock : med.rtpSock, "close-socket", FALSE, nullptr);
    MediaDefaults d = tmedia_defaults_get();
    if (!rtcp && d.rtpBufferSize > 0)
        g_object_set(src, "buffer-size", d.rtpBufferSize, nullptr);
    // Nothing reads a media packet's sender (the peer is known from the signalling): no
    // address object made and dropped for every packet.
    if (!rtcp)
        g_object_set(src, "retrieve-sender-address", FALSE, nullptr);
    gst_bin_add(GST_BIN(m->pipeline), src);
    if (rtcp) {
        GstCaps *c = gst_caps_from_string("application/x-rtcp");
        g_object_set(src, "caps", c, nullptr);
        gst_caps_unref(c);
        if (med.type == tmedia_audio)
            addProbe(src, "src", GST_PAD_PROBE_TYPE_BUFFER, TalkBurstProbe, m);
        std::string pad = "recv_rtcp_sink_" + std::to_string(med.rtpId);
        return LinkPads(src, "src", m->rtpbin, pad.c_str());
    }
    GstCaps *c = RtpCapsFor(m, med.rtpId, -1);
    g_object_set(src, "caps", c, nullptr);
    gst_caps_unref(c);
    addProbe(src, "src", GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), CountReceivedProbe, &med);
    if (!receive) {
        // Symmetric RTP still needs the socket read: drain into a sink.
        GstElement *fs = MakeElement("fakesink");
        if (!fs)
            return false;
        g_object_set(fs, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(m->pipeline), fs);
        return gst_element_link(src, fs);
    }
    std::string pad = "recv_rtp_sink_" + std::to_string(med.rtpId);
    return LinkPads(src, "src", m->rtpbin, pad.c_str());
}

GstElement *makeUdpOut(Medium &med, bool rtcp)
{
    GstElement *sink = MakeElement("udpsink");
    if (!sink)
        return nullptr;
    g_object_set(sink, "socket", rtcp ? med.rtcpSock : med.rtpSock, "close-socket", FALSE, "sync", FALSE, "async",
                 FALSE, "host", med.remoteIp.c_str(), "port", int(rtcp ? med.remotePort + 1 : med.remotePort), nullptr);
    return sink;
}

bool buildRtcpOut(tmedia_session_mgr_t *m, Medium &med)
{
    if (m->rtcpEnabled && m->rtspCtx) {
        // Receiver reports go back on the RTSP connection.
        return AddRtspRtcpOut(m, med);
    }
    if (!m->rtcpEnabled || med.remotePort == 0)
        return true;
    med.rtcpSink = makeUdpOut(med, true);
    if (!med.rtcpSink)
        return false;
    gst_bin_add(GST_BIN(m->pipeline), med.rtcpSink);
    std::string pad = "send_rtcp_src_" + std::to_string(med.rtpId);
    return LinkPads(m->rtpbin, pad.c_str(), med.rtcpSink, "sink");
}

bool buildRtpOut(tmedia_session_mgr_t *m, Medium &med, GstElement *last)
{
    std::string in = "send_rtp_sink_" + std::to_string(med.rtpId);
    std::string out = "send_rtp_src_" + std::to_string(med.rtpId);
    if (!LinkPads(last, "src", m->rtpbin, in.c_str()))
        return false;
    med.rtpSink = makeUdpOut(med, false);
    if (!med.rtpSink)
        return false;
    gst_bin_add(GST_BIN(m->pipeline), med.rtpSink);
    addProbe(med.rtpSink, "sink", GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
             CountSentProbe, &med);
    return LinkPads(m->rtpbin, out.c_str(), med.rtpSink, "sink");
}

bool buildAudio(tmedia_session_mgr_t *m)
{
    Medium &a = m->audio;
    bool devices = tmedia_audio_devices_present();
    bool receive = (m->recvMedia & tmedia_audio) != 0;
    if (!addUdpIn(m, a, false, receive) || !addUdpIn(m, a, true, true))
        return false;
    if (receive) {
        bool amr = std::strcmp(audioEncodingName(a.codec), "AMR") == 0;
        a.funnel = MakeElement("funnel");
        GstElement *depay = MakeElement(amr ? "rtpamrdepay" : "rtppcmadepay");
        GstElement *dec = MakeElement(amr ? "amrnbdec" : "alawdec");
        GstElement *sink;
        if (devices) {
            sink = MakeElement("pulsesink");
            if (!AddAndLink(m->pipeline, {a.funnel, depay, dec, MakeElement("audioconvert"), MakeElement("audioresample"), sink}))
                return false;
        } else {
            sink = MakeElement("fakesink");
            if (sink)
                g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
            if (!AddAndLink(m->pipeline, {a.funnel, depay, dec, sink}))
                return false;
        }
        addProbe(sink, "sink", GST_PAD_PROBE_TYPE_BUFFER, PlayedProbe, &a);
    }
    if ((m->sendMedia & tmedia_audio) && a.remotePort != 0) {
        GstElement *src;
        if (devices) {
            src = MakeElement("pulsesrc");
        } else {
            src = MakeElement("audiotestsrc");
            if (src)
                g_object_set(src, "wave", 4 /* silence */, "is-live", TRUE, "samplesperbuffer", 160, nullptr);
        }
        if (src)
            addProbe(src, "src", GST_PAD_PROBE_TYPE_BUFFER, CapturedProbe, &a);
        GstElement *pay = MakeElement("rtppcmapay");
        if (pay)
            g_object_set(pay, "pt", 8, "min-ptime", gint64(20000000), "max-ptime", gint64(20000000), "ssrc",
                         guint(m->ssrc), nullptr);
        GstElement *valve = nullptr;
        if (m->floorControl) {
            valve = MakeElement("valve");
            if (valve)
                g_object_set(valve, "drop", gboolean(!m->floorOpen.load()), nullptr);
            m->micValve = valve;
        }
        GstElement *last = valve ? valve : pay;
        bool ok = valve ? AddAndLink(m->pipeline, {src, MakeElement("audioconvert"), MakeElement("audioresample"),
                                                capsFilter("audio/x-raw,rate=8000,channels=1"), MakeElement("alawenc"), pay, valve})
                        : AddAndLink(m->pipeline, {src, MakeElement("audioconvert"), MakeElement("audioresample"),
                                                capsFilter("audio/x-raw,rate=8000,channels=1"), MakeElement("alawenc"), pay});
        if (!ok || !buildRtpOut(m, a, last))
            return false;
    }
    // Reports and talk-burst packets carry the SSRC of the audio RTP, so that a floor
    // server can link the requester to its stream.
    GObject *session = nullptr;
    g_signal_emit_by_name(m->rtpbin, "get-internal-session", guint(a.rtpId), &session);
    if (session) {
        g_object_set(session, "internal-ssrc", guint(m->ssrc), nullptr);
        g_object_unref(session);
    }
    return buildRtcpOut(m, a);
}

bool buildCamera(tmedia_session_mgr_t *m, TapData *tap)
{
    MediaDefaults d = tmedia_defaults_get();
    unsigned w = 640, h = 480;
    tmedia_video_get_size(d.prefVideoSize, &w, &h);
    int fps = d.videoFps > 0 ? d.videoFps : 20;
    GstElement *src = nullptr;
    const char *cam = std::getenv("ZOX_MEDIA_CAMERA");
    std::string device = "/dev/video" + std::to_string(m->cameraId);
    if (cam && std::strcmp(cam, "test") == 0) {
        src = MakeElement("videotestsrc");
        if (src)
            g_object_set(src, "is-live", TRUE, nullptr);
    } else if (::access(device.c_str(), R_OK) == 0) {
        src = MakeElement("v4l2src");
        if (src)
            g_object_set(src, "device", device.c_str(), nullptr);
    } else {
        MediaLogWarn("media: no camera %s, sending black pictures", device.c_str());
        src = MakeElement("videotestsrc");
        if (src)
            g_object_set(src, "is-live", TRUE, "pattern", 2 /* black */, nullptr);
    }
    char caps[160];
    std::snprintf(caps, sizeof caps, "video/x-raw,format=I420,width=%u,height=%u,framerate=%d/1", w, h, fps);
    GstElement *tee = MakeElement("tee");
    if (!AddAndLink(m->pipeline, {src, MakeElement("videoconvert"), MakeElement("videoscale"), MakeElement("videorate"), capsFilter(caps), tee}))
        return false;
    GstElement *q = MakeElement("queue");
    if (q)
        g_object_set(q, "leaky", 2, "max-size-buffers", 3, nullptr);
    m->encoder = MakeElement("x264enc");
    if (m->encoder) {
        unsigned kbps = unsigned(uint64_t(w) * h * unsigned(fps) * 13 / 100000);
        if (kbps < 64)
            kbps = 64;
        g_object_set(m->encoder, "bitrate", kbps, "key-int-max", fps * 2, "threads", 2, nullptr);
        gst_util_set_object_arg(G_OBJECT(m->encoder), "tune", "zerolatency");
        gst_util_set_object_arg(G_OBJECT(m->encoder), "speed-preset", "ultrafast");
    }
    GstElement *parse = MakeElement("h264parse");
    if (parse)
        g_object_set(parse, "config-interval", -1, nullptr);
    GstElement *fs = MakeElement("fakesink");
    if (fs)
        g_object_set(fs, "sync", FALSE, "async", FALSE, nullptr);
    if (!AddAndLink(m->pipeline, {q, m->encoder,
                               capsFilter("video/x-h264,profile=constrained-baseline,stream-format=byte-stream"),
                               parse, capsFilter("video/x-h264,stream-format=byte-stream,alignment=au"), fs}))
        return false;
    if (!gst_element_link(tee, q))
        return false;
    tap->mgr = m;
    tap->camera = true;
    addProbe(parse, "src", GST_PAD_PROBE_TYPE_BUFFER, TapProbe, tap);
    if (m->localWnd && displayAvailable()) {
        bool overlay = false;
        GstElement *q2 = MakeElement("queue");
        if (q2)
            g_object_set(q2, "leaky", 2, "max-size-buffers", 3, nullptr);
        m->localSink = makeVideoSink(m->localWnd, true, &overlay);
        if (!AddAndLink(m->pipeline, {q2, MakeElement("videoconvert"), m->localSink}) || !gst_element_link(tee, q2))
            return false;
    }
    return true;
}

bool buildVideo(tmedia_session_mgr_t *m, TapData *recvTap, TapData *camTap)
{
    Medium &v = m->video;
    bool receive = (m->recvMedia & tmedia_video) != 0;
    bool h265 = VideoIsH265(v.codec);
    if (!addUdpIn(m, v, false, receive) || !addUdpIn(m, v, true, true))
        return false;
    if (receive) {
        v.funnel = MakeElement("funnel");
        GstElement *depay = MakeElement(h265 ? "rtph265depay" : "rtph264depay");
        m->recvDepay = depay;
        // H.264 goes from the depayloader to the decoder as it comes (see
        // AvcAccessUnits.h); H.265 through a parser that repeats the parameter sets
        // before every key frame for the recording and the forwards.
        GstElement *bs = capsFilter(h265 ? "video/x-h265,stream-format=byte-stream,alignment=au"
                                         : "video/x-h264,stream-format=avc,alignment=au");
        GstElement *bs2 = nullptr;
        if (h265) {
            m->recvParse = MakeElement("h265parse");
            if (m->recvParse)
                g_object_set(m->recvParse, "config-interval", -1, nullptr);
            bs2 = capsFilter("video/x-h265,stream-format=byte-stream,alignment=au");
        }
        GstElement *dec = MakeElement(h265 ? "avdec_h265" : "avdec_h264");
        if (dec)
            g_object_set(dec, "max-threads", 2, nullptr);
        bool overlay = false;
        m->remoteSink = makeVideoSink(m->remoteWnd, m->keepAspect, &overlay);
        if (dec && overlay) {
            // Decoding into its own padded pictures, the decoder hands them on in a
            // layout that the converter in front of a window does not read as such
            // (the chroma is taken from the luma's padding rows: green pictures, seen
            // with 640x360 streams). Decoded pictures are copied out whole instead.
            g_object_set(dec, "direct-rendering", FALSE, nullptr);
        }
        std::vector<GstElement *> chain = {v.funnel, depay, bs};
        if (h265)
            chain.insert(chain.end(), {m->recvParse, bs2});
        chain.push_back(dec);
        bool ok;
        if (overlay) {
            // The window sink draws pictures at their own size: they are scaled to the
            // window first, with black borders when the aspect ratio is kept.
            m->scaler = MakeElement("videoscale");
            m->scaleCaps = MakeElement("capsfilter");
            if (m->scaler)
                g_object_set(m->scaler, "add-borders", gboolean(m->keepAspect), nullptr);
            m->drawWnd = m->remoteWnd;
            chain.insert(chain.end(), {m->scaler, m->scaleCaps, MakeElement("videoconvert"), m->remoteSink});
            ok = AddAndLink(m->pipeline, chain);
            if (ok) {
                addProbe(m->scaler, "sink", GST_PAD_PROBE_TYPE_BUFFER, ScaleToWindowProbe, m);
                addProbe(m->remoteSink, "sink", GST_PAD_PROBE_TYPE_BUFFER, FitWindowProbe, m);
            }
        } else {
            chain.push_back(m->remoteSink);
            ok = AddAndLink(m->pipeline, chain);
        }
        if (!ok)
            return false;
        recvTap->mgr = m;
        recvTap->camera = false;
        if (h265) {
            addProbe(bs, "src", GST_PAD_PROBE_TYPE_BUFFER, InjectSetsProbe, m);
            addProbe(bs, "src", GST_PAD_PROBE_TYPE_BUFFER, WholePictureProbe, m);
            addProbe(bs, "src", GST_PAD_PROBE_TYPE_BUFFER, MidPictureHeadersProbe<true>, m);
            addProbe(bs2, "src", GST_PAD_PROBE_TYPE_BUFFER, TapProbe, recvTap);
            m->decoderSets.SetH265(true);
            addProbe(dec, "sink",
                     GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                     DecoderSetsProbe, m);
        } else {
            // The depayloader keeps parameter sets out of the stream: no sets between
            // the slices of a picture, no repeats in front of the decoder.
            recvTap->avc = true;
            addProbe(depay, "sink", GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), SpropProbe, m);
            addProbe(bs, "src", GST_PAD_PROBE_TYPE_BUFFER, WholePictureProbe, m);
            addProbe(dec, "sink", GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), TapProbe,
                     recvTap);
        }
        addProbe(dec, "src", GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                 DecodedProbe, m);
    }
    if (m->sendMedia & tmedia_video) {
        if (!buildCamera(m, camTap))
            return false;
    }
    // The out path carries the camera, shared or forwarded video to the peer.
    if (v.remotePort != 0 && !h265) {
        GstElement *src = MakeElement("appsrc");
        if (!src)
            return false;
        GstCaps *c = gst_caps_from_string("video/x-h264,stream-format=byte-stream,alignment=au");
        g_object_set(src, "caps", c, "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", TRUE, "block", FALSE,
                     "max-bytes", guint64(4 << 20), nullptr);
        gst_util_set_object_arg(G_OBJECT(src), "leaky-type", "downstream");
        gst_caps_unref(c);
        GstElement *pay = MakeElement("rtph264pay");
        if (pay) {
            g_object_set(pay, "pt", 96, "config-interval", -1, "mtu", 1400, nullptr);
            gst_util_set_object_arg(G_OBJECT(pay), "aggregate-mode", "zero-latency");
        }
        if (!AddAndLink(m->pipeline, {src, pay}) || !buildRtpOut(m, v, pay))
            return false;
        addProbe(src, "src", GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, OutKeyRequestProbe, m);
        std::lock_guard<std::mutex> lk(g_linkLock);
        m->outSrc = src;
        m->outWaitKey = true;
    }
    return buildRtcpOut(m, v);
}

// Per-manager tap contexts live as long as the manager.
struct Taps {
    TapData recv{}, camera{};
};

} // namespace

bool BuildSessionPipeline(tmedia_session_mgr_t *mgr)
{
    MediaDefaults d = tmedia_defaults_get();
    g_object_set(mgr->rtpbin, "latency", guint(d.videoJitterBuffer ? 200 : 40), "do-retransmission",
                 gboolean(d.videoPacketRetransmit), nullptr);
    // Feedback profile: a lost picture or a recording start asks the sender for a
    // key frame at once (picture loss indication).
    gst_util_set_object_arg(G_OBJECT(mgr->rtpbin), "rtp-profile", "avpf");
    // Each SSRC received gets a stream of its own with a jitter buffer and its threads.
    // Packets under ever new SSRCs (junk, or a flood from anyone who reaches the port)
    // would add threads without end: streams that timed out are removed, and no more
    // than kMaxReceiveStreams are made at a time.
    g_object_set(mgr->rtpbin, "max-streams", kMaxReceiveStreams, "autoremove", TRUE, nullptr);
    gst_bin_add(GST_BIN(mgr->pipeline), mgr->rtpbin);
    g_signal_connect(mgr->rtpbin, "request-pt-map", G_CALLBACK(onRequestPtMap), mgr);
    g_signal_connect(mgr->rtpbin, "pad-added", G_CALLBACK(onPadAdded), mgr);
    g_signal_connect(mgr->rtpbin, "pad-removed", G_CALLBACK(onPadRemoved), nullptr);
    g_signal_connect(mgr->rtpbin, "new-jitterbuffer", G_CALLBACK(onNewJitterBuffer), mgr);
    GstBus *bus = gst_element_get_bus(mgr->pipeline);
    gst_bus_set_sync_handler(bus, busHandler, mgr, nullptr);
    gst_object_unref(bus);

    static_assert(sizeof(Taps) > 0);
    auto *taps = static_cast<Taps *>(g_object_get_data(G_OBJECT(mgr->pipeline), "zox-taps"));
    if (!taps) {
        taps = new Taps;
        g_object_set_data_full(G_OBJECT(mgr->pipeline), "zox-taps", taps, [](gpointer p) { delete static_cast<Taps *>(p); });
    }
    bool ok = !mgr->rtspCtx || AddLiveAnchor(mgr);
    if (ok && HasAudio(mgr))
        ok = buildAudio(mgr);
    if (ok && HasVideo(mgr))
        ok = buildVideo(mgr, &taps->recv, &taps->camera);
    return ok;
}

} // namespace medialib
