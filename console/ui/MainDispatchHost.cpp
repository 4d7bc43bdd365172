/*
 * Adapts the main window and process-wide globals to the dispatch line, session, media and
 * console-view interfaces. Most methods forward straight to the form, its console core or the
 * global config, login and network objects; where a global pointer may be null they return false,
 * 0 or an empty string instead. PostTalkBurst and PostVideoSize queue their work onto the core's
 * event loop rather than calling it directly. The video-push alert window is built on first use
 * and reused afterwards, and its close signal is routed back to the core. Both Forward pickers run
 * a modal dialog unless a replacement function has been installed.
 */
#include "console/ui/MainDispatchHost.h"

#include "console/CurrentSelection.h"
#include "console/MainListCache.h"
#include "console/ui/Mainfrm.h"
#include "console/ui/Forwardvideofrm.h"
#include "console/ui/VpAlertfrm.h"
#include "console/ui/VpSelectUserfrm.h"
#include "dispatch/VideoPushAlerts.h"
#include "core/SessionIdentity.h"
#include "core/Sounds.h"
#include "core/SystemConfig.h"
#include "core/net/NetFacade.h"
#include "core/LoginCore.h"
#include "core/Log.h"
#include "dispatch/QtLineTimer.h"
#include "host/WindowMessage.h"

#include <QCoreApplication>

std::unique_ptr<ILineTimer> CMainDispatchHost::CreateLineTimer(std::function<void()> onTimeout)
{
    return MakeQtLineTimer(std::move(onTimeout));
}

void CMainDispatchHost::StopRingIn() { ::StopRingIn(); }

void CMainDispatchHost::StopRingBack() { ::StopRingBack(); }

void CMainDispatchHost::OnCallLineStateChanged(int32_t oldState, int32_t newState)
{
    m_form.OnCallLineStateChanged(oldState, newState);
}

// A zero code with empty texts is what blanks the dispatch status pane.
void CMainDispatchHost::ClearDispatchStatus() { m_form.ShowDispatchStatus(0, "", ""); }

void CMainDispatchHost::UpdateOperateButtons() { m_form.UpdateOperateButtons(); }

// Unlike UpdateOperateButtons, this only asks the form to schedule the refresh instead of
// redrawing the buttons at once.
void CMainDispatchHost::OperateButtonsStale() { m_form.ScheduleOperateButtons(); }

void CMainDispatchHost::ReleaseVideoConfAudio() { m_form.Core().Video().ReleaseVideoConfAudio(); }

bool CMainDispatchHost::IsLineUser(const std::string &lineNumber, const std::string &callRef) const
{
    // With no login core, no line is treated as a line user.
    return g_pLoginCore && g_pLoginCore->IsLineUser(lineNumber, callRef);
}

bool CMainDispatchHost::IsVideoEnabled() const { return g_pSystemConfig && g_pSystemConfig->IsVideoEnabled(); }

int CMainDispatchHost::SendUdp(const uint8_t *data, std::size_t length) { return NetSendUdp(data, length); }

// An atomic load, so a reader never sees a half-written id.
uint32_t CMainDispatchHost::OwnUserId() const { return g_nOwnUserId.load(); }

uint32_t CMainDispatchHost::LocalIp() const { return g_pSystemConfig ? g_pSystemConfig->GetLocalIpAddr() : 0; }

std::unique_ptr<IDispatchMedia> CMainDispatchHost::CreateMedia(CDispatchSession &session)
{
    return CSessionMedia::Create(session, *this);
}

bool CMainDispatchHost::GetSystemUser(const std::string &number, ST_ZOX_SYSTEM_USER &user)
{
    IMainListCache *cache = m_form.Core().ListCache();
    // The cache reports success as 0, and a missing cache counts as not found.
    return cache && cache->GetSystemUser(number, user) == 0;
}

void CMainDispatchHost::StartRingBack() { ::StartRingBack(); }

std::string CMainDispatchHost::SelectedUserNumber() const
{
    // A group or empty selection yields an empty number; only a selected user has one.
    return CurrentSelection.kind == kSelectUser ? CurrentSelection.user.userNumber : std::string();
}

void CMainDispatchHost::HideLocalPreview() { m_form.ShowCameraPreview(false); }

void CMainDispatchHost::RemoveConferenceVideoShare(CDispatchSession &session) { m_form.Core().Video().RemoveConfVideoShare(&session); }

std::string CMainDispatchHost::RecordFolder() const { return g_pSystemConfig ? g_pSystemConfig->GetRecordPath() : ""; }

// ------------------------------------------------------------------ media of the calls

std::string CMainDispatchHost::PttCodec() const { return g_pSystemConfig ? g_pSystemConfig->GetPttCodec() : ""; }

int CMainDispatchHost::CameraId() const { return g_pSystemConfig ? g_pSystemConfig->GetCameraId() : 0; }

bool CMainDispatchHost::AutoRecord() const { return g_pSystemConfig && g_pSystemConfig->IsAutoRecord(); }

uintptr_t CMainDispatchHost::LayoutCameraPreview() { return m_form.LayoutCameraPreview(); }

void CMainDispatchHost::ShowCameraPreview(bool on) { m_form.ShowCameraPreview(on); }

void CMainDispatchHost::AddConfVideoShare(CDispatchSession &session) { m_form.Core().Video().AddConfVideoShare(&session); }

// The speaker name is copied into a QByteArray carried by the event, so the caller's string need
// not outlive the call; Qt takes ownership of the posted event.
void CMainDispatchHost::PostTalkBurst(uint32_t message, uintptr_t wParam, const std::string &speaker)
{
    // The speaker's name travels inside its own message.
    QCoreApplication::postEvent(&m_form.Core(), new CWindowMessage(message, wParam, 0, QByteArray::fromStdString(speaker)));
}

void CMainDispatchHost::PostVideoSize(int32_t instance, uint32_t width, uint32_t height)
{
    CConsoleCore *core = &m_form.Core();
    // The values are captured by copy, and the queued connection runs OnVideoSize later in the
    // core's event loop rather than inside this call.
    QMetaObject::invokeMethod(
        core, [core, instance, width, height] { core->OnVideoSize(instance, width, height); }, Qt::QueuedConnection);
}

// ------------------------------------------------------------------ incoming calls

IDispatchTile *CMainDispatchHost::GetFreeVideoWindow() { return m_form.GetFreeVideoWindow(); }

namespace {

// What an answered or declined push sends, for the alert window.
class CMainVpAlertActions : public IVpAlertActions {
public:
    explicit CMainVpAlertActions(TMainForm &form) : m_form(form) {}
    int StartVideoUpload(const std::string &number, const std::string &name, int32_t instance) override
    {
        return m_form.StartVideoUpload(number, name, instance);
    }
    void SendStopVpNotify(uint32_t sourceId, uint32_t destinationId, const std::string &number) override
    {
        m_form.SendStopVpNotify(sourceId, destinationId, number);
    }

private:
    TMainForm &m_form;
};

} // namespace

TVpAlertForm *CMainDispatchHost::GetVpAlertForm()
{
    if (!m_pVpAlertForm) {
        // Built once and then kept: it is parented to the main window, which deletes it, so the
        // host never frees it.
        m_pVpAlertForm = new TVpAlertForm(&m_form, std::make_unique<CMainVpAlertActions>(m_form));
        CConsoleCore *core = &m_form.Core();
        // With the core as the context object, the connection is dropped if the core is destroyed
        // first.
        QObject::connect(m_pVpAlertForm, &TVpAlertForm::alertClosed, core,
                         [core](const std::string &number) { core->CloseVpAlert(number); });
    }
    return m_pVpAlertForm;
}

void CMainDispatchHost::AddVpAlert(const std::string &number, const std::string &displayName, uint32_t sourceId,
                                   uint32_t destinationId)
{
    TVpAlertForm *alerts = GetVpAlertForm();
    alerts->AddAlert(number, displayName, sourceId, destinationId);
    // Window-modal while pushes are pending, without a loop of its own; a push that
    // arrives meanwhile only joins the stack.
    alerts->ShowAlerts();
}

void CMainDispatchHost::RemoveVpAlert(const std::string &number)
{
    // A withdrawal that arrives before any push has nothing to remove, and it does not create the
    // window.
    if (m_pVpAlertForm)
        m_pVpAlertForm->RemoveAlert(number);
}


// ------------------------------------------------------------------ the Forward tool's pickers

bool CMainDispatchHost::PickForwardUsers(ST_VECT_USER_SELECT &list)
{
    // An installed picker replaces the dialog entirely, and its result is returned as is.
    if (m_forwardPicker)
        return m_forwardPicker(list);
    TForwardVideoForm dialog(&m_form);
    dialog.SetUsers(list);
    // Only a result of 1 counts as accepted; any other result returns false and leaves the list
    // unchanged.
    if (dialog.ShowModal() != 1)
        return false;
    dialog.GetUsers(list);
    return true;
}

bool CMainDispatchHost::PickPushTargets(const std::string &uploader, std::vector<std::string> &chosen)
{
    if (m_pushPicker)
        return m_pushPicker(uploader, chosen);
    auto *dialog = new TVpSelectUserForm(&m_form, m_form.Core().ListCache());
    // Keeps the uploader out of the choices, so a push cannot target its own source.
    dialog->ExcludeUser(uploader);
    const bool ok = dialog->exec() == 1;
    // The chosen list is filled only on acceptance, and the dialog is deleted on both paths before
    // returning.
    if (ok)
        dialog->GetSelectedUsers(chosen);
    delete dialog;
    return ok;
}
