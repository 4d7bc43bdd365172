// The ringing answer beside a SIP phone's (a program, not a test): a logged-in console
// (ConsoleBench.h) is sent a set-up request for its dispatch line from the server's
// address, and baresip, started with a private configuration in a scratch folder (its
// calls answered by hand, so it rings), is sent an INVITE over UDP; the two in turn, call
// after call, so that both see the same load. Each figure runs from just before the
// request's sendto() to the kernel's stamp of the answer's arrival (the console's
// "ringing" response, baresip's 180 Ringing): the wire to the wire. Both requests are
// sent from the same thread of this program. After its ringing each call is ended as
// its peer ends it: the console's by the server's release, baresip's by a CANCEL (its
// 487 acknowledged).
//
//   ringing_bench [calls] [rounds] [connection string]
//     defaults 300 calls of each a round, 5 rounds, a private MariaDB with the server's
//     default durability. Prints each round's median and p99 of both and their ratios,
//     then the medians of the rounds and the load average. Needs baresip on the PATH,
//     127.0.0.1:8888 and 127.0.0.2:8888 free, and is best run in a network namespace
//     of its own.
//
// Left out: sound on both sides (the console's process has no sound device; baresip's
// ring tone has no player module), the calls' media (nobody answers), a display (the
// console's windows are offscreen: its alert is laid out, not drawn), and registration
// (baresip's account does not register).
#include "tests/bench/BenchProcess.h"
#include "tests/bench/ConsoleBench.h"

#include "tests/support/CallJunk.h"

#include <QTimer>

#include <condition_variable>
#include <deque>
#include <fstream>

namespace zoxbench {
namespace {

// Requests handed to the sending thread: the send time is taken there, just before the
// datagram goes, for both peers alike.
class RingSender {
public:
    RingSender() : m_thread([this] { Run(); }) {}
    ~RingSender()
    {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    // `send` runs on the sending thread; the time just before it is stored in `at`.
    void Post(std::function<void()> send, std::atomic<int64_t> &at)
    {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_jobs.push_back({std::move(send), &at});
        }
        m_wake.notify_one();
    }

private:
    struct Job {
        std::function<void()> send;
        std::atomic<int64_t> *at;
    };
    void Run()
    {
        std::unique_lock<std::mutex> l(m_lock);
        for (;;) {
            m_wake.wait(l, [&] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            l.unlock();
            job.at->store(Clock::now().time_since_epoch().count());
            job.send();
            l.lock();
        }
    }
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stop = false;
    std::thread m_thread;
};

// The SIP caller: its own UDP socket on 127.0.0.1, a thread that reads the answers with
// the kernel's arrival stamps, notes the 180 of the current call, then cancels the call
// and acknowledges its 487.
class SipCaller {
public:
    bool Open()
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        socklen_t len = sizeof a;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        int on = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    ~SipCaller()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    void Target(uint16_t port)
    {
        m_peer.sin_family = AF_INET;
        m_peer.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &m_peer.sin_addr);
    }

    // Starts call n (on the window's thread): its INVITE goes through the sender.
    void Call(int n, RingSender &sender, std::atomic<int64_t> &sentAt)
    {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_call = n;
            m_ringing = false;
            m_ended = false;
        }
        const std::string invite = Request("INVITE", n, "");
        sender.Post([this, invite] { Send(invite); }, sentAt);
    }
    // An OPTIONS request that any answer to shows the peer is up.
    void Probe() { Send(Request("OPTIONS", 0, "")); }

    bool Answered() const { return m_answered; }
    bool Ringing(Clock::time_point &at)
    {
        std::lock_guard<std::mutex> l(m_lock);
        at = m_ringAt;
        return m_ringing;
    }
    bool Ended()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_ended;
    }

private:
    std::string Request(const std::string &method, int n, const std::string &to) const
    {
        static const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                       "m=audio 40000 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";
        const std::string self = "127.0.0.1:" + std::to_string(m_port);
        const std::string peer = "sip:bench@127.0.0.1:" + std::to_string(ntohs(m_peer.sin_port));
        const bool invite = method == "INVITE";
        std::string m = method + " " + peer + " SIP/2.0\r\n" + "Via: SIP/2.0/UDP " + self + ";branch=z9hG4bK-bench" +
                        std::to_string(n) + ";rport\r\n" + "Max-Forwards: 70\r\n" + "From: <sip:caller@" + self +
                        ">;tag=bench" + std::to_string(n) + "\r\n" + (to.empty() ? "To: <" + peer + ">" : to) +
                        "\r\n" + "Call-ID: " + std::to_string(n) + "@bench\r\n" + "CSeq: 1 " + method + "\r\n" +
                        "Contact: <sip:caller@" + self + ">\r\n";
        if (invite)
            return m + "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" +
                   sdp;
        return m + "Content-Length: 0\r\n\r\n";
    }
    void Send(const std::string &m)
    {
        ::sendto(m_socket, m.data(), m.size(), 0, reinterpret_cast<const sockaddr *>(&m_peer), sizeof m_peer);
    }
    // The value of a header line ("Call-ID: ..."), empty when absent.
    static std::string Header(const std::string &message, const std::string &name)
    {
        std::size_t at = message.find("\r\n" + name + ":");
        if (at == std::string::npos)
            return {};
        at += name.size() + 3;
        const std::size_t end = message.find("\r\n", at);
        std::string v = message.substr(at, end == std::string::npos ? std::string::npos : end - at);
        v.erase(0, v.find_first_not_of(' '));
        return v;
    }
    void Run()
    {
        char buf[4096];
        pollfd p {m_socket, POLLIN, 0};
        while (!m_stop) {
            if (::poll(&p, 1, 50) <= 0)
                continue;
            iovec io {buf, sizeof buf};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            msghdr h {};
            h.msg_iov = &io;
            h.msg_iovlen = 1;
            h.msg_control = control;
            h.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(m_socket, &h, MSG_DONTWAIT);
            if (n < 12)
                continue;
            const Clock::time_point at = BenchServer::Arrival(h);
            m_answered = true;
            const std::string answer(buf, std::size_t(n));
            if (answer.compare(0, 8, "SIP/2.0 ") != 0)
                continue;
            const int status = std::atoi(answer.c_str() + 8);
            const std::string callId = Header(answer, "Call-ID");
            const std::string cseq = Header(answer, "CSeq");
            std::lock_guard<std::mutex> l(m_lock);
            if (m_call <= 0 || callId != std::to_string(m_call) + "@bench" || cseq.find("INVITE") == std::string::npos)
                continue;
            if (status == 180 && !m_ringing) {
                m_ringAt = at;
                m_ringing = true;
                Send(Request("CANCEL", m_call, ""));
            } else if (status >= 300) {
                // The INVITE's final answer (487 after the CANCEL): acknowledged in its dialog.
                Send(Request("ACK", m_call, "To: " + Header(answer, "To")));
                m_ended = true;
            }
        }
    }

    int m_socket = -1;
    uint16_t m_port = 0;
    sockaddr_in m_peer {};
    std::atomic<bool> m_stop {false}, m_answered {false};
    std::thread m_thread;
    std::mutex m_lock;
    int m_call = 0;                 // guarded by m_lock, as the three below
    bool m_ringing = false, m_ended = false;
    Clock::time_point m_ringAt {};
};

double LoadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

enum class Step { ConsoleIdle, ConsoleRinging, ConsoleReleasing, SipIdle, SipRinging, SipEnding };

struct RingFigures {
    double consoleP50 = 0, consoleP99 = 0, sipP50 = 0, sipP99 = 0;
};

} // namespace
} // namespace zoxbench

int main(int argc, char **argv)
{
    using namespace zoxbench;
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    BenchEnvironment();
    BenchDatabase db(argc, argv, 3);
    zoxtest::uiApp();

    // baresip in a scratch folder: listening on a free port of 127.0.0.1, G.711 only, one
    // account that does not register and answers by hand (so an INVITE rings).
    zoxtest::TempDir sipDir;
    const uint16_t sipPort = FreeLoopbackPort(SOCK_DGRAM);
    sipDir.write("config", "poll_method\t\tepoll\nsip_listen\t\t127.0.0.1:" + std::to_string(sipPort) +
                               "\nmodule_path\t\t/usr/lib/baresip/modules\nmodule\t\t\tg711.so\n"
                               "module_app\t\taccount.so\n");
    sipDir.write("accounts", "<sip:bench@127.0.0.1>;regint=0;answermode=manual\n");
    const pid_t baresip = Spawn("baresip -f " + sipDir.path().string() + " -n 127.0.0.1");
    SipCaller sip;
    if (!sip.Open()) {
        std::fprintf(stderr, "cannot open the SIP caller's socket\n");
        Stop(baresip);
        return 1;
    }
    sip.Target(sipPort);
    bool sipUp = false;
    for (int i = 0; i < 50 && !sipUp; ++i) {
        sip.Probe();
        sipUp = WaitFor([&] { return sip.Answered(); }, 200);
    }
    if (!sipUp) {
        std::fprintf(stderr, "baresip did not answer on 127.0.0.1:%u (is it installed?)\n", unsigned(sipPort));
        Stop(baresip);
        return 1;
    }

    std::atomic<uint32_t> expectRef {0};
    std::atomic<bool> rang {false}, released {false};
    std::atomic<uint32_t> instance {0};
    std::atomic<int64_t> ringAt {0};
    BenchServer server;
    server.With([](CFakeLoginServer &s) { AddUsers(s, 1); });
    const BenchServer::Observer observer = [&](const uint8_t *d, std::size_t n, Clock::time_point at) {
        const uint32_t code = Be32(d + 4);
        if (code == 0x50020002 && n >= 20 && Be32(d + 12) == expectRef.load() && d[16] == 1) {
            ringAt = at.time_since_epoch().count();
            instance = uint32_t(d[10]) << 8 | d[11];
            rang = true;
        } else if (code == 0x50020006) {
            released = true;
        }
    };
    BenchConsole console(db.Connection());
    if (!StartAndLogIn(server, console, ConsoleConfig("[Debug]\nWriteLogFile=1\n"), 120000, observer)) {
        Stop(baresip);
        return 1;
    }
    TMainForm &window = *console.mainForm;
    RingSender sender;
    std::printf("ringing_bench: %d calls of each a round, %d rounds, in turn; the console's set-up request -> its"
                " ringing response, baresip's INVITE -> its 180 Ringing, on the wire\n",
                calls, rounds);

    // The first calls of each warm both up (caches, the first session's allocations).
    const int warmUp = 20;
    std::vector<RingFigures> results;
    uint32_t ref = 0x20000;
    int sipCall = 0;
    for (int r = 0; r <= rounds; ++r) {
        const int count = r == 0 ? warmUp : calls;
        std::vector<double> consoleRing, sipRing;
        Step step = Step::ConsoleIdle;
        int done = 0;
        std::atomic<int64_t> sentAt {0};
        QTimer driver;
        driver.setTimerType(Qt::PreciseTimer);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            Clock::time_point at;
            switch (step) {
            case Step::ConsoleIdle:
                if (done == count || window.IsCallAlertVisible())
                    return;
                rang = false;
                released = false;
                expectRef = ++ref;
                sentAt = 0;
                {
                    const Bytes setup = zoxtest::SetupRequestTo("5000", ref, "3001", 40000);
                    sender.Post([&server, setup] { server.Send(setup); }, sentAt);
                }
                step = Step::ConsoleRinging;
                return;
            case Step::ConsoleRinging:
                if (!rang || !window.IsCallAlertVisible())
                    return;
                consoleRing.push_back(Millis(Clock::duration(ringAt.load() - sentAt.load())));
                server.Send(zoxtest::ReleaseRequestTo("5000", 0x00990001, instance.load()));
                step = Step::ConsoleReleasing;
                return;
            case Step::ConsoleReleasing:
                if (!released || window.IsCallAlertVisible())
                    return;
                step = Step::SipIdle;
                return;
            case Step::SipIdle:
                sentAt = 0;
                sip.Call(++sipCall, sender, sentAt);
                step = Step::SipRinging;
                return;
            case Step::SipRinging:
                if (!sip.Ringing(at))
                    return;
                sipRing.push_back(Millis(at.time_since_epoch() - Clock::duration(sentAt.load())));
                step = Step::SipEnding;
                return;
            case Step::SipEnding:
                if (!sip.Ended())
                    return;
                ++done;
                step = Step::ConsoleIdle;
                return;
            }
        });
        driver.start(1);
        const bool finished = WaitFor([&] { return done == count; }, count * 4000);
        driver.stop();
        if (!finished) {
            std::fprintf(stderr, "round %d stopped after %d calls of each (step %d)\n", r, done, int(step));
            Stop(baresip);
            return 1;
        }
        if (r == 0)
            continue;
        RingFigures f;
        f.consoleP50 = Percentile(consoleRing, 0.5);
        f.consoleP99 = Percentile(consoleRing, 0.99);
        f.sipP50 = Percentile(sipRing, 0.5);
        f.sipP99 = Percentile(sipRing, 0.99);
        std::printf("round %d (load %.1f): console median %.3f ms, p99 %.3f ms; baresip median %.3f ms, p99 %.3f ms;"
                    " ratio median %.2fx, p99 %.2fx\n",
                    r, LoadAverage(), f.consoleP50, f.consoleP99, f.sipP50, f.sipP99, f.consoleP50 / f.sipP50,
                    f.consoleP99 / f.sipP99);
        std::fflush(stdout);
        results.push_back(f);
    }
    const double c50 = MedianOf(results, &RingFigures::consoleP50), c99 = MedianOf(results, &RingFigures::consoleP99);
    const double s50 = MedianOf(results, &RingFigures::sipP50), s99 = MedianOf(results, &RingFigures::sipP99);
    std::printf("median of %d rounds (load %.1f): console median %.3f ms, p99 %.3f ms; baresip median %.3f ms, p99"
                " %.3f ms; ratio median %.2fx, p99 %.2fx\n",
                rounds, LoadAverage(), c50, c99, s50, s99, c50 / s50, c99 / s99);
    Stop(baresip);
    return 0;
}
