// Program entry of the dispatcher's console: single instance, the console's core (it
// owns the core services, the login and the dispatch engines), the login window (its
// closing ends the program), then the main window, the one message loop, and a restart
// when the login asked for one.
#include "console/ConsoleCore.h"
#include "console/ui/Mainfrm.h"
#include "core/Log.h"
#include "core/ProcessUtils.h"
#include "core/SessionIdentity.h"
#include "core/SystemConfig.h"
#include "console/ui/ConsoleServices.h"
#include "console/ui/ConsoleWindows.h"
#include "core/ui/Loginfrm.h"
#include "core/ui/SystemMessageBox.h"
#include "host/TerminationSignals.h"
#include "platforms/NetWxProxy.h"

#include "console/ui/FontSetup.h"

#include <QApplication>
#include <exception>
#include <optional>

int main(int argc, char *argv[])
{
    // 1. A second start ends the first; a restarted console ends its predecessor. It
    //    goes on once the predecessor is gone, every thread of it, and its ports (the
    //    dispatch link and the chat bridge) are free: binding them earlier would fail
    //    and leave no working console (both waits bounded).
    if (const pid_t other = FindProcessByName(kConsoleExeName)) {
        KillProcess(other);
        WaitUntilUdpPortsFree(CSystemConfig::LocalIpAddrInFile(), {8888, 8889});
    }

    QString selfPath;
    {
        // 2. The application object. The map's web engine (a module loaded with the
        //    first map window) needs the OpenGL contexts shared, which must be asked for
        //    before the application object exists; without the map no OpenGL is loaded.
        if (CSystemConfig::IsGisAvailableInFile())
            QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication app(argc, argv);
        app.setQuitOnLastWindowClosed(false);
        selfPath = QCoreApplication::applicationFilePath();
        zox::skin::InstallFontSubstitutions();
        try {
            // The messaging bridge is the network layer's second part; it answers the
            // chat peer only while the console is logged in.
            WxProxyRegisterNetService([] { return g_pLoginCore && g_pLoginCore->IsRunning(); });
            // The system asking the console to end (shut-down, kill, Ctrl-C) ends it as
            // the exit picture does: logout sent, everything taken down in order. Taken
            // over before anything else starts, so that a request during the start is
            // not the signal's default end; the request reaches the windows through the
            // message loop, and one that came before they exist is carried out once
            // the loop runs.
            TMainForm *mainWindow = nullptr;
            TLoginForm *loginWindow = nullptr;
            bool endAsked = false;
            const auto endConsole = [&mainWindow, &loginWindow] {
                mainWindow->OnImageExitClick();
                loginWindow->CloseLoginWindowNow();
            };
            std::optional<CTerminationSignals> termination;
            termination.emplace([&](int sig) {
                WriteLog("main: signal %d received, closing the console.", sig);
                if (mainWindow && loginWindow)
                    endConsole();
                else
                    endAsked = true;
            });
            // The console's core: the login and the dispatch engines and their datagrams,
            // window-free; it outlives both windows.
            CConsoleCore core;
            // 3. The login core (configuration, log, network, media), its view the login
            //    window with the splash; then the create handler (cache, platform links,
            //    the first tick in 10 ms).
            TLoginForm login(core.StartLogin(MakeConsoleServices()));
            login.OnFormCreate();
            // 4. The main window, a view of the core. Closing it ends the console like
            //    its exit button.
            TMainForm mainForm(&core);
            ConnectConsoleWindows(login, mainForm);
            mainWindow = &mainForm;
            loginWindow = &login;
            if (endAsked)
                QMetaObject::invokeMethod(&app, endConsole, Qt::QueuedConnection);
            // 5., 6. The loop runs until the login window closes; the main window is
            //    destroyed first, then the login window, then the core (the login core's
            //    shut-down last).
            app.exec();
            // The windows go now: a signal during their shut-down has its default
            // action again, as one that comes after the first.
            termination.reset();
        } catch (const std::exception &e) {
            // 7. The standard exception box (a setting that cannot work names its key here).
            SystemMessageBox(nullptr, EN_ZOX_MSGBOX::Error, QStringLiteral("ZoxClient"), QString::fromUtf8(e.what()));
        } catch (...) {
            SystemMessageBox(nullptr, EN_ZOX_MSGBOX::Error, QStringLiteral("ZoxClient"), QString());
        }
    }
    // 8. The restart: the own executable again, no arguments, no inherited handles.
    if (g_byRestartFlag.load() != 0)
        StartDetachedProcess(selfPath.toStdString());
    return 0;
}
