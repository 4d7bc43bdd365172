// The RTSP session's requests, stack events, state-table actions and preview
// operations. What the replies say is read in RtspSessionReplies.cpp, the media in
// RtspSessionMedia.cpp, the timers in RtspSessionTimers.cpp.
#include "video/RtspSession.h"
#include "core/Log.h"
#include "core/MediaLibrary.h"
#include "core/SystemConfig.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdarg>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace {

// Casts the untyped message that Act hands to conditions and actions back to an RTSP message; it
// is null for events raised without one, such as the send failures below.
const trtsp_message_t *Msg(const void *m) { return static_cast<const trtsp_message_t *>(m); }

// The time-out given to trtsp_action_perform for every request this file sends.
constexpr int kRequestTimeoutMs = 2500;

} // namespace

int64_t CRtspSession::NowSeconds() { return int64_t(std::time(nullptr)); }

// Formats the configured client IPv4 address as dotted text for CreateStack. The value from
// GetRtspClientIp goes straight into s_addr, so it must already be in network byte order. Without
// a configuration, or if inet_ntop fails, the result is empty.
std::string RtspClientIpText()
{
    if (!g_pSystemConfig)
        return {};
    in_addr a{};
    a.s_addr = g_pSystemConfig->GetRtspClientIp();
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &a, text, sizeof text))
        return {};
    return text;
}

CRtspSession::CRtspSession(const std::string &host, uint16_t port, int transport, const std::string &url,
                           const std::string &user, const std::string &password)
    : m_host(host), m_port(port), m_url(url), m_user(user), m_password(password)
{
    // Any non-zero transport selects 1, which BuildTransport and SendTeardown treat as interleaved
    // TCP. Zero keeps UDP client ports.
    m_transport = transport != 0 ? 1 : 0;
    // The machine starts in IDLE, with TERMINATED as its end state. StartPreview accepts only
    // these two states and moves TERMINATED back to IDLE.
    m_fsm = tsk_fsm_create(ZOX_RTSP_IDLE, ZOX_RTSP_TERMINATED);
}

// Shutdown runs only once, so a call made before destruction makes this one return at once.
CRtspSession::~CRtspSession() { Shutdown(); }

void CRtspSession::Shutdown()
{
    // The exchange lets only the first caller through. The flag it sets also ends the Rebuild loop
    // and makes OnStackEvent drop later events.
    if (m_shutdown.exchange(true))
        return;
    {
        // Wakes a Rebuild that is waiting; its wait predicate sees m_shutdown and returns.
        std::lock_guard<std::mutex> lk(m_waitLock);
        m_waitCv.notify_all();
    }
    // Every thread that could enter the session ends first: worker, timers, reader.
    Destroy();
    {
        std::lock_guard<std::mutex> lk(m_timerLock);
        m_monitorTimer = m_pollTimer = 0;
    }
    // The manager is taken out under the lock and destroyed after the lock is released. Code that
    // reads m_timers under m_timerLock then finds null, and the destroy does not hold the lock.
    tsk_timer_manager_t *timers;
    {
        std::lock_guard<std::mutex> lk(m_timerLock);
        timers = m_timers;
        m_timers = nullptr;
    }
    tsk_timer_manager_destroy(&timers);
    // The stack stops and the session thread is joined before Stop closes the media. The session
    // is released before the stack that created it, and the state machine is released last, after
    // which Act and SetTerminatedCallback return -1.
    if (m_stack)
        trtsp_stack_stop(m_stack);
    trtsp_session_join(m_session);
    Stop();
    tsk_object_unref(m_session);
    m_session = nullptr;
    tsk_object_unref(m_stack);
    m_stack = nullptr;
    tsk_object_unref(m_fsm);
    m_fsm = nullptr;
    SessionLog("rtsp-session[%s]:: destroy.", Id());
}

// Wakes the Rebuild wait without changing any flag. Because the wait re-checks its predicate, it
// ends early only if m_previewing or m_shutdown has already changed.
void CRtspSession::CancelBlockingWork()
{
    std::lock_guard<std::mutex> lk(m_waitLock);
    m_waitCv.notify_all();
}

// The lock covers only the read: the caller gets the raw pointer without any reference being
// taken.
tmedia_session_mgr_t *CRtspSession::GetSessionManager()
{
    std::lock_guard<std::recursive_mutex> lk(m_mediaLock);
    return m_media;
}

MediaSessionRef CRtspSession::ShareSessionManager()
{
    std::lock_guard<std::recursive_mutex> lk(m_mediaLock);
    return ShareMediaSession(m_media);
}

// The new periods take effect at the next ScheduleTimer: the monitor period is used by
// StartPreview and Rebuild, the poll period once OpenMedia succeeds.
void CRtspSession::SetTimerPeriods(uint64_t monitorMs, uint64_t pollMs)
{
    m_monitorMs = monitorMs;
    m_pollMs = pollMs;
}

// Clamps both values. The first wait is at least 1 ms, and the maximum is never below the first:
// (0, -5) gives 1 and 1, (500, 200) gives 500 and 500.
void CRtspSession::SetReconnectBackoff(int firstMs, int maxMs)
{
    m_backoffFirstMs = std::max(firstMs, 1);
    m_backoffMaxMs = std::max(maxMs, m_backoffFirstMs.load());
}

// While a reconnect is in progress, lines are handed to m_reconnectLog instead of being written.
// Otherwise they are formatted into 1024 bytes; vsnprintf cuts longer lines, and a formatting
// error writes nothing.
void CRtspSession::SessionLog(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    if (m_reconnecting) {
        m_reconnectLog.NoteLineV(format, args);
    } else {
        char text[1024];
        const int n = std::vsnprintf(text, sizeof text, format, args);
        if (n >= 0)
            WriteLog("%s", text);
    }
    va_end(args);
}

// The failure reason is written from the stack callbacks, the worker and the preview calls, so
// both the setter and the getter take m_failureLock. Failure returns a copy.
void CRtspSession::SetFailure(const std::string &reason)
{
    std::lock_guard<std::mutex> lk(m_failureLock);
    m_failure = reason;
}

std::string CRtspSession::Failure()
{
    std::lock_guard<std::mutex> lk(m_failureLock);
    return m_failure;
}

// The method of the newest request that went out and has not been answered.
std::string CRtspSession::OutstandingRequest()
{
    // Slot 0 holds the newest CSeq from NextCSeq. Once its reply is taken, used is 0 and the
    // result is empty, even if older requests are still open.
    std::lock_guard<std::mutex> lk(m_cseqLock);
    return m_cseqTable[0].used ? m_cseqTable[0].method : std::string();
}

void CRtspSession::SetReconnecting(bool reconnecting)
{
    // Logs only when the state really changes. Leaving the reconnect state reports how many
    // attempts Rebuild counted.
    if (m_reconnecting.exchange(reconnecting) == reconnecting)
        return;
    if (reconnecting)
        WriteLog("rtsp-session[%s]:: stream lost, reconnecting ...", Id());
    else
        WriteLog("rtsp-session[%s]:: stream plays again after %llu reconnect attempts.", Id(),
                 static_cast<unsigned long long>(m_reconnectAttempts.load()));
}

// Does nothing if a stack already exists. The stack calls OnStackEvent with this as the user data,
// and an empty client address is passed on as is.
int CRtspSession::CreateStack()
{
    if (m_stack)
        return 0;
    std::string ip = RtspClientIpText();
    m_stack = trtsp_stack_create(&CRtspSession::OnStackEvent, ip.c_str(), this);
    if (!m_stack) {
        SessionLog("rtsp-session[%s]:: create rtsp stack failed.", Id());
        return -1;
    }
    return 0;
}

// Needs CreateStack first (-1 without a stack) and keeps an existing session. Credentials are
// passed only if the user name is non-empty; otherwise the password is ignored.
int CRtspSession::CreateSession()
{
    if (!m_stack)
        return -1;
    if (m_session)
        return 0;
    bool creds = !m_user.empty();
    m_session = trtsp_session_create(m_stack, creds ? m_user.c_str() : nullptr, creds ? m_password.c_str() : nullptr,
                                     m_agent.c_str(), this);
    if (!m_session) {
        SessionLog("rtsp-session[%s]:: create rtsp session exception!", Id());
        return -2;
    }
    return 0;
}

// If Create fails, no handler is registered. The table links each message posted by the Post
// actions to the method the worker runs for it; WM_RTSP_OPEN_AUDIO runs SendSetParameter.
int CRtspSession::StartWorkThread()
{
    if (Create() != 0) {
        SessionLog("rtsp-session[%s]:: failed to create work thread.", Id());
        return -1;
    }
    m_handlers[WM_RTSP_SEND_OPTIONS] = &CRtspSession::SendOptions;
    m_handlers[WM_RTSP_SEND_DESCRIBE] = &CRtspSession::SendDescribe;
    m_handlers[WM_RTSP_SEND_SETUP] = &CRtspSession::SendSetup;
    m_handlers[WM_RTSP_SEND_PLAY] = &CRtspSession::SendPlay;
    m_handlers[WM_RTSP_SEND_TEARDOWN] = &CRtspSession::SendTeardown;
    m_handlers[WM_RTSP_REBUILD] = &CRtspSession::Rebuild;
    m_handlers[WM_RTSP_OPEN_AUDIO] = &CRtspSession::SendSetParameter;
    return 0;
}

// Turns each row of the chosen transition table into a tsk_fsm entry. Condition and action codes
// map to the static functions below, and kRtspAnyState maps to tsk_fsm_state_any in both the from
// and to columns. A code that no case lists keeps the defaults of always and nothing.
void CRtspSession::InstallTable(EN_ZOX_RTSP_TABLE table)
{
    std::vector<tsk_fsm_entry_t> entries;
    for (const ST_ZOX_RTSP_TRANSITION &t : RtspTransitionTable(table)) {
        tsk_fsm_cond cond = tsk_fsm_cond_always;
        switch (t.condition) {
        case ZOX_RTSP_COND_ALWAYS: cond = tsk_fsm_cond_always; break;
        case ZOX_RTSP_COND_IS_SET_UP: cond = &CRtspSession::IsSetUp; break;
        case ZOX_RTSP_COND_IS_NOT_SET_UP: cond = &CRtspSession::IsNotSetUp; break;
        case ZOX_RTSP_COND_CAN_REBUILD: cond = &CRtspSession::CanRebuild; break;
        case ZOX_RTSP_COND_RECONNECT: cond = &CRtspSession::CanReconnect; break;
        case ZOX_RTSP_COND_RECONNECT_SET_UP: cond = &CRtspSession::CanReconnectSetUp; break;
        }
        tsk_fsm_exec exec = tsk_fsm_exec_nothing;
        switch (t.action) {
        case ZOX_RTSP_ACT_NOTHING: exec = tsk_fsm_exec_nothing; break;
        case ZOX_RTSP_ACT_POST_OPTIONS: exec = &CRtspSession::PostOptions; break;
        case ZOX_RTSP_ACT_POST_DESCRIBE: exec = &CRtspSession::PostDescribe; break;
        case ZOX_RTSP_ACT_POST_SETUP: exec = &CRtspSession::PostSetup; break;
        case ZOX_RTSP_ACT_POST_PLAY: exec = &CRtspSession::PostPlay; break;
        case ZOX_RTSP_ACT_POST_SET_PARAMETER: exec = &CRtspSession::PostSetParameter; break;
        case ZOX_RTSP_ACT_POST_TEARDOWN: exec = &CRtspSession::PostTeardown; break;
        case ZOX_RTSP_ACT_POST_REBUILD: exec = &CRtspSession::PostRebuild; break;
        case ZOX_RTSP_ACT_OPTIONS_REPLY: exec = &CRtspSession::OnOptionsReply; break;
        case ZOX_RTSP_ACT_DESCRIBE_REPLY: exec = &CRtspSession::OnDescribeReply; break;
        case ZOX_RTSP_ACT_SETUP_VIDEO_REPLY: exec = &CRtspSession::OnSetupVideoReply; break;
        case ZOX_RTSP_ACT_SETUP_AUDIO_REPLY: exec = &CRtspSession::OnSetupAudioReply; break;
        case ZOX_RTSP_ACT_PLAY_REPLY: exec = &CRtspSession::OnPlayReply; break;
        case ZOX_RTSP_ACT_OPEN_MEDIA: exec = &CRtspSession::OpenMedia; break;
        case ZOX_RTSP_ACT_TERMINATE: exec = &CRtspSession::Terminate; break;
        }
        entries.push_back({t.from == kRtspAnyState ? tsk_fsm_state_any : t.from, t.event, cond,
                           t.to == kRtspAnyState ? tsk_fsm_state_any : t.to, exec, t.description});
    }
    tsk_fsm_set(m_fsm, entries);
    m_hasTable = true;
}

// Returns -1 once Shutdown has released the state machine.
int CRtspSession::SetTerminatedCallback(tsk_fsm_onterminated_f callback, const void *data)
{
    if (!m_fsm)
        return -1;
    return tsk_fsm_set_callback_terminated(m_fsm, callback, data);
}

// The session and the message are passed twice: once as the condition arguments and once as the
// action arguments. This is why every condition and action below takes the pair (s, m).
int CRtspSession::Act(int event, const trtsp_message_t *message)
{
    if (!m_fsm)
        return -1;
    return tsk_fsm_act(m_fsm, event, this, message, this, message);
}

// ---- CSeq -------------------------------------------------------------------

std::string CRtspSession::NextCSeq(const std::string &method)
{
    // The counter is atomic and bumped outside the lock. The table shifts used entries one slot
    // toward the end, dropping what was in slot 4, and puts the new request in slot 0. For
    // example, with OPTIONS as CSeq 1 and DESCRIBE as CSeq 2 both unanswered, slot 0 holds
    // DESCRIBE 2 and slot 1 holds OPTIONS 1.
    uint32_t n = uint32_t(++m_cseq);
    std::lock_guard<std::mutex> lk(m_cseqLock);
    for (int i = 3; i >= 0; --i)
        if (m_cseqTable[i].used)
            m_cseqTable[i + 1] = m_cseqTable[i];
    m_cseqTable[0] = ST_ZOX_RTSP_CSEQ{1, n, method};
    return std::to_string(n);
}

// A matching entry is marked unused, so a second reply with the same CSeq finds nothing. An
// unknown CSeq gives an empty method, and MatchResponse then falls back to the event's method.
std::string CRtspSession::TakeCSeqMethod(uint32_t cseq)
{
    std::lock_guard<std::mutex> lk(m_cseqLock);
    for (auto &e : m_cseqTable) {
        if (e.used && e.cseq == cseq) {
            e.used = 0;
            return e.method;
        }
    }
    return {};
}

// ---- requests (worker) -------------------------------------------------------

std::string CRtspSession::BuildSetupUrl() const
{
    if (!m_videoControl.empty() && m_videoControl.find(m_url) != std::string::npos)
        return m_videoControl;
    std::string base = m_url;
    if (!base.empty() && base.back() == '?')
        base.pop_back();
    return base + "/" + m_videoControl;
}

std::string CRtspSession::BuildTransport() const
{
    // Asks for a pair of channels or ports, the given one and the next: channel 0 gives
    // "interleaved=0-1", and local port 5000 gives "client_port=5000-5001".
    if (m_transport == 1)
        return "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(m_videoChannel) + "-" +
               std::to_string(m_videoChannel + 1);
    return "RTP/AVP;unicast;client_port=" + std::to_string(m_localVideoPort) + "-" +
           std::to_string(m_localVideoPort + 1);
}

// CSeq always comes first, then the extra headers. okText and failText are formats with one %s,
// for Id.
int CRtspSession::Send(const char *method, const std::string &url, const trtsp_headers_t &extra, const char *okText,
                       const char *failText)
{
    if (!m_session) {
        SessionLog("rtsp-session[%s]:: no session created!", Id());
        return -1;
    }
    trtsp_headers_t headers;
    headers.emplace_back("CSeq", NextCSeq(method));
    headers.insert(headers.end(), extra.begin(), extra.end());
    // A request starts over what may fail (before it goes out: its reply may be read
    // before the send returns); a TEARDOWN ends the set-up and leaves the reason that
    // led to it.
    if (strcasecmp(method, "TEARDOWN") != 0)
        SetFailure({});
    // errno is cleared so that the value read after a failure comes from this send. An unreachable
    // error sets m_unreachable, which MatchResponse clears as soon as any reply arrives.
    errno = 0;
    if (trtsp_action_perform(m_session, m_host.c_str(), m_port, url.c_str(), method, kRequestTimeoutMs, headers) == 0) {
        SessionLog(okText, Id());
        return 0;
    }
    const int error = errno;
    SetFailure(std::string("could not send ") + method + ": " + trtsp_error_text(error));
    SessionLog(failText, Id());
    SessionLog("rtsp-session[%s]:: get last error %d (%s).", Id(), error, trtsp_error_text(error).c_str());
    if (trtsp_error_is_unreachable(error))
        m_unreachable = true;
    return -1;
}

int CRtspSession::SendOptions()
{
    if (!m_session) {
        SessionLog("rtsp-session[%s]:: no session created!", Id());
        return -1;
    }
    // On success the outcome arrives later through OnStackEvent. A send that fails raises
    // OPTIONS_FAILED at once, so the state table moves on without a reply.
    int rc = Send("OPTIONS", m_url, {}, "rtsp-session[%s]:: send rtsp options message success.",
                  "rtsp-session[%s]:: failed to send rtsp options message!");
    if (rc != 0)
        Act(ZOX_RTSP_EV_OPTIONS_FAILED, nullptr);
    return rc;
}

int CRtspSession::SendDescribe()
{
    if (!m_session) {
        SessionLog("rtsp-session[%s]:: no session created!", Id());
        return -1;
    }
    // Only the SDP is accepted; DescribeReply reads the reply and chooses the next event.
    int rc = Send("DESCRIBE", m_url, {{"Accept", "application/sdp"}}, "rtsp-session[%s]:: send rtsp describe message success.",
                  "rtsp-session[%s]:: failed to send rtsp describe message!");
    if (rc != 0)
        Act(ZOX_RTSP_EV_DESCRIBE_FAILED, nullptr);
    return rc;
}

int CRtspSession::SendSetup()
{
    if (!m_session) {
        SessionLog("rtsp-session[%s]:: no session created!", Id());
        return -1;
    }
    // Sets up only the video control. A failed send is reported as the video SETUP failing.
    int rc = Send("SETUP", BuildSetupUrl(), {{"Transport", BuildTransport()}},
                  "rtsp-session[%s]:: send rtsp setup message success.", "rtsp-session[%s]:: failed to send rtsp setup message!");
    if (rc != 0)
        Act(ZOX_RTSP_EV_SETUP_VIDEO_FAILED, nullptr);
    return rc;
}

int CRtspSession::SendPlay()
{
    if (!m_session) {
        SessionLog("rtsp-session[%s]:: no session created!", Id());
        return -1;
    }
    // Uses the session id kept from the SETUP reply and asks for play from position 0 with no end.
    int rc = Send("PLAY", m_url, {{"Session", m_sessionId}, {"Range", "npt=0.000-"}},
                  "rtsp-session[%s]:: send rtsp play message success.", "rtsp-session[%s]:: failed to send rtsp play message!");
    if (rc != 0)
        Act(ZOX_RTSP_EV_PLAY_FAILED, nullptr);
    return rc;
}

int CRtspSession::SendSetParameter()
{
    if (!m_session) {
        SessionLog("rtsp-session[%s]:: no session created!", Id());
        return -1;
    }
    // Asks for audio through the OpenAudio header. A send that fails raises SET_PARAMETER_NOT_SENT
    // rather than a failed reply.
    int rc = Send("SET_PARAMETER", m_url, {{"Session", m_sessionId}, {"OpenAudio", "1"}},
                  "rtsp-session[%s]:: send rtsp set_parameter message success.",
                  "rtsp-session[%s]:: failed to send rtsp set_parameter message!");
    if (rc != 0)
        Act(ZOX_RTSP_EV_SET_PARAMETER_NOT_SENT, nullptr);
    return rc;
}

int CRtspSession::SendTeardown()
{
    if (!m_session) {
        SessionLog("rtsp-session[%s]:: no session created!", Id());
        return -1;
    }
    int rc = 0;
    // The connection check applies only to TCP; with UDP the TEARDOWN is always sent.
    if (m_transport == 1 && trtsp_session_connection(m_session) != m_setupConnection.load()) {
        // The stream went with the connection it was set up on; a TEARDOWN of it must not
        // open a new connection to a server that knows nothing of it.
        SessionLog("rtsp-session[%s]:: teardown not sent: the connection of the stream is closed.", Id());
    } else {
        rc = Send("TEARDOWN", m_url, {{"Session", m_sessionId}},
                  "rtsp-session[%s]:: send rtsp teardown message success.",
                  "rtsp-session[%s]:: failed to send rtsp teardown message!");
    }
    // TEARDOWN_DONE is raised whether the request was sent, skipped or failed, so stopping never
    // waits on it. A skipped request returns 0.
    Act(ZOX_RTSP_EV_TEARDOWN_DONE, nullptr);
    return rc;
}

// Sends DESCRIBE again while the preview goes on. Every try but the first after a
// healthy stream waits first, longer each time up to a few seconds, so that a camera
// that is away, or one that accepts and drops every connection, is asked a few times a
// minute instead of in a busy loop. The preview keeps trying until it is stopped.
int CRtspSession::Rebuild()
{
    // While this flag is set, CanRebuild refuses another rebuild. With a first wait of 500 and a
    // maximum of 4000, the waits before each try run 0, 500, 1000, 2000, 4000, 4000, because
    // m_backoffMs keeps its value between rebuilds.
    m_rebuilding = true;
    while (m_previewing && !m_shutdown) {
        const int wait = m_backoffMs.load();
        if (wait > 0) {
            std::unique_lock<std::mutex> lk(m_waitLock);
            // The wait ends early only when the preview stops or the session shuts down. The check
            // after it leaves without sending anything.
            m_waitCv.wait_for(lk, std::chrono::milliseconds(wait), [this] { return !m_previewing || m_shutdown; });
            if (!m_previewing || m_shutdown)
                break;
        }
        m_backoffMs = wait == 0 ? m_backoffFirstMs.load() : std::min(wait * 2, m_backoffMaxMs.load());
        ++m_reconnectAttempts;
        // A DESCRIBE that goes out and is never answered is caught by the monitor.
        if (ScheduleTimer(m_monitorMs, true) != 0)
            SessionLog("rtsp-session[%s]:: failed to create timer", Id());
        // A DESCRIBE that goes out ends the loop, and its reply or the monitor decides what
        // follows. A failed send also raises DESCRIBE_FAILED from SendDescribe before the loop
        // tries again.
        if (SendDescribe() == 0)
            break;
        // Nothing went out: the monitor must not end the wait.
        CancelTimer(true);
    }
    m_rebuilding = false;
    return 0;
}

// ---- stack events ------------------------------------------------------------

int CRtspSession::OnStackEvent(const trtsp_event_t *e)
{
    // The stack calls this with the session as user data. Once shutdown has begun, every event is
    // ignored.
    if (!e)
        return 0;
    auto *s = const_cast<CRtspSession *>(static_cast<const CRtspSession *>(e->userdata));
    if (!s || s->m_shutdown)
        return 0;
    switch (e->type) {
    case trtsp_event_message:
        s->OnResponse(e);
        break;
    case trtsp_event_auth_failed:
        s->OnAuthFailed(e);
        break;
    case trtsp_event_closed:
        s->SessionLog("rtsp-session[%s]:: recv trtsp_event_closed", s->Id());
        break;
    case trtsp_event_transport_error:
        s->SessionLog("rtsp-session[%s]:: recv trtsp_event_transport_error (%s)", s->Id(), e->reason.c_str());
        s->SetFailure(e->reason);
        break;
    case trtsp_event_transport_closed:
        s->SessionLog("rtsp-session[%s]:: recv trtsp_event_transport_closed", s->Id());
        if (e->reason.empty() && s->m_givingUpConnection.exchange(false))
            break; // the monitor's own close: its time-out decides what follows
        // Only the first reason is kept, and the request still waiting is added to it: "connection
        // reset" while DESCRIBE is unanswered gives "connection reset before it answered
        // DESCRIBE".
        if (!e->reason.empty() && s->Failure().empty()) {
            const std::string pending = s->OutstandingRequest();
            s->SetFailure(pending.empty() ? e->reason : e->reason + " before it answered " + pending);
        }
        s->Act(ZOX_RTSP_EV_TRANSPORT_CLOSED, nullptr);
        break;
    default:
        break;
    }
    return 0;
}

// Accepts only responses that carry a CSeq. The method comes from the CSeq table, or else from the
// event. Any status other than 200 is recorded as the failure, for example "DESCRIBE answered 404
// Not Found", but a TEARDOWN reply never overwrites the reason that led to it.
bool CRtspSession::MatchResponse(const trtsp_event_t *e, std::string &method)
{
    const trtsp_message_t *m = e->message;
    if (!m || m->kind != trtsp_message_response) {
        SessionLog("rtsp-session[%s]:: not respone rtsp request wiht method(%s)!", Id(), m ? m->method.c_str() : "");
        return false;
    }
    if (!m->has_cseq) {
        SessionLog("rtsp-session[%s]:: failed to match rtsp response without cseq!", Id());
        return false;
    }
    method = TakeCSeqMethod(m->cseq);
    if (method.empty())
        method = e->method;
    if (method.empty()) {
        SessionLog("rtsp-session[%s]:: failed to match rtsp response without method!", Id());
        return false;
    }
    SessionLog("rtsp-session[%s]:: recv rtsp %s %u %s.", Id(), method.c_str(), unsigned(m->status), m->reason.c_str());
    m_unreachable = false; // the server answers
    if (m->status != 200 && strcasecmp(method.c_str(), "TEARDOWN") != 0)
        SetFailure(method + " answered " + std::to_string(m->status) + (m->reason.empty() ? "" : " " + m->reason));
    return true;
}

void CRtspSession::OnResponse(const trtsp_event_t *e)
{
    std::string method;
    if (!MatchResponse(e, method))
        return;
    // The first 200 of a session marks it connected and notifies once; nothing here clears the
    // flag.
    if (e->message->status == 200 && !m_connected) {
        m_connected = true;
        OnConnectionChanged(true);
    }
    static const struct {
        const char *method;
        int event;
    } kEvents[] = {{"OPTIONS", ZOX_RTSP_EV_OPTIONS_REPLY},   {"DESCRIBE", ZOX_RTSP_EV_DESCRIBE_REPLY},
                   {"SETUP", ZOX_RTSP_EV_SETUP_REPLY},       {"PLAY", ZOX_RTSP_EV_PLAY_REPLY},
                   {"SET_PARAMETER", ZOX_RTSP_EV_SET_PARAMETER_REPLY}, {"TEARDOWN", ZOX_RTSP_EV_TEARDOWN_REPLY}};
    // The method is matched without regard to case. A method not in the list is logged by
    // MatchResponse and then dropped.
    for (const auto &k : kEvents) {
        if (strcasecmp(method.c_str(), k.method) == 0) {
            Act(k.event, e->message);
            return;
        }
    }
}

void CRtspSession::OnAuthFailed(const trtsp_event_t *e)
{
    std::string method;
    if (!MatchResponse(e, method))
        return;
    // Only OPTIONS and DESCRIBE pass an authentication failure on, as their ordinary reply events,
    // so their reply actions see the 401 status and decide. For other methods, MatchResponse
    // records the failure and nothing else happens.
    if (strcasecmp(method.c_str(), "OPTIONS") == 0)
        Act(ZOX_RTSP_EV_OPTIONS_REPLY, e->message);
    else if (strcasecmp(method.c_str(), "DESCRIBE") == 0)
        Act(ZOX_RTSP_EV_DESCRIBE_REPLY, e->message);
}

// ---- conditions and actions ---------------------------------------------------

bool CRtspSession::IsSetUp(const void *s, const void *)
{
    CRtspSession *self = Self(s);
    int st = self->GetState();
    // True only once m_setUp is set and the state number is between 5 and 13.
    return self->m_setUp && st > 4 && st < 14;
}

bool CRtspSession::IsNotSetUp(const void *s, const void *m) { return !IsSetUp(s, m); }

bool CRtspSession::CanRebuild(const void *s, const void *m)
{
    // Refuses while a Rebuild loop is running, so a second close during the back-off does not post
    // another rebuild.
    return CanReconnect(s, m) && !Self(s)->m_rebuilding;
}

bool CRtspSession::CanReconnect(const void *s, const void *)
{
    CRtspSession *self = Self(s);
    // A reconnect is allowed only after media opened once in this preview: OpenMedia sets
    // m_played, and StartPreview clears it. It also needs the preview to be running and the
    // session not shut down.
    return self->m_previewing && self->m_played && !self->m_shutdown;
}

bool CRtspSession::CanReconnectSetUp(const void *s, const void *m) { return CanReconnect(s, m) && IsSetUp(s, m); }

// These actions only post a message. The request itself is sent later by the worker through
// m_handlers, not inside the Act call that chose it.
int CRtspSession::PostOptions(const void *s, const void *) { return Self(s)->Post(WM_RTSP_SEND_OPTIONS); }
int CRtspSession::PostDescribe(const void *s, const void *) { return Self(s)->Post(WM_RTSP_SEND_DESCRIBE); }
int CRtspSession::PostSetup(const void *s, const void *) { return Self(s)->Post(WM_RTSP_SEND_SETUP); }
int CRtspSession::PostPlay(const void *s, const void *) { return Self(s)->Post(WM_RTSP_SEND_PLAY); }
int CRtspSession::PostSetParameter(const void *s, const void *) { return Self(s)->Post(WM_RTSP_OPEN_AUDIO); }
int CRtspSession::PostTeardown(const void *s, const void *) { return Self(s)->Post(WM_RTSP_SEND_TEARDOWN); }

// Cancels the monitor, enters the reconnect log mode and, when m_mediaKinds has the 4 bit, tells
// the tile. Rebuild then runs on the worker.
int CRtspSession::PostRebuild(const void *s, const void *)
{
    CRtspSession *self = Self(s);
    // The rebuild runs the monitor for each DESCRIBE it sends, not while it waits.
    self->CancelTimer(true);
    self->SetReconnecting(true);
    if (self->m_mediaKinds & 4)
        self->PostTile([](IVideoTile *t) { t->SetReconnecting(true); });
    return self->Post(WM_RTSP_REBUILD);
}

int CRtspSession::OnOptionsReply(const void *s, const void *m)
{
    CRtspSession *self = Self(s);
    const trtsp_message_t *msg = Msg(m);
    // A missing message counts as status 0 and fails. The first 401 raises CHALLENGE, and a second
    // 401 in a row fails: 401 then 401 gives CHALLENGE, then FAILED. A 200 resets the count.
    int status = msg ? msg->status : 0;
    if (status == 200) {
        self->m_options401 = 0;
        return self->Act(ZOX_RTSP_EV_OPTIONS_OK, msg);
    }
    if (status == 401)
        return self->Act(self->m_options401++ == 0 ? ZOX_RTSP_EV_OPTIONS_CHALLENGE : ZOX_RTSP_EV_OPTIONS_FAILED, msg);
    return self->Act(ZOX_RTSP_EV_OPTIONS_FAILED, msg);
}

int CRtspSession::OnDescribeReply(const void *s, const void *m)
{
    CRtspSession *self = Self(s);
    // DescribeReply reads the message and returns the event to raise next.
    return self->Act(self->DescribeReply(Msg(m)), Msg(m));
}

int CRtspSession::OnSetupVideoReply(const void *s, const void *m)
{
    CRtspSession *self = Self(s);
    // The video and audio reply actions share SetupReply; the flag says which track the reply
    // belongs to.
    return self->Act(self->SetupReply(Msg(m), true), Msg(m));
}

int CRtspSession::OnSetupAudioReply(const void *s, const void *m)
{
    CRtspSession *self = Self(s);
    return self->Act(self->SetupReply(Msg(m), false), Msg(m));
}

int CRtspSession::OnPlayReply(const void *s, const void *m)
{
    const trtsp_message_t *msg = Msg(m);
    // The RTP-Info is read only from a successful reply, before PLAY_OK moves the table on.
    if (msg && msg->status == 200)
        Self(s)->TakeRtpInfo(msg);
    return Self(s)->Act(msg && msg->status == 200 ? ZOX_RTSP_EV_PLAY_OK : ZOX_RTSP_EV_PLAY_FAILED, msg);
}

int CRtspSession::OpenMedia(const void *s, const void *m)
{
    CRtspSession *self = Self(s);
    // A media start that fails is kept as the failure, with its return code, and raises
    // MEDIA_FAILED.
    if (const int rc = self->StartMediaSession(); rc != 0) {
        self->SetFailure("the media could not be started (" + std::to_string(rc) + ")");
        return self->Act(ZOX_RTSP_EV_MEDIA_FAILED, Msg(m));
    }
    // Once media runs, the monitor gives way to the poll timer, and m_played makes reconnects
    // possible. Recording is toggled only after MEDIA_OPENED has been raised, and the pending flag
    // is cleared before the toggle.
    self->CancelTimer(true);
    if (self->ScheduleTimer(self->m_pollMs, false) != 0)
        self->SessionLog("rtsp-session[%s]:: failed to create timer", self->Id());
    self->m_played = true;
    if (self->m_mediaKinds & 4)
        self->PostTile([](IVideoTile *t) { t->SetReconnecting(false); });
    self->Act(ZOX_RTSP_EV_MEDIA_OPENED, Msg(m));
    bool autoRecord = g_pSystemConfig && g_pSystemConfig->IsAutoRecord();
    if ((self->m_mediaKinds & 4) && (autoRecord || self->m_recordAfterRebuild)) {
        self->m_recordAfterRebuild = false;
        self->ToggleRecord();
    }
    return 0;
}

int CRtspSession::Terminate(const void *s, const void *)
{
    CRtspSession *self = Self(s);
    self->SessionLog("rtsp-session[%s]:: rtsp session terminated.", self->Id());
    // StopPreview and Stop clear m_previewing, so a stop that was asked for reaches here without
    // logging a failure.
    if (self->m_previewing) {
        // Not stopped by the dispatcher: the log says why the preview ended.
        const std::string reason = self->Failure();
        WriteLog("rtsp-session[%s]:: preview failed: %s.", self->Id(), reason.empty() ? "unknown reason" : reason.c_str());
    }
    self->Stop();
    return 0;
}

// ---- preview operations (user-interface thread) -----------------------------------

int CRtspSession::StartStack()
{
    // Returns -1 without a stack; StartPreview ignores the result.
    int rc = m_stack ? trtsp_stack_start(m_stack) : -1;
    SessionLog("rtsp-session[%s]:: start rtsp stack %s.", Id(), rc == 0 ? "success" : "failed");
    return rc;
}

int CRtspSession::StartPreview(IVideoTile *tile)
{
    // A preview starts only from IDLE or TERMINATED. TERMINATED is first reset to IDLE, and -2 is
    // returned if that fails.
    int state = GetState();
    if (state != ZOX_RTSP_IDLE && state != ZOX_RTSP_TERMINATED) {
        SessionLog("rtsp-session[%s]:: failed to start preview in state[%d].", Id(), state);
        return -1;
    }
    if (state == ZOX_RTSP_TERMINATED && tsk_fsm_set_current_state(m_fsm, ZOX_RTSP_IDLE) != 0) {
        SessionLog("rtsp-session[%s]:: failed to start preview, can't reset state[%d].", Id(), state);
        return -2;
    }
    SessionLog("rtsp-session[%s]:: start preview ...", Id());
    // Clears every per-preview flag, counter and the back-off, so nothing from an earlier preview
    // carries over.
    m_previewing = true;
    m_setUp = false;
    m_options401 = 0;
    m_describe401 = 0;
    m_unreachable = false;
    m_played = false;
    m_backoffMs = 0;
    m_reconnectAttempts = 0;
    m_reconnecting = false;
    SetFailure({});
    m_tile = tile;
    m_tileHandle = tile ? tile->GetHandle() : 0;
    if (tile && (m_mediaKinds & 4))
        tile->SetState(ZOX_VIDEOWND_STARTING);
    StartStack();
    // The monitor starts before the START event, so a first request that is never answered is
    // still caught.
    if (ScheduleTimer(m_monitorMs, true) != 0)
        SessionLog("rtsp-session[%s]:: failed to create timer", Id());
    Act(ZOX_RTSP_EV_START, nullptr);
    return 0;
}

int CRtspSession::StopPreview()
{
    SessionLog("rtsp-session[%s]:: stop preview ...", Id());
    // m_previewing is cleared before STOP is raised. This wakes a Rebuild wait and makes
    // CanReconnect false while the table handles the stop.
    m_previewing = false;
    {
        std::lock_guard<std::mutex> lk(m_waitLock);
        m_waitCv.notify_all();
    }
    Act(ZOX_RTSP_EV_STOP, nullptr);
    return 0;
}

bool CRtspSession::IsPreviewing()
{
    int state = GetState();
    // A preview counts only while the flag is set and the machine is neither idle nor terminated.
    return m_previewing && state != ZOX_RTSP_IDLE && state != ZOX_RTSP_TERMINATED;
}

void CRtspSession::DetachTile(IVideoTile *tile)
{
    std::lock_guard<std::recursive_mutex> lk(m_mediaLock);
    IVideoTile *expected = tile;
    // Detaches only the tile that is current; any other tile, or null, is ignored. The compare and
    // exchange runs under the media lock, as SetVideoWindow's swap does.
    if (!tile || !m_tile.compare_exchange_strong(expected, nullptr))
        return;
    if (m_mediaOpen && m_media)
        SetMediaRemoteWindow(m_media, 0);
    m_tileHandle = 0;
}

int CRtspSession::SetVideoWindow(IVideoTile *tile)
{
    // Returns -2 for a null tile and -1 if open media refuses the new window. If media is not
    // open, the tile and its handle are only stored.
    if (!tile) {
        SessionLog("rtsp-session[%s]:: set video window exception for invalid param", Id());
        return -2;
    }
    IVideoTile *old = m_tile.load();
    if (old)
        tile->Clone(old);
    uintptr_t wnd = tile->GetHandle();
    {
        std::lock_guard<std::recursive_mutex> lk(m_mediaLock);
        if (m_mediaOpen && m_media && SetMediaRemoteWindow(m_media, wnd) != 0) {
            SessionLog("rtsp-session[%s]:: set remote video window exception!", Id());
            // On failure the current tile stays in place, and the new tile is given up only when
            // there was an old one.
            if (old) {
                tile->SetSelected(false);
                tile->SetState(ZOX_VIDEOWND_FREE);
            }
            return -1;
        }
        // The new window shows the video before the old tile is given up.
        m_tile = tile;
        m_tileHandle = wnd;
    }
    // Passing the current tile again does not free it.
    if (old && old != tile) {
        old->SetSelected(false);
        old->SetState(ZOX_VIDEOWND_FREE);
    }
    return 0;
}

// ---- stop ------------------------------------------------------------------------

void CRtspSession::Stop()
{
    // Used by Terminate and Shutdown. Both timers are cancelled and the media is closed. The stack
    // is stopped but kept, so a later StartPreview can start it again.
    m_previewing = false;
    {
        std::lock_guard<std::mutex> lk(m_waitLock);
        m_waitCv.notify_all();
    }
    CancelTimer(true);
    CancelTimer(false);
    CloseMedia();
    if (m_stack) {
        trtsp_stack_stop(m_stack);
        SessionLog("rtsp-session[%s]:: stop rtsp stack.", Id());
    }
}
