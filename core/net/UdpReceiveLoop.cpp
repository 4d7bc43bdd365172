/*
 * Runs one receive thread per UDP socket. The thread polls the socket together with an eventfd,
 * reads every ready datagram without blocking and hands each one to the stored handler. Start
 * stores the socket, the handler and the wake descriptor before the thread exists, so run reads
 * them without a lock. Stop sets the atomic flag, writes the eventfd to end the poll early, joins
 * the thread and then closes only the eventfd.
 */
#include "core/net/UdpReceiveLoop.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

#include "core/Log.h"

CUdpReceiveLoop::CUdpReceiveLoop(const char *name) : m_name(name) {}

CUdpReceiveLoop::~CUdpReceiveLoop() { Stop(); }

bool CUdpReceiveLoop::Start(int socket, Handler handler)
{
    // Refuses a second start while a thread is still joinable, and refuses a negative socket;
    // neither case changes any state.
    if (m_thread.joinable() || socket < 0)
        return false;
    m_socket = socket;
    m_handler = std::move(handler);
    m_stop = false;
    // If eventfd fails it returns -1. run then polls only the socket, and Stop waits up to
    // kPollTimeoutMs for the thread to see the flag.
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Only thread creation throws system_error here, so no thread exists in the handler; the
    // eventfd is closed and the loop stays stopped.
    try {
        m_thread = std::thread(&CUdpReceiveLoop::run, this);
        // Named for the profilers and the scheduler's traces: "zox-net-recv".
        char name[16];
        // snprintf cuts the name to 15 characters plus the terminator, which is the limit
        // pthread_setname_np accepts.
        std::snprintf(name, sizeof name, "zox-%s-recv", m_name);
        ::pthread_setname_np(m_thread.native_handle(), name);
    } catch (const std::system_error &) {
        WriteLog("%s: failed to start the udp receive thread!", m_name);
        if (m_wakeFd >= 0)
            ::close(m_wakeFd);
        m_wakeFd = -1;
        return false;
    }
    return true;
}

void CUdpReceiveLoop::Stop()
{
    // The flag is set before the wake-up write, so the thread that leaves poll sees the stop
    // request at its loop check.
    m_stop = true;
    if (m_wakeFd >= 0) {
        uint64_t one = 1;
        // A failed write is ignored, because the thread still wakes at the poll timeout.
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
    // Not joinable when Start never ran or failed, so Stop and the destructor then only close the
    // eventfd.
    if (m_thread.joinable())
        m_thread.join();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_wakeFd = -1;
}

void CUdpReceiveLoop::run()
{
    pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    while (!m_stop.load(std::memory_order_relaxed)) {
        // Without an eventfd only the socket is polled.
        int r = ::poll(fds, m_wakeFd >= 0 ? 2 : 1, kPollTimeoutMs);
        if (r < 0) {
            // Any error other than EINTR sleeps 10 ms, so a lasting poll failure does not spin and
            // flood the log.
            if (errno != EINTR) {
                WriteLog("%s: udp poll failed (%s)!", m_name, std::strerror(errno));
                ::usleep(10000);
            }
            continue;
        }
        // A wake-up from the eventfd alone returns to the flag check. The eventfd is never read,
        // and that is harmless because the flag is already set. POLLERR lets recvfrom collect the
        // pending socket error.
        if (r == 0 || !(fds[0].revents & (POLLIN | POLLERR)))
            continue;
        // Take every datagram that is ready, so a burst never waits for the next pass.
        for (int i = 0; i < kMaxPerPass && !m_stop.load(std::memory_order_relaxed); ++i) {
            sockaddr_in from {};
            socklen_t fromLength = sizeof from;
            // With MSG_TRUNC a 3000-byte datagram returns n = 3000, while only 2048 bytes are
            // stored.
            ssize_t n = ::recvfrom(m_socket, m_buffer, kBufferSize, MSG_DONTWAIT | MSG_TRUNC,
                                   reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    WriteLog("%s: udp receive failed (%s)!", m_name, std::strerror(errno));
                break;
            }
            // A short address leaves `from` unusable, so the handler gets AF_UNSPEC and does not
            // treat it as an IPv4 sender.
            if (fromLength < sizeof from)
                from.sin_family = AF_UNSPEC; // no IPv4 sender known
            const std::size_t length = std::size_t(n);
            // The buffer has kBufferSize + 1 bytes, so index 2048 is valid for the terminator
            // after a truncated datagram.
            m_buffer[length < kBufferSize ? length : kBufferSize] = 0;
            m_handler(m_buffer, length, from);
        }
    }
}
