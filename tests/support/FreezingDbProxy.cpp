/*
 * Relays TCP between local clients and the database server named in a connection string, on a
 * thread the constructor starts and the destructor stops by setting m_stop and joining. That
 * thread polls in rounds of at most 20 ms and reads m_frozen and m_throttle afresh each round, so
 * Freeze, Thaw and Throttle from the test thread take effect within about one round. Each accepted
 * client gets its own upstream connection, and bytes are copied both ways until either side ends
 * or fails, which closes both.
 */
#include "tests/support/FreezingDbProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace zoxtest {

namespace {

// Yields the text after "key=" up to the next ';' or the end, or empty when the key is absent; for
// "SERVER=db;PORT=3306;" and PORT, at is 10, from is 15, the ';' is at 19, giving "3306".
std::string Field(const std::string &text, const std::string &key)
{
    const std::size_t at = text.find(key + "=");
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + key.size() + 1;
    return text.substr(from, text.find(';', from) - from);
}

// Swaps the value in place, or appends "key=value;" when the key is absent.
std::string Replace(std::string text, const std::string &key, const std::string &value)
{
    const std::size_t at = text.find(key + "=");
    if (at == std::string::npos)
        return text + key + "=" + value + ";";
    const std::size_t from = at + key.size() + 1;
    return text.replace(from, text.find(';', from) - from, value);
}

// Repeats until every byte is sent, since send may take only part; MSG_NOSIGNAL turns a closed
// peer into a false return instead of SIGPIPE.
bool SendAll(int fd, const char *data, std::size_t n)
{
    while (n > 0) {
        const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        n -= std::size_t(sent);
    }
    return true;
}

} // namespace

FreezingDbProxy::FreezingDbProxy(const std::string &serverConnectionString)
    : m_host(Field(serverConnectionString, "SERVER")), m_serverPort(std::atoi(Field(serverConnectionString, "PORT").c_str()))
{
    if (m_host == "localhost")
        m_host = "127.0.0.1";
    // Binding port 0 lets the kernel pick a free port, read back by getsockname; on any failure
    // m_listen stays -1, no thread starts and Ok() is false.
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    socklen_t length = sizeof a;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(m_listen, 64) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &length) != 0) {
        if (m_listen >= 0)
            ::close(m_listen);
        m_listen = -1;
        return;
    }
    m_port = ntohs(a.sin_port);
    // Started last, once m_port is set; the thread uses this, which is why copying is deleted.
    m_thread = std::thread([this] { Run(); });
}

FreezingDbProxy::~FreezingDbProxy()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        ::close(m_listen);
}

std::string FreezingDbProxy::Route(const std::string &connectionString) const
{
    return Replace(Replace(connectionString, "SERVER", "127.0.0.1"), "PORT", std::to_string(m_port));
}

void FreezingDbProxy::Run()
{
    struct Pair {
        int client, server;
    };
    std::vector<Pair> pairs;
    std::vector<pollfd> polls;
    char buffer[65536];
    while (!m_stop) {
        const bool frozen = m_frozen;
        polls.clear();
        // Frozen, no connection is accepted by the relay itself (the kernel's backlog
        // holds them), and nothing is read.
        polls.push_back({m_listen, short(frozen ? 0 : POLLIN), 0});
        for (const Pair &p : pairs) {
            polls.push_back({p.client, short(frozen ? 0 : POLLIN), 0});
            polls.push_back({p.server, short(frozen ? 0 : POLLIN), 0});
        }
        // Frozen, every pollfd asks for no events, yet poll still reports POLLHUP or POLLERR; the
        // round is skipped, so hung-up connections are closed only after the thaw.
        if (::poll(polls.data(), polls.size(), 20) <= 0 || frozen)
            continue;
        const std::size_t throttle = m_throttle;
        if (throttle > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Throttle 1000 gives reads of at most 1000 bytes per side after a 20 ms sleep; 0, or
        // 65536 and above, gives the whole buffer.
        const std::size_t chunk = throttle > 0 && throttle < sizeof buffer ? throttle : sizeof buffer;
        // The connection accepted now is read from the next round on.
        const std::size_t polled = pairs.size();
        if (polls[0].revents & POLLIN) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                ++m_accepted;
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a {};
                a.sin_family = AF_INET;
                a.sin_port = htons(uint16_t(m_serverPort));
                ::inet_pton(AF_INET, m_host.c_str(), &a.sin_addr);
                // The connect blocks, so a slow upstream holds up every other pair for that round.
                if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
                    pairs.push_back({client, server});
                } else {
                    ::close(client);
                    if (server >= 0)
                        ::close(server);
                }
            }
        }
        std::vector<Pair> kept;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const Pair &p = pairs[i];
            bool open = true;
            for (int side = 0; side < 2 && open && i < polled; ++side) {
                // polls[0] is the listener; pair i has its client at 1+2i and its server at 2+2i.
                const pollfd &pf = polls[1 + 2 * i + std::size_t(side)];
                if (!(pf.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const int from = side == 0 ? p.client : p.server;
                const int to = side == 0 ? p.server : p.client;
                const ssize_t n = ::recv(from, buffer, chunk, MSG_DONTWAIT);
                // Zero means the peer closed; EAGAIN from MSG_DONTWAIT or EINTR leaves the pair
                // open.
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                    open = false;
                else if (n > 0 && !SendAll(to, buffer, std::size_t(n)))
                    open = false;
            }
            if (open) {
                kept.push_back(p);
            } else {
                ::close(p.client);
                ::close(p.server);
            }
        }
        pairs.swap(kept);
    }
    // Pairs still open when stopping are closed here, as nothing else owns them.
    for (const Pair &p : pairs) {
        ::close(p.client);
        ::close(p.server);
    }
}

} // namespace zoxtest
