// A console as a process of its own, for the tests that kill it: the network layer on
// 127.0.0.1:8888 (the server 127.0.0.2:8888), the login session taking the notices as
// the console's login window does, and the real cache on the given database. It logs
// in at once, writes "running" to its standard output once the login is complete, and
// runs until it is killed.
//
//   notice_console <connection string>
//
// Its working folder (configuration and log) is made under TMPDIR.
#include "tests/support/SessionReceiver.h"
#include "core/LoginSession.h"
#include "core/NetTcpServiceForm.h"
#include "core/ZoxLoginCache.h"
#include "core/net/NetFacade.h"
#include "host/MessageNumbers.h"
#include "host/WindowMessage.h"
#include "tests/support/ConsoleEnv.h"
#include "tests/support/LoginFakes.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <string>

namespace {

using Receiver = zoxtest::SessionReceiver;

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: notice_console <connection string>\n");
        return 2;
    }
    SetZoxConnectionString(argv[1]);
    zoxtest::CoreApp();
    zoxtest::ConsoleEnv env;
    ZoxCacheRegisterNetService();
    if (NetStart() != 0) {
        std::fprintf(stderr, "notice_console: the network layer did not start\n");
        return 1;
    }
    Receiver receiver;
    NetSubscribe(WM_NET_LOGIN, &receiver);
    NetSubscribe(WM_NET_NOTIFY, &receiver);
    zoxtest::FakeHost host;
    host.keepSessionEvents = false;
    host.send = [](const uint8_t *d, std::size_t n) { return NetSendUdp(d, n); };
    host.sendReply = NetSendUdpReply;
    CZoxLoginCache cache;
    CLoginSession session(host, &cache, ST_ZOX_LOGIN_SETTINGS{});
    host.Watch(session);
    receiver.session = &session;
    QObject::connect(&session, &CLoginSession::mainWindowStarted, &receiver, [] {
        std::puts("running");
        std::fflush(stdout);
    });
    session.SetInitialised(true);
    session.OnBtnOkClick();
    return QCoreApplication::exec();
}
