#include "console/ui/ConsoleWindows.h"

#include "console/ConsoleCore.h"
#include "console/ui/Mainfrm.h"
#include "core/Log.h"
#include "core/ui/Loginfrm.h"
#include "host/TerminationSignals.h"

#include <QCoreApplication>

#include <optional>
#include <utility>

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

void RunConsole(const ST_ZOX_LOGIN_SERVICES &services)
{
    // Taken over before anything else starts, so that a request during the start is not
    // the signal's default end. The request comes through the message loop, wherever
    // the thread is then: maybe inside a dialog's own loop (the contacts book's unit
    // dialog, a call confirmation, the settings, a picker, a box), whose owner would be
    // deleted under it by an end carried out there. So nothing ends there: every loop
    // is left instead. Each dialog's exec() returns unanswered (0, which no caller takes
    // for OK, so nothing is dialled, stored or deleted), its caller returns, one that
    // opens another dialog on the way out gets it back at once, and the main loop ends
    // behind them. The end then runs from the main loop, started again on its own.
    bool endAsked = false;
    bool loginClosed = false;
    std::optional<CTerminationSignals> termination;
    termination.emplace([&endAsked](int sig) {
        WriteLog("main: signal %d received, closing the console.", sig);
        if (std::exchange(endAsked, true))
            return; // the end is under way
        QCoreApplication::exit(0);
    });
    // The console's core: the login and the dispatch engines and their datagrams,
    // window-free; it outlives both windows.
    CConsoleCore core;
    // The login core (configuration, log) and its view, the login window with the
    // splash. The window shows now when the dispatcher is to be asked, before the slow
    // part of the start (network layer, media libraries, cache, platform links, the main
    // window); an automatic login shows its splash on the first tick instead.
    CLoginCore &loginCore = core.StartLogin(services, CLoginCore::NetworkLater {});
    TLoginForm login(loginCore);
    login.ShowBeforeCreate();
    // Then the network layer and the media libraries, and the create handler (cache,
    // platform links, the first tick in 10 ms).
    loginCore.StartNetwork();
    login.OnFormCreate();
    // The main window, a view of the core. Closing it ends the console like its exit
    // button.
    TMainForm mainForm(&core);
    ConnectConsoleWindows(login, mainForm);
    QObject::connect(&login, &TLoginForm::closed, &login, [&loginClosed] { loginClosed = true; });
    // The loop runs until the login window closes, or until the system asks the console
    // to end (a request that came during the start, inside a box's loop, skips it).
    if (!endAsked)
        QCoreApplication::exec();
    if (endAsked && !loginClosed) {
        // Every other loop has returned: the end runs as the exit picture's does, with
        // an error box that is still open closed with it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&mainForm, &login] {
                mainForm.OnImageExitClick();
                login.CloseLoginWindowNow();
            },
            Qt::QueuedConnection);
        QCoreApplication::exec();
    }
    // The windows go now (the main window first, then the login window, then the core,
    // the login core's shut-down last): a signal during their shut-down has its default
    // action again, as one that comes after the first.
    termination.reset();
}
