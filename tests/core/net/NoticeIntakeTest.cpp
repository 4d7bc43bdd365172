// The running console's intake of the server's user state notices, end to end: the
// fake dispatch server on 127.0.0.2:8888 logs the console in over the real network
// layer and sends notices; the login session writes them into a real MariaDB cache.
// Nothing the console acknowledged may be lost, also while the database is away, and
// nobody but the configured server is heard.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "core/Log.h"
#include "core/LoginSession.h"
#include "core/NetTcpServiceForm.h"
#include "core/SessionIdentity.h"
#include "core/ZoxDataModule.h"
#include "core/ZoxLoginCache.h"
#include "core/net/NetFacade.h"
#include "core/protocol/MessageCodes.h"
#include "host/MessageNumbers.h"
#include "host/WindowMessage.h"
#include "tests/support/ConsoleEnv.h"
#include "tests/support/FakeDispatchServer.h"
#include "tests/support/FreezingDbProxy.h"
#include "tests/support/IntakeConsole.h"
#include "tests/support/LoginFakes.h"
#include "tests/support/ServedLogin.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace std::chrono_literals;
using namespace zoxtest;

namespace {

constexpr uint32_t kNoticeReply = 0x50030002;

// The state a notice carries, and what the cache must hold for it.
struct State {
    uint8_t regState = 0;
    uint32_t callState = 0;
    uint32_t vpState = 0;
    uint8_t dcFlag = 0;
    std::array<uint8_t, 4> callRef {};
    std::string CallRefText() const
    {
        if (callState == 0)
            return "";
        char text[9];
        std::snprintf(text, sizeof text, "%02X%02X%02X%02X", callRef[0], callRef[1], callRef[2], callRef[3]);
        return std::string(text) == "00000000" ? "" : text;
    }
};

// A console logged in to the fake server (three groups), with its cache on the given
// database.
class RunningConsole : public IntakeConsole<> {
public:
    RunningConsole(const std::string &connectionString, FakeDispatchServer &server, int users)
        : IntakeConsole(connectionString, server, 3, users)
    {
    }
    Bytes Notice(const std::string &number, const State &s, uint32_t senderRef)
    {
        return CFakeLoginServer::MakeUserStateNotify(number, s.regState, s.callState, s.vpState, s.dcFlag, s.callRef,
                                                     senderRef);
    }
};

// The user's row as a reader on a connection of its own sees it.
bool RowHolds(TZoxDataModule &reader, const std::string &number, const State &s)
{
    ST_ZOX_SYSTEM_USER u;
    return reader.GetSystemUser(number, u) == 0 && u.regState == s.regState && u.callState == s.callState &&
           u.vpState == s.vpState && u.dcFlag == s.dcFlag && u.callRef == s.CallRefText();
}

std::string Number(int user) { return std::to_string(100000 + user); }

} // namespace

// The database goes away while the console runs: the notices that arrive meanwhile are
// answered at once and written when the connection is back (the latest per user).
TEST(NoticeIntake, StatesOfAnOutageAreInTheCacheAfterTheReconnect)
{
    ConsoleEnv env;
    PrivateMariaDb db;
    FakeDispatchServer server;
    ASSERT_TRUE(server.Start());
    RunningConsole console(db.connectionString(), server, 40);
    ASSERT_TRUE(console.LogIn());

    struct Outage {
        const char *what;
        std::function<bool()> begin, end;
    } outages[] = {
        {"server stopped", [&] { return db.stop(); }, [&] { return db.start(); }},
        {"connection killed", [&] { return KillOtherConnections(db.connectionString()) >= 1; }, [] { return true; }},
    };
    uint32_t ref = 0x100;
    int firstUser = 0;
    for (const Outage &o : outages) {
        SCOPED_TRACE(o.what);
        ASSERT_TRUE(o.begin());
        // Ten users, the first of them twice: its second state must win.
        std::vector<std::pair<std::string, State>> latest;
        const std::size_t repliesBefore = server.CountOf(kNoticeReply);
        for (int i = 0; i < 10; ++i) {
            State s;
            s.regState = uint8_t(1 + i % 2);
            s.callState = 0x010000u + uint32_t(firstUser + i);
            s.vpState = 0x10000001u + uint32_t(i % 3);
            s.dcFlag = uint8_t(7 + i);
            s.callRef = {0, 0, uint8_t(i), uint8_t(0x2A + firstUser)};
            if (i == 0) {
                State early = s;
                early.callState = 3;
                ASSERT_TRUE(server.Inject(console.Notice(Number(firstUser), early, ref++)));
            }
            ASSERT_TRUE(server.Inject(console.Notice(Number(firstUser + i), s, ref++)));
            latest.emplace_back(Number(firstUser + i), s);
        }
        // All answered while the database is away.
        ASSERT_TRUE(PumpUntil([&] { return server.CountOf(kNoticeReply) >= repliesBefore + 11; }, 10s));
        ASSERT_TRUE(o.end());

        TNetTcpServiceForm readerConnection(db.connectionString());
        ASSERT_EQ(0, readerConnection.ConnectDatabase());
        TZoxDataModule reader(&readerConnection);
        const bool written = PumpUntil(
            [&] {
                for (const auto &[number, s] : latest)
                    if (!RowHolds(reader, number, s))
                        return false;
                return true;
            },
            15s);
        EXPECT_TRUE(written);
        // The commit's outcome reaches the window's thread just after the rows are seen.
        EXPECT_TRUE(PumpUntil([&] { return console.cache->Module().KeptUserStates() == 0; }, 5s));
        // Users that got no notice keep their downloaded state.
        ST_ZOX_SYSTEM_USER untouched;
        ASSERT_EQ(0, reader.GetSystemUser(Number(39), untouched));
        EXPECT_EQ(0u, untouched.callState);
        firstUser += 10;
    }
    EXPECT_NE(std::string::npos, env.LogText().find("user states kept while the database was away are written"))
        << env.LogText();
}

// A reset indicator or a notice from another host is not heard; the same from the
// server is.
TEST(NoticeIntake, OnlyTheConfiguredServerIsHeard)
{
    ConsoleEnv env;
    ScratchDatabase db;
    FakeDispatchServer server;
    ASSERT_TRUE(server.Start());
    FakeDispatchServer stranger("127.0.0.3", 8888);
    ASSERT_TRUE(stranger.Start());
    RunningConsole console(db.connectionString(), server, 20);
    ASSERT_TRUE(console.LogIn());

    State spoofed;
    spoofed.regState = 3;
    spoofed.callState = 1;
    spoofed.callRef = {0xDE, 0xAD, 0, 1};
    ASSERT_TRUE(stranger.Inject(console.Notice(Number(1), spoofed, 0x51)));
    Bytes reset(16, 0);
    CFakeLoginServer::PutU32(reset.data() + 4, zox::proto::kResetIndicator);
    CFakeLoginServer::PutU32(reset.data() + 12, 0xFFFFFFFF);
    ASSERT_TRUE(stranger.Inject(reset));
    // A notice of the server's own, sent last, is answered and written.
    State real;
    real.regState = 1; // downloaded with 2
    ASSERT_TRUE(server.Inject(console.Notice(Number(2), real, 0x53)));
    ASSERT_TRUE(PumpUntil([&] { return server.CountOf(kNoticeReply) >= 1; }, 5s));
    ASSERT_TRUE(PumpUntil([&] { return console.cache->Module().KeptUserStates() == 0; }, 5s));
    PumpFor(100ms);

    EXPECT_EQ(1u, server.CountOf(kNoticeReply));
    EXPECT_EQ(kLoginRunning, console.session->GetLoginState());
    EXPECT_EQ(std::vector<uint32_t> {0}, console.RegisterTypes()) << "no logout";
    ASSERT_EQ(1u, console.host.sessionEvents.size());
    EXPECT_EQ(Number(2), console.host.sessionEvents[0].userNumber);
    EXPECT_EQ(0, QueryNumber(db.connectionString(),
                             "SELECT COUNT(*) FROM zox_system_user WHERE userNumber='" + Number(1) + "' AND regState=3"));
    EXPECT_EQ(1, QueryNumber(db.connectionString(),
                             "SELECT COUNT(*) FROM zox_system_user WHERE userNumber='" + Number(2) + "' AND regState=1"));

    // The same reset indicator from the server logs the console out.
    ASSERT_TRUE(server.Inject(reset));
    ASSERT_TRUE(PumpUntil([&] { return console.session->GetLoginState() == kLoginIdle; }, 5s));
    EXPECT_TRUE(PumpUntil([&] { return console.RegisterTypes() == std::vector<uint32_t> {0, 1}; }, 5s))
        << "the logout";
}

// A burst of notices, many per user: every one answered, each user's last state in the
// cache, and each change reported to the main window in order.
TEST(NoticeIntake, ABurstKeepsTheLatestStateOfEveryUser)
{
    ConsoleEnv env;
    ScratchDatabase db;
    FakeDispatchServer server;
    ASSERT_TRUE(server.Start());
    RunningConsole console(db.connectionString(), server, 30);
    ASSERT_TRUE(console.LogIn());

    constexpr int kUsers = 30, kRounds = 20;
    std::map<std::string, State> last;
    uint32_t ref = 1;
    for (int r = 0; r < kRounds; ++r)
        for (int u = 0; u < kUsers; ++u) {
            State s;
            s.regState = uint8_t(1 + (r + u) % 2);
            s.callState = r % 4 == 3 ? 0 : uint32_t(0x100 + r); // some rounds end the call
            s.vpState = uint32_t(r);
            s.dcFlag = uint8_t(u);
            s.callRef = {1, 2, uint8_t(r), uint8_t(u)};
            ASSERT_TRUE(server.Inject(console.Notice(Number(u), s, ref++)));
            last[Number(u)] = s;
        }
    ASSERT_TRUE(PumpUntil([&] { return server.CountOf(kNoticeReply) == std::size_t(kUsers * kRounds); }, 20s))
        << server.CountOf(kNoticeReply);
    ASSERT_TRUE(PumpUntil([&] { return console.cache->Module().KeptUserStates() == 0; }, 5s));

    TNetTcpServiceForm readerConnection(db.connectionString());
    ASSERT_EQ(0, readerConnection.ConnectDatabase());
    TZoxDataModule reader(&readerConnection);
    for (const auto &[number, s] : last)
        EXPECT_TRUE(RowHolds(reader, number, s)) << number;
    // Each notice changed its user's state: one report each, the last one per user last.
    EXPECT_EQ(std::size_t(kUsers * kRounds), console.host.sessionEvents.size());
    std::map<std::string, ST_ZOX_SYSTEM_USER> lastEvent;
    for (const ST_ZOX_SYSTEM_USER &e : console.host.sessionEvents)
        lastEvent[e.userNumber] = e;
    for (const auto &[number, s] : last)
        EXPECT_EQ(s.callState, lastEvent[number].callState) << number;
}

// A burst of 20,000 notices that arrives while the window's thread is busy elsewhere (it
// runs no events until the receive thread has read them all): the intake holds all of
// them, each is answered exactly once, and the cache holds each user's last state.
TEST(NoticeIntake, ABurstOfTwentyThousandIsHeldAndEachAnsweredOnce)
{
    ConsoleEnv env;
    ScratchDatabase db;
    FakeDispatchServer server;
    ASSERT_TRUE(server.Start());
    constexpr int kUsers = 1000, kNotices = 20000;
    RunningConsole console(db.connectionString(), server, kUsers);
    ASSERT_TRUE(console.LogIn());
    TNetUdpService::Stats before;
    ASSERT_TRUE(NetGetUdpStats(before));
    auto sorted = [&](uint64_t count) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        TNetUdpService::Stats s;
        while (NetGetUdpStats(s) && s.queued + s.dropped < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        return s.queued + s.dropped >= count;
    };

    const std::size_t repliesBefore = server.CountOf(kNoticeReply);
    std::map<std::string, State> last;
    constexpr uint32_t kFirstRef = 0x60000000;
    for (int i = 0; i < kNotices; ++i) {
        const int user = i % kUsers, round = i / kUsers;
        State s;
        s.regState = uint8_t(1 + round % 2);
        s.callState = round % 3 == 2 ? 0 : uint32_t(0x100 + round);
        s.vpState = uint32_t(round);
        s.dcFlag = uint8_t(user % 200);
        s.callRef = {3, uint8_t(round), uint8_t(user >> 8), uint8_t(user)};
        ASSERT_TRUE(server.Inject(console.Notice(Number(user), s, kFirstRef + uint32_t(i))));
        last[Number(user)] = s;
        // The kernel's receive buffer is the receive thread's to empty, not the window's.
        if (i % 500 == 499) {
            ASSERT_TRUE(sorted(before.queued + before.dropped + uint64_t(i + 1)));
        }
    }
    ASSERT_TRUE(sorted(before.queued + before.dropped + kNotices));
    TNetUdpService::Stats held;
    ASSERT_TRUE(NetGetUdpStats(held));
    EXPECT_EQ(before.queueFull, held.queueFull) << "a notice the console read was dropped";
    EXPECT_GE(held.queuePeak, uint64_t(kNotices)) << "held at once";

    ASSERT_TRUE(PumpUntil([&] { return server.CountOf(kNoticeReply) >= repliesBefore + kNotices; }, 120s))
        << server.CountOf(kNoticeReply) - repliesBefore;
    ASSERT_TRUE(PumpUntil([&] { return console.cache->Module().KeptUserStates() == 0; }, 10s));
    PumpFor(100ms);
    EXPECT_EQ(repliesBefore + kNotices, server.CountOf(kNoticeReply));
    std::vector<int> answers(kNotices, 0);
    for (const ReceivedDatagram &d : server.ReceivedWithCode(kNoticeReply)) {
        const uint32_t ref = CFakeLoginServer::GetU32(d.bytes.data() + 12);
        if (ref >= kFirstRef && ref < kFirstRef + kNotices)
            ++answers[ref - kFirstRef];
    }
    for (int i = 0; i < kNotices; ++i)
        ASSERT_EQ(1, answers[std::size_t(i)]) << "notice " << i;

    TNetTcpServiceForm readerConnection(db.connectionString());
    ASSERT_EQ(0, readerConnection.ConnectDatabase());
    TZoxDataModule reader(&readerConnection);
    int wrong = 0;
    for (const auto &[number, s] : last)
        wrong += !RowHolds(reader, number, s);
    EXPECT_EQ(0, wrong);
}

namespace {

// The console as a process of its own (tests/core/net/helper/NoticeConsole.cpp), with
// its working folder under `tmp`; killed with SIGKILL at the end at the latest.
class ConsoleProcess {
public:
    ConsoleProcess(const std::string &connectionString, const std::string &tmp)
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        std::vector<std::string> env{"TMPDIR=" + tmp};
        for (char **e = environ; *e; ++e)
            if (std::string(*e).rfind("TMPDIR=", 0) != 0)
                env.emplace_back(*e);
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = ZOX_NOTICE_CONSOLE, connection = connectionString;
        char *argv[] = {program.data(), connection.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
    }
    ~ConsoleProcess()
    {
        Kill();
        if (m_out >= 0)
            ::close(m_out);
    }

    // Waits for the line "running" (the login is complete).
    bool WaitRunning(std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::string text;
        while (m_pid > 0 && text.find("running") == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{m_out, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                return false;
            char buf[256];
            const ssize_t n = ::read(m_out, buf, sizeof buf);
            if (n <= 0)
                return false;
            text.append(buf, std::size_t(n));
        }
        return m_pid > 0;
    }
    void Kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

// A datagram to the server from another port of the console's host: once the server
// has it, everything sent to it before is read too (one socket, one queue).
bool SendMarker(uint32_t code)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(8888);
    ::inet_pton(AF_INET, "127.0.0.2", &to.sin_addr);
    Bytes marker(20, 0);
    CFakeLoginServer::PutU32(marker.data() + 4, code);
    const bool sent = ::sendto(s, marker.data(), marker.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) == 20;
    ::close(s);
    return sent;
}

} // namespace

// The console is killed (SIGKILL) while it answers 300 notices a second: every state it
// acknowledged is in the cache. Each notice gives its user a call state of its own (the
// notice's serial), so the cache must hold, for every user, the state of the last
// acknowledged notice or of a later one.
TEST(NoticeIntake, EveryAcknowledgedStateOutlivesAKilledConsole)
{
    ScratchDatabase db;
    FakeDispatchServer server;
    ASSERT_TRUE(server.Start());
    constexpr int kUsers = 40, kRate = 300, kKillAt = 600;
    ServedLogin login(server);
    login.With([](CFakeLoginServer &s) {
        s.Populate(3, kUsers, 1);
        s.usersPerPage = 10;
    });
    TempDir tmp;
    ConsoleProcess console(db.connectionString(), tmp.path().string());
    ASSERT_TRUE(console.WaitRunning(30s)) << "the console did not log in";

    // Notice i: user i % kUsers, call state 0x10000 + i, sender reference 0x1000 + i.
    constexpr uint32_t kFirstRef = 0x1000, kBase = 0x10000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kKillAt; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1000000 / kRate));
        State s;
        s.regState = 1;
        s.callState = kBase + uint32_t(i);
        s.callRef = {0, 0, uint8_t(i >> 8), uint8_t(i)};
        const Bytes notice = login.With([&](CFakeLoginServer &f) {
            return f.MakeUserStateNotify(Number(i % kUsers), s.regState, s.callState, s.vpState, s.dcFlag, s.callRef,
                                         kFirstRef + uint32_t(i));
        });
        ASSERT_TRUE(server.Inject(notice));
    }
    console.Kill();
    ASSERT_TRUE(SendMarker(0x50FFFFFF));
    ASSERT_TRUE(server.WaitFor(0x50FFFFFF, 1, 5s));

    std::vector<int> lastAcked(kUsers, -1);
    std::size_t acked = 0;
    for (const ReceivedDatagram &d : server.ReceivedWithCode(kNoticeReply)) {
        const uint32_t ref = CFakeLoginServer::GetU32(d.bytes.data() + 12);
        if (ref < kFirstRef || ref >= kFirstRef + kKillAt)
            continue;
        const int i = int(ref - kFirstRef);
        lastAcked[std::size_t(i % kUsers)] = std::max(lastAcked[std::size_t(i % kUsers)], i);
        ++acked;
    }
    ASSERT_GT(acked, std::size_t(kKillAt / 2)) << "the console answered too little to show anything";
    TNetTcpServiceForm readerConnection(db.connectionString());
    ASSERT_EQ(0, readerConnection.ConnectDatabase());
    TZoxDataModule reader(&readerConnection);
    int behind = 0;
    for (int u = 0; u < kUsers; ++u) {
        if (lastAcked[std::size_t(u)] < 0)
            continue;
        ST_ZOX_SYSTEM_USER row;
        ASSERT_EQ(0, reader.GetSystemUser(Number(u), row)) << Number(u);
        const int stored = row.callState >= kBase ? int(row.callState - kBase) : -1;
        if (stored < lastAcked[std::size_t(u)]) {
            ++behind;
            ADD_FAILURE() << Number(u) << ": acknowledged notice " << lastAcked[std::size_t(u)] << ", the cache holds "
                          << stored;
        }
    }
    EXPECT_EQ(0, behind);
}

// The database refuses a state (a value it will not take): that notice's write fails,
// with its line and without an event, and the states of the other notices of the same
// slice are written; every notice is still answered, as the protocol wants, but no
// refused state is reported as kept.
TEST(NoticeIntake, AStateTheDatabaseRefusesFailsOnlyItsOwnNotice)
{
    ConsoleEnv env;
    ScratchDatabase db;
    FakeDispatchServer server;
    ASSERT_TRUE(server.Start());
    RunningConsole console(db.connectionString(), server, 20);
    ASSERT_TRUE(console.LogIn());
    // A call reference takes eight characters: every state of a user in a call is refused.
    ExecSql(db.connectionString(), "ALTER TABLE zox_system_user MODIFY callRef VARCHAR(4) NOT NULL DEFAULT ''");

    State idle, inCall; // users 1 and 3 were downloaded with registration states 1 and 3
    idle.regState = 2;
    inCall.regState = 1;
    inCall.callState = 0x0103;
    inCall.callRef = {0, 0, 1, 0x2A};
    const std::size_t repliesBefore = server.CountOf(kNoticeReply);
    ASSERT_TRUE(server.Inject(console.Notice(Number(1), idle, 0x71)));
    ASSERT_TRUE(server.Inject(console.Notice(Number(2), inCall, 0x72)));
    ASSERT_TRUE(server.Inject(console.Notice(Number(3), idle, 0x73)));
    ASSERT_TRUE(PumpUntil([&] { return server.CountOf(kNoticeReply) >= repliesBefore + 3; }, 10s));

    std::vector<std::string> reported;
    for (const ST_ZOX_SYSTEM_USER &e : console.host.sessionEvents)
        reported.push_back(e.userNumber);
    EXPECT_EQ((std::vector<std::string>{Number(1), Number(3)}), reported);
    for (int u : {1, 3})
        EXPECT_EQ(1, QueryNumber(db.connectionString(), "SELECT COUNT(*) FROM zox_system_user WHERE userNumber='" +
                                                            Number(u) + "' AND regState=2"))
            << Number(u);
    EXPECT_EQ(0, QueryNumber(db.connectionString(), "SELECT COUNT(*) FROM zox_system_user WHERE userNumber='" +
                                                        Number(2) + "' AND callState<>0"));
    ASSERT_TRUE(FlushLog());
    const std::string log = env.LogText();
    EXPECT_NE(std::string::npos, log.find("login: user state notify received, but update state(" + Number(2) +
                                          "-1-0x103-0-0-0000012A) failed!"))
        << log;
    EXPECT_EQ(std::string::npos, log.find("login: user state notify received, " + Number(2) + "-")) << log;
    EXPECT_NE(std::string::npos, log.find("login: user state notify received, " + Number(3) + "-2-0-0-0-.")) << log;
    EXPECT_NE(std::string::npos, log.find("zoxdb: 1 user states refused by the database and dropped")) << log;
}

// The database stops answering (its breaker opens after the first write's time limit):
// the notices are answered at once as before, their states kept, and the states are in
// the table once it answers again.
TEST(NoticeIntake, WhileTheBreakerIsOpenNoticesAreAnsweredAndTheirStatesKept)
{
    ConsoleEnv env;
    ScratchDatabase db;
    FreezingDbProxy proxy(db.connectionString());
    ASSERT_TRUE(proxy.Ok());
    FakeDispatchServer server;
    ASSERT_TRUE(server.Start());
    RunningConsole console(proxy.Route(db.connectionString()), server, 20);
    ASSERT_TRUE(console.LogIn());

    proxy.Freeze();
    std::map<std::string, State> sent;
    const std::size_t repliesBefore = server.CountOf(kNoticeReply);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        State s;
        s.regState = 1;
        s.callState = 0x200u + uint32_t(i);
        s.callRef = {0, 0, 2, uint8_t(i)};
        ASSERT_TRUE(server.Inject(console.Notice(Number(i % 10), s, 0x300 + uint32_t(i))));
        sent[Number(i % 10)] = s;
    }
    ASSERT_TRUE(PumpUntil([&] { return server.CountOf(kNoticeReply) >= repliesBefore + 20; }, 10s));
    const double answeredMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // One write waits for the statement limit; nothing waits longer.
    EXPECT_LT(answeredMs, TNetTcpServiceForm::kWindowStatementLimitMs + 1000.0);
    EXPECT_TRUE(ZoxCacheService() && ZoxCacheService()->IsBreakerOpen());
    EXPECT_EQ(20u, console.host.sessionEvents.size()) << "answered as kept";
    EXPECT_EQ(sent.size(), console.cache->Module().KeptUserStates());

    proxy.Thaw();
    TNetTcpServiceForm readerConnection(db.connectionString());
    ASSERT_EQ(0, readerConnection.ConnectDatabase());
    TZoxDataModule reader(&readerConnection);
    EXPECT_TRUE(PumpUntil(
        [&] {
            for (const auto &[number, s] : sent)
                if (!RowHolds(reader, number, s))
                    return false;
            return true;
        },
        15s));
}
