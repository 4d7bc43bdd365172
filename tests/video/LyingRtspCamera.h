#pragma once
// A camera on 127.0.0.1 that answers OPTIONS, DESCRIBE, SETUP (RTP over the RTSP
// connection, channels 0-1), PLAY and TEARDOWN like any H.264 camera, then streams RTP
// packets in `$` frames whose length fields lie in the way the test chooses. It takes
// one connection after the other (a client that reconnects is served again) and stops
// when destroyed.
#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

class LyingRtspCamera {
public:
    enum class Lie {
        Longer,         // every length is 1000 more than the frame carries
        Shorter,        // every length is 20 less: the rest of the packet follows as if it were a message
        Largest,        // every length is 65535, and short frames follow one another
        Zero,           // empty frames between the packets
        Random,         // any length at all
        OtherChannel,   // right lengths, on channels no stream was set up on
    };

    explicit LyingRtspCamera(Lie lie) : m_lie(lie)
    {
        const LoopbackListener listener = ListenOnLoopback();
        m_listen = listener.fd;
        m_port = listener.port;
        if (m_listen < 0)
            return;
        m_thread = std::thread([this] { Run(); });
    }
    ~LyingRtspCamera()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }

    uint16_t Port() const { return m_port; }
    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(m_port) + "/stream1"; }
    int Connections() const { return m_connections.load(); }
    uint64_t FramesSent() const { return m_frames.load(); }

private:
    void Run()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1)
                continue;
            int conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0)
                continue;
            ++m_connections;
            Serve(conn);
            ::close(conn);
        }
    }

    void Serve(int conn)
    {
        std::string in;
        bool playing = false;
        uint16_t seq = 1000;
        uint32_t ts = 0;
        std::mt19937 rng(7);
        while (!m_stop) {
            pollfd p{conn, POLLIN, 0};
            if (::poll(&p, 1, playing ? 4 : 20) == 1) {
                char chunk[4096];
                ssize_t n = ::recv(conn, chunk, sizeof chunk, 0);
                if (n <= 0)
                    return;
                in.append(chunk, size_t(n));
                // What the client sends back on the connection ($ frames of RTCP) is skipped.
                for (;;) {
                    if (!in.empty() && in[0] == '$') {
                        if (in.size() < 4)
                            break;
                        size_t len = (size_t(uint8_t(in[2])) << 8) | uint8_t(in[3]);
                        if (in.size() < 4 + len)
                            break;
                        in.erase(0, 4 + len);
                        continue;
                    }
                    size_t end = in.find("\r\n\r\n");
                    if (end == std::string::npos)
                        break;
                    std::string request = in.substr(0, end + 4);
                    in.erase(0, end + 4);
                    if (!Answer(conn, request, playing))
                        return;
                }
            }
            if (playing && !SendFrame(conn, seq++, ts += 3600, rng))
                return;
        }
    }

    static bool SendAll(int fd, const std::string &bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t w = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            done += size_t(w);
        }
        return true;
    }

    bool Answer(int conn, const std::string &request, bool &playing)
    {
        std::string cseq = "0";
        size_t at = request.find("CSeq: ");
        if (at != std::string::npos)
            cseq = request.substr(at + 6, request.find("\r\n", at) - at - 6);
        std::string head = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n";
        std::string body;
        if (request.rfind("OPTIONS", 0) == 0) {
            head += "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n";
        } else if (request.rfind("DESCRIBE", 0) == 0) {
            body = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
                   "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                   "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LAHtkDxWhAAAADAEAAAAwjxYuS,aMuMsg==\r\n"
                   "a=control:trackID=0\r\n";
            head += "Content-Base: " + Url() + "/\r\nContent-Type: application/sdp\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n";
        } else if (request.rfind("SETUP", 0) == 0) {
            head += "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 4711;timeout=60\r\n";
        } else if (request.rfind("PLAY", 0) == 0) {
            head += "Session: 4711\r\nRTP-Info: url=" + Url() + "/trackID=0;seq=1000;rtptime=0\r\n";
            playing = true;
        } else if (request.rfind("TEARDOWN", 0) == 0) {
            head += "Session: 4711\r\n";
            playing = false;
        } else {
            head += "Session: 4711\r\n";
        }
        return SendAll(conn, head + "\r\n" + body);
    }

    // One RTP packet of a small H.264 slice, framed as the lie says.
    bool SendFrame(int conn, uint16_t seq, uint32_t ts, std::mt19937 &rng)
    {
        std::string rtp(12, '\0');
        rtp[0] = char(0x80);
        rtp[1] = char(0x80 | 96); // marker: one packet per picture
        rtp[2] = char(seq >> 8);
        rtp[3] = char(seq);
        for (int i = 0; i < 4; ++i)
            rtp[4 + i] = char(ts >> (24 - 8 * i));
        rtp += std::string("\x00\x00\x12\x34", 4);
        rtp += char(0x41); // a non-key slice
        for (int i = 0; i < 300; ++i)
            rtp += char(rng() & 0xFF);
        size_t len = rtp.size();
        uint8_t channel = 0;
        std::string extra;
        switch (m_lie) {
        case Lie::Longer: len += 1000; break;
        case Lie::Shorter: len -= 20; break;
        case Lie::Largest: len = 65535; break;
        case Lie::Zero: extra = std::string("$\0\0\0", 4); break;
        case Lie::Random: len = rng() & 0xFFFF; break;
        case Lie::OtherChannel: channel = uint8_t(2 + rng() % 200); break;
        }
        std::string frame = {'$', char(channel), char(len >> 8), char(len & 0xFF)};
        ++m_frames;
        return SendAll(conn, extra + frame + rtp);
    }

    const Lie m_lie;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<uint64_t> m_frames{0};
    std::thread m_thread;
};
