#pragma once
// A console logged in to the fake dispatch server over the real network layer, with its
// cache on the given database: the login session (with the real CZoxLoginCache) is fed
// the session's datagram messages by a receiver, as the login window feeds it in the
// console. For the end-to-end tests of the intake; the receiver may take more messages
// than the session's two (the call family, for a stand-in of the main window).
//
//   IntakeConsole<> console(db.connectionString(), server, 3, 40);
//   ASSERT_TRUE(console.LogIn());
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/LoginSession.h"
#include "core/NetTcpServiceForm.h"
#include "core/SessionIdentity.h"
#include "core/ZoxLoginCache.h"
#include "core/net/NetFacade.h"
#include "host/MessageNumbers.h"
#include "tests/support/ConsoleEnv.h"
#include "tests/support/FakeDispatchServer.h"
#include "tests/support/LoginFakes.h"
#include "tests/support/ServedLogin.h"
#include "tests/support/SessionReceiver.h"

namespace zoxtest {

template <class Receiver = SessionReceiver>
class IntakeConsole {
public:
    // The server lists `groups` groups and `users` users, ten users a page; the receiver
    // subscribes to `messages`.
    IntakeConsole(const std::string &connectionString, FakeDispatchServer &server, int groups, int users,
                  std::initializer_list<uint32_t> messages = {WM_NET_LOGIN, WM_NET_NOTIFY})
        : m_login(server)
    {
        m_login.With([groups, users](CFakeLoginServer &s) {
            s.Populate(groups, users, 1);
            s.usersPerPage = 10;
        });
        SetZoxConnectionString(connectionString);
        ZoxCacheRegisterNetService();
        m_started = NetStart() == 0;
        if (!m_started)
            return;
        for (uint32_t message : messages)
            NetSubscribe(message, &receiver);
        cache = std::make_unique<CZoxLoginCache>();
        session = std::make_unique<CLoginSession>(host, cache.get(), ST_ZOX_LOGIN_SETTINGS {});
        host.Watch(*session);
        receiver.session = session.get();
        session->SetInitialised(true);
    }
    ~IntakeConsole()
    {
        receiver.session = nullptr;
        session.reset();
        cache.reset();
        NetStop();
        NetSetDatabaseService(nullptr);
        SetZoxConnectionString("");
        g_byRestartFlag = 0;
    }
    IntakeConsole(const IntakeConsole &) = delete;
    IntakeConsole &operator=(const IntakeConsole &) = delete;

    bool LogIn()
    {
        using namespace std::chrono_literals;
        if (!m_started)
            return false;
        session->OnBtnOkClick();
        return PumpUntil([&] { return session->GetLoginState() == kLoginRunning; }, 20s);
    }

    // The server's script, under its lock (ServedLogin::With).
    template <class F> auto WithServer(F f) { return m_login.With(f); }
    std::vector<uint32_t> RegisterTypes()
    {
        return m_login.With([](CFakeLoginServer &f) { return f.registerTypes; });
    }

    // The login window's duties without a window: the link is the network layer, the
    // timers are left to the test.
    FakeHost host = [] {
        FakeHost h;
        h.send = [](const uint8_t *d, std::size_t n) { return NetSendUdp(d, n); };
        h.sendReply = NetSendUdpReply;
        return h;
    }();
    Receiver receiver;
    std::unique_ptr<CZoxLoginCache> cache;
    std::unique_ptr<CLoginSession> session;

private:
    ServedLogin m_login;
    bool m_started = false;
};

} // namespace zoxtest
