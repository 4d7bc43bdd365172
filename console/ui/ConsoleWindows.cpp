#include "console/ui/ConsoleWindows.h"

#include "console/ui/Mainfrm.h"
#include "core/ui/Loginfrm.h"

#include <QCoreApplication>

void ConnectMainWindowDuties(TLoginForm &login, TMainForm &mainForm)
{
    TMainForm *form = &mainForm;
    QObject::connect(&login, &TLoginForm::mainWindowHidden, form, [form] { form->hide(); });
    QObject::connect(&login, &TLoginForm::mainWindowTornDown, form, [form] { form->OnFormDestroy(); });
    QObject::connect(&login, &TLoginForm::mainWindowStarted, form, [form] {
        form->CreateRtspClient();
        form->RebuildDispatchLines();
        form->ReloadLists();
        form->show();
        form->ShowMapForm();
    });
    QObject::connect(&login, &TLoginForm::userLeftLine, form,
                     [form](const std::string &number, uint8_t regState, const std::string &callRef,
                            uint32_t callState) { form->RemoveUserFromLine(number, regState, callRef, callState); });
    QObject::connect(&login, &TLoginForm::userSessionEvent, form,
                     [form](const ST_ZOX_SYSTEM_USER &user) { form->OnUserSessionEvent(user); });
}

void ConnectConsoleWindows(TLoginForm &login, TMainForm &mainForm)
{
    ConnectMainWindowDuties(login, mainForm);
    // The loop ends outright: quit() would first ask every window to close, and the
    // main window turns a close into the exit path instead, so quit() never ends it.
    QObject::connect(
        &login, &TLoginForm::closed, QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    mainForm.SetExitAction([&login] { login.CloseLoginWindow(); });
}
