// The session's two timers: the monitor, which ends or restarts a set-up that the
// camera does not answer, and the poll, which finds a stream that stopped.
#include "video/RtspSession.h"

int CRtspSession::ScheduleTimer(uint64_t periodMs, bool monitor)
{
    std::lock_guard<std::mutex> lk(m_timerLock);
    if (m_shutdown)
        return -1;
    if (!m_timers) {
        m_timers = tsk_timer_manager_create();
        if (!m_timers) {
            SessionLog("rtsp-session[%s]:: failed to create timer manager.", Id());
            return -1;
        }
        if (tsk_timer_manager_start(m_timers) != 0) {
            SessionLog("rtsp-session[%s]:: failed to start timer", Id());
            return -1;
        }
    }
    tsk_timer_id_t &id = monitor ? m_monitorTimer : m_pollTimer;
    if (id)
        tsk_timer_manager_cancel(m_timers, id);
    id = tsk_timer_manager_schedule(m_timers, periodMs, &CRtspSession::OnTimer, this);
    if (!id) {
        SessionLog("rtsp-session[%s]:: failed to start timer", Id());
        return -1;
    }
    return 0;
}

void CRtspSession::CancelTimer(bool monitor)
{
    std::lock_guard<std::mutex> lk(m_timerLock);
    tsk_timer_id_t &id = monitor ? m_monitorTimer : m_pollTimer;
    if (id && m_timers)
        tsk_timer_manager_cancel(m_timers, id);
    id = 0;
}

int CRtspSession::OnTimer(const void *arg, tsk_timer_id_t id)
{
    CRtspSession *self = Self(arg);
    if (self->m_shutdown)
        return 0;
    bool monitor = false, poll = false;
    {
        std::lock_guard<std::mutex> lk(self->m_timerLock);
        if (id == self->m_monitorTimer) {
            monitor = true;
            self->m_monitorTimer = 0;
        } else if (id == self->m_pollTimer) {
            poll = true;
            self->m_pollTimer = 0;
        }
    }
    if (monitor) {
        self->SessionLog("rtsp-session[%s]:: monitor timer out.", self->Id());
        const std::string request = self->OutstandingRequest();
        if (self->Failure().empty()) {
            // Nothing failed on its own: the server has not answered.
            std::string reason = request.empty() ? "no progress" : "no reply to " + request;
            reason += " within " + std::to_string(self->m_monitorMs / 1000) + " s";
            const std::string partial = trtsp_session_pending_input(self->m_session);
            if (!partial.empty())
                reason += " (received " + partial + ")";
            self->SetFailure(reason);
        }
        if (!request.empty()) {
            // A server that keeps the connection open but no longer answers on it will
            // not answer the next request there either: the connection is given up, and
            // whatever follows (another try, a TEARDOWN) opens a new one. Its close is
            // ours and is not taken for the camera going away.
            self->m_givingUpConnection = true;
            if (trtsp_session_close(self->m_session))
                self->SessionLog("rtsp-session[%s]:: %s unanswered, connection closed.", self->Id(), request.c_str());
            else
                self->m_givingUpConnection = false;
        }
        self->Act(ZOX_RTSP_EV_TIMEOUT, nullptr);
    } else if (poll) {
        self->SessionLog("rtsp-session[%s]:: poll timer out.", self->Id());
        if (!self->m_previewing || !self->m_mediaOpen)
            return 0;
        bool grew = self->CheckDecodedFrames();
        if (grew && self->GetState() == ZOX_RTSP_PLAYING && !self->m_rebuilding) {
            // A stream that plays: the next loss is answered at once again.
            self->m_backoffMs = 0;
            self->SetReconnecting(false);
        }
        int64_t since = NowSeconds() - self->m_mediaStartTime.load();
        if (!grew && !self->m_rebuilding && since * 1000 > int64_t(self->m_pollMs))
            self->Act(ZOX_RTSP_EV_NO_NEW_FRAMES, nullptr);
        if (self->ScheduleTimer(self->m_pollMs, false) != 0)
            self->SessionLog("rtsp-session[%s]:: failed to create timer", self->Id());
    } else {
        self->SessionLog("rtsp-session[%s]:: unknown timer out.", self->Id());
    }
    return 0;
}

bool CRtspSession::CheckDecodedFrames()
{
    int64_t count = 0;
    int rc;
    {
        std::lock_guard<std::recursive_mutex> lk(m_mediaLock);
        rc = m_media ? tmedia_session_mgr_get_int64(m_media, kMediaVideo, tmedia_ppt_consumer, "decoder-frames-count",
                                                    &count)
                     : -1;
    }
    if (rc != 0) {
        SessionLog("rtsp-session[%s]:: failed to get decoder frames count.", Id());
        return true;
    }
    SessionLog("rtsp-session[%s]:: get decoder frames count %u.", Id(), unsigned(count));
    uint64_t last = (uint64_t(m_lastFramesHigh) << 32) | m_lastFramesLow;
    if (uint64_t(count) > last) {
        m_lastFramesLow = uint32_t(uint64_t(count));
        m_lastFramesHigh = uint32_t(uint64_t(count) >> 32);
        return true;
    }
    return false;
}
