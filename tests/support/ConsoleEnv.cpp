/*
 * Provides the shared Qt application object, event pumping with a deadline, and a console
 * environment for each test. ConsoleEnv writes data/zoxcfg.ini into a scratch folder and makes
 * that folder the working directory. Only then does it create the global configuration and open
 * the log, so LogText reads log/log.txt from that folder.
 */
#include "tests/support/ConsoleEnv.h"

#include <QDeadlineTimer>
#include <QThread>

#include "core/Log.h"
#include "core/RateLimitedLog.h"
#include "core/SystemConfig.h"

namespace zoxtest {

QCoreApplication *CoreApp()
{
    // Qt keeps references to argc and argv for the application's whole life, so they are static.
    static int argc = 1;
    static char name[] = "zoxtest";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives to the end of the process
    return QCoreApplication::instance();
}

bool PumpUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    CoreApp();
    QDeadlineTimer deadline(timeout.count());
    for (;;) {
        // The predicate is checked after every round and before the deadline, so a condition that
        // becomes true just at expiry still returns true.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        if (pred())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
}

void PumpFor(std::chrono::milliseconds duration)
{
    // The predicate never holds, so this always runs for the full duration.
    PumpUntil([] { return false; }, duration);
}

ConsoleEnv::ConsoleEnv(const std::string &localIp, const std::string &serverIp, const std::string &extraIni)
{
    CoreApp();
    m_dir.write("data/zoxcfg.ini", "[System]\nServerIpAddr=" + serverIp + "\nLocalIpAddr=" + localIp +
                                       "\nLocalRegIpAddr=" + localIp + "\nRtspClientIP=" + localIp +
                                       "\n[Debug]\nWriteLogFile=1\n" + extraIni);
    m_cwd = std::make_unique<ScopedCwd>(m_dir.path());
    // Replaces any configuration left behind by an earlier environment.
    delete g_pSystemConfig;
    g_pSystemConfig = new CSystemConfig;
    OpenLogAtStart("test");
    // A new log as at a start: the datagram lines of the cases before (this process
    // runs many) count for nothing in it.
    DatagramLog().Reset();
}

ConsoleEnv::~ConsoleEnv()
{
    CloseLogFile();
    delete g_pSystemConfig;
    g_pSystemConfig = nullptr;
    // The working-folder guard is released last, after the log is closed and the configuration
    // deleted.
    m_cwd.reset();
}

std::string ConsoleEnv::LogText() const { return m_dir.read("log/log.txt"); }

} // namespace zoxtest
