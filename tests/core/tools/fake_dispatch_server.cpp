// A stand-in dispatch server for trying the console on this machine: it binds
// 127.0.0.2:8888 (the console's configured server) and serves the login with a few
// groups and users until it is interrupted or its time is up.
//
//   fake_dispatch_server [--account 8001] [--password 1234] [--groups 5] [--users 40]
//                        [--own-number 5000] [--seconds 0]
//
// The console's data/zoxcfg.ini needs System/ServerIpAddr=127.0.0.2 and
// System/LocalIpAddr=127.0.0.1 (the defaults of this repository's file).
#include "tests/support/FakeDispatchServer.h"
#include "tests/support/ServedLogin.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace zoxtest;

namespace {
// Set only by OnSignal and polled by the loop in main every 200 ms, so Ctrl-C or a TERM signal
// ends the loop and the server is stopped instead of the process being killed.
std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }
} // namespace

int main(int argc, char **argv)
{
    std::string account = "8001", password = "1234", ownNumber = "5000";
    int groups = 5, users = 40, seconds = 0;
    // Options are read as key/value pairs, and i + 1 < argc drops a trailing key that has no
    // value. Numbers go through atoi, so "--groups x" serves 0 groups. Any other key ends the
    // program with code 2 before anything is bound.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--account")
            account = value;
        else if (key == "--password")
            password = value;
        else if (key == "--own-number")
            ownNumber = value;
        else if (key == "--groups")
            groups = std::atoi(value.c_str());
        else if (key == "--users")
            users = std::atoi(value.c_str());
        else if (key == "--seconds")
            seconds = std::atoi(value.c_str());
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    // The handlers are installed before the server starts, so an interrupt at any later point
    // still reaches server.Stop().
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    FakeDispatchServer server;
    // If the bind fails, the program reports strerror(errno) and exits with 1 without touching the
    // login data.
    if (!server.Start()) {
        std::fprintf(stderr, "fake_dispatch_server: cannot bind 127.0.0.2:8888 (%s)\n", std::strerror(errno));
        return 1;
    }
    // With runs the lambda on the served login's CFakeLoginServer. With 10 users per page, the
    // default 40 users are served as 4 pages.
    ServedLogin login(server);
    login.With([&](CFakeLoginServer &s) {
        s.account = account;
        s.password = password;
        s.ownNumber = ownNumber;
        s.usersPerPage = 10;
        s.Populate(groups, users, 2);
    });
    std::printf("fake_dispatch_server: serving account %s (password %s), %d groups, %d users on 127.0.0.2:8888\n",
                account.c_str(), password.c_str(), groups, users);
    // Flushing makes each line visible at once when stdout is a pipe or a file.
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    // Received returns every datagram so far on each pass. reported marks how many have been
    // printed, so each one is printed once, in arrival order.
    std::size_t reported = 0;
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto received = server.Received();
        for (; reported < received.size(); ++reported) {
            const uint32_t code = received[reported].code;
            // The known request codes are named. Any other code is printed in hex, for example
            // "message 0x50030002".
            const char *what = code == 0x50010001   ? "register request"
                               : code == 0x50010004 ? "auth response"
                               : code == 0x50010005 ? "heartbeat"
                               : code == 0x50010007 ? "line configuration"
                               : code == 0x5001000F ? "group list request"
                               : code == 0x5001000B ? "user list request"
                                                    : nullptr;
            if (what)
                std::printf("fake_dispatch_server: %s\n", what);
            else
                std::printf("fake_dispatch_server: message %#x\n", code);
        }
        std::fflush(stdout);
        // A value of 0 or less runs until a signal. With --seconds 30, the loop breaks in the
        // first pass after 30 s, so at most about 200 ms late.
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds))
            break;
    }
    server.Stop();
    return 0;
}
