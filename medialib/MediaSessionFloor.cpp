/*
 * Handles talk-burst floor control on a call's audio. A pad probe sees each received RTCP
 * datagram, takes the talk-burst messages out and handles them: when floor control is on, grant
 * opens the microphone valve and release, idle and revoke close it. A revoke is answered with a
 * release and a taken-with-ack with an ack, and each message then goes to the manager's RTCP
 * callback. Outgoing messages are built into a 1500-byte buffer and sent from the audio RTCP
 * socket to the peer's port plus one.
 */
#include "medialib/MediaSessionFloor.h"
#include "medialib/MediaDropLog.h"
#include "medialib/MediaLog.h"
#include "medialib/MediaSessionSockets.h"
#include "medialib/Tbcp.h"

#include <string>
#include <vector>

namespace medialib {

void SetMicOpen(tmedia_session_mgr_t *m, bool open)
{
    // The valve's drop property is the inverse of open: a closed floor drops the microphone's
    // buffers before the payloader.
    m->floorOpen = open;
    if (m->micValve)
        g_object_set(m->micValve, "drop", gboolean(!open), nullptr);
}

namespace {

void sendTbcp(tmedia_session_mgr_t *m, uint8_t subtype, const uint8_t *body, size_t size)
{
    uint8_t pkt[1500];
    size_t n = BuildTbcpPacket(subtype, m->ssrc, body, size, pkt, sizeof pkt);
    std::string ip;
    uint16_t port = 0;
    {
        // The peer address is copied under tbcpAddrLock because this runs on the streaming thread
        // while set_ro may change it on another; the api lock is not taken here.
        std::lock_guard<std::mutex> lk(m->tbcpAddrLock);
        ip = m->tbcpIp;
        port = m->tbcpPort;
    }
    // Nothing goes out when the packet did not fit (n is 0) or no peer port is set yet.
    if (n && port)
        SendDatagram(m->audio.rtcpSock, ip, uint16_t(port + 1), pkt, n);
}

void onTbcp(tmedia_session_mgr_t *m, const TbcpMessage &msg)
{
    uint8_t reported = msg.subtype;
    switch (msg.subtype) {
    case kTbcpGranted:
        if (m->floorControl)
            SetMicOpen(m, true);
        break;
    case kTbcpRelease:
    case kTbcpIdle:
        if (m->floorControl)
            SetMicOpen(m, false);
        break;
    case kTbcpRevoke:
        if (m->floorControl)
            SetMicOpen(m, false);
        sendTbcp(m, kTbcpRelease, nullptr, 0);
        break;
    case kTbcpTakenWithAck: {
        uint8_t ack[4] = {kTbcpTakenWithAck, 0, 0, 0};
        sendTbcp(m, kTbcpAck, ack, sizeof ack);
        // The callback sees a taken-with-ack as a plain taken, the ack having been sent here
        // already.
        reported = kTbcpTaken;
        break;
    }
    default:
        break;
    }
    // enter fails once stop or release has closed the gate. t_inCallbackOf marks this thread, so a
    // stop or release called from inside the callback is detected and handed to a helper thread.
    if (!m->rtcpCb || !m->gate.enter())
        return;
    t_inCallbackOf = m;
    m->rtcpCb(m->rtcpData, tmedia_rtcp_event_tbcp, reported, msg.body, msg.bodySize);
    t_inCallbackOf = nullptr;
    m->gate.leave();
}

void logMalformedRtcp(size_t size)
{
    const long long leftOut = g_dropLog.Due("malformed rtcp");
    if (leftOut >= 0)
        MediaLogWarn("media: malformed RTCP datagram (%zu bytes) dropped%s", size, LeftOutNote(leftOut).c_str());
}

} // namespace

GstPadProbeReturn TalkBurstProbe(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *m = static_cast<tmedia_session_mgr_t *>(data);
    if (!(GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER))
        return GST_PAD_PROBE_OK;
    GstBuffer *buf = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (!gst_buffer_map(buf, &map, GST_MAP_READ))
        return GST_PAD_PROBE_DROP;
    TbcpScan scan;
    std::vector<TbcpMessage> msgs;
    // Messages are collected first and handled only after the whole datagram parsed, so a
    // malformed one triggers no callbacks.
    bool ok = ParseTbcpDatagram(map.data, map.size, &scan, [&](const TbcpMessage &msg) { msgs.push_back(msg); });
    GstPadProbeReturn ret = GST_PAD_PROBE_OK;
    if (!ok) {
        logMalformedRtcp(size_t(map.size));
        ret = GST_PAD_PROBE_DROP;
    } else {
        for (const TbcpMessage &msg : msgs)
            onTbcp(m, msg);
        // A compound datagram that also has other RTCP packets passes on to the RTP session
        // unchanged.
        if (scan.otherCount == 0)
            ret = GST_PAD_PROBE_DROP; // talk-burst only: nothing for the RTP session
    }
    gst_buffer_unmap(buf, &map);
    return ret;
}

int SendTalkBurst(tmedia_session_mgr_t *mgr, uint8_t subtype, const void *body, size_t size)
{
    uint8_t pkt[1500];
    size_t n = BuildTbcpPacket(subtype, mgr->ssrc, static_cast<const uint8_t *>(body), size, pkt, sizeof pkt);
    if (!n)
        return -1;
    // Sending a release closes the microphone before the packet leaves.
    if (subtype == kTbcpRelease && mgr->floorControl)
        SetMicOpen(mgr, false);
    if (!SendDatagram(mgr->audio.rtcpSock, mgr->audio.remoteIp, uint16_t(mgr->audio.remotePort + 1), pkt, n))
        return -1;
    return 0;
}

} // namespace medialib
