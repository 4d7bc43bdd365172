// The session's media: the media session manager that receives the stream, created
// after the DESCRIBE reply and started once the stream plays; the tile it plays into;
// its recording.
#include "video/RtspSession.h"
#include "video/UiThread.h"

#include <arpa/inet.h>
#include <string>

// Takes the manager out under the media lock and releases it after the lock is dropped, so other
// threads see either the old pointer or null, and the release itself runs without holding the
// lock.
void CRtspSession::ReleaseMedia()
{
    tmedia_session_mgr_t *media;
    {
        std::lock_guard<std::recursive_mutex> lk(m_mediaLock);
        media = m_media;
        m_media = nullptr;
    }
    ReleaseMediaSession(media);
}

// Replaces any earlier manager with a new one, so a DESCRIBE on a rebuild starts from fresh media.
// Returns -1, -2 or -3 when creating the manager, binding it to the RTSP session or getting the
// local offer fails. Over UDP it returns the result of the last local-port lookup.
int CRtspSession::CreateMediaSession()
{
    {
        std::lock_guard<std::recursive_mutex> lk(m_mediaLock);
        // Checked under the media lock, which ToggleRecord also holds, so a toggle cannot run
        // between the check and the stop. With no earlier manager there is nothing to stop.
        if (m_media && IsRecording()) {
            // The recording goes on in a new file once the media is open again.
            StopRecord();
            m_recordAfterRebuild = true;
        }
    }
    ReleaseMedia();
    // The new media start unopened, with no start time and with zeroed frame counters, so the
    // monitor and the poll do not judge them by the old media's values.
    m_mediaOpen = false;
    m_mediaStartTime = 0;
    m_lastFramesLow = m_lastFramesHigh = 0;
    std::string ip = RtspClientIpText();
    // If the setting's text is not a dotted IPv4 address, inet_pton leaves local at its zero
    // initial value.
    in_addr local{};
    inet_pton(AF_INET, ip.c_str(), &local);
    tmedia_session_mgr_t *mgr = ::CreateMediaSession(m_mediaKinds, local, 0, m_mediaKinds, 1);
    if (!mgr) {
        SessionLog("rtsp-session[%s]:: session mgr create failed!", Id());
        return -1;
    }
    // Transport 1 is interleaved TCP, which SetupReply sets from a TCP lower transport. The
    // manager gets the RTSP session under "rtsp-ctx". On the first DESCRIBE this is still the
    // constructor's transport, because no SETUP reply has come yet.
    if (m_transport == 1 && tmedia_session_mgr_set_ptr(mgr, m_mediaKinds, tmedia_ppt_manager, "rtsp-ctx", m_session) != 0) {
        SessionLog("rtsp-session[%s]:: session mgr set rtsp context failed!", Id());
        // m_media does not hold mgr yet, so each failure from here on releases it directly.
        ReleaseMediaSession(mgr);
        return -2;
    }
    if (tmedia_session_mgr_get_lo(mgr) != 0) {
        SessionLog("rtsp-session[%s]:: session mgr get local offer failed!", Id());
        ReleaseMediaSession(mgr);
        return -3;
    }
    {
        std::lock_guard<std::recursive_mutex> lk(m_mediaLock);
        // The manager is published only after it is fully prepared, so other threads never see one
        // that is half set up.
        m_media = mgr;
    }
    // Interleaved media come over the RTSP connection and need no local UDP ports, so the port
    // lookups are skipped.
    if (m_transport == 1)
        return 0;
    int rc = 0;
    if (m_mediaKinds & 2) {
        rc = GetMediaLocalPort(mgr, kMediaAudio, &m_localAudioPort);
        if (rc == 0)
            SessionLog("rtsp-session[%s]:: session mgr create success, local audio port: %d.", Id(), m_localAudioPort);
        else
            SessionLog("rtsp-session[%s]:: session mgr get local audio port failed!", Id());
    }
    if (m_mediaKinds & 4) {
        rc = GetMediaLocalPort(mgr, kMediaVideo, &m_localVideoPort);
        if (rc == 0)
            SessionLog("rtsp-session[%s]:: session mgr create success, local video port: %d.", Id(), m_localVideoPort);
        else
            SessionLog("rtsp-session[%s]:: session mgr get local video port failed!", Id());
    }
    // With both kinds (6), this is the video lookup's result: if the audio port lookup fails and
    // the video lookup succeeds, 0 is returned.
    return rc;
}

// Takes the tile as it is now; without a tile the change is dropped. A change that is already
// queued still reaches that tile after it is detached, as long as the tile is still alive.
void CRtspSession::PostTile(std::function<void(IVideoTile *)> change)
{
    IVideoTile *tile = m_tile.load();
    if (!tile)
        return;
    // The tile may be freed by its owner before the change runs.
    PostToUi([tile, change = std::move(change)] {
        if (IsVideoTileAlive(tile))
            change(tile);
    });
}

// Runs under the media lock for its whole length, so CloseMedia and the keep-aspect callback wait
// for it. It uses the server ports, channels, parameter sets and RTP-Info sequences taken from the
// replies. Returns 0 at once if the media are already open. A negative code (-1 to -9) tells which
// step failed, and on any failure m_mediaOpen stays false.
int CRtspSession::StartMediaSession()
{
    std::lock_guard<std::recursive_mutex> lk(m_mediaLock);
    if (!m_media)
        return -9;
    if (m_mediaOpen)
        return 0;
    in_addr remote{};
    // m_host is used here as a dotted IPv4 address.
    remote.s_addr = inet_addr(m_host.c_str());
    if (m_mediaKinds & 2) {
        if (SetMediaCodecs(m_media, kMediaAudio, m_audioCodec) != 0) {
            SessionLog("rtsp-session[%s]:: set audio codecs exception!", Id());
            return -1;
        }
        if (SetMediaRemoteAddress(m_media, kMediaAudio, remote, m_audioServerPort) != 0) {
            SessionLog("rtsp-session[%s]:: set remote audio addr exception!", Id());
            return -2;
        }
    }
    if (m_mediaKinds & 4) {
        if (SetMediaCodecs(m_media, kMediaVideo, m_videoCodec) != 0) {
            SessionLog("rtsp-session[%s]:: set video codecs exception!", Id());
            return -3;
        }
        if (SetMediaRemoteAddress(m_media, kMediaVideo, remote, m_videoServerPort) != 0) {
            SessionLog("rtsp-session[%s]:: set remote video addr exception!", Id());
            return -4;
        }
        uintptr_t wnd = m_tileHandle.load();
        // Video cannot start without a window. A tile that was detached or never given a handle
        // ends the start with -6, before the manager starts.
        if (!m_tile.load() || !wnd) {
            SessionLog("rtsp-session[%s]:: no remote video window!", Id());
            return -6;
        }
        if (SetMediaRemoteWindow(m_media, wnd) != 0) {
            SessionLog("rtsp-session[%s]:: set remote video window exception!", Id());
            return -5;
        }
        if (SetMediaVideoSizeCallback(m_media, this, &CRtspSession::OnVideoSize) != 0) {
            SessionLog("rtsp-session[%s]:: subscribe video-size event exception!", Id());
            return -7;
        }
        // Copies are captured by value because the change runs later, on the user-interface
        // thread.
        std::string name = m_name, number = m_number;
        int owner = m_ownerType;
        const void *self = this;
        PostTile([self, name, number, owner](IVideoTile *t) {
            t->SetVideoKarCallback(self, &CRtspSession::OnKeepAspectRatio);
            t->SetUser(name, number, owner);
            t->SetService(ZOX_VIDEOWND_RTSP);
            if (owner == kOwnerVehicle)
                t->SetSoundEnable(true);
        });
    }
    if (m_transport == 1) {
        // Only the media this session plays get a channel: a channel of a medium that
        // is not played would take the other's packets.
        if ((m_mediaKinds & 2) && trtsp_session_set_interleaved(m_session, 2, m_audioChannel) != 0)
            SessionLog("rtsp-session[%s]:: set rtspp_interleaved exception!", Id());
        if ((m_mediaKinds & 4) && trtsp_session_set_interleaved(m_session, 4, m_videoChannel) != 0)
            SessionLog("rtsp-session[%s]:: set rtspp_interleaved exception!", Id());
    }
    if (m_mediaKinds & 4) {
        // Parameter sets of the description go to the decoder ahead of the stream.
        if (!m_vps.empty())
            tmedia_session_mgr_set_str(m_media, kMediaVideo, tmedia_ppt_session, "vps", m_vps.c_str());
        if (!m_sps.empty())
            tmedia_session_mgr_set_str(m_media, kMediaVideo, tmedia_ppt_session, "sps", m_sps.c_str());
        if (!m_pps.empty())
            tmedia_session_mgr_set_str(m_media, kMediaVideo, tmedia_ppt_session, "pps", m_pps.c_str());
    }
    // A value of -1 means the PLAY reply gave no sequence for this stream, and then no seqnum-base
    // is set.
    if ((m_mediaKinds & 4) && m_videoSeq >= 0)
        tmedia_session_mgr_set_int32(m_media, kMediaVideo, tmedia_ppt_session, "seqnum-base", m_videoSeq);
    if ((m_mediaKinds & 2) && m_audioSeq >= 0)
        tmedia_session_mgr_set_int32(m_media, kMediaAudio, tmedia_ppt_session, "seqnum-base", m_audioSeq);
    if (::StartMediaSession(m_media) != 0) {
        SessionLog("rtsp-session[%s]:: start session exception!", Id());
        return -8;
    }
    if (m_mediaKinds & 2)
        PostTile([](IVideoTile *t) { t->SetSoundOpen(true); });
    if (m_mediaKinds & 4)
        PostTile([](IVideoTile *t) { t->SetState(ZOX_VIDEOWND_PLAYING); });
    // Set only after every step has succeeded. The start time lets the poll measure how long the
    // stream has played.
    m_mediaOpen = true;
    m_mediaStartTime = NowSeconds();
    return 0;
}

// The tile is forgotten right after the changes are posted. Later PostTile calls then do nothing,
// while the changes already queued still reach the old tile if it is alive.
void CRtspSession::CloseMedia()
{
    {
        std::lock_guard<std::recursive_mutex> lk(m_mediaLock);
        StopRecord();
    }
    if (m_tile.load()) {
        // A video tile goes back to the free state; an audio-only session only closes the tile's
        // sound.
        if (m_mediaKinds & 4)
            PostTile([](IVideoTile *t) {
                t->SetRecording(false);
                t->SetSelected(false);
                t->SetState(ZOX_VIDEOWND_FREE);
            });
        else
            PostTile([](IVideoTile *t) { t->SetSoundOpen(false); });
        m_tile = nullptr;
        m_tileHandle = 0;
    }
    ReleaseMedia();
    m_mediaOpen = false;
    m_mediaStartTime = 0;
}

// The media call this with the session as data. The size is passed to the tile on the
// user-interface thread.
int CRtspSession::OnVideoSize(const void *data, uint32_t width, uint32_t height)
{
    Self(data)->PostTile([width, height](IVideoTile *t) { t->SetVideoSize(width, height); });
    return 0;
}

// StartMediaSession installs this on the tile. The lock keeps the manager from being released
// while the value is set, and a session without media ignores the call.
int CRtspSession::OnKeepAspectRatio(const void *data, int keep)
{
    CRtspSession *self = Self(data);
    self->SessionLog("rtsp-session[%s]:: set keep-aspect-ratio: %d", self->Id(), keep);
    std::lock_guard<std::recursive_mutex> lk(self->m_mediaLock);
    if (self->m_media)
        tmedia_session_mgr_set_int32(self->m_media, kMediaVideo, tmedia_ppt_consumer, "keep-aspect-ratio", keep);
    return 0;
}

// Stops a running recording, or starts one only while the state is playing; otherwise it returns
// -1, as it does for audio-only sessions. The H.265 codec value gives .265 files and any other
// codec gives .264; only camera recordings get the "camera" tag.
int CRtspSession::ToggleRecord()
{
    if (!(m_mediaKinds & 4))
        return -1;
    int rc;
    bool recording;
    {
        std::lock_guard<std::recursive_mutex> lk(m_mediaLock);
        if (IsRecording()) {
            rc = StopRecord();
        } else if (GetState() == ZOX_RTSP_PLAYING) {
            rc = StartRecord(m_number, m_ownerType == kOwnerCamera ? "camera" : "", m_videoCodec == 0x8000000 ? ".265" : ".264");
        } else {
            return -1;
        }
        recording = IsRecording();
    }
    // The tile shows IsRecording() read under the lock, not rc, so a start that fails shows as not
    // recording.
    PostTile([recording](IVideoTile *t) { t->SetRecording(recording); });
    return rc;
}
