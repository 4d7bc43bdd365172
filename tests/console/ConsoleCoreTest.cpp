// The console's core between the network and the windows: the incoming-call alert is
// an event (the handler returns at once) and its answer a command; a setup that arrives
// while the alert is open is answered busy; the server's release of the alerted call
// closes the alert, and an answer given just then changes nothing; detaching the
// windows drops the calls. The call operations' events reach the windows through the
// core.
#include <gtest/gtest.h>

#include <QByteArray>

#include <string>
#include <vector>

#include "console/ConsoleCore.h"
#include "core/EditionText.h"
#include "dispatch/CallMessages.h"
#include "tests/support/CallOperationsFakes.h"
#include "tests/support/ConsoleFakes.h"
#include "tests/support/DispatchFakes.h"

using namespace zoxtest;
using namespace zox::call;

namespace {

constexpr uint32_t kServerRef = 0x00770001;

TbcdNumber Number(const std::string &n)
{
    TbcdNumber t {};
    EncodeBcdDigits(n, t.data(), t.size());
    return t;
}

QByteArray Datagram(const Bytes &b) { return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size())); }

QByteArray SetupRequest(const std::string &line, uint32_t senderRef)
{
    CallMessage m;
    m.header = {0x11223344, 0, senderRef, kNoReference};
    m.serviceType = kServiceCall;
    m.lineNumber = Number(line);
    in_addr a {};
    inet_pton(AF_INET, "127.0.0.2", &a);
    MakeAddressRecord(a, m.audio.record);
    m.audio.port = 6000;
    m.audio.present = true;
    m.audioCopy = m.audio;
    m.members.push_back(Number("3001"));
    m.memberCount = 1;
    return Datagram(WriteMessage(kSetupRequestLayout, m));
}

QByteArray Release(int32_t instance, const std::string &line)
{
    CallMessage m;
    m.header = {0x11223344, 0, kServerRef + 9, uint32_t(instance)};
    m.serviceType = kServiceCall;
    m.lineNumber = Number(line);
    return Datagram(WriteMessage(kReleaseRequestLayout, m));
}

ST_ZOX_SYSTEM_LINE Line(const std::string &name)
{
    ST_ZOX_SYSTEM_LINE l;
    l.lineName = name;
    l.status = 1;
    l.softPhone = 1;
    return l;
}

class Core : public ::testing::Test {
protected:
    void SetUp() override
    {
        core.AttachViews(lineHost, views);
        core.Lines().RebuildDispatchLines({Line("5000"), Line("500003")});
        sessions.AddUser("3001", "Driver One");
        QObject::connect(&core, &CConsoleCore::callAlertOpened, [this](int32_t id, const std::string &n, int32_t) {
            alertId = id;
            events.push_back("open " + n);
        });
        QObject::connect(&core, &CConsoleCore::callAlertDismissed,
                         [this](int32_t id) { events.push_back(id == alertId ? "dismiss" : "dismiss other"); });
        QObject::connect(&core, &CConsoleCore::callStatusShown,
                         [this](int32_t, const std::string &object) { events.push_back("status " + object); });
    }

    std::vector<uint32_t> SetupResults()
    {
        std::vector<uint32_t> r;
        for (const auto &d : sessions.sent) {
            DispatchMessageHeader h;
            if (DispatchMessageHeader::Read(d.data(), d.size(), h) && h.messageCode == kSetupResponse) {
                CallMessage m;
                ReadMessage(kSetupResponseLayout, d.data(), d.size(), m);
                r.push_back(m.result);
            }
        }
        return r;
    }
    ST_ZOX_DISPATCH_LINE_INFO *L(const std::string &n) { return core.Lines().FindLineByName(n); }

    FakeLineHost lineHost;
    FakeSessionHost sessions;
    FakeViews views {sessions};
    CConsoleCore core;
    std::vector<std::string> events;
    int32_t alertId = -1;
};

TEST_F(Core, AlertIsAnEventItsAnswerACommandAndAReleaseClosesIt)
{
    core.OnNetCall(SetupRequest("5000", kServerRef));
    // The handler has returned with the alert open and the call ringing.
    EXPECT_EQ(events, std::vector<std::string>({"open 3001"}));
    EXPECT_TRUE(core.IsCallAlertOpen());
    EXPECT_EQ(SetupResults(), std::vector<uint32_t>({1}));
    EXPECT_EQ(L("5000")->state, kLineRinging);

    // A second setup while the alert is open: busy, no second alert.
    core.OnNetCall(SetupRequest("500003", kServerRef + 1));
    EXPECT_EQ(SetupResults(), std::vector<uint32_t>({1, 5}));
    EXPECT_EQ(events.size(), 1u);

    // The server releases the alerted call: the alert closes, the line is free.
    const int32_t first = alertId;
    core.OnNetCall(Release(first, "5000"));
    EXPECT_EQ(events, std::vector<std::string>({"open 3001", "dismiss"}));
    EXPECT_FALSE(core.IsCallAlertOpen());
    EXPECT_EQ(L("5000")->state, kLineIdle);
    EXPECT_TRUE(core.Lines().Sessions().empty());
    // The dispatcher's answer, given just then, changes nothing.
    core.AnswerCallAlert(first, 1);
    EXPECT_EQ(SetupResults(), std::vector<uint32_t>({1, 5}));
    EXPECT_EQ(sessions.mediaStarts, 0);

    // The next call is answered through the command.
    events.clear();
    core.OnNetCall(SetupRequest("5000", kServerRef + 2));
    ASSERT_TRUE(core.IsCallAlertOpen());
    core.AnswerCallAlert(alertId, 1);
    EXPECT_FALSE(core.IsCallAlertOpen());
    EXPECT_EQ(SetupResults(), std::vector<uint32_t>({1, 5, 1, 0}));
    EXPECT_EQ(L("5000")->state, kLineConnected);
    EXPECT_EQ(events, std::vector<std::string>({"open 3001", "status User\xEF\xBC\x9A" "3001"}));

    // The windows go: the call is dropped without a release.
    const std::size_t sent = sessions.sent.size();
    const int released = sessions.mediaReleased;
    core.DetachViews();
    EXPECT_FALSE(core.HasViews());
    EXPECT_EQ(sessions.mediaReleased, released + 1);
    EXPECT_EQ(sessions.sent.size(), sent);
}

// What the call operations tell the windows comes from the core: the status panes, the
// call progress panel as the operations keep it, and the add-to menu.
TEST_F(Core, OperationsEventsReachTheWindowsThroughTheCore)
{
    FakeOpsHost host {core.Lines(), sessions};
    core.AttachOperationsHost(host);
    std::vector<std::string> seen;
    QObject window; // the connections go before what they fill
    QObject::connect(&core, &CConsoleCore::dispatchStatusShown, &window,
                     [&](int32_t kind, const std::string &object, const std::string &speaker) {
                         seen.push_back("status " + std::to_string(kind) + " " + object + speaker);
                     });
    QObject::connect(&core, &CConsoleCore::callProgressShown, &window,
                     [&](const std::string &number) { seen.push_back("panel " + number); });
    QObject::connect(&core, &CConsoleCore::callProgressStatusChanged, &window,
                     [&](const std::string &text, int32_t mode) { seen.push_back(text + " " + std::to_string(mode)); });
    QObject::connect(&core, &CConsoleCore::callProgressHidden, &window, [&] { seen.push_back("hidden"); });
    QObject::connect(&core, &CConsoleCore::addToMenuShown, &window,
                     [&](const std::vector<ST_ZOX_ADDTO_ITEM> &items) { seen.push_back("menu " + std::to_string(items.size())); });

    sessions.users["3001"].regState = 1;
    host.selection.kind = kSelectUser;
    host.selection.user = sessions.users["3001"];
    CCallOperations &ops = core.Operations();
    ASSERT_EQ(ops.StartSelectedUserVoiceCall(), 0);
    // A second call while the first is on fails in the panel.
    EXPECT_NE(ops.DialNumber("3009"), 0);
    EXPECT_TRUE(ops.IsCallProgressShown());
    EXPECT_EQ(ops.CallProgressNumber(), "3009");
    ops.HideCallProgress();
    EXPECT_FALSE(ops.IsCallProgressShown());
    ops.HideCallProgress(); // closed already: nothing more
    ops.ShowAddToMenu();
    EXPECT_EQ(seen, std::vector<std::string>({"status " + std::to_string(kMediaVoice) + " " +
                                                  ZoxText(EN_ZOX_TEXT::StatusUserPrefix) + "Driver One",
                                              "panel 3009", std::string(ZoxText(EN_ZOX_TEXT::CallFailed)) + " 1", "hidden",
                                              "menu 0"}));
    core.DetachViews(); // the operations go before their host
}

} // namespace
