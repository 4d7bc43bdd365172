#pragma once
// The state of one media session manager (MediaSessionMgr.h), shared by the units
// that make it up: the manager and its interface (MediaSessionMgr.cpp), its sockets,
// pipeline, pad probes, recording, RTSP input, floor control, and shares and forwards
// (MediaSession*.cpp). Internal to medialib.
#include "medialib/AvcAccessUnits.h"
#include "medialib/MediaSessionMgr.h"
#include "medialib/ParameterSetRepeats.h"
#include "medialib/RtspStack.h"
#include "medialib/VideoSizeFilter.h"

#include <gio/gio.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace medialib {

// Guards the user callbacks of one manager: once closed, no callback starts and
// close() waits for the running ones.
class CallbackGate {
public:
    bool enter()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        if (m_closed)
            return false;
        ++m_active;
        return true;
    }
    void leave()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        if (--m_active == 0)
            m_cv.notify_all();
    }
    // `self` = 1 when the caller itself runs inside one of the callbacks.
    void close(int self)
    {
        std::unique_lock<std::mutex> lk(m_lock);
        m_closed = true;
        m_cv.wait(lk, [&] { return m_active <= self; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    int m_active = 0;
    bool m_closed = false;
};

struct Medium {
    int type = 0;     // 2 or 4
    unsigned rtpId = 0; // rtpbin session
    GSocket *rtpSock = nullptr, *rtcpSock = nullptr;
    uint16_t localPort = 0;
    std::string remoteIp;
    uint16_t remotePort = 0;
    int64_t codec = 0;
    GstElement *rtpSink = nullptr, *rtcpSink = nullptr, *funnel = nullptr;
    // RTP over the RTSP connection: the received packets enter here (rtspLock), pushed
    // by the RTSP client's reader itself (a reference each, until the session stops).
    GstPad *rtspRtpSrc = nullptr, *rtspRtcpSrc = nullptr;
    int seqnumBase = -1; // first sequence number announced by the sender (RTSP RTP-Info)
    std::atomic<uint64_t> rxPackets{0}, rxBytes{0}, txPackets{0}, txBytes{0};
    // Audio timing (diagnostics): decoded buffers handed to the output and when the
    // last one was; when each captured buffer left the source, until its packet is sent.
    std::atomic<uint64_t> buffersOut{0};
    std::atomic<int64_t> lastOutNs{0};
    std::mutex timingLock;
    std::deque<int64_t> capturedNs;
    std::vector<int64_t> sendDelaysNs;
    // The receive jitter buffer (a reference; jitterLock), for its counts of packets
    // that came too late or never.
    std::mutex jitterLock;
    GstElement *jitterBuffer = nullptr;
};

struct Link {
    tmedia_session_mgr_t *target;
    bool forward; // forward (listed by forward ids) or share
};

} // namespace medialib

struct tmedia_session_t {
    tmedia_session_mgr_t *mgr = nullptr;
    uint64_t id = 0;
};

struct tmedia_session_mgr_t {
    std::atomic<int> refs{1};
    std::mutex api;
    int media = 0, sendMedia = 0, recvMedia = 0;
    std::string localIp;
    medialib::Medium audio, video;
    bool rtcpEnabled = true;
    GstElement *pipeline = nullptr, *rtpbin = nullptr;
    bool started = false, stopped = false;
    std::atomic<bool> running{false};
    uint32_t ssrc = 0;

    medialib::CallbackGate gate;
    tmedia_session_rtcp_onevent_cb_f rtcpCb = nullptr;
    const void *rtcpData = nullptr;
    tmedia_session_videosize_cb_f sizeCb = nullptr;
    const void *sizeData = nullptr;

    // The audio peer as the RTCP thread sees it (talk-burst answers); written under
    // both `api` and this lock, read by the RTCP thread under this lock only.
    std::mutex tbcpAddrLock;
    std::string tbcpIp;
    uint16_t tbcpPort = 0;

    // Floor control of PTT audio.
    bool floorControl = false;
    GstElement *micValve = nullptr;
    std::atomic<bool> floorOpen{false};

    // Video.
    uintptr_t localWnd = 0, remoteWnd = 0;
    bool keepAspect = false;
    // Scaling of received pictures to the window they are drawn into (window sinks
    // draw at the picture's own size): the window as the streaming thread reads it,
    // and the size the pictures are scaled to.
    std::atomic<uintptr_t> drawWnd{0};
    GstElement *scaler = nullptr, *scaleCaps = nullptr;
    int scaledWidth = 0, scaledHeight = 0; // received video's streaming thread only
    int cameraId = 0;
    std::mutex psLock;
    std::vector<uint8_t> sps, pps;
    // Set under psLock; read without it first by the probes that run for every packet.
    std::atomic<bool> injectPending{false};
    std::atomic<uint64_t> framesDecoded{0};
    VideoSizeFilter sizeFilter; // decoder thread only
    GstElement *remoteSink = nullptr, *localSink = nullptr, *encoder = nullptr, *recvParse = nullptr;
    // Received H.264 (no parser on its way): key-frame requests go up from the
    // depayloader; the tap makes the byte stream of the recording and the forwards
    // from the configuration the caps carry (received video's streaming thread only).
    GstElement *recvDepay = nullptr;
    AvcConfig recvAvc;
    std::vector<uint8_t> tapBytes;
    GstElement *outSrc = nullptr; // g_linkLock

    // Recording.
    std::mutex recLock;
    int recFd = -1;
    bool recWaitKey = false;
    bool recFailed = false;
    std::chrono::steady_clock::time_point recStart;
    bool recWaitLogged = false;

    // Links (g_linkLock).
    std::vector<medialib::Link> targets;
    std::vector<tmedia_session_mgr_t *> sources; // last = the one sent
    bool outWaitKey = true;
    std::atomic<bool> keyRequestCamera{false}, keyRequestRecv{false};

    tmedia_session_t videoSession;

    // RTP and RTCP carried on an RTSP connection ("rtsp-ctx"), referenced.
    trtsp_session_t *rtspCtx = nullptr;
    std::mutex rtspLock;
    std::vector<uint8_t> vps;
    GstClockTime lastSlicePts = GST_CLOCK_TIME_NONE; // received video's streaming thread only
    GstBuffer *heldPiece = nullptr;                  // the same
    ParameterSetRepeats decoderSets;                 // the same
    int markerMode = 0;                              // the same: 0 unknown, 1 markers, 2 none
};

namespace medialib {

// The manager whose callback runs on this thread (null outside the callbacks): a
// manager stopped or released from inside its own callback must not wait for itself.
extern thread_local const tmedia_session_mgr_t *t_inCallbackOf;

// Link lists of every manager (sources and targets of shares and forwards) and
// the out-path appsrc pointers are read and changed under this lock.
extern std::mutex g_linkLock;

inline bool HasVideo(const tmedia_session_mgr_t *m) { return (m->media & tmedia_video) != 0; }
inline bool HasAudio(const tmedia_session_mgr_t *m) { return (m->media & tmedia_audio) != 0; }

inline Medium *MediumOf(tmedia_session_mgr_t *m, int media)
{
    if (media == tmedia_audio && HasAudio(m))
        return &m->audio;
    if (media == tmedia_video && HasVideo(m))
        return &m->video;
    return nullptr;
}

inline bool VideoIsH265(int64_t codec) { return (codec & tmedia_codec_id_h265) && !(codec & tmedia_codec_id_h264); }

} // namespace medialib
