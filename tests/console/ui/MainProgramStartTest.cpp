// The console started as the program starts it (main.cpp): the console's core, its login
// core with the console's own services, the login window, the main window and the two
// windows joined; logged in against the fake dispatch server. What the program connects
// at its start must work here: the messaging bridge on the console's UDP port plus one,
// answering a chat peer once the console is logged in, and the console then sees the
// peer ready; a chat segment of the server reaches the message store and the peer.
#include "MainFormFixture.h"

#include "console/ConsoleCore.h"
#include "console/ui/ConsoleWindows.h"
#include "core/SystemConfig.h"
#include "core/net/NetFacade.h"
#include "platforms/NetWxProxy.h"
#include "tests/support/ChatSegments.h"
#include "tests/support/ConsoleLoginTest.h"
#include "tests/support/FakeChatPeer.h"

using namespace zoxtest;
using namespace std::chrono_literals;

namespace {

uint32_t Code(const Bytes &b) { return b.size() >= 8 ? (uint32_t(b[4]) << 24 | b[5] << 16 | b[6] << 8 | b[7]) : 0; }

class ProgramStart : public ConsoleLoginTest {
protected:
    void SetUp() override
    {
        MainTestApp();
        ASSERT_NO_FATAL_FAILURE(ConsoleLoginTest::SetUp());
    }
    void TearDown() override
    {
        // As the program ends: the main window, the login window, then the core.
        program.reset();
        ConsoleLoginTest::TearDown();
    }

    // main.cpp's steps 3 and 4.
    struct Program {
        CConsoleCore core;
        TLoginForm login {core.StartLogin(MakeConsoleServices())};
        TMainForm mainForm {&core};
        Program()
        {
            login.OnFormCreate();
            ConnectConsoleWindows(login, mainForm);
        }
    };
    std::unique_ptr<Program> program;
};

} // namespace

TEST_F(ProgramStart, AChatPeerOnTheConsolesPortPlusOneIsAnsweredAndTheConsoleSeesItReady)
{
    dir.write("data/zoxcfg.ini",
              "[System]\nServerIpAddr=127.0.0.2\nLocalIpAddr=127.0.0.1\nLocalRegIpAddr=127.0.0.1\n"
              "[Security]\nAutoLogin=1\nLoginUsername=8001\nLoginPassword=1234\nHeartbeat=0\nHBInterval=12\n");
    cwd = std::make_unique<ScopedCwd>(dir.path());
    program = std::make_unique<Program>();
    ASSERT_TRUE(WaitFor([&] { return program->login.IsRunning(); }))
        << "login state " << int(program->login.GetLoginState());
    EXPECT_FALSE(program->core.IsBridgeReady());

    ASSERT_NE(g_pSystemConfig, nullptr);
    FakeChatPeer peer("127.0.0.3", "127.0.0.1", uint16_t(g_pSystemConfig->GetLocalUdpPort() + 1));
    ASSERT_TRUE(peer.IsOpen());
    Bytes reg(36, 0);
    ChatPut32(reg, 4, 0x50010001);
    ChatPut32(reg, 8, 0x1234);
    ASSERT_TRUE(peer.Send(reg));
    const auto rsp = peer.Receive(3s);
    ASSERT_TRUE(rsp) << "no bridge answered on the console's port plus one";
    ASSERT_EQ(rsp->size(), 48u);
    EXPECT_EQ(Code(*rsp), 0x50010002u);
    EXPECT_EQ((*rsp)[15], 0x34);
    EXPECT_TRUE(WaitFor([&] { return program->core.IsBridgeReady(); }, 3000)) << "the console does not see the peer"
        << " (the network layer's answer " << NetWxProxyIsReady() << ", the bridge's "
        << (WxProxyService() ? int(WxProxyService()->IsRegistered()) : -1) << ")";

    // A chat segment of the server: stored in the console's database, acknowledged, and
    // announced to the peer.
    ASSERT_TRUE(server.Inject(ChatRequest(0x9100, ChatBase64(ChatSegment(5, 1, 1, {0x01, 0x02})))));
    ASSERT_TRUE(server.WaitFor(0x50050002, 1, 3000ms));
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM wx_newmsg WHERE ssn=5"), 1);
    const auto ind = peer.Receive(3s);
    ASSERT_TRUE(ind);
    EXPECT_EQ(Code(*ind), 0x50010012u);
    EXPECT_TRUE(boxes.empty());
}
