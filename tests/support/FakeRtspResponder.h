#pragma once
// A tiny RTSP responder on 127.0.0.1 for the camera check: it answers every request
// with a fixed status (401 with a challenge, Basic unless given, 200, any other status
// with its reason, nothing at all, or with kGarbage a reply that is not RTSP) and keeps
// the requests it read. With kPlayThenClose it plays a camera (OPTIONS, DESCRIBE, SETUP
// over the RTSP connection, PLAY) and closes the connection after its PLAY reply; with
// kPlayThenJunk it sends binary junk instead. One connection at a time; stops by itself
// when destroyed.
#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeRtspResponder {
public:
    static constexpr int kGarbage = -1;
    static constexpr int kPlayThenClose = -2;
    static constexpr int kPlayThenJunk = -3;
    // status 0: read requests and answer none.
    explicit FakeRtspResponder(int status, std::string challenge = "Basic realm=\"cam\"")
        : m_status(status), m_challenge(std::move(challenge))
    {
        const LoopbackListener listener = ListenOnLoopback();
        m_listen = listener.fd;
        m_port = listener.port;
        if (m_listen < 0)
            return;
        m_thread = std::thread([this] { Run(); });
    }
    ~FakeRtspResponder()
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
    // When each request was read (a monotonic clock).
    std::vector<std::chrono::steady_clock::time_point> RequestTimes()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_times;
    }
    size_t RequestCount()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_requests.size();
    }
    // When each connection was accepted (a monotonic clock).
    std::vector<std::chrono::steady_clock::time_point> ConnectionTimes()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_connections;
    }

private:
    static bool Wait(int fd, int ms)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 1;
    }

    void Run()
    {
        int conn = -1;
        std::string buffer;
        while (!m_stop) {
            if (conn < 0) {
                if (Wait(m_listen, 20))
                    conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (conn >= 0) {
                    std::lock_guard<std::mutex> lk(m_lock);
                    m_connections.push_back(std::chrono::steady_clock::now());
                }
                buffer.clear();
                continue;
            }
            if (!Wait(conn, 20))
                continue;
            char chunk[2048];
            ssize_t n = ::recv(conn, chunk, sizeof chunk, 0);
            if (n <= 0 || buffer.size() > 65536) {
                ::close(conn);
                conn = -1;
                continue;
            }
            buffer.append(chunk, size_t(n));
            size_t end;
            while ((end = buffer.find("\r\n\r\n")) != std::string::npos) {
                std::string request = buffer.substr(0, end + 4);
                buffer.erase(0, end + 4);
                {
                    std::lock_guard<std::mutex> lk(m_lock);
                    m_requests.push_back(request);
                    m_times.push_back(std::chrono::steady_clock::now());
                }
                if (m_status == kPlayThenClose || m_status == kPlayThenJunk) {
                    if (!Play(conn, request)) {
                        ::close(conn);
                        conn = -1;
                        break;
                    }
                } else if (m_status != 0) {
                    Answer(conn, request);
                }
            }
        }
        if (conn >= 0)
            ::close(conn);
    }

    void Answer(int conn, const std::string &request)
    {
        std::string cseq = "0";
        size_t at = request.find("CSeq: ");
        if (at != std::string::npos)
            cseq = request.substr(at + 6, request.find("\r\n", at) - at - 6);
        std::string reply;
        if (m_status == kGarbage)
            reply = "HELLO there\r\n\r\n";
        else if (m_status == 401)
            reply = "RTSP/1.0 401 Unauthorized\r\nCSeq: " + cseq + "\r\nWWW-Authenticate: " + m_challenge +
                    "\r\n\r\n";
        else if (m_status == 200)
            reply = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n";
        else
            reply = "RTSP/1.0 " + std::to_string(m_status) + " Refused\r\nCSeq: " + cseq + "\r\n\r\n";
        ::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    // Answers a camera's request; false once the connection is to end (after PLAY).
    bool Play(int conn, const std::string &request)
    {
        size_t at = request.find("CSeq: ");
        const std::string cseq = at == std::string::npos ? "0" : request.substr(at + 6, request.find("\r\n", at) - at - 6);
        const std::string method = request.substr(0, request.find(' '));
        std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n";
        if (method == "DESCRIBE") {
            const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
                                    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n";
            reply += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
        } else if (method == "SETUP") {
            reply += "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 4711\r\n\r\n";
        } else {
            reply += method == "OPTIONS" ? "\r\n" : "Session: 4711\r\n\r\n";
        }
        ::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
        if (method != "PLAY")
            return true;
        if (m_status == kPlayThenJunk) {
            static const char junk[] = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03junk";
            ::send(conn, junk, sizeof junk - 1, MSG_NOSIGNAL);
            return true; // the client closes the connection
        }
        return false;
    }

    const int m_status;
    const std::string m_challenge;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<std::string> m_requests;
    std::vector<std::chrono::steady_clock::time_point> m_times;
    std::vector<std::chrono::steady_clock::time_point> m_connections;
    std::thread m_thread;
};
