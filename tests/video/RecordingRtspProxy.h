#pragma once
// A TCP relay on 127.0.0.1 in front of an RTSP server: each connection the client opens
// gets its own connection to the server, and everything the client writes is kept per
// connection, so that a test can read what went out on which connection. The test can
// drop every open connection (a camera that went away), hold new connections (accepted
// and read, nothing passed on until released: a camera slow to answer), and wedge the
// open connections (they stay open, nothing passes either way: a camera that stopped
// answering on its connection while it still accepts new ones).
#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RecordingRtspProxy {
public:
    explicit RecordingRtspProxy(uint16_t serverPort) : m_serverPort(serverPort)
    {
        const LoopbackListener listener = ListenOnLoopback();
        m_listen = listener.fd;
        m_port = listener.port;
        if (m_listen >= 0)
            m_thread = std::thread([this] { Run(); });
    }
    ~RecordingRtspProxy()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (auto &l : m_links)
            CloseLink(*l);
        if (m_listen >= 0)
            ::close(m_listen);
    }

    uint16_t Port() const { return m_port; }
    std::string Url(const std::string &path = "/test") const
    {
        return "rtsp://127.0.0.1:" + std::to_string(m_port) + path;
    }
    size_t Connections()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_links.size();
    }
    // What the client wrote on its connection `index` (0: the first), the first 1 MB.
    std::string ClientBytes(size_t index)
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return index < m_links.size() ? m_links[index]->written : std::string();
    }
    // Connections opened from now on are held until HoldNew(false).
    void HoldNew(bool hold)
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_hold = hold;
    }
    // Closes both sides of every open connection.
    void DropAll()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        for (auto &l : m_links) {
            if (l->client >= 0)
                ::shutdown(l->client, SHUT_RDWR);
            if (l->server >= 0)
                ::shutdown(l->server, SHUT_RDWR);
        }
    }
    // The open connections pass nothing on from now on, either way, and stay open.
    void WedgeAll()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        for (auto &l : m_links)
            l->wedged = true;
    }

private:
    struct Link {
        int client = -1, server = -1;
        bool held = false, wedged = false;
        std::string written;  // by the client
        std::string toServer; // not yet passed on
    };

    static bool SendAll(int fd, const char *p, size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            p += w;
            n -= size_t(w);
        }
        return true;
    }

    int ConnectServer() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(m_serverPort);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    static void CloseLink(Link &l)
    {
        if (l.client >= 0)
            ::close(l.client);
        if (l.server >= 0)
            ::close(l.server);
        l.client = l.server = -1;
    }

    void Run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            std::vector<std::pair<Link *, bool>> owners{{nullptr, false}}; // (link, server side)
            {
                std::lock_guard<std::mutex> lk(m_lock);
                for (auto &l : m_links) {
                    if (l->client < 0)
                        continue;
                    if (l->held && !m_hold) {
                        // Released: the held connection reaches the server now.
                        l->held = false;
                        l->server = ConnectServer();
                        if (l->server < 0 || !SendAll(l->server, l->toServer.data(), l->toServer.size())) {
                            CloseLink(*l);
                            continue;
                        }
                        l->toServer.clear();
                    }
                    fds.push_back({l->client, POLLIN, 0});
                    owners.emplace_back(l.get(), false);
                    if (l->server >= 0) {
                        fds.push_back({l->server, POLLIN, 0});
                        owners.emplace_back(l.get(), true);
                    }
                }
            }
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            std::lock_guard<std::mutex> lk(m_lock);
            if (fds[0].revents & POLLIN) {
                const int conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (conn >= 0) {
                    auto link = std::make_unique<Link>();
                    link->client = conn;
                    link->held = m_hold;
                    if (!link->held)
                        link->server = ConnectServer();
                    if (!link->held && link->server < 0)
                        CloseLink(*link);
                    m_links.push_back(std::move(link));
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                Link *l = owners[i].first;
                const bool fromServer = owners[i].second;
                if (!fds[i].revents || l->client < 0 || (fromServer && l->server < 0))
                    continue;
                char chunk[16384];
                const ssize_t n = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    CloseLink(*l);
                    continue;
                }
                if (fromServer) {
                    if (!l->wedged && !SendAll(l->client, chunk, size_t(n)))
                        CloseLink(*l);
                    continue;
                }
                if (l->written.size() < (1u << 20))
                    l->written.append(chunk, size_t(n));
                if (l->wedged)
                    continue;
                if (l->held)
                    l->toServer.append(chunk, size_t(n));
                else if (!SendAll(l->server, chunk, size_t(n)))
                    CloseLink(*l);
            }
        }
    }

    const uint16_t m_serverPort;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    bool m_hold = false;                        // m_lock
    std::vector<std::unique_ptr<Link>> m_links; // m_lock
    std::thread m_thread;
};
