/*
 * Runs the console's login to the dispatch server as a state machine held in c_nLoginState.
 * Datagrams from the dispatch link and ticks of four timers move it forward. The login button
 * sends a register request. A challenge is answered with digests, and a successful register
 * response leads to the line proposal, then the paged group and user lists, then the two
 * platform-link syncs, and finally the running state. Downloaded rows are collected in m_pending
 * and written to the cache in batches behind the download, tracked in m_inFlight. A reset bumps
 * m_listGeneration so that late write results are dropped. Every step reaches the windows only
 * through signals, and every handler first checks the state it expects.
 */
#include "core/LoginSession.h"

#include "core/EditionText.h"
#include "core/Log.h"
#include "core/LoginDigest.h"
#include "core/NumberUtils.h"
#include "core/RateLimitedLog.h"
#include "core/SessionIdentity.h"
#include "core/protocol/NoticeMessages.h"
#include "core/protocol/RegistrationMessages.h"

#include <algorithm>
#include <cstring>

using namespace zox::proto;

namespace {

// Builds the header of a request the console starts. The sender is the own user id, which the
// register response stores, and no receiver reference exists yet. Before the first registration
// the sender is whatever g_nOwnUserId already holds.
DispatchMessageHeader OwnHeader(uint32_t code, uint32_t senderRef)
{
    DispatchMessageHeader h;
    h.senderId = g_nOwnUserId.load();
    h.messageCode = code;
    h.senderRef = senderRef;
    h.receiverRef = kNoReference;
    return h;
}

TbcdNumber Tbcd(const std::string &number)
{
    // Starts from kEmptyTbcd so that digits the number does not fill keep the empty pattern; the
    // encoder is given the field's size as its bound.
    TbcdNumber field = kEmptyTbcd;
    EncodeBcdDigits(number, field.data(), field.size());
    return field;
}

// Returns the first line with this name, or null. With acceptedOnly only lines of status 1 count;
// OnLineConfigResponse gives that status to lines the server accepted. The pointer goes into the
// vector and holds only until the vector changes.
ST_ZOX_SYSTEM_LINE *FindLine(std::vector<ST_ZOX_SYSTEM_LINE> &lines, const std::string &name, bool acceptedOnly)
{
    for (ST_ZOX_SYSTEM_LINE &line : lines)
        if (line.lineName == name && (!acceptedOnly || line.status == 1))
            return &line;
    return nullptr;
}

// Both senders pass the whole built datagram. The reply path may defer sending and logs through
// the lines it is given.
int Send(ILoginEnvironment &env, const Bytes &bytes) { return env.SendUdp(bytes.data(), bytes.size()); }

void SendReply(ILoginEnvironment &env, const Bytes &bytes, const char *sentLine, const char *failedLine)
{
    env.SendUdpReply(bytes.data(), bytes.size(), sentLine, failedLine);
}

// A slot of a group page that holds nothing at all: a page whose count says more
// entries than it carries has zero bytes there, not a group.
bool IsEmptyGroupSlot(const GroupListEntry &entry)
{
    // All three fields must be empty for the slot to be skipped, so a group with id 0 but a name
    // or a number is still stored.
    return entry.groupId == 0 && entry.groupName.empty() &&
           std::all_of(entry.groupNumber.begin(), entry.groupNumber.end(), [](uint8_t b) { return b == 0; });
}

using zox::edition::kResendEveryStep;

const char *Text(EN_ZOX_TEXT id) { return ZoxText(id); }

} // namespace

// One list shared by every session and by IsLineUser. It survives a reset and is cleared only by a
// successful registration and by each new line proposal.
std::vector<ST_ZOX_SYSTEM_LINE> &CLoginSession::SystemLines()
{
    static std::vector<ST_ZOX_SYSTEM_LINE> lines;
    return lines;
}

// Keeps a reference to the environment, which must outlive the session. The cache may be null: the
// line step then proposes nothing, and downloaded lists are dropped instead of written.
CLoginSession::CLoginSession(ILoginEnvironment &env, ILoginCache *cache, const ST_ZOX_LOGIN_SETTINGS &settings,
                             QObject *parent)
    : QObject(parent), m_env(env), m_pCache(cache), m_settings(settings)
{
}

// ---------------------------------------------------------------- form handlers

void CLoginSession::OnReqFieldChange()
{
    // Only the idle form reacts, so typing during a login cannot re-enable the button.
    if (c_nLoginState != kLoginIdle)
        return;
    emit loginButtonEnabled(!AccountField().empty() && !PasswordField().empty());
}

void CLoginSession::OnBtnOkClick()
{
    // A click outside the idle state is ignored, so a double click sends one register request.
    if (c_nLoginState != kLoginIdle)
        return;
    emit fieldsEnabled(false);
    // The fields are copied now; the register and auth steps use these copies even if the fields
    // change later.
    m_strAccount = AccountField();
    m_strPassword = PasswordField();
    emit loginButtonEnabled(false);
    if (!m_bInitialised) {
        ResetLogin();
        ReportError(Text(EN_ZOX_TEXT::LoginInitError));
        return;
    }
    emit loginWindowShown(false);
    emit splashShown(true);
    // The register step has only the re-send timer and no time limit: OnLoginTimerOut does nothing
    // in kLoginRegisterSent, so the request repeats every kRetryMs until answered or cancelled.
    SendRegister(0);
    c_nLoginState = kLoginRegisterSent;
    SetSplashText(Text(EN_ZOX_TEXT::LoggingIn));
    Arm(EN_ZOX_LOGIN_TIMER::Retry, kRetryMs);
}

void CLoginSession::OnBtnCancelClick()
{
    // The first-tick timer is stopped as well, so a pending auto-login cannot start after a
    // cancel.
    Stop(EN_ZOX_LOGIN_TIMER::Login);
    if (c_nLoginState == kLoginIdle) {
        emit loginWindowClosing();
        return;
    }
    // Only a console past the auth step is known to the server, so only then is a logout (type 1)
    // sent.
    if (c_nLoginState > kLoginAuthSent)
        SendRegister(1);
    ResetLogin();
}

// Returns to the filled-in login form and drops all login progress. The re-send timer is left
// running, but in the idle state its handler sends nothing and does not re-arm, so it stops after
// one more tick. The poll timer keeps running and is ignored outside kLoginRunning.
void CLoginSession::ResetLogin()
{
    emit splashShown(false);
    emit fieldsEnabled(true);
    emit loginButtonEnabled(true);
    emit cancelButtonEnabled(true);
    Stop(EN_ZOX_LOGIN_TIMER::Login);
    Stop(EN_ZOX_LOGIN_TIMER::Heartbeat);
    c_nLoginState = kLoginIdle;
    SetSplashText("");
    ClearPendingLists();
    m_listRequestRefs.clear();
    // Batches still being written are no longer waited for.
    ++m_listGeneration;
    m_inFlight.clear();
    m_inFlightUsers.clear();
    m_listsComplete = false;
    // Nothing the platform links still fetch for this login is waited for.
    if (ILoginPlatformLink *uap = m_env.UapLink())
        uap->StopSync();
    if (ILoginPlatformLink *cms = m_env.CmsLink())
        cms->StopSync();
    emit loginWindowShown(true);
}

void CLoginSession::OnDestroy()
{
    // Logs out when the server knows the console, then stops all four timers so that no handler
    // runs during teardown.
    if (c_nLoginState > kLoginAuthSent)
        SendRegister(1);
    Stop(EN_ZOX_LOGIN_TIMER::Login);
    Stop(EN_ZOX_LOGIN_TIMER::Retry);
    Stop(EN_ZOX_LOGIN_TIMER::Heartbeat);
    Stop(EN_ZOX_LOGIN_TIMER::CmsPoll);
}

void CLoginSession::ArmStepTimers()
{
    // The Login timer is each download step's time limit. With kResendEveryStep the re-send timer
    // repeats the step's request meanwhile.
    Arm(EN_ZOX_LOGIN_TIMER::Login, kStepTimeoutMs);
    if constexpr (kResendEveryStep)
        Arm(EN_ZOX_LOGIN_TIMER::Retry, kRetryMs);
}

bool CLoginSession::RetryResendsStep() const
{
    if constexpr (!kResendEveryStep)
        return false;
    // These are the states whose request OnRetryTimerOut sends again; in every other state the
    // re-send timer only repeats heartbeats.
    const uint8_t state = c_nLoginState;
    return state == kLoginAuthSent || state == kLoginLines || state == kLoginGroups || state == kLoginUsers;
}

void CLoginSession::StopStepTimers()
{
    // Called when a step's answer arrives, so neither the time limit nor the re-send of the
    // answered request fires later.
    Stop(EN_ZOX_LOGIN_TIMER::Login);
    if constexpr (kResendEveryStep)
        Stop(EN_ZOX_LOGIN_TIMER::Retry);
}

// ---------------------------------------------------------------- timers

void CLoginSession::OnLoginTimerOut()
{
    // Both timers are stopped first, so a timeout never overlaps a re-send of the step it
    // abandons.
    Stop(EN_ZOX_LOGIN_TIMER::Login);
    Stop(EN_ZOX_LOGIN_TIMER::Retry);
    if (c_nLoginState == kLoginIdle) {
        // The first tick after start.
        if (!m_bInitialised) {
            ReportError(Text(EN_ZOX_TEXT::StartInitError));
            emit loginWindowClosing();
            return;
        }
        // A configured vehicle link that failed to start ends the program at its first tick
        // instead of offering a login.
        if (m_settings.cmsEnabled && m_nCmsStartResult != 0) {
            ReportError(Text(EN_ZOX_TEXT::PlatformInitError));
            emit loginWindowClosing();
            return;
        }
        // Fields that are already filled log in without a click.
        if (!AccountField().empty() && !PasswordField().empty())
            OnBtnOkClick();
        return;
    }
    const char *text = nullptr;
    bool logout = true;
    switch (c_nLoginState) {
    // Only the auth step is left without a logout, because the server has not yet accepted the
    // console.
    case kLoginAuthSent:
        text = Text(EN_ZOX_TEXT::TimeoutAuth);
        logout = false;
        break;
    case kLoginLines:
        text = Text(EN_ZOX_TEXT::TimeoutLines);
        break;
    case kLoginGroups:
        text = Text(EN_ZOX_TEXT::TimeoutGroups);
        break;
    case kLoginUsers:
        text = Text(EN_ZOX_TEXT::TimeoutUsers);
        break;
    case kLoginUapSync:
        text = Text(EN_ZOX_TEXT::TimeoutUap);
        break;
    case kLoginCmsSync:
        text = Text(EN_ZOX_TEXT::TimeoutCms);
        break;
    // kLoginRegisterSent, kLoginRegistered and kLoginRunning have no time limit, so their ticks
    // change nothing.
    default:
        return;
    }
    if (logout)
        SendRegister(1);
    ResetLogin();
    ReportError(text);
}

void CLoginSession::OnRetryTimerOut()
{
    // The timer is stopped and armed again only when something was sent, so it works as a
    // repeating one-shot that ends by itself once nothing is due.
    Stop(EN_ZOX_LOGIN_TIMER::Retry);
    bool sent = true;
    if constexpr (!kResendEveryStep) {
        // Only the register request and an unanswered heartbeat are repeated.
        if (c_nLoginState == kLoginRegisterSent)
            SendRegister(0);
        else if (c_nLoginState >= kLoginRegistered && !m_bHeartbeatAnswered)
            SendHeartbeat();
        else
            sent = false;
        if (sent)
            Arm(EN_ZOX_LOGIN_TIMER::Retry, kRetryMs);
        return;
    }
    // With kResendEveryStep the request of the waiting step is sent again, with a fresh sequence
    // for the register, list and line requests. Past the download only an unanswered heartbeat is
    // repeated.
    switch (c_nLoginState) {
    case kLoginIdle:
        sent = false;
        break;
    case kLoginRegisterSent:
        SendRegister(0);
        break;
    case kLoginAuthSent:
        SendAuthResponse();
        break;
    case kLoginLines:
        SendLineConfig();
        break;
    case kLoginGroups:
        RequestGroupList(m_nGroupStart);
        break;
    case kLoginUsers:
        RequestUserList(m_nUserStart);
        break;
    default:
        // Covers kLoginRegistered, the platform steps and kLoginRunning.
        if (!m_bHeartbeatAnswered)
            SendHeartbeat();
        else
            sent = false;
        break;
    }
    if (sent)
        Arm(EN_ZOX_LOGIN_TIMER::Retry, kRetryMs);
}

void CLoginSession::OnHeartbeatTimerOut()
{
    // Stopped and armed again at once, so a period of hbIntervalMs keeps the rhythm while the
    // state is registered or later.
    Stop(EN_ZOX_LOGIN_TIMER::Heartbeat);
    if (c_nLoginState < kLoginRegistered)
        return;
    Arm(EN_ZOX_LOGIN_TIMER::Heartbeat, m_settings.hbIntervalMs);
    // The last heartbeat was answered: the loss count starts over and a new heartbeat goes out,
    // expecting an answer before the next tick.
    if (m_bHeartbeatAnswered) {
        m_bHeartbeatAnswered = false;
        m_nUnansweredTicks = 0;
        SendHeartbeat();
        Arm(EN_ZOX_LOGIN_TIMER::Heartbeat, m_settings.hbIntervalMs);
        // While a step of the download waits for its answer the re-send timer is that
        // step's: started again at every tick, it would never fire with a period shorter
        // than its own, and a lost answer would never be asked for again.
        if (!RetryResendsStep() || !Armed(EN_ZOX_LOGIN_TIMER::Retry))
            Arm(EN_ZOX_LOGIN_TIMER::Retry, kRetryMs);
        return;
    }
    // The heartbeat is still unanswered: a running re-send keeps its rhythm. Starting
    // it again here would, with a period shorter than the re-send's, put the re-send
    // off at every tick, and the console would never send another heartbeat.
    if (!Armed(EN_ZOX_LOGIN_TIMER::Retry))
        Arm(EN_ZOX_LOGIN_TIMER::Retry, kRetryMs);
    // A period shorter than the re-send's would give up on one lost datagram, before the
    // heartbeat was ever sent again: the restart waits until the heartbeat has had its
    // re-sends (with the default period the first unanswered tick is that late already).
    ++m_nUnansweredTicks;
    // Widened to 64 bits so that a large interval times the tick count cannot overflow. For
    // example, with hbIntervalMs a third of kHeartbeatLossMs the third unanswered tick in a row
    // reaches the limit.
    if (int64_t(m_nUnansweredTicks) * m_settings.hbIntervalMs < kHeartbeatLossMs)
        return;
    // A heartbeat setting of 0 turns the restart off; the ticks keep counting and nothing else
    // happens.
    if (m_settings.heartbeat != 0) {
        // The re-send is stopped so that no heartbeat follows the logout.
        Stop(EN_ZOX_LOGIN_TIMER::Retry);
        SendRegister(1);
        emit mainWindowHidden();
        emit mainWindowTornDown();
        ResetLogin();
        WriteLog("login: heart beat timer out and reboot.");
        g_byRestartFlag = 1;
        emit loginWindowClosing();
    }
}

void CLoginSession::OnCmsPollTimerOut()
{
    // This timer keeps running; it acts only while the console runs.
    if (c_nLoginState != kLoginRunning)
        return;
    // The link is null when it does not exist; a missing link makes the tick do nothing.
    if (ILoginPlatformLink *cms = m_env.CmsLink())
        cms->PollDeviceStatus();
}

// ---------------------------------------------------------------- senders

int CLoginSession::SendRegister(uint32_t type)
{
    // The code sends type 0 to register and type 1 to log out. Each call takes a new sequence
    // number, so every re-send is a distinct request.
    RegisterRequest msg;
    msg.header = OwnHeader(kRegisterRequest, NextSequence());
    msg.regIpAddr = m_settings.localRegIpAddr;
    msg.udpPort = m_settings.localUdpPort;
    // Uses the account copied at the login click, so a logout names the account that registered.
    msg.account = Tbcd(m_strAccount);
    msg.type = type;
    const int rc = Send(m_env, BuildRegisterRequest(msg));
    if (rc > 0)
        WriteLog("login: send register request (type=%u).", type);
    else
        WriteLog("login: failed to send register request (type=%u)!", type);
    return rc;
}

int CLoginSession::SendHeartbeat()
{
    // A heartbeat is a header alone; OnHeartbeatResponse sets the answered flag on success.
    const int rc = Send(m_env, BuildHeaderOnly(OwnHeader(kHeartbeatRequest, NextSequence())));
    if (rc > 0)
        WriteLog("login: send heartbeat request.");
    else
        WriteLog("login: failed to send heartbeat request!");
    return rc;
}

int CLoginSession::SendAuthResponse()
{
    // Re-sends the bytes built once in OnAuthRequest, so a retry repeats the same digests and the
    // same sender reference.
    const int rc = Send(m_env, m_authResponse);
    if (rc > 0)
        WriteLog("login: send auth response.");
    else
        WriteLog("login: failed to send auth response!");
    return rc;
}

// ---------------------------------------------------------------- datagrams

void CLoginSession::OnLoginMessage(const uint8_t *data, std::size_t length)
{
    DispatchMessageHeader header;
    // Only a readable header is dispatched. Each handler checks its own length and state, and
    // unknown codes are dropped.
    if (!data || !DispatchMessageHeader::Read(data, length, header))
        return;
    switch (header.messageCode) {
    case kHeartbeatResponse:
        OnHeartbeatResponse(data, length);
        break;
    case kAuthRequest:
        OnAuthRequest(data, length);
        break;
    case kRegisterResponse:
        OnRegisterResponse(data, length);
        break;
    case kLineConfigResponse:
        OnLineConfigResponse(data, length);
        break;
    case kGroupListResponse:
        OnGroupListResponse(data, length);
        break;
    case kUserListResponse:
        OnUserListResponse(data, length);
        break;
    case kOperationNotice:
        OnOpNotify(data, length);
        break;
    case kResetIndicator:
        OnServerReset(data, length);
        break;
    default:
        break;
    }
}

void CLoginSession::OnNotifyMessage(const uint8_t *data, std::size_t length)
{
    DispatchMessageHeader header;
    // The notice channel carries two codes; every other code is ignored here.
    if (!data || !DispatchMessageHeader::Read(data, length, header))
        return;
    switch (header.messageCode) {
    case kUserStateNotice:
        OnUserStateNotify(data, length);
        break;
    case kLineServiceNotice:
        OnLineServiceNotify(data, length);
        break;
    default:
        break;
    }
}

void CLoginSession::OnHeartbeatResponse(const uint8_t *d, std::size_t n)
{
    // The sender reference is not compared, so a successful answer to any earlier heartbeat counts
    // as the answer to the current one.
    if (c_nLoginState < kLoginRegistered) {
        WriteDatagramLog("login: heartbeat response received, but state(%u) mismatch!", unsigned(c_nLoginState));
        return;
    }
    ResultResponse rsp;
    if (ParseResultResponse(d, n, rsp) != kParseOk) {
        WriteDatagramLog("login: heartbeat response received, but incorrect length(%u)!", unsigned(n));
        return;
    }
    if (rsp.result != 0) {
        WriteDatagramLog("login: heartbeat response received, but result failed!");
        return;
    }
    WriteLog("login: heartbeat response received, and result success.");
    m_bHeartbeatAnswered = true;
}

void CLoginSession::OnAuthRequest(const uint8_t *d, std::size_t n)
{
    // Only the first challenge after the register request is answered; one that arrives in
    // kLoginAuthSent is logged as a mismatch.
    if (c_nLoginState != kLoginRegisterSent) {
        WriteDatagramLog("login: auth request received, but state(%u) mismatch!", unsigned(c_nLoginState));
        return;
    }
    AuthRequest req;
    const int parsed = ParseAuthRequest(d, n, req);
    if (parsed == kParseTooShort) {
        WriteDatagramLog("login: auth request received, but incorrect length(%u)!", unsigned(n));
        return;
    }
    // A challenge length beyond its field or the datagram: refused (and logged).
    if (parsed != kParseOk)
        return;
    WriteLog("login: auth request received.");
    // Ends the register request's re-sending before the auth step arms its own timers.
    StopStepTimers();

    AuthResponse rsp;
    // Both digests are computed from the password copied at the login click and the two challenges
    // the server sent.
    ComputeAuthDigests(m_strPassword.data(), m_strPassword.size(), req.challenge1.data(), req.challenge1.size(),
                       req.challenge2.data(), req.challenge2.size(), rsp.digestA.data(), rsp.digestB.data());
    // The reply takes the request's sender id as its own and echoes the request's sender reference
    // as its receiver reference, which ties it to this challenge.
    rsp.header.senderId = req.header.senderId;
    rsp.header.messageCode = kAuthResponse;
    rsp.header.senderRef = NextSequence();
    rsp.header.receiverRef = req.header.senderRef;
    // Kept for SendAuthResponse, so re-sends need neither the challenge nor a new computation.
    m_authResponse = BuildAuthResponse(rsp);

    SendAuthResponse();
    c_nLoginState = kLoginAuthSent;
    SetSplashText(Text(EN_ZOX_TEXT::VerifyingAccount));
    ArmStepTimers();
}

void CLoginSession::OnRegisterResponse(const uint8_t *d, std::size_t n)
{
    // A register response is accepted with or without a preceding challenge, that is in
    // kLoginRegisterSent or kLoginAuthSent.
    if (c_nLoginState != kLoginRegisterSent && c_nLoginState != kLoginAuthSent) {
        WriteDatagramLog("login: register response received, but state(%u) mismatch!", unsigned(c_nLoginState));
        return;
    }
    RegisterResponse rsp;
    if (ParseRegisterResponse(d, n, rsp) != kParseOk) {
        WriteDatagramLog("login: register response received, but incorrect length(%u)!", unsigned(n));
        return;
    }
    StopStepTimers();
    if (rsp.result != 0) {
        // The state goes idle at once, so datagrams that arrive while the box is open are refused
        // as mismatches.
        c_nLoginState = kLoginIdle;
        SetSplashText(Text(EN_ZOX_TEXT::LogonFailed));
        WriteLog("login: register response received, but result failed!");
        // The login window comes back once the box is dismissed; until then the splash
        // shows the failure under it.
        ReportError(Text(EN_ZOX_TEXT::AccountError), EN_AFTER_BOX::ResetLogin);
        return;
    }
    m_byPriority = rsp.Priority();
    WriteLog("login: register response received, priority (%d) and result success.", int(m_byPriority));
    // Every later OwnHeader carries this id as the sender.
    g_nOwnUserId = rsp.header.senderId;
    std::string number;
    // A number that cannot be decoded, or decodes empty, leaves the previous own number in place.
    if (DecodeBcdDigits(rsp.ownNumber.data(), rsp.ownNumber.size(), number) == 0 && !number.empty())
        g_strOwnNumber = number;
    else
        WriteDatagramLog("login: register response received, but own number undecodable; keeping %s.",
                         g_strOwnNumber.Get().c_str());

    Arm(EN_ZOX_LOGIN_TIMER::Heartbeat, m_settings.hbIntervalMs);
    // Marked answered, so the first heartbeat tick sends a heartbeat instead of counting a loss.
    m_bHeartbeatAnswered = true;
    c_nLoginState = kLoginRegistered;
    SetSplashText(Text(EN_ZOX_TEXT::LogonSuccessful));
    // The cache clears itself during the pause where it can (the clearing is done once
    // ClearAll returns).
    if (m_pCache)
        m_pCache->BeginClearAll();
    // This blocks the user-interface thread for kRegisterPauseMs, while the cache clears where it
    // can.
    m_env.SleepMs(kRegisterPauseMs);
    if (m_pCache)
        m_pCache->ClearAll();
    // Cleared before the line step, which fills the list again from the cache's lines.
    SystemLines().clear();
    StartLineStep();
}

void CLoginSession::OnServerReset(const uint8_t *, std::size_t)
{
    // A reset before registration concerns no session of this console and is ignored.
    if (c_nLoginState < kLoginRegistered)
        return;
    // Stops the re-send first, so no heartbeat follows the logout.
    Stop(EN_ZOX_LOGIN_TIMER::Retry);
    SendRegister(1);
    emit mainWindowHidden();
    ResetLogin();
    // The restart is decided once the dispatcher has read the box.
    ReportError(Text(EN_ZOX_TEXT::ServerReset), EN_AFTER_BOX::Restart);
}

void CLoginSession::ReportError(const char *text, EN_AFTER_BOX then)
{
    // A Nothing never overwrites a step that is already waiting, so an earlier box's follow-up
    // survives a later plain error.
    if (then != EN_AFTER_BOX::Nothing)
        m_afterBox = then;
    // A window may answer before the signal returns (a box answered at once): the step
    // to come is recorded first.
    emit errorReported(text);
    // When no window reports closed boxes, the follow-up runs right after the signal. For example,
    // a failed registration then resets the form at once.
    if (!m_bErrorBoxesAnswered)
        OnErrorBoxClosed();
}

void CLoginSession::OnErrorBoxClosed()
{
    // The step is taken and cleared before it runs, so a report made during ResetLogin cannot run
    // it a second time.
    const EN_AFTER_BOX then = std::exchange(m_afterBox, EN_AFTER_BOX::Nothing);
    switch (then) {
    case EN_AFTER_BOX::Nothing:
        break;
    case EN_AFTER_BOX::ResetLogin:
        ResetLogin();
        break;
    case EN_AFTER_BOX::Restart:
        WriteLog("login: server reset indicator received and reboot.");
        g_byRestartFlag = 1;
        emit loginWindowClosing();
        break;
    }
}

// ---------------------------------------------------------------- lines

void CLoginSession::AddSystemLines()
{
    // Without a cache there is nowhere to store the lines, and the line step then proposes
    // nothing.
    if (!m_pCache)
        return;
    // The own line and, with video, 18 video lines, written together.
    std::vector<ST_ZOX_SYSTEM_LINE> lines(1);
    ST_ZOX_SYSTEM_LINE &own = lines.front();
    own.lineName = own.nickName = g_strOwnNumber.Get();
    own.softPhone = 1;
    own.videoOnly = 0;
    if (m_settings.videoEnabled) {
        for (int i = 1; i <= 18; ++i) {
            char suffix[4];
            // Two digits and the terminator fit the four bytes for every i from 1 to 18.
            snprintf(suffix, sizeof suffix, "%02d", i);
            ST_ZOX_SYSTEM_LINE line;
            line.lineName = line.nickName = g_strOwnNumber.Get() + suffix;
            line.softPhone = 1;
            line.videoOnly = 1;
            lines.push_back(std::move(line));
        }
    }
    const std::vector<int> results = m_pCache->InsertSystemLines(lines);
    // The loop starts at 1, so only failures of the video lines are logged.
    for (std::size_t i = 1; i < lines.size() && i < results.size(); ++i)
        if (results[i] != 0)
            WriteLog("login: add system line (%s) failed.", lines[i].lineName.c_str());
}

int CLoginSession::SendLineConfig()
{
    std::vector<ST_ZOX_SYSTEM_LINE> lines;
    // Returns 0 without a cache, when the read fails, or when there are no lines; StartLineStep
    // then skips to the groups.
    if (!m_pCache || m_pCache->GetSystemLines(lines) != 0 || lines.empty())
        return 0;
    // At most kMaxLines lines are proposed; the rest are neither sent nor kept.
    if (lines.size() > kMaxLines)
        lines.resize(kMaxLines);
    // A re-send proposes the same lines again: the list holds the latest proposal only.
    SystemLines().clear();
    LineConfigRequest req;
    req.header = OwnHeader(kLineConfigRequest, NextSequence());
    for (const ST_ZOX_SYSTEM_LINE &line : lines) {
        // The flag is 1 for a line without softPhone and 0 for a soft phone line.
        req.entries.push_back({line.softPhone == 0 ? 1u : 0u, Tbcd(line.lineName)});
        ST_ZOX_SYSTEM_LINE kept = line;
        // Status 0 means no answer yet. Such a line is not matched by the accepted-only lookups,
        // and IsLineUser ignores it.
        kept.status = 0;
        SystemLines().push_back(kept);
    }
    if (Send(m_env, BuildLineConfigRequest(req)) > 0)
        WriteLog("login: send line config request.");
    else
        WriteLog("login: failed to send line config request!");
    // Without kResendEveryStep the state is set here too; StartLineStep sets the same state after
    // a send, so both ways agree.
    if constexpr (!kResendEveryStep) {
        c_nLoginState = kLoginLines;
        SetSplashText(Text(EN_ZOX_TEXT::LoadingLines));
    }
    return int(lines.size());
}

void CLoginSession::StartLineStep()
{
    AddSystemLines();
    // The state is set after the request is sent, so in the groups case RequestGroupList sees the
    // registered state and starts a fresh reference list.
    if (SendLineConfig() > 0) {
        c_nLoginState = kLoginLines;
        SetSplashText(Text(EN_ZOX_TEXT::LoadingLines));
    } else {
        RequestGroupList(1);
        c_nLoginState = kLoginGroups;
        SetSplashText(Text(EN_ZOX_TEXT::LoadingGroups));
    }
    // Arms the time limit of whichever step was entered.
    ArmStepTimers();
}

void CLoginSession::OnLineConfigResponse(const uint8_t *d, std::size_t n)
{
    if (c_nLoginState != kLoginLines) {
        WriteDatagramLog("login: line config response received, but state(%u) mismatch!", unsigned(c_nLoginState));
        return;
    }
    LineConfigResponse rsp;
    if (ParseLineConfigResponse(d, n, rsp) != kParseOk) {
        WriteDatagramLog("login: line config response received, but incorrect length(%u)!", unsigned(n));
        return;
    }
    StopStepTimers();
    // A failed result still moves on to the groups. The lines keep status 0 and are never treated
    // as accepted.
    if (rsp.result != 0) {
        WriteLog("login: line config response received, but result failed.");
    } else {
        WriteLog("login: line config response received, and result success.");
        for (const LineConfigAnswer &entry : rsp.entries) {
            std::string number;
            if (DecodeBcdDigits(entry.lineNumber.data(), entry.lineNumber.size(), number) != 0)
                continue;
            if (ST_ZOX_SYSTEM_LINE *line = FindLine(SystemLines(), number, false))
                line->status = entry.status == 0 ? 1 : 2;
        }
    }
    // The state is still kLoginLines during this call, so the request counts as a new page and
    // clears older references.
    RequestGroupList(1);
    c_nLoginState = kLoginGroups;
    SetSplashText(Text(EN_ZOX_TEXT::LoadingGroups));
    ArmStepTimers();
}

// ---------------------------------------------------------------- lists

uint32_t CLoginSession::NewListRequestRef(bool samePage)
{
    // A server that answers late answers every copy: each re-send of a page is one more
    // answer the page may get (at most one a re-send period within the step's limit).
    if (!samePage)
        m_listRequestRefs.clear();
    else if (m_listRequestRefs.size() >= kMaxListRequestCopies)
        m_listRequestRefs.erase(m_listRequestRefs.begin());
    // Keeps at most kMaxListRequestCopies references for one page, dropping the oldest, so the
    // answer to a dropped copy is later refused as a mismatch. A new page keeps only its own
    // reference.
    const uint32_t ref = NextSequence();
    m_listRequestRefs.push_back(ref);
    return ref;
}

bool CLoginSession::TakeListAnswer(uint32_t receiverRef)
{
    // Unknown references are refused without touching the list, so a stray answer does not cancel
    // the wait for the real one.
    if (std::find(m_listRequestRefs.begin(), m_listRequestRefs.end(), receiverRef) == m_listRequestRefs.end())
        return false;
    // The page is answered: the other copies' answers would store it twice.
    m_listRequestRefs.clear();
    return true;
}

int CLoginSession::RequestGroupList(uint32_t startIndex)
{
    // True only for a re-send of the current page while in the same step. The first page and every
    // advance count as new: at the last group page the state is still kLoginGroups, and nextIndex
    // is known to differ from m_nGroupStart.
    const bool samePage = c_nLoginState == kLoginGroups && startIndex == m_nGroupStart && !m_listRequestRefs.empty();
    m_nGroupStart = startIndex;
    GetListRequest req;
    req.header = OwnHeader(kGetGroupListRequest, NewListRequestRef(samePage));
    req.startIndex = startIndex;
    const int rc = Send(m_env, BuildGetListRequest(req));
    if (rc > 0)
        WriteLog("login: send request to get group list.");
    else
        WriteLog("login: failed to send request to get group list!");
    // Without kResendEveryStep the request sets the state itself, matching what its callers set
    // afterwards.
    if constexpr (!kResendEveryStep) {
        c_nLoginState = kLoginGroups;
        SetSplashText(Text(EN_ZOX_TEXT::LoadingGroups));
    }
    return rc;
}

int CLoginSession::RequestUserList(uint32_t startIndex)
{
    // Same rule as for the groups. The first user page is requested while the state is still
    // kLoginGroups, so it always starts a fresh reference list.
    const bool samePage = c_nLoginState == kLoginUsers && startIndex == m_nUserStart && !m_listRequestRefs.empty();
    m_nUserStart = startIndex;
    GetListRequest req;
    req.header = OwnHeader(kGetUserListRequest, NewListRequestRef(samePage));
    req.startIndex = startIndex;
    const int rc = Send(m_env, BuildGetListRequest(req));
    if (rc > 0)
        WriteLog("login: send request to get user list.");
    else
        WriteLog("login: failed to send request to get user list!");
    if constexpr (!kResendEveryStep) {
        c_nLoginState = kLoginUsers;
        SetSplashText(Text(EN_ZOX_TEXT::LoadingUsers));
    }
    return rc;
}

void CLoginSession::FailList(const char *boxText)
{
    // Reached only from the list steps, after registration, so the logout goes to a server that
    // knows the console.
    SendRegister(1);
    ResetLogin();
    ReportError(boxText);
}

void CLoginSession::OnGroupListResponse(const uint8_t *d, std::size_t n)
{
    if (c_nLoginState != kLoginGroups) {
        WriteDatagramLog("login: response received to get group list, but state(%u) mismatch!",
                         unsigned(c_nLoginState));
        return;
    }
    GroupListResponse rsp;
    // The reference is checked after parsing, so a malformed datagram cannot clear the references
    // of the pending page.
    if (ParseGroupListResponse(d, n, rsp) != kParseOk) {
        WriteDatagramLog("login: response received to get group list, but incorrect length(%u)!", unsigned(n));
        return;
    }
    // The answer to any copy of the pending page's request is taken; a late one to a
    // page already taken would store it twice.
    if (!TakeListAnswer(rsp.header.receiverRef)) {
        WriteDatagramLog("login: response received to get group list, but reference(%#x) mismatch!",
                         rsp.header.receiverRef);
        return;
    }
    StopStepTimers();
    if (rsp.result != 0) {
        WriteLog("login: response received to get group list, but result failed!");
        FailList(Text(EN_ZOX_TEXT::LoadGroupsFailed));
        return;
    }
    // For example, total 250 with nextIndex 101 means more pages starting at 101, while nextIndex
    // 0, or 251 with a total of 250, marks the last page.
    const bool more = rsp.nextIndex != 0 && rsp.total >= rsp.nextIndex;
    // A next index that does not move past this page's start would ask for the same pages forever,
    // so the login fails instead.
    if (more && rsp.nextIndex <= m_nGroupStart) {
        WriteDatagramLog("login: response received to get group list, but next index(%u) does not advance!",
                         rsp.nextIndex);
        FailList(Text(EN_ZOX_TEXT::LoadGroupsFailed));
        return;
    }
    WriteLog("login: response received to get group list (%d), and result success.", int(rsp.count));
    unsigned emptySlots = 0;
    for (const GroupListEntry &entry : rsp.entries) {
        if (IsEmptyGroupSlot(entry)) {
            ++emptySlots;
            continue;
        }
        ST_ZOX_SYSTEM_GROUP group;
        group.groupId = entry.groupId;
        group.groupName = entry.groupName;
        // The decode result is not checked; a number that does not decode is stored as the decoder
        // leaves it.
        DecodeBcdDigits(entry.groupNumber.data(), entry.groupNumber.size(), group.groupNumber);
        m_pending.groups.push_back(std::move(group));
    }
    if (emptySlots != 0)
        WriteDatagramLog("login: response received to get group list, but %u of its %u entries are empty!", emptySlots,
                         unsigned(rsp.entries.size()));
    // The next page is asked for first; the groups are written while it is on its way
    // (the last of them before the users are stored).
    if (more) {
        RequestGroupList(rsp.nextIndex);
    } else {
        // The user step starts with no users seen, so only repeats within this login count as
        // relisted.
        m_listedUsers.clear();
        RequestUserList(1);
        c_nLoginState = kLoginUsers;
        SetSplashText(Text(EN_ZOX_TEXT::LoadingUsers));
    }
    ArmStepTimers();
    // On the last group page this forces the collected groups to be written even below a batch's
    // size.
    WriteListsBehind(!more);
}

void CLoginSession::OnUserListResponse(const uint8_t *d, std::size_t n)
{
    if (c_nLoginState != kLoginUsers) {
        WriteDatagramLog("login: response received to get user list, but state(%u) mismatch!", unsigned(c_nLoginState));
        return;
    }
    DispatchMessageHeader header;
    // The header is read by hand because the result must be known before the full parse, which
    // fails on pages shorter than their count.
    if (n < kUserListResponseMinLength || !DispatchMessageHeader::Read(d, n, header)) {
        WriteDatagramLog("login: response received to get user list, but incorrect length(%u)!", unsigned(n));
        return;
    }
    if (!TakeListAnswer(header.receiverRef)) {
        WriteDatagramLog("login: response received to get user list, but reference(%#x) mismatch!", header.receiverRef);
        return;
    }
    StopStepTimers();
    // The result byte at offset 16 lies within the minimum length checked above.
    if (d[16] != 0) {
        WriteLog("login: response received to get user list, but result failed!");
        FailList(Text(EN_ZOX_TEXT::LoadUsersFailed));
        return;
    }
    // At least 32 bytes are there: a failed parse means fewer bytes than the count says.
    UserListResponse rsp;
    if (ParseUserListResponse(d, n, rsp) != kParseOk) {
        WriteDatagramLog("login: response received to get user list, but incorrect length(%u)!", unsigned(n));
        FailList(Text(EN_ZOX_TEXT::LoadUsersFailed));
        return;
    }
    // Same paging rule as for the groups, against m_nUserStart.
    const bool more = rsp.nextIndex != 0 && rsp.total >= rsp.nextIndex;
    if (more && rsp.nextIndex <= m_nUserStart) {
        WriteDatagramLog("login: response received to get user list, but next index(%u) does not advance!",
                         rsp.nextIndex);
        FailList(Text(EN_ZOX_TEXT::LoadUsersFailed));
        return;
    }
    WriteLog("login: response received to get user list (%d), and result success.", int(rsp.count));
    // The next page is asked for at once; this one is kept and written behind, in
    // batches of many pages, while the server answers.
    if (more) {
        RequestUserList(rsp.nextIndex);
        // On the last page no step timer is armed, since the step's end follows the writes of its
        // batches.
        ArmStepTimers();
    }
    for (std::size_t i = 0; i < rsp.entries.size(); ++i) {
        const UserListEntry &e = rsp.entries[i];
        ST_ZOX_SYSTEM_USER user;
        if (DecodeBcdDigits(e.userNumber.data(), e.userNumber.size(), user.userNumber) != 0) {
            WriteLog("login: failed to convert user number (%d).", int(i));
            continue;
        }
        // Accepted lines take the registration and call state of the user with the same number.
        if (ST_ZOX_SYSTEM_LINE *line = FindLine(SystemLines(), user.userNumber, true)) {
            line->regState = e.regState;
            line->callState = e.callState;
        }
        user.displayName = e.displayName;
        user.dispatcher = e.dispatcher;
        user.regState = e.regState;
        user.dcFlag = e.dcFlag;
        user.callState = e.callState;
        user.vpState = e.vpState;
        user.isMobile = e.IsMobile();
        user.priority = e.priority;
        user.callRef = e.CallRefText();
        // A user listed again (the directory changed while it was paged) is stored as
        // its later entry says, memberships included.
        if (m_listedUsers.count(user.userNumber)) {
            m_pending.relisted.push_back(user.userNumber);
            std::erase_if(m_pending.members,
                          [&](const ST_ZOX_GROUP_MEMBER &m) { return m.userNumber == user.userNumber; });
        }
        for (uint8_t groupId : e.GroupIds()) {
            ST_ZOX_GROUP_MEMBER member;
            member.groupId = groupId;
            member.userNumber = user.userNumber;
            m_pending.members.push_back(std::move(member));
        }
        m_listedUsers.insert(user.userNumber);
        // A user repeated within the batch not yet sent replaces its earlier row in place instead
        // of adding a second one.
        auto kept = m_pendingUserIndex.find(user.userNumber);
        if (kept != m_pendingUserIndex.end()) {
            m_pending.users[kept->second] = std::move(user);
        } else {
            m_pendingUserIndex.emplace(user.userNumber, m_pending.users.size());
            m_pending.users.push_back(std::move(user));
        }
    }
    // A batch that cannot be stored ends the login: a console never runs on a cache
    // that lacks part of the server's lists. The login goes on once the last batch is
    // stored.
    if (!more)
        m_listsComplete = true;
    WriteListsBehind(!more);
}

void CLoginSession::ClearPendingLists()
{
    // Only the collection waiting to be written is emptied; batches in flight keep their own
    // copies.
    m_pending = {};
    m_pendingUserIndex.clear();
}

void CLoginSession::WriteListsBehind(bool stepEnd)
{
    const std::size_t rows = m_pending.Rows();
    // Mid-step writes wait for kListBatchRows rows and for fewer than kListBatchesInFlight batches
    // in flight; the step's end writes whatever is collected.
    if (!stepEnd && (rows < kListBatchRows || m_inFlight.size() >= kListBatchesInFlight))
        return;
    // Nothing to write: with all pages received and no batch in flight, the download is done. For
    // example, a last page with no rows while one batch is in flight returns here, and that
    // batch's result calls back with the step's end and then reaches SyncPlatforms.
    if (rows == 0 || !m_pCache) {
        ClearPendingLists();
        if (m_listsComplete && m_inFlight.empty()) {
            m_listsComplete = false;
            WriteLog("login: system info sync complete.");
            SyncPlatforms();
        }
        return;
    }
    InFlightBatch sent;
    sent.seq = ++m_batchSeq;
    sent.groups = !m_pending.groups.empty();
    // The users are copied into the record so that notices arriving during the write can change
    // them, and each number maps to its batch and row. A later batch overwrites the map entry of a
    // relisted user.
    sent.users = m_pending.users;
    for (std::size_t i = 0; i < sent.users.size(); ++i)
        m_inFlightUsers[sent.users[i].userNumber] = {sent.seq, i};
    m_inFlight.push_back(std::move(sent));
    ST_ZOX_LIST_BATCH batch = std::move(m_pending);
    ClearPendingLists();
    const std::size_t groups = batch.groups.size(), users = batch.users.size(), members = batch.members.size();
    // The result is dropped when the session is gone or a reset has raised the generation since
    // the batch was sent.
    m_pCache->WriteListBatchBehind(std::move(batch), [this, alive = std::weak_ptr<int>(m_alive),
                                                      generation = m_listGeneration, groups, users, members](int rc) {
        if (!alive.expired() && generation == m_listGeneration)
            OnListBatchWritten(rc, groups, users, members);
    });
}

void CLoginSession::OnListBatchWritten(int rc, std::size_t groups, std::size_t users, std::size_t members)
{
    // Results are matched to batches by order, taking the oldest batch in flight for each. After a
    // reset the list is empty and a stray result is ignored.
    if (m_inFlight.empty())
        return;
    InFlightBatch batch = std::move(m_inFlight.front());
    m_inFlight.pop_front();
    if (rc != 0) {
        if (users != 0)
            WriteLog("login: failed to insert userlist (%d) info", int(users));
        if (members != 0)
            WriteLog("login: failed to insert gmlist (%d) info", int(members));
        if (groups != 0)
            WriteLog("login: failed to insert grouplist (%d) info", int(groups));
        StopStepTimers();
        // The failure text follows the batch's content: any group in it reports the groups,
        // otherwise the users.
        FailList(Text(batch.groups ? EN_ZOX_TEXT::LoadGroupsFailed : EN_ZOX_TEXT::LoadUsersFailed));
        return;
    }
    for (const ST_ZOX_SYSTEM_USER &user : batch.users) {
        auto it = m_inFlightUsers.find(user.userNumber);
        // Only entries that still point to this batch are removed; a user relisted into a later
        // batch keeps that batch's entry.
        if (it != m_inFlightUsers.end() && it->second.first == batch.seq)
            m_inFlightUsers.erase(it);
    }
    // States noticed while the rows were written: the stored rows take them now (a
    // user listed again since is written with its later entry).
    for (std::size_t i : batch.noticed) {
        const std::string &number = batch.users[i].userNumber;
        // A user with a later row still waiting or in flight is skipped, because that row is
        // written with the newer state.
        if (!m_inFlightUsers.count(number) && !m_pendingUserIndex.count(number))
            m_pCache->UpdateUserState(batch.users[i]);
    }
    // A full batch that waited for its turn, or the end of the download.
    if (c_nLoginState == kLoginGroups || c_nLoginState == kLoginUsers)
        WriteListsBehind(m_listsComplete);
}

bool CLoginSession::ApplyNoticeToPending(const std::string &number, const ST_ZOX_SYSTEM_USER &notice)
{
    ST_ZOX_SYSTEM_USER *row = nullptr;
    // Looks first in the rows not yet sent, then in the batches being written. A row in flight is
    // marked as noticed, so its state reaches the cache after the write.
    if (auto kept = m_pendingUserIndex.find(number); kept != m_pendingUserIndex.end()) {
        row = &m_pending.users[kept->second];
    } else if (auto sent = m_inFlightUsers.find(number); sent != m_inFlightUsers.end()) {
        for (InFlightBatch &batch : m_inFlight) {
            if (batch.seq != sent->second.first)
                continue;
            row = &batch.users[sent->second.second];
            batch.noticed.push_back(sent->second.second);
            break;
        }
    }
    // False when the user has no row waiting or being written; the caller then goes to the cache.
    if (!row)
        return false;
    ST_ZOX_SYSTEM_USER &user = *row;
    // Only a real change is applied and signalled; an identical notice leaves the row and the
    // windows untouched.
    if (user.regState != notice.regState || user.callState != notice.callState || user.vpState != notice.vpState ||
        user.dcFlag != notice.dcFlag || user.callRef != notice.callRef) {
        user.regState = notice.regState;
        user.callState = notice.callState;
        user.vpState = notice.vpState;
        user.dcFlag = notice.dcFlag;
        user.callRef = notice.callRef;
        emit userSessionEvent(user);
        WriteLog("login: user state notify received, %s-%d-%#x-%#x-%d-%s.", number.c_str(), int(user.regState),
                 user.callState, user.vpState, int(user.dcFlag), user.callRef.c_str());
    }
    return true;
}

// ---------------------------------------------------------------- platform steps

void CLoginSession::SyncPlatforms()
{
    // The state comparisons let each platform step be entered once per login: a call from a later
    // step skips the earlier ones.
    if (zox::edition::kHasUapLink && m_settings.uapEnabled && c_nLoginState < kLoginUapSync) {
        c_nLoginState = kLoginUapSync;
        SetSplashText(Text(EN_ZOX_TEXT::SyncUapUsers));
        ILoginPlatformLink *uap = m_env.UapLink();
        // A list fetched before this login is stored at once, without waiting for the worker.
        if (uap && uap->IsFetched()) {
            OnUapSyncDone();
            return;
        }
        if (uap)
            uap->StartSync();
        // The Login timer is this step's time limit, and its timeout reports the vehicle or user
        // link accordingly.
        Arm(EN_ZOX_LOGIN_TIMER::Login, kStepTimeoutMs);
        return;
    }
    if (m_settings.cmsEnabled && c_nLoginState < kLoginCmsSync) {
        c_nLoginState = kLoginCmsSync;
        SetSplashText(Text(EN_ZOX_TEXT::SyncCmsDevices));
        ILoginPlatformLink *cms = m_env.CmsLink();
        if (cms && cms->IsFetched()) {
            OnCmsSyncDone();
            return;
        }
        if (cms)
            cms->StartSync();
        Arm(EN_ZOX_LOGIN_TIMER::Login, kStepTimeoutMs);
        return;
    }
    FinishLogin();
}

void CLoginSession::OnUapSyncDone()
{
    // Ready messages outside this step, such as a fetch that ends after a reset, are ignored.
    if (!zox::edition::kHasUapLink || c_nLoginState != kLoginUapSync)
        return;
    Stop(EN_ZOX_LOGIN_TIMER::Login);
    // A result above 0 means the list is still being written, so the step waits for the next ready
    // message; any other result, or a missing link, moves on.
    if (ILoginPlatformLink *uap = m_env.UapLink(); uap && uap->SyncToDatabase() > 0) {
        // Written behind: the link's ready message comes again once the names are there.
        Arm(EN_ZOX_LOGIN_TIMER::Login, kStepTimeoutMs);
        return;
    }
    SyncPlatforms();
}

void CLoginSession::OnCmsSyncDone()
{
    if (c_nLoginState == kLoginCmsSync) {
        Stop(EN_ZOX_LOGIN_TIMER::Login);
        ILoginPlatformLink *cms = m_env.CmsLink();
        if (cms && cms->SyncToDatabase() > 0) {
            // Written behind: the link's ready message comes again once the vehicle
            // users are there.
            Arm(EN_ZOX_LOGIN_TIMER::Login, kStepTimeoutMs);
        } else {
            SyncPlatforms();
        }
    }
    // Armed on every ready message, in any state, so the device poll runs for the rest of the
    // program; its ticks act only while running.
    Arm(EN_ZOX_LOGIN_TIMER::CmsPoll, kCmsPollMs);
}

void CLoginSession::FinishLogin()
{
    // The main window is started only after every list and platform step has finished.
    c_nLoginState = kLoginRunning;
    SetSplashText("");
    emit splashShown(false);
    emit loginWindowShown(false);
    emit mainWindowStarted();
}

// ---------------------------------------------------------------- notices

void ILoginEnvironment::SendUdpReply(const uint8_t *data, std::size_t length, const char *sentLine,
                                     const char *failedLine)
{
    // The default sends at once and logs the line that matches the result.
    WriteLog("%s", SendUdp(data, length) > 0 ? sentLine : failedLine);
}

void CLoginSession::OnUserStateNotify(const uint8_t *d, std::size_t n)
{
    // Notices are handled from registration on, including during the download, so rows downloaded
    // earlier can take states that changed since.
    if (c_nLoginState <= kLoginAuthSent) {
        WriteDatagramLog("login: user state notify received, but state(%u) mismatch!", unsigned(c_nLoginState));
        return;
    }
    UserStateNotice notice;
    if (ParseUserStateNotice(d, n, notice) != kParseOk) {
        WriteDatagramLog("login: user state notify received, but incorrect length(%u)!", unsigned(n));
        return;
    }
    std::string number;
    if (m_pCache) {
        if (DecodeBcdDigits(notice.userNumber.data(), notice.userNumber.size(), number) != 0) {
            WriteDatagramLog("login: user state notify received, but convert user number failed!");
        } else {
            const std::string callRef = notice.CallRefText();
            if (ST_ZOX_SYSTEM_LINE *line = FindLine(SystemLines(), number, true)) {
                // The call reference is kept only while the line has a call, so a line without a
                // call keeps an empty reference.
                line->callRef = notice.callState != 0 ? callRef : std::string();
                if (line->regState != notice.regState || line->callState != notice.callState) {
                    line->regState = notice.regState;
                    line->callState = notice.callState;
                    emit userLeftLine(number, notice.regState, line->callRef, notice.callState);
                } else if (notice.callState == 0) {
                    emit userLeftLine(number, notice.regState, line->callRef, notice.callState);
                }
                WriteLog("login: line state notify received, %s-%d-%#x-%d-%s.", number.c_str(), int(notice.regState),
                         notice.callState, int(notice.dcFlag), line->callRef.c_str());
            } else {
                ST_ZOX_SYSTEM_USER user;
                ST_ZOX_SYSTEM_USER noticed;
                noticed.regState = notice.regState;
                noticed.callState = notice.callState;
                noticed.vpState = notice.vpState;
                noticed.dcFlag = notice.dcFlag;
                noticed.callRef = notice.callState != 0 ? callRef : std::string();
                // A user downloaded but not yet written takes the state in its row, and the cache
                // is not queried.
                if (ApplyNoticeToPending(number, noticed)) {
                    // Downloaded and not yet written: the row is written with this state.
                } else if (m_pCache->GetSystemUser(number, user) != 0) {
                    WriteLog("login: user state notify received, but query user(%s) failed!", number.c_str());
                } else if (user.regState != notice.regState || user.callState != notice.callState ||
                           user.vpState != notice.vpState || user.dcFlag != notice.dcFlag || user.callRef != callRef) {
                    user.regState = notice.regState;
                    user.callState = notice.callState;
                    user.vpState = notice.vpState;
                    user.dcFlag = notice.dcFlag;
                    user.callRef = notice.callState != 0 ? callRef : std::string();
                    // The rest of this notice's steps follow the write's result: with the
                    // real cache once the slice's states are committed, before the reply
                    // below goes out.
                    m_pCache->UpdateUserStateThen(user, [this, alive = std::weak_ptr<int>(m_alive), user](int rc) {
                        if (alive.expired())
                            return;
                        if (rc != 0) {
                            WriteLog("login: user state notify received, but update state(%s-%d-%#x-%#x-%d-%s) failed!",
                                     user.userNumber.c_str(), int(user.regState), user.callState, user.vpState,
                                     int(user.dcFlag), user.callRef.c_str());
                        } else {
                            emit userSessionEvent(user);
                            WriteLog("login: user state notify received, %s-%d-%#x-%#x-%d-%s.", user.userNumber.c_str(),
                                     int(user.regState), user.callState, user.vpState, int(user.dcFlag),
                                     user.callRef.c_str());
                        }
                    });
                }
            }
        }
    }
    // Sent with the other replies of the intake's slice, once their states are
    // committed; its line follows once it is.
    SendReply(m_env, BuildNoticeReply(g_nOwnUserId.load(), kUserStateNoticeReply, notice.header),
              "login: send user state notify response.", "login: failed to send user state notify response!");
}

void CLoginSession::OnLineServiceNotify(const uint8_t *d, std::size_t n)
{
    // No state check is made: every parsed notice is logged and answered.
    LineServiceNotice notice;
    if (ParseLineServiceNotice(d, n, notice) != kParseOk) {
        WriteDatagramLog("login: line service notify received, but incorrect length(%u)!", unsigned(n));
        return;
    }
    std::string line, user;
    if (DecodeBcdDigits(notice.lineNumber.data(), notice.lineNumber.size(), line) != 0)
        WriteDatagramLog("login: line service notify received, but convert line number failed!");
    else if (DecodeBcdDigits(notice.userNumber.data(), notice.userNumber.size(), user) != 0)
        WriteDatagramLog("login: line service notify received, type(%u) and line(%s), but convert user number failed!",
                         notice.serviceType, line.c_str());
    else
        WriteLog("login: line service notify received, type(%u), line(%s) and user(%s).", notice.serviceType,
                 line.c_str(), user.c_str());
    SendReply(m_env, BuildNoticeReply(g_nOwnUserId.load(), kLineServiceNoticeReply, notice.header),
              "login: send line service notify response.", "login: failed to send line service notify response!");
}

void CLoginSession::OnOpNotify(const uint8_t *d, std::size_t n)
{
    OperationNotice notice;
    if (ParseOperationNotice(d, n, notice) != kParseOk) {
        WriteDatagramLog("login: OpNotifyMsg received, but incorrect length(%u)!", unsigned(n));
        return;
    }
    std::string caller, callee;
    // The decode results are not checked; the numbers appear in the log only.
    DecodeBcdDigits(notice.caller.data(), notice.caller.size(), caller);
    DecodeBcdDigits(notice.callee.data(), notice.callee.size(), callee);
    WriteLog("login: OpNotifyMsg received, OpType:%u! OpAction:%u  Caller:%s  Callee:%s!", notice.type, notice.action,
             caller.c_str(), callee.c_str());
}

bool CLoginSession::IsLineUser(const std::string &lineNumber, const std::string &callRef) const
{
    // Only accepted lines match. Their call reference is cleared when the call ends, so an empty
    // callRef matches an accepted line without a call.
    for (const ST_ZOX_SYSTEM_LINE &line : SystemLines())
        if (line.status == 1 && line.lineName == lineNumber && line.callRef == callRef)
            return true;
    return false;
}
