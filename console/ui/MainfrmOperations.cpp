// The main window's call operations: its methods forward to CCallOperations, and
// CMainOperationsHost gives the operations what they need of the window (the
// selection, the cache, the video wall, the status panes, the call progress panel,
// the dial pad, the add-to menu, the chat program). The quick-action buttons run the
// operations of their table rows; the task buttons are bound here.
#include "console/CurrentSelection.h"
#include "console/MainListCache.h"
#include "console/ui/Callprogressfrm.h"
#include "console/ui/Dialpanelfrm.h"
#include "console/ui/Mainfrm.h"
#include "console/ui/SkinPanel.h"
#include "console/ui/TButtonCtrl.h"
#include "console/ui/TMultiImageCtrl.h"
#include "console/ContactsDb.h"
#include "core/EditionText.h"
#include "core/Log.h"
#include "core/SessionIdentity.h"
#include "core/net/NetFacade.h"
#include "console/ui/MainOperationsHost.h"
#include "dispatch/CallOperations.h"
#include "dispatch/QuickActions.h"
#include "video/RtspClient.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QTimer>

CCallOperations &TMainForm::Operations()
{
    if (!m_core->HasOperations()) {
        m_opsHost = std::make_unique<CMainOperationsHost>(*this);
        m_core->AttachOperationsHost(*m_opsHost);
    }
    return m_core->Operations();
}

// ------------------------------------------------------------------ quick actions

void TMainForm::OnPopupMenuAddtoClick(QAction *item)
{
    if (item)
        Operations().OnAddToMenuItem(item->text().toStdString(), item->data().toUInt());
}

// ------------------------------------------------------------------ lines and numbers

int TMainForm::StartVideoUpload(const std::string &number, const std::string &name, int32_t instance)
{
    return Operations().StartVideoUpload(number, name, instance);
}
void TMainForm::HangupVideoCalls() { Operations().HangupVideoCalls(); }

void TMainForm::RequestTalkBurst() { Operations().RequestTalkBurst(); }
void TMainForm::ReleaseTalkBurst() { Operations().ReleaseTalkBurst(); }
void TMainForm::EndAllCalls() { Operations().EndAllCalls(); }
void TMainForm::StartChatProgram() { Operations().StartChatProgram(); }
void TMainForm::ToggleDialPanel()
{
    Operations();
    m_opsHost->ToggleDialPanel();
    UpdateOperateButtons();
}

void TMainForm::StartPttCall(const std::string &number) { Operations().StartPttCall(number); }
void TMainForm::StartPttGroupCall(const std::vector<std::string> &numbers) { Operations().StartPttGroupCall(numbers); }
void TMainForm::StartVoiceGroupCall(const std::vector<std::string> &numbers)
{
    Operations().StartVoiceGroupCall(numbers);
}
void TMainForm::StartVoiceConference(const std::vector<std::string> &numbers)
{
    Operations().StartVoiceConference(numbers);
}
int TMainForm::StartVoiceCall(const std::string &number) { return Operations().StartVoiceCall(number); }
void TMainForm::StartVideoCall(const std::string &number) { Operations().StartVideoCall(number); }
void TMainForm::StartVideoGroupCall(const std::vector<std::string> &numbers)
{
    Operations().StartVideoGroupCall(numbers);
}
void TMainForm::StartUserVideoUpload(const std::string &number) { Operations().StartUserVideoUpload(number); }

// ------------------------------------------------------------------ call progress and dial pad

void TMainForm::DialFromDialPanel()
{
    Operations();
    std::string number;
    if (!m_opsHost->TakeDialNumber(number))
        return;
    Operations().DialNumber(number);
    UpdateOperateButtons();
}

void TMainForm::DialNumber(const std::string &number)
{
    Operations().DialNumber(number);
    UpdateOperateButtons();
}

void TMainForm::RedialCallProgress() { Operations().RedialCallProgress(); }
void TMainForm::HideCallProgress()
{
    Operations().HideCallProgress();
    UpdateOperateButtons();
}
void TMainForm::CancelCallProgress()
{
    Operations().CancelCallProgress();
    UpdateOperateButtons();
}
void TMainForm::OnCallLineStateChanged(int32_t oldState, int32_t newState)
{
    Operations().OnCallLineStateChanged(oldState, newState);
}

TCallProgressForm *TMainForm::CallProgressForm() const { return m_opsHost ? m_opsHost->m_pCallProgress : nullptr; }
TDialPanelForm *TMainForm::DialPanelForm() const { return m_opsHost ? m_opsHost->m_pDialPanel : nullptr; }
QMenu *TMainForm::AddToMenu() const { return m_opsHost ? m_opsHost->m_pAddToMenu : nullptr; }

void TMainForm::SetAddUserPicker(std::function<bool(std::string &, std::string &)> picker)
{
    Operations();
    m_opsHost->m_picker = std::move(picker);
}
