// A UDP relay between a running console and field_peer that can make the server slow and
// lossy (a program, not a test), for machines where the kernel's netem queue is missing
// (containers): every datagram, both ways, waits the set delay and is dropped with the
// set probability while the impairment is on. It takes commands, one a line, from a file
// (a FIFO) or its standard input:
//
//   impair <delay ms> <loss percent>   delay and drop from now on (both ways)
//   clear                              pass everything at once again
//   stats                              datagrams passed and dropped since the last stats
//   quit
//
//   field_relay [--commands PATH] [--listen 127.0.0.2] [--console 127.0.0.1]
//               [--inner 127.0.0.4] [--server 127.0.0.3]
//
// The console keeps its settings (server 127.0.0.2:8888): the relay binds that address
// and passes what the console sends to field_peer at --server, from --inner; field_peer
// runs with `--server-ip 127.0.0.3 --console-ip 127.0.0.4` and its datagrams reach the
// console from 127.0.0.2:8888, as the server's would. All ports are 8888.
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using RelayClock = std::chrono::steady_clock;

struct Held {
    RelayClock::time_point due;
    uint64_t order = 0; // arrival order among datagrams due at the same time
    int out = -1;
    sockaddr_in to {};
    std::vector<uint8_t> bytes;
    bool operator>(const Held &o) const { return due != o.due ? due > o.due : order > o.order; }
};

sockaddr_in RelayAddress(const std::string &ip)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(8888);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

int RelaySocket(const std::string &ip)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    if (s < 0)
        return -1;
    int size = 8 << 20;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    const sockaddr_in a = RelayAddress(ip);
    if (::bind(s, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

class Relay {
public:
    bool Start(const std::string &listen, const std::string &console, const std::string &inner, const std::string &server)
    {
        m_outer = RelaySocket(listen);
        m_inner = RelaySocket(inner);
        if (m_outer < 0 || m_inner < 0)
            return false;
        m_console = RelayAddress(console);
        m_server = RelayAddress(server);
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    void Impair(int delayMs, int lossPercent)
    {
        m_delayMs = delayMs < 0 ? 0 : delayMs;
        m_lossPercent = lossPercent < 0 ? 0 : lossPercent > 100 ? 100 : lossPercent;
        std::printf("field_relay: delay %d ms, loss %d%%\n", m_delayMs.load(), m_lossPercent.load());
    }
    void Stats()
    {
        std::printf("field_relay: passed %llu, dropped %llu\n", (unsigned long long)m_passed.exchange(0),
                    (unsigned long long)m_dropped.exchange(0));
    }

private:
    void Run()
    {
        std::mt19937 rng(20261213u);
        std::priority_queue<Held, std::vector<Held>, std::greater<Held>> held;
        uint64_t order = 0;
        std::vector<uint8_t> buf(65536);
        pollfd p[2] = {{m_outer, POLLIN, 0}, {m_inner, POLLIN, 0}};
        while (!m_stop) {
            int waitMs = 50;
            if (!held.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(held.top().due - RelayClock::now());
                waitMs = left.count() < 0 ? 0 : left.count() < 50 ? int(left.count()) : 50;
            }
            ::poll(p, 2, waitMs);
            for (int k = 0; k < 2; ++k) {
                for (;;) {
                    const ssize_t n = ::recv(p[k].fd, buf.data(), buf.size(), 0);
                    if (n < 0)
                        break;
                    if (int(rng() % 100) < m_lossPercent) {
                        ++m_dropped;
                        continue;
                    }
                    // From the console (outer) to the server through the inner socket, and back.
                    Held h;
                    h.due = RelayClock::now() + std::chrono::milliseconds(m_delayMs.load());
                    h.order = order++;
                    h.out = k == 0 ? m_inner : m_outer;
                    h.to = k == 0 ? m_server : m_console;
                    h.bytes.assign(buf.begin(), buf.begin() + n);
                    held.push(std::move(h));
                }
            }
            const auto now = RelayClock::now();
            while (!held.empty() && held.top().due <= now) {
                const Held &h = held.top();
                ::sendto(h.out, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr *>(&h.to), sizeof h.to);
                ++m_passed;
                held.pop();
            }
        }
    }

    int m_outer = -1, m_inner = -1;
    sockaddr_in m_console {}, m_server {};
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_delayMs {0}, m_lossPercent {0};
    std::atomic<uint64_t> m_passed {0}, m_dropped {0};
    std::thread m_thread;
};

} // namespace

int main(int argc, char **argv)
{
    std::string commands, listen = "127.0.0.2", console = "127.0.0.1", inner = "127.0.0.4", server = "127.0.0.3";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--commands")
            commands = argv[i + 1];
        else if (key == "--listen")
            listen = argv[i + 1];
        else if (key == "--console")
            console = argv[i + 1];
        else if (key == "--inner")
            inner = argv[i + 1];
        else if (key == "--server")
            server = argv[i + 1];
    }
    Relay relay;
    if (!relay.Start(listen, console, inner, server)) {
        std::fprintf(stderr, "field_relay: cannot bind %s:8888 and %s:8888 (%s)\n", listen.c_str(), inner.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::printf("field_relay: console %s <-> %s:8888 | %s:8888 <-> server %s\n", console.c_str(), listen.c_str(),
                inner.c_str(), server.c_str());
    std::fflush(stdout);
    bool quit = false;
    while (!quit) {
        std::ifstream file;
        if (!commands.empty())
            file.open(commands);
        std::istream &in = commands.empty() ? std::cin : file;
        std::string line;
        while (!quit && std::getline(in, line)) {
            std::istringstream words(line);
            std::string verb;
            words >> verb;
            if (verb == "impair") {
                int delayMs = 200, lossPercent = 10;
                words >> delayMs >> lossPercent;
                relay.Impair(delayMs, lossPercent);
            } else if (verb == "clear") {
                relay.Impair(0, 0);
            } else if (verb == "stats") {
                relay.Stats();
            } else if (verb == "quit") {
                quit = true;
            } else if (!verb.empty()) {
                std::printf("field_relay: unknown command %s\n", verb.c_str());
            }
            std::fflush(stdout);
        }
        if (commands.empty())
            break;
    }
    relay.Stop();
    return 0;
}
