// An incoming call as a dispatcher sees it (a program, not a test): a logged-in console
// (login window, main window, network layer, cache; ConsoleBench.h), and from the
// server's address a set-up request for the console's dispatch line. It travels through
// the UDP service, the intake queue and the main window's call handler, which makes the
// session (with its media session: the line is a soft-phone line), answers "ringing" and
// shows the call alert. The clock stops when the server's socket has the ringing
// response; the time until the alert is visible is noted too. The server then releases
// the call, which dismisses the alert, and the next call follows. The console writes its
// log, as the repository's data/zoxcfg.ini has it.
//
//   call_window_bench [calls] [rounds] [connection string]
//     defaults 200 calls a round, 5 rounds, a private MariaDB with the server's default
//     durability. Prints median and p99 per round and the medians of the rounds. Needs
//     127.0.0.1:8888 and 127.0.0.2:8888 free.
//
// Left out: a display (offscreen windows: the alert is laid out and shown, not drawn on a
// screen), the ring tone's sound device (none), the call's media (nobody answers).
#include "tests/bench/ConsoleBench.h"

#include "core/net/NetFacade.h"
#include "tests/support/CallJunk.h"

#include <QTimer>
#include <algorithm>

using namespace zoxbench;

namespace {

enum class Step { Idle, Ringing, Alerting, Releasing };

struct Figures {
    double ringP50 = 0, ringP99 = 0, alertP50 = 0, alertP99 = 0;
};

} // namespace

int main(int argc, char **argv)
{
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    BenchEnvironment();
    BenchDatabase db(argc, argv, 3);
    zoxtest::uiApp();

    // Filled by the server's thread, read by the window's thread after the atomics.
    std::atomic<uint32_t> expectRef {0};
    std::atomic<bool> rang {false}, released {false};
    std::atomic<uint32_t> instance {0};
    Clock::time_point ringAt {};
    BenchServer server;
    server.With([](CFakeLoginServer &s) { AddUsers(s, 1); });
    const BenchServer::Observer observer = [&](const uint8_t *d, std::size_t n, Clock::time_point at) {
        const uint32_t code = Be32(d + 4);
        if (code == 0x50020002 && n >= 20 && Be32(d + 12) == expectRef.load() && d[16] == 1) {
            ringAt = at;
            instance = uint32_t(d[10]) << 8 | d[11];
            rang = true;
        } else if (code == 0x50020006) {
            released = true;
        }
    };
    BenchConsole console(db.Connection());
    if (!StartAndLogIn(server, console, ConsoleConfig("[Debug]\nWriteLogFile=1\n"), 120000, observer))
        return 1;
    TMainForm &window = *console.mainForm;
    std::printf("call_window_bench: %d calls a round, %d rounds; set-up request -> ringing response on the wire,"
                " and -> the alert shown\n",
                calls, rounds);

    // One call after the other, driven by a timer on the window's thread (it also runs
    // while the alert keeps a loop of its own).
    std::vector<Figures> results;
    for (int r = 0; r < rounds; ++r) {
        std::vector<double> ring, alert;
        Step step = Step::Idle;
        int done = 0;
        uint32_t ref = 0x10000u * uint32_t(r + 1);
        Clock::time_point sentAt {};
        QTimer driver;
        driver.setTimerType(Qt::PreciseTimer);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            switch (step) {
            case Step::Idle:
                if (done == calls || window.IsCallAlertVisible())
                    return;
                rang = false;
                released = false;
                expectRef = ++ref;
                {
                    const Bytes setup = zoxtest::SetupRequestTo("5000", ref, "3001", 40000);
                    sentAt = Clock::now();
                    server.Send(setup);
                }
                step = Step::Ringing;
                return;
            case Step::Ringing:
                if (!rang)
                    return;
                ring.push_back(Millis(ringAt - sentAt));
                step = Step::Alerting;
                [[fallthrough]];
            case Step::Alerting:
                if (!window.IsCallAlertVisible())
                    return;
                alert.push_back(Millis(Clock::now() - sentAt));
                server.Send(zoxtest::ReleaseRequestTo("5000", 0x00990001, instance.load()));
                step = Step::Releasing;
                return;
            case Step::Releasing:
                if (!released || window.IsCallAlertVisible())
                    return;
                ++done;
                step = Step::Idle;
                return;
            }
        });
        driver.start(1);
        const bool finished = WaitFor([&] { return done == calls; }, calls * 2000);
        driver.stop();
        if (!finished) {
            std::fprintf(stderr, "round %d stopped after %d calls (step %d)\n", r + 1, done, int(step));
            const std::string log = console.dir.read("log/log.txt");
            std::fprintf(stderr, "the log's end:\n%s\n", log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
            return 1;
        }
        Figures f;
        f.ringP50 = Percentile(ring, 0.5);
        f.ringP99 = Percentile(ring, 0.99);
        f.alertP50 = Percentile(alert, 0.5);
        f.alertP99 = Percentile(alert, 0.99);
        std::printf("round %d: %d calls; set-up -> ringing on the wire: median %.3f ms, p99 %.3f ms;"
                    " set-up -> alert shown: median %.3f ms, p99 %.3f ms\n",
                    r + 1, calls, f.ringP50, f.ringP99, f.alertP50, f.alertP99);
        std::fflush(stdout);
        results.push_back(f);
    }
    auto median = [&](double Figures::*field) { return MedianOf(results, field); };
    std::printf("median of %d rounds: set-up -> ringing median %.3f ms (limit 0.25), p99 %.3f ms (limit 1);"
                " set-up -> alert shown median %.3f ms, p99 %.3f ms\n",
                rounds, median(&Figures::ringP50), median(&Figures::ringP99), median(&Figures::alertP50),
                median(&Figures::alertP99));
    return 0;
}
