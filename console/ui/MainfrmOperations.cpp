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

// ------------------------------------------------------------------ quick actions

void TMainForm::OnPopupMenuAddtoClick(QAction *item)
{
    // A null action does nothing; otherwise the action's visible text and its data, read as an
    // unsigned number (0 when the data is not a number), go to the operations' add-to handler.
    if (item)
        m_core->Operations().OnAddToMenuItem(item->text().toStdString(), item->data().toUInt());
}

// ------------------------------------------------------------------ lines and numbers

int TMainForm::StartVideoUpload(const std::string &number, const std::string &name, int32_t instance)
{
    // Returns the operations' result unchanged.
    return m_core->Operations().StartVideoUpload(number, name, instance);
}
void TMainForm::HangupVideoCalls() { m_core->Operations().HangupVideoCalls(); }

void TMainForm::RequestTalkBurst() { m_core->Operations().RequestTalkBurst(); }
void TMainForm::ReleaseTalkBurst() { m_core->Operations().ReleaseTalkBurst(); }
void TMainForm::EndAllCalls() { m_core->Operations().EndAllCalls(); }
void TMainForm::StartChatProgram() { m_core->Operations().StartChatProgram(); }
void TMainForm::ToggleDialPanel()
{
    // The host shows or hides the dial pad; the operate bar is then read again at once instead of
    // waiting for the next refresh tick.
    m_opsHost->ToggleDialPanel();
    UpdateOperateButtons();
}

void TMainForm::TakeDialPanelOut()
{
    // Unlike the toggle above, no button refresh follows here.
    m_opsHost->TakeDialPanelOut();
}

// This and the Start* methods below are the map page's command host; each forwards its number or
// numbers unchanged to the operations.
void TMainForm::StartPttCall(const std::string &number) { m_core->Operations().StartPttCall(number); }
void TMainForm::StartPttGroupCall(const std::vector<std::string> &numbers) { m_core->Operations().StartPttGroupCall(numbers); }
void TMainForm::StartVoiceGroupCall(const std::vector<std::string> &numbers)
{
    m_core->Operations().StartVoiceGroupCall(numbers);
}
void TMainForm::StartVoiceConference(const std::vector<std::string> &numbers)
{
    m_core->Operations().StartVoiceConference(numbers);
}
int TMainForm::StartVoiceCall(const std::string &number) { return m_core->Operations().StartVoiceCall(number); }
void TMainForm::StartVideoCall(const std::string &number) { m_core->Operations().StartVideoCall(number); }
void TMainForm::StartVideoGroupCall(const std::vector<std::string> &numbers)
{
    m_core->Operations().StartVideoGroupCall(numbers);
}
void TMainForm::StartUserVideoUpload(const std::string &number) { m_core->Operations().StartUserVideoUpload(number); }

// ------------------------------------------------------------------ call progress and dial pad

void TMainForm::DialFromDialPanel()
{
    std::string number;
    // The host fills the number from the dial pad; when it yields none, nothing is dialed and the
    // buttons are left as they are.
    if (!m_opsHost->TakeDialNumber(number))
        return;
    // The buttons are refreshed only after the dial, so they see the call it started.
    m_core->Operations().DialNumber(number);
    UpdateOperateButtons();
}

void TMainForm::DialNumber(const std::string &number)
{
    // Numbers from the map page or the contacts book take the same path as the dial pad's.
    m_core->Operations().DialNumber(number);
    UpdateOperateButtons();
}

// The redial leaves the operate bar to the next refresh.
void TMainForm::RedialCallProgress() { m_core->Operations().RedialCallProgress(); }
void TMainForm::HideCallProgress()
{
    // The panel is hidden first, so the refresh that follows reads its new state.
    m_core->Operations().HideCallProgress();
    UpdateOperateButtons();
}
void TMainForm::CancelCallProgress()
{
    // As with hiding, the cancel comes before the button refresh.
    m_core->Operations().CancelCallProgress();
    UpdateOperateButtons();
}
void TMainForm::OnCallLineStateChanged(int32_t oldState, int32_t newState)
{
    // Both states pass through as given, with no button refresh here.
    m_core->Operations().OnCallLineStateChanged(oldState, newState);
}


