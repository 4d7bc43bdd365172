// Program entry of the dispatcher's console: single instance, the console's core (it
// owns the core services, the login and the dispatch engines), the login window (its
// closing ends the program), then the main window, the one message loop, and a restart
// when the login asked for one.
#include "core/HeapArenas.h"
#include "core/LoginCore.h"
#include "core/ProcessUtils.h"
#include "core/SessionIdentity.h"
#include "core/SystemConfig.h"
#include "console/ui/ConsoleServices.h"
#include "console/ui/ConsoleWindows.h"
#include "core/ui/SystemMessageBox.h"

#include "console/ui/FontSetup.h"

#include <QApplication>
#include <exception>

int main(int argc, char *argv[])
{
    // 0. One heap arena for every thread, set before any thread starts (HeapArenas.cpp).
    UseOneHeapArena();

    // 1. A second start ends the first; a restarted console ends its predecessor. It
    //    goes on once the predecessor is gone, every thread of it, and its ports (the
    //    dispatch link and the chat bridge) are free: binding them earlier would fail
    //    and leave no working console (both waits bounded). Only a console of our own
    //    kind is ended: the same user, pid namespace, login session and display.
    if (!EndEarlierConsole().empty()) {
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
            // 3.-6. The system's request to end taken over, the console's core, the
            //    login window (shown at once unless the login is automatic, then the
            //    network and the media libraries, then its create handler: cache,
            //    platform links, the first tick in 10 ms), the main window, and the loop
            //    until the login window closes; then the main window goes first, the
            //    login window next, the core last.
            RunConsole(MakeConsoleServices());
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
