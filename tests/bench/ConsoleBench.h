#pragma once
// A whole console in a benchmark's process: the login window with the real network
// layer and server-data cache (a private MariaDB with the server's default durability,
// as the README sets it up) and the main window, logged in with AutoLogin against a
// bench server on 127.0.0.2:8888 that lives on a thread of its own.
//
// The bench server answers the login and the heartbeats (CFakeLoginServer), notes when
// each heartbeat request arrived, and hands every other datagram of the console to the
// benchmark's observer with its arrival time. It keeps no datagrams, so the process's
// memory is the console's.
//
// Header-only: it needs the windows, which zox_testsupport does not link.
#include "console/ui/MainBottomStrip.h"
#include "console/ui/MainListPanels.h"
#include "console/ui/MainVideoWall.h"
#include "console/ui/Mainfrm.h"
#include "core/HeapArenas.h"
#include "core/NetTcpServiceForm.h"
#include "core/SessionIdentity.h"
#include "console/ui/ConsoleServices.h"
#include "console/ui/ConsoleWindows.h"
#include "core/ui/Loginfrm.h"
#include "core/ui/SystemMessageBox.h"
#include "tests/support/FakeLoginServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/UiApp.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <map>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zoxbench {

using Clock = std::chrono::steady_clock;
using zoxtest::Bytes;
using zoxtest::CFakeLoginServer;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
inline double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline uint32_t Be32(const uint8_t *p) { return CFakeLoginServer::GetU32(p); }

// Resident memory of this process in KiB.
inline long RssKiB()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs the window events until cond holds or ms have passed; whether it holds.
inline bool WaitFor(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
}

inline double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    std::size_t i = std::size_t(p * double(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// A benchmark's process runs without a display and without a sound device.
inline void BenchEnvironment()
{
    UseOneHeapArena(); // as the console's main() does, before any thread starts
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZOX_MEDIA_AUDIO", "none", 1);
}

// The median over the rounds of one of their figures.
template <class R> double MedianOf(const std::vector<R> &rounds, double R::*field)
{
    std::vector<double> v;
    for (const R &r : rounds)
        v.push_back(r.*field);
    return Percentile(v, 0.5);
}

inline double Longest(const std::vector<double> &v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

// The longest gap between two heartbeat requests from start to end (the ends count as
// beats, so a heartbeat that stops shows as a long gap).
inline double HeartbeatGap(const std::vector<Clock::time_point> &beats, Clock::time_point start, Clock::time_point end)
{
    double gap = 0;
    Clock::time_point last = start;
    for (Clock::time_point t : beats) {
        if (t < start || t > end)
            continue;
        gap = std::max(gap, Seconds(t - last));
        last = t;
    }
    return std::max(gap, Seconds(end - last));
}

// A user state notice from the server (its reference, the user's number, a call state).
inline Bytes StateNotice(uint32_t ref, const std::string &number, uint32_t callState)
{
    return CFakeLoginServer::MakeUserStateNotify(number, 1, callState, 0, 0, {}, ref);
}

// Reply times by the request's reference: the sender notes when it sent a request, the
// server's observer (another thread) when the console answered it.
class ReplyClock {
public:
    void Sent(uint32_t ref)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_sent[ref] = Clock::now();
    }
    void Answered(uint32_t ref, Clock::time_point at)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_answered.emplace(ref, at);
    }
    // Milliseconds from sending to the (first) answer, and the answer's time; false when
    // it was never answered.
    bool Reply(uint32_t ref, double &ms, Clock::time_point *at = nullptr)
    {
        std::lock_guard<std::mutex> l(m_lock);
        auto a = m_answered.find(ref);
        if (a == m_answered.end())
            return false;
        ms = Millis(a->second - m_sent[ref]);
        if (at)
            *at = a->second;
        return true;
    }

private:
    std::mutex m_lock;
    std::map<uint32_t, Clock::time_point> m_sent, m_answered;
};

class BenchServer {
public:
    // Every datagram of the console that is not the login's, on the server's thread.
    using Observer = std::function<void(const uint8_t *d, std::size_t n, Clock::time_point at)>;

    bool Start(Observer observer)
    {
        m_observer = std::move(observer);
        m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        int size = 8 << 20;
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        ::setsockopt(m_socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(8888);
        ::inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
        if (::bind(m_socket, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return false;
        // Each datagram's arrival is the kernel's time stamp, not when this thread ran:
        // on a loaded machine this thread's own wait on a run queue is left out.
        int on = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        m_console.sin_family = AF_INET;
        m_console.sin_port = htons(8888);
        ::inet_pton(AF_INET, "127.0.0.1", &m_console.sin_addr);
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    ~BenchServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }

    template <class F> auto With(F f)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return f(m_login);
    }

    // Any thread.
    void Send(const uint8_t *d, std::size_t n)
    {
        while (::sendto(m_socket, d, n, 0, reinterpret_cast<const sockaddr *>(&m_console), sizeof m_console) < 0 &&
               (errno == ENOBUFS || errno == EAGAIN))
            std::this_thread::yield();
    }
    void Send(const Bytes &b) { Send(b.data(), b.size()); }

    std::vector<Clock::time_point> Heartbeats()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_heartbeats;
    }

private:
    void Run()
    {
        uint8_t buf[2048];
        pollfd p {m_socket, POLLIN, 0};
        while (!m_stop) {
            if (::poll(&p, 1, 50) <= 0)
                continue;
            for (;;) {
                iovec io {buf, sizeof buf};
                alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
                msghdr h {};
                h.msg_iov = &io;
                h.msg_iovlen = 1;
                h.msg_control = control;
                h.msg_controllen = sizeof control;
                ssize_t n = ::recvmsg(m_socket, &h, MSG_DONTWAIT);
                if (n < 0)
                    break;
                if (n < 8)
                    continue;
                const Clock::time_point at = Arrival(h);
                const uint32_t code = Be32(buf + 4);
                const uint8_t family = buf[5];
                if (family == 0x01) {
                    std::vector<Bytes> answers;
                    {
                        std::lock_guard<std::mutex> lock(m_lock);
                        if (code == 0x50010005)
                            m_heartbeats.push_back(at);
                        answers = m_login.Handle(buf, std::size_t(n));
                        m_login.noticeReplies.clear(); // keep no datagrams
                        m_login.unknown.clear();
                    }
                    for (const Bytes &a : answers)
                        Send(a.data(), a.size());
                    continue;
                }
                if (m_observer)
                    m_observer(buf, std::size_t(n), at);
            }
        }
    }

public:
    // When the kernel took in the datagram received with `h` (SO_TIMESTAMPNS), on the
    // steady clock; now when it has no stamp.
    static Clock::time_point Arrival(msghdr &h)
    {
        const Clock::time_point now = Clock::now();
        for (cmsghdr *c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SO_TIMESTAMPNS)
                continue;
            timespec stamp {}, real {};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            ::clock_gettime(CLOCK_REALTIME, &real);
            const auto ago = std::chrono::seconds(real.tv_sec - stamp.tv_sec) +
                             std::chrono::nanoseconds(real.tv_nsec - stamp.tv_nsec);
            return ago.count() >= 0 ? now - std::chrono::duration_cast<Clock::duration>(ago) : now;
        }
        return now;
    }

private:
    int m_socket = -1;
    sockaddr_in m_console {};
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
    std::mutex m_lock;
    CFakeLoginServer m_login;                     // guarded by m_lock
    std::vector<Clock::time_point> m_heartbeats;  // guarded by m_lock
    Observer m_observer;
};

// The console: configuration in a scratch folder (its working folder), the windows,
// the login.
class BenchConsole {
public:
    explicit BenchConsole(const std::string &connection)
    {
        SetZoxConnectionString(connection);
        SetSystemMessageBoxHook([](QWidget *, EN_ZOX_MSGBOX, const QString &caption, const QString &text) {
            std::fprintf(stderr, "box: %s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
            return kMsgBoxOk;
        });
    }
    ~BenchConsole()
    {
        mainForm.reset();
        form.reset();
        core.reset();
        cwd.reset();
    }

    // Writes the configuration and opens the windows; true once the console runs.
    bool LogIn(const std::string &config, int timeoutMs)
    {
        dir.write("data/zoxcfg.ini", config);
        cwd = std::make_unique<zoxtest::ScopedCwd>(dir.path());
        ST_ZOX_LOGIN_SERVICES services = MakeConsoleServices();
        core = std::make_unique<CLoginCore>(services);
        form = std::make_unique<TLoginForm>(*core);
        if (!form->IsInitialised())
            return false;
        form->OnFormCreate();
        mainForm = std::make_unique<TMainForm>();
        ConnectMainWindowDuties(*core, *mainForm); // the main window starts, and makes its lines, at the login's end
        return WaitFor([&] { return form->IsRunning(); }, timeoutMs);
    }

    zoxtest::TempDir dir;
    std::unique_ptr<zoxtest::ScopedCwd> cwd;
    std::unique_ptr<CLoginCore> core;
    std::unique_ptr<TLoginForm> form;
    std::unique_ptr<TMainForm> mainForm;
};

// Users 3001, 3002, ... named "Unit <number>" on the bench server.
inline void AddUsers(CFakeLoginServer &s, int count)
{
    for (int i = 0; i < count; ++i) {
        zoxtest::FakeUser u;
        u.number = std::to_string(3001 + i);
        u.name = "Unit " + u.number;
        s.users.push_back(u);
    }
}

// The console's configuration: the bench server, AutoLogin as 8001, no heartbeat of the
// login's own; more is appended as it stands (the heartbeat's interval, [Debug]...).
inline std::string ConsoleConfig(const std::string &more)
{
    return "[System]\nServerIpAddr=127.0.0.2\nLocalIpAddr=127.0.0.1\nLocalRegIpAddr=127.0.0.1\n"
           "[Security]\nAutoLogin=1\nLoginUsername=8001\nLoginPassword=1234\nHeartbeat=0\n" +
           more;
}

// Starts the bench server with its observer, then the console with this configuration;
// says on stderr what failed.
inline bool StartAndLogIn(BenchServer &server, BenchConsole &console, const std::string &config, int timeoutMs,
                          BenchServer::Observer observer)
{
    if (!server.Start(std::move(observer))) {
        std::fprintf(stderr, "cannot bind 127.0.0.2:8888\n");
        return false;
    }
    if (!console.LogIn(config, timeoutMs)) {
        std::fprintf(stderr, "the console did not log in\n");
        return false;
    }
    return true;
}

// The probes of a flood: a valid user state notice (user 3001) every period, on a thread
// of their own, and their replies. Those sent before the flood's end count as during
// the flood; the resident memory's peak is noted until 1 s after it.
struct ProbeFigures {
    double p50 = 0, p99 = 0, worst = 0; // replies during the flood (worst: of all), ms
    int probes = 0, unanswered = 0;
    double settle = 0;                  // flood end -> last probe during it answered, s
};

class Probes {
public:
    explicit Probes(BenchServer &server) : m_server(server) {}
    ~Probes() { Join(); }

    // The server observer's part: a probe's reply.
    void OnDatagram(const uint8_t *d, std::size_t n, Clock::time_point at)
    {
        if (Be32(d + 4) == 0x50030002 && n >= 20)
            m_replies.Answered(Be32(d + 12), at);
    }

    void Start(Clock::time_point start, Clock::time_point floodEnd, Clock::time_point end, int periodMs,
               std::atomic<long> &rssPeak)
    {
        m_during.clear();
        m_after.clear();
        m_thread = std::thread([this, start, floodEnd, end, periodMs, &rssPeak] {
            uint32_t serial = 0;
            for (Clock::time_point t = start; t < end; t += std::chrono::milliseconds(periodMs)) {
                std::this_thread::sleep_until(t);
                const uint32_t ref = m_nextRef++;
                m_replies.Sent(ref);
                m_server.Send(StateNotice(ref, "3001", serial++ % 2));
                (t < floodEnd ? m_during : m_after).push_back(ref);
                long rss = RssKiB();
                if (t < floodEnd + std::chrono::seconds(1) && rss > rssPeak)
                    rssPeak = rss;
            }
        });
    }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    // After Join.
    ProbeFigures Figures(Clock::time_point floodEnd)
    {
        ProbeFigures out;
        std::vector<double> latencies;
        Clock::time_point lastAnswer = floodEnd;
        for (uint32_t ref : m_during) {
            double ms = 0;
            Clock::time_point at;
            if (!m_replies.Reply(ref, ms, &at)) {
                ++out.unanswered;
                continue;
            }
            latencies.push_back(ms);
            lastAnswer = std::max(lastAnswer, at);
        }
        for (uint32_t ref : m_after) {
            double ms = 0;
            if (!m_replies.Reply(ref, ms))
                ++out.unanswered;
            else
                out.worst = std::max(out.worst, ms);
        }
        out.probes = int(m_during.size() + m_after.size());
        out.p50 = Percentile(latencies, 0.50);
        out.p99 = Percentile(latencies, 0.99);
        out.worst = std::max(out.worst, Longest(latencies));
        out.settle = Seconds(lastAnswer - floodEnd);
        return out;
    }

private:
    BenchServer &m_server;
    ReplyClock m_replies;
    uint32_t m_nextRef = 0x7000000;
    std::vector<uint32_t> m_during, m_after;
    std::thread m_thread;
};

// The database: the one given, else a private MariaDB of the benchmark's own.
class BenchDatabase {
public:
    BenchDatabase(int argc, char **argv, int index)
    {
        if (argc > index && std::string(argv[index]).find('=') != std::string::npos) {
            m_connection = argv[index];
        } else {
            m_private = std::make_unique<zoxtest::PrivateMariaDb>(true);
            m_connection = m_private->connectionString();
        }
    }
    const std::string &Connection() const { return m_connection; }
    // The private server's process id; 0 for a database that was given.
    int ServerPid() const { return m_private ? m_private->pid() : 0; }

private:
    std::unique_ptr<zoxtest::PrivateMariaDb> m_private;
    std::string m_connection;
};

} // namespace zoxbench
