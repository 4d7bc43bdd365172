#include "console/ui/ConsoleWindows.h"

#include "console/ui/Mainfrm.h"
#include "core/ui/Loginfrm.h"

#include <QCoreApplication>

void ConnectMainWindowDuties(CLoginCore &login, TMainForm &mainForm)
{
    CLoginSession *session = &login.Session();
    TMainForm *form = &mainForm;
    QObject::connect(session, &CLoginSession::mainWindowHidden, form, [form] { form->hide(); });
    QObject::connect(session, &CLoginSession::mainWindowTornDown, form, [form] { form->OnFormDestroy(); });
    QObject::connect(session, &CLoginSession::mainWindowStarted, form, [form] {
        form->CreateRtspClient();
        form->RebuildDispatchLines();
        form->ReloadLists();
        form->show();
        form->ShowMapForm();
    });
    // The user state notices go to the line table of the window's core, not through the window.
    form->Core().FollowLogin(login);
}

void ConnectConsoleWindows(TLoginForm &login, TMainForm &mainForm)
{
    ConnectMainWindowDuties(login.Core(), mainForm);
    // The loop ends outright: quit() would first ask every window to close, and the
    // main window turns a close into the exit path instead, so quit() never ends it.
    QObject::connect(
        &login, &TLoginForm::closed, QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    mainForm.SetExitAction([&login] { login.CloseLoginWindow(); });
}
