#pragma once
// A database server that stops answering, for tests: a TCP relay on 127.0.0.1 in front
// of a real MariaDB. While frozen it behaves as a paused server does: the kernel still
// accepts connections, and every byte sent stays unread in the sockets, none comes back;
// the thaw relays what waited, in order, and connections that ended meanwhile are ended
// then. Route() gives a connection string that goes through it.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace zoxtest {

class FreezingDbProxy {
public:
    // Relays to the server named by the connection string's SERVER and PORT.
    explicit FreezingDbProxy(const std::string &serverConnectionString);
    ~FreezingDbProxy();
    FreezingDbProxy(const FreezingDbProxy &) = delete;
    FreezingDbProxy &operator=(const FreezingDbProxy &) = delete;

    bool Ok() const { return m_listen >= 0; }
    int Port() const { return m_port; }
    // The connection string with SERVER and PORT replaced by the relay's.
    std::string Route(const std::string &connectionString) const;

    void Freeze() { m_frozen = true; }
    void Thaw() { m_frozen = false; }
    // A slow server that still answers: at most this many bytes each way every 20 ms
    // (0: as fast as they come).
    void Throttle(std::size_t bytesPer20Ms) { m_throttle = bytesPer20Ms; }
    // Connections accepted so far.
    int Accepted() const { return m_accepted.load(); }

private:
    void Run();

    std::string m_host;
    int m_serverPort = 0;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_frozen {false};
    std::atomic<std::size_t> m_throttle {0};
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_accepted {0};
    std::thread m_thread;
};

} // namespace zoxtest
