// The media session manager and its interface (MediaSessionMgr.h): creating, starting,
// stopping and releasing a manager, its options, and the links between managers. The
// manager's state is in MediaSessionState.h; its jobs are in units of their own:
// sockets, pipeline, pad probes, recording, RTSP input, floor control, and shares and
// forwards (MediaSession*.cpp).
#include "medialib/MediaSessionMgr.h"
#include "medialib/MediaDefaults.h"
#include "medialib/MediaDropLog.h"
#include "medialib/MediaLog.h"
#include "medialib/MediaStartup.h"
#include "medialib/MediaSessionFloor.h"
#include "medialib/MediaSessionLinks.h"
#include "medialib/MediaSessionPipeline.h"
#include "medialib/MediaSessionRecording.h"
#include "medialib/MediaSessionRtspIn.h"
#include "medialib/MediaSessionSockets.h"
#include "medialib/MediaSessionState.h"
#include "medialib/WindowWatch.h"

#include <gst/video/videooverlay.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace medialib {

// Set only around a call of a manager's RTCP callback; stop and release compare it with the
// manager to detect being called from inside that callback.
thread_local const tmedia_session_mgr_t *t_inCallbackOf = nullptr;
std::mutex g_linkLock;
DropLog g_dropLog;

} // namespace medialib

namespace {

// Ids start at 1 and are handed out once each; tmedia_session_get_id gives 0 for a null session.
std::atomic<uint64_t> g_nextSessionId{1};

// tsk_object_unref frees the manager when this count drops from 1 to 0.
void mgrRef(tmedia_session_mgr_t *m) { m->refs.fetch_add(1); }

// Empty for null text, for a character outside the alphabet, for empty text and for a length of
// 4n+1, which no base64 can have. Missing padding is added: a text of 22 characters gets two '='
// to reach 24.
std::vector<uint8_t> base64Decode(const char *text)
{
    std::vector<uint8_t> out;
    if (!text)
        return out;
    gsize len = 0;
    std::string t(text);
    // g_base64_decode accepts anything; keep only the alphabet and check the length.
    for (char c : t) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='))
            return out;
    }
    // Descriptions often leave out the padding.
    if (t.empty() || t.size() % 4 == 1)
        return out;
    while (t.size() % 4)
        t += '=';
    // The decoded block is allocated by GLib and freed with g_free once copied.
    guchar *raw = g_base64_decode(t.c_str(), &len);
    if (raw) {
        out.assign(raw, raw + len);
        g_free(raw);
    }
    return out;
}

// The gate closes first so no callback starts during the teardown. RTSP input is detached before
// the pipeline goes to NULL and released only after it; links, recording and window watches are
// dropped before the state change. The bus sync handler is cleared last. stopped is final: start
// refuses such a manager.
void stopLocked(tmedia_session_mgr_t *m)
{
    // api lock held.
    m->gate.close(medialib::t_inCallbackOf == m ? 1 : 0);
    const std::vector<GstPad *> rtspIn = medialib::DetachRtspIn(m);
    medialib::UnlinkAll(m);
    medialib::CloseRecording(m);
    medialib::UnwatchSink(m->remoteSink);
    medialib::UnwatchSink(m->localSink);
    if (m->pipeline) {
        gst_element_set_state(m->pipeline, GST_STATE_NULL);
        GstBus *bus = gst_element_get_bus(m->pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
    }
    for (GstPad *pad : rtspIn)
        medialib::ReleaseRtspIn(pad);
    m->running = false;
    m->stopped = true;
}

} // namespace

// The next start of the media layer then reports each kind of junk at once.
void tmedia_drop_log_reset() { medialib::g_dropLog.Clear(); }

// ---- API --------------------------------------------------------------------

tmedia_session_mgr_t *tmedia_session_mgr_create(int media, const char *local_ip, int send_media, int recv_media)
{
    // Only the audio and video bits of media count, and the send and receive sets are cut to them;
    // with neither bit set no manager is made.
    if (!tdav_is_started() || !local_ip)
        return nullptr;
    media &= tmedia_audiovideo;
    if (media == 0)
        return nullptr;
    auto *m = new tmedia_session_mgr_t;
    m->media = media;
    m->sendMedia = send_media & media;
    m->recvMedia = recv_media & media;
    m->localIp = local_ip;
    m->keepAspect = tmedia_defaults_get().keepAspectRatio;
    std::random_device rd;
    // The SSRC is drawn from random_device, new for every manager.
    m->ssrc = rd();
    m->audio.type = tmedia_audio;
    m->audio.rtpId = 0;
    m->audio.codec = tmedia_codec_id_pcma;
    m->video.type = tmedia_video;
    m->video.rtpId = 1;
    m->video.codec = tmedia_codec_id_h264;
    m->videoSession.mgr = m;
    m->videoSession.id = g_nextSessionId.fetch_add(1);
    bool ok = true;
    if (medialib::HasAudio(m))
        ok = medialib::BindRtpPair(m->localIp, m->audio);
    if (ok && medialib::HasVideo(m))
        ok = medialib::BindRtpPair(m->localIp, m->video);
    // A failure to bind either medium closes both media's sockets and frees the manager.
    if (!ok) {
        MediaLogError("media: cannot bind RTP ports on %s", local_ip);
        medialib::CloseMediumSockets(m->audio);
        medialib::CloseMediumSockets(m->video);
        delete m;
        return nullptr;
    }
    MediaLogInfo("media: session %llu created on %s (audio %u, video %u)", (unsigned long long)m->videoSession.id,
                 local_ip, m->audio.localPort, m->video.localPort);
    return m;
}

// 0 only when each medium the manager has got a bound local port.
int tmedia_session_mgr_get_lo(tmedia_session_mgr_t *mgr)
{
    if (!mgr)
        return -1;
    std::lock_guard<std::mutex> lk(mgr->api);
    if (medialib::HasAudio(mgr) && !mgr->audio.localPort)
        return -1;
    if (medialib::HasVideo(mgr) && !mgr->video.localPort)
        return -1;
    return 0;
}

int tmedia_session_mgr_start(tmedia_session_mgr_t *mgr)
{
    if (!mgr)
        return -1;
    std::lock_guard<std::mutex> lk(mgr->api);
    // A repeated start of a running manager returns 0; a stopped one returns -1, so a manager
    // starts at most once.
    if (mgr->started || mgr->stopped)
        return mgr->started && !mgr->stopped ? 0 : -1;
    mgr->pipeline = gst_pipeline_new(nullptr);
    mgr->rtpbin = medialib::MakeElement("rtpbin");
    if (!mgr->pipeline || !mgr->rtpbin)
        return -1;
    bool ok = medialib::BuildSessionPipeline(mgr);
    if (ok) {
        GstStateChangeReturn r = gst_element_set_state(mgr->pipeline, GST_STATE_PLAYING);
        ok = r != GST_STATE_CHANGE_FAILURE;
    }
    // started is set even on failure so that stopLocked tears down what was built and any later
    // start returns -1.
    mgr->started = true;
    if (!ok) {
        MediaLogError("media: session %llu failed to start", (unsigned long long)mgr->videoSession.id);
        stopLocked(mgr);
        return -1;
    }
    mgr->running = true;
    // RTSP input is attached only once the pipeline is playing.
    if (mgr->rtspCtx)
        medialib::AttachRtspIn(mgr);
    {
        // When this manager is a target, its active source is asked for a key frame so the out
        // path can begin.
        std::lock_guard<std::mutex> lk2(medialib::g_linkLock);
        if (!mgr->sources.empty())
            medialib::RequestKeyFrame(mgr->sources.back());
    }
    MediaLogInfo("media: session %llu started", (unsigned long long)mgr->videoSession.id);
    return 0;
}

int tmedia_session_mgr_stop(tmedia_session_mgr_t *mgr)
{
    if (!mgr)
        return -1;
    if (medialib::t_inCallbackOf == mgr) {
        // Stopping the pipeline from its own thread would wait for itself: no more
        // callbacks from now on, the rest on a helper thread.
        MediaLogError("media: session stopped inside its own callback");
        mgr->gate.close(1);
        // The reference keeps the manager alive until the helper's stop has finished; the caller
        // gets 0 at once.
        mgrRef(mgr);
        std::thread([mgr] {
            tmedia_session_mgr_stop(mgr);
            tsk_object_unref(mgr);
        }).detach();
        return 0;
    }
    std::lock_guard<std::mutex> lk(mgr->api);
    // A second stop does nothing.
    if (!mgr->stopped)
        stopLocked(mgr);
    return 0;
}

bool tmedia_session_mgr_is_started(const tmedia_session_mgr_t *mgr) { return mgr && mgr->running.load(); }

int tmedia_session_mgr_get_localport(tmedia_session_mgr_t *mgr, int media, uint16_t *port)
{
    if (!mgr || !port)
        return -1;
    std::lock_guard<std::mutex> lk(mgr->api);
    medialib::Medium *med = medialib::MediumOf(mgr, media);
    if (!med || !med->localPort)
        return -1;
    *port = med->localPort;
    return 0;
}

// The address must be dotted IPv4 before any lock is taken. RTCP goes to port plus one: a peer at
// 40000 gets RTCP on 40001. For audio the copy used by the talk-burst thread is updated under its
// own lock.
int tmedia_session_mgr_set_ro(tmedia_session_mgr_t *mgr, int media, const char *remote_ip, uint16_t port)
{
    if (!mgr || !remote_ip)
        return -1;
    in_addr a{};
    if (::inet_pton(AF_INET, remote_ip, &a) != 1)
        return -1;
    std::lock_guard<std::mutex> lk(mgr->api);
    medialib::Medium *med = medialib::MediumOf(mgr, media);
    if (!med)
        return -1;
    med->remoteIp = remote_ip;
    med->remotePort = port;
    if (med == &mgr->audio) {
        std::lock_guard<std::mutex> lk2(mgr->tbcpAddrLock);
        mgr->tbcpIp = remote_ip;
        mgr->tbcpPort = port;
    }
    // A started session keeps its branches; it follows a moved peer.
    if (med->rtpSink)
        g_object_set(med->rtpSink, "host", remote_ip, "port", int(port), nullptr);
    if (med->rtcpSink)
        g_object_set(med->rtcpSink, "host", remote_ip, "port", int(port) + 1, nullptr);
    return 0;
}

// Only before start. For audio, iLBC is replaced by PCMA (iLBC and AMR-NB becomes PCMA and AMR-NB)
// and the mask must then hold PCMA or AMR-NB; video needs H.264 or H.265. The whole mask is
// stored.
int tmedia_session_mgr_set_codecs(tmedia_session_mgr_t *mgr, int media, int64_t codecs)
{
    if (!mgr)
        return -1;
    std::lock_guard<std::mutex> lk(mgr->api);
    if (mgr->started)
        return -1;
    medialib::Medium *med = medialib::MediumOf(mgr, media);
    if (!med)
        return -1;
    if (media == tmedia_audio) {
        if (codecs & tmedia_codec_id_ilbc) {
            MediaLogInfo("media: iLBC asked, PCMA used");
            codecs = (codecs & ~tmedia_codec_id_ilbc) | tmedia_codec_id_pcma;
        }
        if (!(codecs & (tmedia_codec_id_pcma | tmedia_codec_id_amr_nb_oa)))
            return -1;
    } else if (!(codecs & (tmedia_codec_id_h264 | tmedia_codec_id_h265))) {
        return -1;
    }
    med->codec = codecs;
    return 0;
}

int tmedia_session_mgr_set_int32(tmedia_session_mgr_t *mgr, int media, int target, const char *key, int32_t value)
{
    if (!mgr || !key)
        return -1;
    std::lock_guard<std::mutex> lk(mgr->api);
    std::string k = key;
    // RTCP can be switched only before start.
    if (k == "rtcp-enabled") {
        if (mgr->started)
            return -1;
        mgr->rtcpEnabled = value != 0;
        return 0;
    }
    // The out path waits for a key frame only when it exists; the request goes to the active
    // source when there is one, else to this manager's own video.
    if (k == "force-idr") {
        if (!medialib::HasVideo(mgr))
            return -1;
        std::lock_guard<std::mutex> lk2(medialib::g_linkLock);
        mgr->outWaitKey = mgr->outSrc != nullptr;
        if (!mgr->sources.empty())
            medialib::RequestKeyFrame(mgr->sources.back());
        else
            medialib::RequestKeyFrame(mgr);
        return 0;
    }
    if (k == "seqnum-base") {
        medialib::Medium *med = medialib::MediumOf(mgr, media);
        // Only before start, within the 16-bit range 0 to 65535.
        if (!med || mgr->started || value < 0 || value > 65535)
            return -1;
        med->seqnumBase = value;
        return 0;
    }
    // Every remaining key is for video only.
    if (media != tmedia_video || !medialib::HasVideo(mgr))
        return -1;
    if (k == "camera-id") {
        // Accepted only before start and in the range 0 to 63.
        if (value < 0 || value > 63 || mgr->started)
            return -1;
        mgr->cameraId = value;
        return 0;
    }
    // Can change while running: the renderer gets it only when it has that property, and the
    // scaler gets its borders.
    if (k == "keep-aspect-ratio") {
        mgr->keepAspect = value != 0;
        if (mgr->remoteSink && g_object_class_find_property(G_OBJECT_GET_CLASS(mgr->remoteSink), "force-aspect-ratio"))
            g_object_set(mgr->remoteSink, "force-aspect-ratio", gboolean(mgr->keepAspect), nullptr);
        if (mgr->scaler) {
            g_object_set(mgr->scaler, "add-borders", gboolean(mgr->keepAspect), nullptr);
            // The scaler reads its borders when it negotiates: it does so again with the
            // next picture, not only when the window's size changes.
            if (GstPad *out = gst_element_get_static_pad(mgr->scaler, "src")) {
                gst_pad_mark_reconfigure(out);
                gst_object_unref(out);
            }
        }
        return 0;
    }
    return -1;
}

int tmedia_session_mgr_set_str(tmedia_session_mgr_t *mgr, int media, int target, const char *key, const char *value)
{
    if (!mgr || !key || !value || media != tmedia_video)
        return -1;
    std::lock_guard<std::mutex> lk(mgr->api);
    if (!medialib::HasVideo(mgr))
        return -1;
    std::string k = key;
    if (k != "sps" && k != "pps" && k != "vps")
        return -1;
    std::vector<uint8_t> raw = base64Decode(value);
    // The decoded set may be at most 1024 bytes.
    if (raw.empty() || raw.size() > 1024) {
        MediaLogWarn("media: %s rejected (not base64 or too long)", key);
        return -1;
    }
    // The new set replaces any earlier one of its kind, and injectPending is set under the same
    // lock.
    std::lock_guard<std::mutex> lk2(mgr->psLock);
    (k == "sps" ? mgr->sps : k == "pps" ? mgr->pps : mgr->vps) = std::move(raw);
    mgr->injectPending = true;
    return 0;
}

int tmedia_session_mgr_set_ptr(tmedia_session_mgr_t *mgr, int media, int target, const char *key, void *value)
{
    // Only the key rtsp-ctx, once, before start; the reference taken here is dropped when the
    // manager is released.
    if (!mgr || !key || !value || std::strcmp(key, "rtsp-ctx") != 0)
        return -1;
    std::lock_guard<std::mutex> lk(mgr->api);
    if (mgr->started || mgr->rtspCtx)
        return -1;
    mgr->rtspCtx = static_cast<trtsp_session_t *>(value);
    trtsp_session_ref(mgr->rtspCtx);
    return 0;
}

int tmedia_session_mgr_set_wnd(tmedia_session_mgr_t *mgr, int media, int target, const char *key, uintptr_t window)
{
    if (!mgr || !key || media != tmedia_video)
        return -1;
    std::lock_guard<std::mutex> lk(mgr->api);
    if (!medialib::HasVideo(mgr))
        return -1;
    std::string k = key;
    GstElement *sink;
    // Only remote-hwnd also sets drawWnd. A window of 0 is stored but not given to a running
    // renderer.
    if (k == "local-hwnd") {
        mgr->localWnd = window;
        sink = mgr->localSink;
    } else if (k == "remote-hwnd") {
        mgr->remoteWnd = window;
        mgr->drawWnd = window;
        sink = mgr->remoteSink;
    } else {
        return -1;
    }
    // A started renderer moves to the new window at once.
    if (sink && GST_IS_VIDEO_OVERLAY(sink) && window) {
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), guintptr(window));
        medialib::WatchSinkWindow(sink, window);
        gst_video_overlay_expose(GST_VIDEO_OVERLAY(sink));
    }
    return 0;
}

int tmedia_session_mgr_get_int64(tmedia_session_mgr_t *mgr, int media, int target, const char *key, int64_t *value)
{
    // Audio keys are tried first and an unknown audio key gives -1 without trying the video key;
    // the counters are atomics read without the api lock.
    if (mgr && key && value && media == tmedia_audio && medialib::HasAudio(mgr)) {
        if (std::strcmp(key, "audio-buffers-out") == 0) {
            *value = int64_t(mgr->audio.buffersOut.load());
            return 0;
        }
        if (std::strcmp(key, "audio-last-out-ns") == 0) {
            *value = mgr->audio.lastOutNs.load();
            return 0;
        }
        return -1;
    }
    if (!mgr || !key || !value || !medialib::HasVideo(mgr))
        return -1;
    if (std::strcmp(key, "decoder-frames-count") != 0)
        return -1;
    *value = int64_t(mgr->framesDecoded.load());
    return 0;
}

int tmedia_session_mgr_set_onrtcp_cbfn(tmedia_session_mgr_t *mgr, int media, const void *usrdata,
                                       tmedia_session_rtcp_onevent_cb_f cb)
{
    if (!mgr || media != tmedia_audio)
        return -1;
    std::lock_guard<std::mutex> lk(mgr->api);
    // Only before start: a callback turns floor control on, and a null one turns it off.
    if (!medialib::HasAudio(mgr) || mgr->started)
        return -1;
    mgr->rtcpCb = cb;
    mgr->rtcpData = usrdata;
    mgr->floorControl = cb != nullptr;
    return 0;
}

int tmedia_session_mgr_send_rtcp_app(tmedia_session_mgr_t *mgr, int media, uint8_t subtype, const void *body, size_t size)
{
    // The subtype must fit in 5 bits (0 to 31), and the body is at most 1400 bytes.
    if (!mgr || media != tmedia_audio || subtype > 31 || size > 1400)
        return -1;
    std::lock_guard<std::mutex> lk(mgr->api);
    // Only a running manager whose peer port is known can send.
    if (!medialib::HasAudio(mgr) || !mgr->running || mgr->audio.remotePort == 0)
        return -1;
    return medialib::SendTalkBurst(mgr, subtype, body, size);
}

int tmedia_session_mgr_send_rtcp_event(tmedia_session_mgr_t *mgr, int media, int kind, uint8_t subtype)
{
    // Only talk-burst events, with an empty body.
    if (kind != tmedia_rtcp_event_tbcp)
        return -1;
    return tmedia_session_mgr_send_rtcp_app(mgr, media, subtype, nullptr, 0);
}

int tmedia_session_mgr_set_videosize_cbfn(tmedia_session_mgr_t *mgr, const void *usrdata, tmedia_session_videosize_cb_f cb)
{
    if (!mgr)
        return -1;
    std::lock_guard<std::mutex> lk(mgr->api);
    // Only before start, and only with video.
    if (!medialib::HasVideo(mgr) || mgr->started)
        return -1;
    mgr->sizeCb = cb;
    mgr->sizeData = usrdata;
    return 0;
}

int tmedia_session_mgr_start_record(tmedia_session_mgr_t *mgr, const char *path)
{
    if (!mgr || !path || !*path)
        return -1;
    std::lock_guard<std::mutex> lk(mgr->api);
    // Allowed before start as well as while running, but not after stop.
    if (!medialib::HasVideo(mgr) || mgr->stopped)
        return -1;
    return medialib::OpenRecording(mgr, path);
}

int tmedia_session_mgr_stop_record(tmedia_session_mgr_t *mgr)
{
    if (!mgr)
        return -1;
    // No api lock here, and 0 even when no recording was open.
    medialib::CloseRecording(mgr);
    return 0;
}

bool tmedia_session_mgr_is_recording(tmedia_session_mgr_t *mgr)
{
    if (!mgr)
        return false;
    std::lock_guard<std::mutex> lk(mgr->recLock);
    // A recording is open exactly while recFd is not negative.
    return mgr->recFd >= 0;
}

tmedia_session_t *tmedia_session_mgr_find(tmedia_session_mgr_t *mgr, int media)
{
    if (!mgr || media != tmedia_video || !medialib::HasVideo(mgr))
        return nullptr;
    // The caller gets a reference and must drop it with tsk_object_unref of the session; the
    // session lives inside the manager, so it lasts as long as that reference.
    mgrRef(mgr);
    return &mgr->videoSession;
}


int tmedia_session_mgr_add_video_share_session(tmedia_session_mgr_t *mgr, tmedia_session_t *other)
{
    // A share is a link without the forward flag, from mgr to the other session's manager.
    return other ? medialib::AddVideoLink(mgr, other->mgr, false) : -1;
}

int tmedia_session_mgr_remove_video_share_session(tmedia_session_mgr_t *mgr, tmedia_session_t *other)
{
    return other ? medialib::RemoveVideoLink(mgr, other->mgr) : -1;
}

int tmedia_session_add_video_forward(tmedia_session_t *source, tmedia_session_t *target)
{
    return source && target ? medialib::AddVideoLink(source->mgr, target->mgr, true) : -1;
}

int tmedia_session_remove_video_forward(tmedia_session_t *source, tmedia_session_t *target)
{
    return source && target ? medialib::RemoveVideoLink(source->mgr, target->mgr) : -1;
}

int tmedia_session_get_video_forward_sid(tmedia_session_t *source, uint64_t *ids, size_t capacity)
{
    // Up to capacity ids of forward targets, in link order; a null ids is allowed only with
    // capacity 0, which returns 0 and not the total.
    if (!source || (!ids && capacity))
        return -1;
    std::lock_guard<std::mutex> lk(medialib::g_linkLock);
    size_t n = 0;
    for (const medialib::Link &l : source->mgr->targets) {
        if (!l.forward)
            continue;
        if (n >= capacity)
            break;
        ids[n++] = l.target->videoSession.id;
    }
    return int(n);
}

uint64_t tmedia_session_get_id(tmedia_session_t *session) { return session ? session->id : 0; }

int tmedia_session_mgr_get_stats(tmedia_session_mgr_t *mgr, int media, tmedia_session_stats_t *stats)
{
    if (!mgr || !stats)
        return -1;
    medialib::Medium *med = medialib::MediumOf(mgr, media);
    if (!med)
        return -1;
    // The counters are atomics read without the api lock; dropped is the jitter buffer's lost plus
    // late, or 0 when there is no jitter buffer.
    stats->rtpPacketsReceived = med->rxPackets.load();
    stats->rtpBytesReceived = med->rxBytes.load();
    stats->rtpPacketsSent = med->txPackets.load();
    stats->rtpBytesSent = med->txBytes.load();
    stats->rtpPacketsDropped = 0;
    std::lock_guard<std::mutex> lk(med->jitterLock);
    if (med->jitterBuffer) {
        GstStructure *s = nullptr;
        g_object_get(med->jitterBuffer, "stats", &s, nullptr);
        if (s) {
            guint64 lost = 0, late = 0;
            gst_structure_get_uint64(s, "num-lost", &lost);
            gst_structure_get_uint64(s, "num-late", &late);
            stats->rtpPacketsDropped = lost + late;
            gst_structure_free(s);
        }
    }
    return 0;
}

int tmedia_session_mgr_take_audio_send_delays(tmedia_session_mgr_t *mgr, int64_t *delaysNs, size_t capacity)
{
    if (!mgr || !medialib::HasAudio(mgr))
        return -1;
    std::lock_guard<std::mutex> lk(mgr->audio.timingLock);
    // Takes out the oldest delays: with 10 stored and capacity 4, it returns 4 and 6 stay for the
    // next call.
    const size_t n = std::min(capacity, mgr->audio.sendDelaysNs.size());
    std::copy_n(mgr->audio.sendDelaysNs.begin(), n, delaysNs);
    mgr->audio.sendDelaysNs.erase(mgr->audio.sendDelaysNs.begin(), mgr->audio.sendDelaysNs.begin() + long(n));
    return int(n);
}

tmedia_session_mgr_t *tsk_object_ref(tmedia_session_mgr_t *mgr)
{
    if (mgr)
        mgrRef(mgr);
    return mgr;
}

void tsk_object_unref(tmedia_session_mgr_t *mgr)
{
    // The manager is freed only by the call that takes the count from 1 to 0.
    if (!mgr || mgr->refs.fetch_sub(1) != 1)
        return;
    // Released inside its own callback: the gate closes, and a helper thread sets the count back
    // to 1 and releases again, this time outside the callback.
    if (medialib::t_inCallbackOf == mgr) {
        MediaLogError("media: session released inside its own callback");
        mgr->gate.close(1);
        std::thread([mgr] {
            mgr->refs = 1;
            tsk_object_unref(mgr);
        }).detach();
        return;
    }
    {
        // A manager never stopped is stopped here before anything is freed.
        std::lock_guard<std::mutex> lk(mgr->api);
        if (!mgr->stopped)
            stopLocked(mgr);
    }
    if (mgr->pipeline)
        gst_object_unref(mgr->pipeline);
    medialib::CloseMediumSockets(mgr->audio);
    medialib::CloseMediumSockets(mgr->video);
    for (medialib::Medium *med : {&mgr->audio, &mgr->video})
        if (med->jitterBuffer)
            gst_object_unref(med->jitterBuffer);
    if (mgr->rtspCtx)
        tsk_object_unref(mgr->rtspCtx);
    if (mgr->heldPiece)
        gst_buffer_unref(mgr->heldPiece);
    MediaLogInfo("media: session %llu released", (unsigned long long)mgr->videoSession.id);
    // Read before the delete, which frees the manager it is read from.
    const bool hadVideo = medialib::HasVideo(mgr);
    delete mgr;
    // A video session's pipeline frees its decoder's frames and its threads' buffers
    // here, in the arenas of threads that are gone: the blocks are free but the pages
    // stay with the process, and every preview leaves them scattered a little
    // differently, so the resident size creeps by about a MiB a minute with a preview
    // every few seconds while the bytes in use stay flat. Give the free pages back.
    if (hadVideo)
        malloc_trim(0);
}

void tsk_object_unref(tmedia_session_t *session)
{
    // A session's reference is its manager's reference.
    if (session)
        tsk_object_unref(session->mgr);
}
