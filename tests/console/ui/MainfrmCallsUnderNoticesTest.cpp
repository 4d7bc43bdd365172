// Incoming calls while state notices pour in, through the whole console (login window,
// main window with a server group selected, the real network layer, a scratch cache):
// every set-up request is answered (ringing, or busy while the line rings), every
// release request is answered, both before any notice that was queued ahead of them,
// and every notice is answered once.
//
// Each round queues a burst of notices for the group's members and the call traffic
// behind it while the window's thread is kept from running, so that the intake queue
// holds all of it at once: what the test checks does not depend on how fast the
// machine is.
#include "MainFormFixture.h"

#include <atomic>
#include <map>
#include <thread>

#include "console/MainListRules.h"
#include "core/net/NetFacade.h"
#include "tests/support/CallJunk.h"
#include "tests/support/ConsoleLoginTest.h"

using namespace zoxtest;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kSetupResponse = 0x50020002;
constexpr uint32_t kReleaseResponse = 0x50020006;
constexpr uint32_t kUserStateReply = 0x50030002;
constexpr int kGroups = 4;
constexpr int kUsers = 120;

class CallsUnderNotices : public ConsoleLoginTest {
protected:
    void SetUp() override
    {
        MainTestApp();
        setenv("ZOX_MEDIA_AUDIO", "none", 1);
        ASSERT_NO_FATAL_FAILURE(ConsoleLoginTest::SetUp());
        login.With([](CFakeLoginServer &s) {
            s.Populate(kGroups, kUsers, 1);
            s.usersPerPage = 10;
            // Registered and idle, so that the group's actions have members to count.
            for (FakeUser &u : s.users)
                u.regState = 1;
        });
        ASSERT_NO_FATAL_FAILURE(StartConsole(AutoLoginConfig()));
        ASSERT_TRUE(WaitFor([&] { return form->IsRunning(); }, 60000));
        ASSERT_TRUE(mainForm->SelectGroupCell(kGroupTypeServer, 1));
    }

    static TNetUdpService::Stats Stats()
    {
        TNetUdpService::Stats s;
        NetGetUdpStats(s);
        return s;
    }
    // Waits, without running this thread's events, until the receive thread has sorted
    // `count` datagrams in all (queued or dropped).
    static bool Sorted(uint64_t count)
    {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            const TNetUdpService::Stats s = Stats();
            if (s.queued + s.dropped >= count)
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // The answers to the set-up requests: sender reference -> result.
    std::map<uint32_t, uint8_t> SetupAnswers() const
    {
        std::map<uint32_t, uint8_t> out;
        for (const ReceivedDatagram &d : server.ReceivedWithCode(kSetupResponse))
            if (d.bytes.size() > 16)
                out[CFakeLoginServer::GetU32(d.bytes.data() + 12)] = d.bytes[16];
        return out;
    }
    // How many replies to the notices numbered [from, to) reached the server before the
    // answer `code` to request `ref`; -1 when that answer has not come.
    int NoticeRepliesBefore(uint32_t code, uint32_t ref, int from, int to) const
    {
        int replies = 0;
        for (const ReceivedDatagram &d : server.Received()) {
            if (d.bytes.size() < 16)
                continue;
            const uint32_t r = CFakeLoginServer::GetU32(d.bytes.data() + 12);
            if (d.code == code && r == ref)
                return replies;
            if (d.code == kUserStateReply && r >= 0x40000000u + uint32_t(from) && r < 0x40000000u + uint32_t(to))
                ++replies;
        }
        return -1;
    }
    // Sends `count` notices for the members of group 1, each a change of its user's state.
    void SendNotices(int count)
    {
        for (int i = 0; i < count; ++i) {
            const int user = (m_noticeSerial * kGroups) % kUsers; // Populate puts user u in group 1 + u % kGroups
            const uint32_t callState = (m_noticeSerial / (kUsers / kGroups)) % 2 ? 0x00000100u : 0u;
            const Bytes notice = login.With([&](CFakeLoginServer &s) {
                return s.MakeUserStateNotify(std::to_string(100000 + user), 1, callState, 0, 0, {0, 0, 0, 1},
                                             0x40000000u + uint32_t(m_noticeSerial));
            });
            ASSERT_TRUE(server.Inject(notice));
            ++m_noticeSerial;
            // Keep within the kernel's receive buffer; the window's thread still waits.
            if (i % 500 == 499) {
                ASSERT_TRUE(Sorted(m_sentBefore + uint64_t(m_injected + i + 1)));
            }
        }
        m_injected += count;
    }
    void Inject(const Bytes &datagram)
    {
        ASSERT_TRUE(server.Inject(datagram));
        ++m_injected;
    }
    uint64_t Injected() const { return m_sentBefore + uint64_t(m_injected); }

    int m_noticeSerial = 0;
    int m_injected = 0;
    uint64_t m_sentBefore = 0;
};

} // namespace

TEST_F(CallsUnderNotices, EverySetupAndReleaseIsAnsweredBehindABurstOfNotices)
{
    constexpr int kRounds = 4, kBurst = 3000;
    const TNetUdpService::Stats start = Stats();
    m_sentBefore = start.queued + start.dropped;
    const std::size_t repliesBefore = server.CountOf(kUserStateReply);
    uint32_t ref = 0x00A00000;
    for (int r = 0; r < kRounds; ++r) {
        SCOPED_TRACE(r);
        // A burst of notices, then a call for the line, then a second one while it rings.
        const int burstFrom = m_noticeSerial;
        ASSERT_NO_FATAL_FAILURE(SendNotices(kBurst));
        const uint32_t ringing = ++ref, busy = ++ref;
        Inject(SetupRequestTo("5000", ringing, "100000", 40000));
        Inject(SetupRequestTo("5000", busy, "100004", 40002));
        ASSERT_TRUE(Sorted(Injected()));
        EXPECT_EQ(0u, Stats().queueFull) << "nothing the console read was dropped";

        ASSERT_TRUE(WaitFor([&] { return SetupAnswers().count(busy) != 0; }, 30000));
        std::map<uint32_t, uint8_t> answers = SetupAnswers();
        ASSERT_EQ(1u, answers.count(ringing));
        EXPECT_EQ(1, answers[ringing]) << "ringing";
        EXPECT_EQ(5, answers[busy]) << "busy";
        // The calls were queued behind the burst, and answered long before it is through:
        // the lanes share the thread in turns of handling time, so a call waits for the
        // notices' lane's turn (two turns when the call lane overdrew its own with the
        // previous call: a few milliseconds, some hundreds of notices), never the burst.
        const int asap = kBurst / 2;
        const int beforeRinging = NoticeRepliesBefore(kSetupResponse, ringing, burstFrom, m_noticeSerial);
        const int beforeBusy = NoticeRepliesBefore(kSetupResponse, busy, burstFrom, m_noticeSerial);
        EXPECT_GE(beforeRinging, 0);
        EXPECT_LT(beforeRinging, asap);
        EXPECT_GE(beforeBusy, 0);
        EXPECT_LT(beforeBusy, asap);
        ASSERT_TRUE(WaitFor([&] { return mainForm->IsCallAlertVisible(); }, 5000));
        uint32_t instance = 0;
        for (const ReceivedDatagram &d : server.ReceivedWithCode(kSetupResponse))
            if (CFakeLoginServer::GetU32(d.bytes.data() + 12) == ringing)
                instance = uint32_t(d.bytes[10]) << 8 | d.bytes[11];

        // The caller hangs up behind the next burst: the release is answered and the alert
        // closes, long before the burst is through.
        const std::size_t releasesBefore = server.CountOf(kReleaseResponse);
        const int releaseBurstFrom = m_noticeSerial;
        ASSERT_NO_FATAL_FAILURE(SendNotices(kBurst));
        const uint32_t release = ++ref;
        Inject(ReleaseRequestTo("5000", release, instance));
        ASSERT_TRUE(Sorted(Injected()));
        ASSERT_TRUE(WaitFor([&] { return server.CountOf(kReleaseResponse) > releasesBefore; }, 30000));
        const int beforeRelease = NoticeRepliesBefore(kReleaseResponse, release, releaseBurstFrom, m_noticeSerial);
        EXPECT_GE(beforeRelease, 0);
        EXPECT_LT(beforeRelease, asap);
        ASSERT_TRUE(WaitFor([&] { return !mainForm->IsCallAlertVisible(); }, 5000));
        EXPECT_EQ(0u, Stats().queueFull);
    }
    // Every notice answered, once.
    const std::size_t notices = std::size_t(kRounds) * 2 * kBurst;
    ASSERT_TRUE(WaitFor([&] { return server.CountOf(kUserStateReply) >= repliesBefore + notices; }, 60000))
        << server.CountOf(kUserStateReply) - repliesBefore;
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(repliesBefore + notices, server.CountOf(kUserStateReply));
    std::map<uint32_t, int> perNotice;
    for (const ReceivedDatagram &d : server.ReceivedWithCode(kUserStateReply))
        if (d.bytes.size() >= 16 && CFakeLoginServer::GetU32(d.bytes.data() + 12) >= 0x40000000u)
            ++perNotice[CFakeLoginServer::GetU32(d.bytes.data() + 12)];
    EXPECT_EQ(notices, perNotice.size());
    for (const auto &[noticeRef, replies] : perNotice)
        ASSERT_EQ(1, replies) << std::hex << noticeRef;
    EXPECT_TRUE(form->IsRunning());
    EXPECT_TRUE(boxes.empty());
}
