#pragma once
// CUdpReceiveLoop: the receive thread of a UDP socket.
//
// The thread waits on the socket and on a wake-up eventfd (poll with a timeout), reads
// every datagram that is ready (at most kMaxPerPass before it looks at the stop flag
// again) and hands each one to the handler with its real length (MSG_TRUNC: a datagram
// longer than the buffer is seen at its length, only the buffer's bytes are read) and
// its sender. The buffer is zero-terminated behind the bytes read.
//
//   m_receiver.Start(socket, [this](const uint8_t *d, size_t n, const sockaddr_in &from) { ... });
//   ...
//   m_receiver.Stop(); // within one wake-up; the handler is never called afterwards
//
// The socket stays the caller's: Stop() does not close it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <thread>

class CUdpReceiveLoop {
public:
    using Handler = std::function<void(const uint8_t *datagram, std::size_t length, const sockaddr_in &from)>;

    static constexpr std::size_t kBufferSize = 2048;
    // Longest wait of one pass; a stop request wakes the thread at once.
    static constexpr int kPollTimeoutMs = 200;
    static constexpr int kMaxPerPass = 1024;

    // name is the log prefix of the loop's own failures ("net", "wxproxy").
    explicit CUdpReceiveLoop(const char *name);
    ~CUdpReceiveLoop();
    CUdpReceiveLoop(const CUdpReceiveLoop &) = delete;
    CUdpReceiveLoop &operator=(const CUdpReceiveLoop &) = delete;

    // Starts the thread on the socket; false (with a log line) when it could not start.
    bool Start(int socket, Handler handler);
    // Stops and joins the thread; nothing when it does not run.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

private:
    void run();

    const char *m_name;
    int m_socket = -1;
    int m_wakeFd = -1;
    Handler m_handler;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
    uint8_t m_buffer[kBufferSize + 1] = {};
};
