// The cache's database connection when the server is away: every failed attempt gives
// back what it took (the probe and the reconnects ask again and again while the server
// stays away) and says why, as the driver put it.
#include "core/Log.h"
#include "core/NetTcpServiceForm.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

double HeapInUseKiB()
{
    const struct mallinfo2 m = ::mallinfo2();
    return double(m.uordblks + m.hblkhd) / 1024.0;
}

// The default connection string, aimed at a loopback port that refuses connections
// (bound and never listened on, so nobody else takes it meanwhile).
class RefusingServer {
public:
    RefusingServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&a), &length) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~RefusingServer()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    std::string ConnectionString() const
    {
        std::string text = ZoxDefaultConnectionString();
        const std::string server = "SERVER=localhost;PORT=3306;";
        const std::size_t at = text.find(server);
        if (at != std::string::npos)
            text.replace(at, server.size(), "SERVER=127.0.0.1;PORT=" + std::to_string(m_port) + ";");
        return text;
    }
    int Port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

TEST(NetTcpServiceForm, AFailedConnectGivesBackWhatItTookAndSaysWhy)
{
    RefusingServer server;
    ASSERT_NE(server.Port(), 0);
    zoxtest::TempDir dir;
    zoxtest::ScopedCwd cwd(dir.path());
    OpenLogAtStart("v");
    // The driver is loaded by the first attempts and stays.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(TNetTcpServiceForm(server.ConnectionString()).ConnectDatabase(), -1);
    const double before = HeapInUseKiB();
    constexpr int kAttempts = 40;
    for (int i = 0; i < kAttempts; ++i) {
        TNetTcpServiceForm connection(server.ConnectionString());
        EXPECT_EQ(connection.ConnectDatabase(), -1);
        EXPECT_FALSE(connection.IsOpen());
    }
    const double grown = HeapInUseKiB() - before;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)grown; // the sanitizers' allocators keep no such count
#else
    // A failed session open used to keep its driver handles: some 75 KiB an attempt.
    EXPECT_LT(grown, 256.0) << "KiB kept by " << kAttempts << " failed attempts";
#endif
    CloseLogFile();
    const std::string log = dir.read("log/log.txt");
    EXPECT_NE(log.find(">>zoxdb: connect failed: Error connecting to database: "), std::string::npos) << log;
    EXPECT_NE(log.find("Can't connect to server on '127.0.0.1'"), std::string::npos) << "the driver's words: " << log;
    EXPECT_NE(log.find(") (SQL state HY000)\n"), std::string::npos) << log;
}

} // namespace
