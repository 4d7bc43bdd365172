#pragma once
// A TCP socket listening on 127.0.0.1 at a port the system picks, for the tests' fake
// servers. fd is -1 when it could not be made (nothing is left open then).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

struct LoopbackListener {
    int fd = -1;
    uint16_t port = 0;
};

inline LoopbackListener ListenOnLoopback(int backlog = 4)
{
    LoopbackListener out;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return out;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(s, backlog) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        ::close(s);
        return out;
    }
    out.fd = s;
    out.port = ntohs(a.sin_port);
    return out;
}
