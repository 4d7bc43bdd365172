/*
 * Binds, for each medium, a pair of UDP sockets on one IPv4 address: an even RTP port picked by
 * the kernel and RTCP on the port above it. Both descriptors are wrapped as GSockets that the
 * Medium holds until CloseMediumSockets. SendDatagram sends one datagram through such a socket's
 * raw descriptor.
 */
#include "medialib/MediaSessionSockets.h"
#include "medialib/MediaLog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace medialib {
namespace {

// When wrapping fails, the descriptor is closed here and null is returned, so the caller must not
// close it again.
GSocket *wrapFd(int fd)
{
    GError *err = nullptr;
    GSocket *s = g_socket_new_from_fd(fd, &err);
    if (!s) {
        MediaLogError("media: socket wrap failed: %s", err ? err->message : "?");
        if (err)
            g_error_free(err);
        ::close(fd);
    }
    return s;
}

int bindUdp(in_addr addr, uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    sa.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool BindRtpPair(const std::string &ip, Medium &m)
{
    in_addr addr{};
    if (::inet_pton(AF_INET, ip.c_str(), &addr) != 1)
        return false;
    // Port 0 lets the kernel choose, so odd ports are retried, at most 200 times. For example,
    // 40001 is closed and retried, and 40002 is kept with RTCP tried on 40003.
    for (int attempt = 0; attempt < 200; ++attempt) {
        int rtp = bindUdp(addr, 0);
        if (rtp < 0)
            return false;
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        ::getsockname(rtp, reinterpret_cast<sockaddr *>(&sa), &len);
        uint16_t port = ntohs(sa.sin_port);
        if (port % 2 != 0 || port == 65534) {
            ::close(rtp);
            continue;
        }
        int rtcp = bindUdp(addr, uint16_t(port + 1));
        // When port+1 is taken, the RTP socket is closed and the search goes on with a new port.
        if (rtcp < 0) {
            ::close(rtp);
            continue;
        }
        m.rtpSock = wrapFd(rtp);
        m.rtcpSock = wrapFd(rtcp);
        if (!m.rtpSock || !m.rtcpSock)
            return false;
        m.localPort = port;
        return true;
    }
    return false;
}

void CloseMediumSockets(Medium &m)
{
    if (m.rtpSock)
        g_object_unref(m.rtpSock);
    if (m.rtcpSock)
        g_object_unref(m.rtcpSock);
    m.rtpSock = m.rtcpSock = nullptr;
}

bool SendDatagram(GSocket *sock, const std::string &ip, uint16_t port, const uint8_t *data, size_t len)
{
    if (!sock || ip.empty() || port == 0)
        return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, ip.c_str(), &sa.sin_addr) != 1)
        return false;
    // A short send counts as failure, as does any error from sendto.
    ssize_t n = ::sendto(g_socket_get_fd(sock), data, len, 0, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    return n == ssize_t(len);
}

} // namespace medialib
