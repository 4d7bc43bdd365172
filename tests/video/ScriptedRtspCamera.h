#pragma once
// An RTSP server on 127.0.0.1 whose every reply the test writes: a function gets each
// request (the whole text up to its blank line) with its number among all requests and
// returns the reply to send, nothing ("" : stays silent) or kClose (closes the
// connection without a reply; a reply that ends in kClose is sent, then the connection
// is closed). It keeps every request it read, takes one connection
// after the other and stops when destroyed.
#include "tests/support/LoopbackListener.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedRtspCamera {
public:
    static inline const std::string kClose = "\x01close";
    using Script = std::function<std::string(const std::string &request, size_t index)>;

    explicit ScriptedRtspCamera(Script script) : m_script(std::move(script))
    {
        const LoopbackListener listener = ListenOnLoopback();
        m_listen = listener.fd;
        m_port = listener.port;
        if (m_listen >= 0)
            m_thread = std::thread([this] { Run(); });
    }
    ~ScriptedRtspCamera()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }

    uint16_t Port() const { return m_port; }
    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(m_port) + "/stream1"; }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_requests;
    }
    size_t RequestCount()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_requests.size();
    }

    // The CSeq value of a request ("" without one).
    static std::string CSeqOf(const std::string &request)
    {
        const size_t at = request.find("\r\nCSeq: ");
        if (at == std::string::npos)
            return {};
        return request.substr(at + 8, request.find("\r\n", at + 8) - at - 8);
    }
    // The method of a request (its first word).
    static std::string MethodOf(const std::string &request) { return request.substr(0, request.find(' ')); }

private:
    void Run()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1)
                continue;
            const int conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0)
                continue;
            Serve(conn);
            ::close(conn);
        }
    }

    void Serve(int conn)
    {
        std::string in;
        while (!m_stop) {
            pollfd p{conn, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1)
                continue;
            char chunk[4096];
            const ssize_t n = ::recv(conn, chunk, sizeof chunk, 0);
            if (n <= 0 || in.size() > 65536)
                return;
            in.append(chunk, size_t(n));
            for (;;) {
                if (!in.empty() && in[0] == '$') { // interleaved data from the client
                    if (in.size() < 4)
                        break;
                    const size_t len = (size_t(uint8_t(in[2])) << 8) | uint8_t(in[3]);
                    if (in.size() < 4 + len)
                        break;
                    in.erase(0, 4 + len);
                    continue;
                }
                const size_t end = in.find("\r\n\r\n");
                if (end == std::string::npos)
                    break;
                const std::string request = in.substr(0, end + 4);
                in.erase(0, end + 4);
                size_t index;
                {
                    std::lock_guard<std::mutex> lk(m_lock);
                    index = m_requests.size();
                    m_requests.push_back(request);
                }
                std::string reply = m_script(request, index);
                if (reply == kClose)
                    return;
                const bool closeAfter = reply.size() > kClose.size() && reply.ends_with(kClose);
                if (closeAfter) {
                    reply.resize(reply.size() - kClose.size());
                    ::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
                    return;
                }
                if (!reply.empty() && ::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL) < 0)
                    return;
            }
        }
    }

    Script m_script;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};
