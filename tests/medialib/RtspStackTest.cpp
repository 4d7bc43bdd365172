// The RTSP client's stack. Its answer to a camera's 401: the next request carries
// credentials for a challenge it can quote back, and none for a challenge whose values
// would break the Authorization header (quotes, control characters, a CR inside the
// line). Its connections: one given up is closed at once, and what was set up on it
// ends with it.
#include "tests/support/FakeRtspResponder.h"
#include "tests/support/LoopbackListener.h"
#include "medialib/RtspStack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
int g_events = 0; // answers and closed connections

int OnEvent(const trtsp_event_t *e)
{
    if (e->type == trtsp_event_message || e->type == trtsp_event_transport_closed) {
        std::lock_guard<std::mutex> lk(g_lock);
        ++g_events;
        g_changed.notify_all();
    }
    return 0;
}

bool WaitEvents(int count)
{
    std::unique_lock<std::mutex> lk(g_lock);
    return g_changed.wait_for(lk, std::chrono::seconds(5), [&] { return g_events >= count; });
}

bool WaitRequests(FakeRtspResponder &camera, size_t count)
{
    for (int i = 0; i < 250 && camera.RequestCount() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return camera.RequestCount() >= count;
}

TEST(RtspChallenge, CredentialsFollowOnlyAChallengeThatCanBeQuotedBack)
{
    struct Case {
        const char *what;
        std::string challenge;
        const char *authorization; // the start of the second request's header, or null for none
    };
    const Case cases[] = {
        {"Basic", "Basic realm=\"cam\"", "Authorization: Basic YWRtaW46c2VjcmV0\r\n"},
        {"Digest", "Digest realm=\"cam\", nonce=\"n1\", opaque=\"o\"",
         "Authorization: Digest username=\"admin\", realm=\"cam\", nonce=\"n1\""},
        {"quote inside the realm", "Digest realm=\"a\\\"b\", nonce=\"n1\"", nullptr},
        {"control character in the nonce", "Digest realm=\"cam\", nonce=\"n\x01\"", nullptr},
        {"CR inside the header line", "Digest realm=\"c\rInjected: 1\", nonce=\"n1\"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeRtspResponder camera(401, c.challenge);
        trtsp_stack_t *stack = trtsp_stack_create(OnEvent, "127.0.0.1", nullptr);
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(trtsp_stack_start(stack), 0);
        trtsp_session_t *session = trtsp_session_create(stack, "admin", "secret", "", nullptr);
        int seen;
        {
            std::lock_guard<std::mutex> lk(g_lock);
            seen = g_events;
        }
        ASSERT_EQ(trtsp_action_perform(session, "127.0.0.1", camera.Port(), camera.Url().c_str(), "OPTIONS", 2000,
                                       {{"CSeq", "1"}}),
                  0);
        ASSERT_TRUE(WaitEvents(seen + 1));
        ASSERT_EQ(trtsp_action_perform(session, "127.0.0.1", camera.Port(), camera.Url().c_str(), "OPTIONS", 2000,
                                       {{"CSeq", "2"}}),
                  0);
        ASSERT_TRUE(WaitRequests(camera, 2));
        const std::string second = camera.Requests()[1];
        if (c.authorization)
            EXPECT_NE(second.find(c.authorization), std::string::npos) << second;
        else
            EXPECT_EQ(second.find("Authorization"), std::string::npos) << second;
        trtsp_stack_stop(stack);
        tsk_object_unref(session);
        tsk_object_unref(stack);
    }
}

// A server that answers nothing and keeps what the client wrote on each connection.
class SilentRecorder {
public:
    SilentRecorder()
    {
        const LoopbackListener l = ListenOnLoopback();
        m_listen = l.fd;
        m_port = l.port;
        m_thread = std::thread([this] { Run(); });
    }
    ~SilentRecorder()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_fds)
            ::close(fd);
        ::close(m_listen);
    }
    uint16_t Port() const { return m_port; }
    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(m_port) + "/stream1"; }
    std::vector<std::string> Written()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_written;
    }
    // Waits until connection `index` carries `text`.
    bool WaitFor(size_t index, const std::string &text)
    {
        for (int i = 0; i < 250; ++i) {
            const std::vector<std::string> w = Written();
            if (index < w.size() && w[index].find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    void Run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (int fd : m_fds)
                fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                char buf[4096];
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                std::lock_guard<std::mutex> lk(m_lock);
                if (n > 0)
                    m_written[i - 1].append(buf, size_t(n));
            }
            if (fds[0].revents & POLLIN) {
                const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                std::lock_guard<std::mutex> lk(m_lock);
                if (c >= 0) {
                    m_fds.push_back(c);
                    m_written.emplace_back();
                }
            }
        }
    }
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<int> m_fds; // the accepting thread only
    std::vector<std::string> m_written;
    std::thread m_thread;
};

std::atomic<int> g_closedByUs{0};

int CountClosedByUs(const trtsp_event_t *e)
{
    if (e->type == trtsp_event_transport_closed && e->reason.empty())
        ++g_closedByUs;
    return 0;
}

// Interleaved channels belong to the connection they were set up on: a connection given
// up (a server that stopped answering) is closed at once, the next request opens a new
// one, and nothing of the stream of the old connection goes out on the new one until
// its channels are set again.
TEST(RtspConnection, GivenUpConnectionTakesItsChannelsWithIt)
{
    SilentRecorder server;
    trtsp_stack_t *stack = trtsp_stack_create(CountClosedByUs, "127.0.0.1", nullptr);
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(trtsp_stack_start(stack), 0);
    trtsp_session_t *session = trtsp_session_create(stack, nullptr, nullptr, "", nullptr);
    const uint8_t report[8] = {0x81, 201, 0, 1, 0xDE, 0xAD, 0xBE, 0xEF};
    auto perform = [&](const char *method, const char *cseq) {
        return trtsp_action_perform(session, "127.0.0.1", server.Port(), server.Url().c_str(), method, 2000,
                                    {{"CSeq", cseq}});
    };

    EXPECT_EQ(trtsp_session_connection(session), 0u);
    EXPECT_FALSE(trtsp_session_close(session));
    ASSERT_EQ(perform("DESCRIBE", "2"), 0);
    const uint64_t first = trtsp_session_connection(session);
    EXPECT_NE(first, 0u);
    ASSERT_EQ(trtsp_session_set_interleaved(session, 4, 0), 0);
    EXPECT_TRUE(trtsp_session_send_interleaved(session, 4, true, report, sizeof report));
    ASSERT_TRUE(server.WaitFor(0, std::string("$\x01\x00\x08", 4)));

    // Given up: nothing more goes out on it, and its close is reported as ours.
    const int closedBefore = g_closedByUs.load();
    EXPECT_TRUE(trtsp_session_close(session));
    EXPECT_EQ(trtsp_session_connection(session), 0u);
    EXPECT_FALSE(trtsp_session_send_interleaved(session, 4, true, report, sizeof report));
    ASSERT_EQ(perform("DESCRIBE", "3"), 0);
    const uint64_t second = trtsp_session_connection(session);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(g_closedByUs.load(), closedBefore + 1);
    EXPECT_FALSE(trtsp_session_send_interleaved(session, 4, true, report, sizeof report));
    ASSERT_TRUE(server.WaitFor(1, "DESCRIBE "));
    ASSERT_EQ(perform("SETUP", "4"), 0);
    ASSERT_TRUE(server.WaitFor(1, "SETUP "));
    // Set up on the new connection, the stream's frames go out on it.
    ASSERT_EQ(trtsp_session_set_interleaved(session, 4, 0), 0);
    EXPECT_TRUE(trtsp_session_send_interleaved(session, 4, true, report, sizeof report));
    ASSERT_TRUE(server.WaitFor(1, std::string("$\x01\x00\x08", 4)));
    const std::string written = server.Written()[1];
    EXPECT_EQ(written.find('$'), written.find("\r\n\r\n", written.find("SETUP ")) + 4) << written;

    trtsp_stack_stop(stack);
    tsk_object_unref(session);
    tsk_object_unref(stack);
}

} // namespace
