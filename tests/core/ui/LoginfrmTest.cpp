// The login window's start-up duties with stand-in services (no network, no database).
#include "console/ui/MainBottomStrip.h"
#include "console/ui/MainListPanels.h"
#include "console/ui/MainVideoWall.h"
#include "console/ui/Mainfrm.h"
#include "core/ui/Splashfrm.h"
#include "core/Log.h"
#include "core/SessionIdentity.h"
#include "core/SystemConfig.h"
#include "console/ui/ConsoleWindows.h"
#include "core/ui/Loginfrm.h"
#include "core/ui/SystemMessageBox.h"
#include "tests/support/FakeLoginServer.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/support/UiApp.h"

using namespace zoxtest;

namespace {

QApplication &App() { return zoxtest::uiApp(); }

// Runs the event loop until the condition holds or the time is up.
bool WaitFor(std::function<bool()> cond, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
}

// The message box shown now (the event loop runs meanwhile), or null when none shows
// within the time.
QMessageBox *WaitForShownBox()
{
    QMessageBox *box = nullptr;
    WaitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
                box = b;
        return box != nullptr;
    });
    return box;
}

struct Fixture {
    TempDir dir;
    std::unique_ptr<ScopedCwd> cwd;
    int netResult = 0;
    int mediaResult = 0;
    int netStops = 0, mediaExits = 0;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<uint32_t> subscribed;
    std::vector<std::string> boxes;
    SystemMessageBoxFn oldHook;

    explicit Fixture(const std::string &ini)
    {
        App();
        dir.write("data/zoxcfg.ini", ini);
        cwd = std::make_unique<ScopedCwd>(dir.path());
        oldHook = SetSystemMessageBoxHook([this](QWidget *, EN_ZOX_MSGBOX, const QString &, const QString &text) {
            boxes.push_back(text.toStdString());
            return kMsgBoxOk;
        });
        g_byRestartFlag = 0;
    }
    ~Fixture() { SetSystemMessageBoxHook(oldHook); }

    ST_ZOX_LOGIN_SERVICES Services()
    {
        ST_ZOX_LOGIN_SERVICES s;
        s.netStart = [this] { return netResult; };
        s.netStop = [this] { ++netStops; };
        s.mediaInit = [this] { return mediaResult; };
        s.mediaExit = [this] { ++mediaExits; };
        s.subscribe = [this](uint32_t m, QObject *) {
            subscribed.push_back(m);
            return netResult == 0 ? 0 : -1;
        };
        s.sendUdp = [this](const uint8_t *d, std::size_t n) {
            sent.emplace_back(d, d + n);
            return int(n);
        };
        s.sleepMs = [](int) {};
        return s;
    }
};

TEST(LoginForm, NetworkFailureShowsInitialisationErrorAndCloses)
{
    Fixture f("[Security]\nAutoLogin=1\nLoginUsername=8001\nLoginPassword=1234\n[Debug]\nWriteLogFile=0\n");
    f.netResult = -1;
    CLoginCore core(f.Services());
    TLoginForm form(core);
    bool closed = false;
    QObject::connect(&form, &TLoginForm::closed, [&] { closed = true; });
    EXPECT_FALSE(form.IsInitialised());
    form.OnFormCreate();
    // Automatic login is not taken without a network: the window shows.
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.c_pBtnOk->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return closed; }));
    EXPECT_EQ(f.boxes,
              (std::vector<std::string>{"Application has been started or has an initialization error. Please close it."}));
    EXPECT_EQ(f.mediaExits, 0);
    form.OnFormDestroy();
    EXPECT_EQ(f.netStops, 1);
    EXPECT_EQ(f.mediaExits, 0);
    EXPECT_TRUE(f.sent.empty());
    // Logging off: no log file.
    EXPECT_FALSE(f.dir.exists("log/log.txt"));
}

// A log asked for that cannot be written ends the start with a message naming the key:
// the network is not started, and no configuration is left behind.
TEST(LoginForm, LogThatCannotBeWrittenEndsTheStartNamingItsKey)
{
    Fixture f("[Security]\nAutoLogin=1\nLoginUsername=8001\nLoginPassword=1234\n[Debug]\nWriteLogFile=1\n");
    f.dir.write("log", "a file where the log folder belongs");
    bool netStarted = false;
    ST_ZOX_LOGIN_SERVICES services = f.Services();
    services.netStart = [&] {
        netStarted = true;
        return 0;
    };
    try {
        CLoginCore core(services);
        ADD_FAILURE() << "the start went on";
    } catch (const EConfigError &e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("Debug/WriteLogFile: the log file /", 0), 0u) << what;
        EXPECT_NE(what.find("/log/log.txt cannot be written (Not a directory)"), std::string::npos) << what;
    }
    EXPECT_FALSE(netStarted);
    EXPECT_EQ(g_pSystemConfig, nullptr);
    EXPECT_FALSE(IsLogOpen());
}

TEST(LoginForm, AutomaticLoginStartsHidden)
{
    Fixture f("[Security]\nAutoLogin=1\nLoginUsername=8001\nLoginPassword=1234\n[Debug]\nWriteLogFile=1\n");
    CLoginCore core(f.Services());
    TLoginForm form(core);
    EXPECT_TRUE(form.IsInitialised());
    EXPECT_EQ(f.subscribed, (std::vector<uint32_t>{0x8065, 0x8066}));
    form.OnFormCreate();
    EXPECT_FALSE(form.isVisible());
    ASSERT_TRUE(WaitFor([&] { return !f.sent.empty(); }));
    EXPECT_EQ(form.Session().GetLoginState(), kLoginRegisterSent);
    EXPECT_TRUE(form.Splash()->isVisible());
    EXPECT_EQ(form.Splash()->GetStatus(), "Logging in");
    EXPECT_FALSE(form.isVisible());
    // Esc on the splash, confirmed: the login ends without a logout.
    QTest::keyClick(form.Splash(), Qt::Key_Escape);
    EXPECT_EQ(f.boxes, (std::vector<std::string>{"Logging in. Are you sure you want to cancel?"}));
    EXPECT_EQ(form.Session().GetLoginState(), kLoginIdle);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.c_pEditUserName->text(), "8001");
    form.OnFormDestroy();
    EXPECT_EQ(f.netStops, 1);
    EXPECT_EQ(f.mediaExits, 1);
    EXPECT_EQ(f.sent.size(), 1u); // the one register request, no logout
    EXPECT_TRUE(f.dir.exists("log/log.txt"));
}

// The program's start shows the window before the network and the media libraries
// start, but only where the create handler shows it whatever they do: a window shown
// early is never taken back, and one the create handler hides (an automatic login) or
// shows for a failed network waits for it.
TEST(LoginForm, ShowsBeforeTheNetworkOnlyWhereTheCreateHandlerShowsItAnyway)
{
    struct Case {
        const char *name;
        std::string security;
        int netResult;
        bool shownBefore;
        bool shownAfterCreate;
    };
    const Case cases[] = {
        {"asked for the account", "AutoLogin=0\nLoginUsername=8001\nLoginPassword=1234\n", 0, true, true},
        {"automatic login", "AutoLogin=1\nLoginUsername=8001\nLoginPassword=1234\n", 0, false, false},
        {"automatic login, network failed", "AutoLogin=1\nLoginUsername=8001\nLoginPassword=1234\n", -1, false,
         true},
        {"automatic login without a password", "AutoLogin=1\nLoginUsername=8001\nLoginPassword=\n", 0, true, true},
        {"automatic login without an account", "AutoLogin=1\nLoginUsername=\nLoginPassword=1234\n", 0, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f("[Security]\n" + c.security + "[Debug]\nWriteLogFile=0\n");
        f.netResult = c.netResult;
        int netStarts = 0;
        ST_ZOX_LOGIN_SERVICES services = f.Services();
        services.netStart = [&] {
            ++netStarts;
            return c.netResult;
        };
        CLoginCore core(services, CLoginCore::NetworkLater {});
        TLoginForm form(core);
        form.ShowBeforeCreate();
        EXPECT_EQ(netStarts, 0);
        EXPECT_FALSE(form.IsInitialised());
        EXPECT_EQ(form.isVisible(), c.shownBefore);
        // Nothing can be sent before the network and the create handler are there.
        EXPECT_FALSE(form.c_pBtnOk->isEnabled() && form.isVisible());
        core.StartNetwork();
        core.StartNetwork(); // once only
        EXPECT_EQ(netStarts, 1);
        EXPECT_EQ(form.IsInitialised(), c.netResult == 0);
        EXPECT_EQ(f.subscribed, (std::vector<uint32_t>{0x8065, 0x8066}));
        form.OnFormCreate();
        EXPECT_EQ(form.isVisible(), c.shownAfterCreate);
        form.OnFormDestroy();
        EXPECT_EQ(f.netStops, 1);
    }
}

// The fields' limits hold for typing only: an account or password stored longer than
// them logs in as stored, not with a cut value the server would refuse.
TEST(LoginForm, AutomaticLoginTakesTheStoredAccountAndPasswordWhole)
{
    const std::string account(18, '7');
    const std::string password = "a-password-longer-than-thirty-one-characters";
    Fixture f("[Security]\nAutoLogin=1\nLoginUsername=" + account + "\nLoginPassword=" + password +
              "\n[Debug]\nWriteLogFile=0\n");
    CLoginCore core(f.Services());
    TLoginForm form(core);
    form.OnFormCreate();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.c_pEditUserName->text().toStdString(), account);
    EXPECT_EQ(form.c_pEditPassword->text().toStdString(), password);
    form.OnFormDestroy();
}

TEST(LoginForm, AutomaticLoginWithoutPasswordWaits)
{
    Fixture f("[Security]\nAutoLogin=1\nLoginUsername=8001\nLoginPassword=\n[Debug]\nWriteLogFile=0\n");
    CLoginCore core(f.Services());
    TLoginForm form(core);
    form.OnFormCreate();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.c_pEditUserName->text().isEmpty());
    EXPECT_TRUE(form.c_pEditPassword->text().isEmpty());
    EXPECT_FALSE(form.c_pBtnOk->isEnabled());
    WaitFor([] { return false; }, 100);
    EXPECT_TRUE(f.sent.empty());
    EXPECT_TRUE(f.boxes.empty());
    // Typing both fields enables Login.
    form.c_pEditUserName->setText("8001");
    EXPECT_FALSE(form.c_pBtnOk->isEnabled());
    form.c_pEditPassword->setText("pw");
    EXPECT_TRUE(form.c_pBtnOk->isEnabled());
    EXPECT_EQ(form.c_pEditUserName->maxLength(), 15);
    EXPECT_EQ(form.c_pEditPassword->maxLength(), 31);
    EXPECT_EQ(form.c_pEditPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.windowTitle(), "User Login");
}

TEST(LoginForm, VehicleLinkThatDidNotStart)
{
    Fixture f("[Security]\nAutoLogin=1\nLoginUsername=8001\nLoginPassword=1\n[Extend]\nCmsEnabled=1\n");
    CLoginCore core(f.Services());
    TLoginForm form(core);
    bool closed = false;
    QObject::connect(&form, &TLoginForm::closed, [&] { closed = true; });
    form.OnFormCreate();
    ASSERT_TRUE(WaitFor([&] { return closed; }));
    EXPECT_EQ(f.boxes, (std::vector<std::string>{"Platform interface module init failed. Please close it."}));
    EXPECT_TRUE(f.sent.empty());
}

TEST(LoginForm, UnansweredRegisterIsResentAfterFiveSeconds)
{
    Fixture f("[Security]\nAutoLogin=1\nLoginUsername=8001\nLoginPassword=1234\n[Debug]\nWriteLogFile=0\n");
    CLoginCore core(f.Services());
    TLoginForm form(core);
    form.OnFormCreate();
    ASSERT_TRUE(WaitFor([&] { return !f.sent.empty(); }, 8000));
    // The re-send is armed for 5000 ms on a precise timer (a default timer may fire 5%
    // late, 5250 ms).
    QTimer *retry = form.Timer(EN_ZOX_LOGIN_TIMER::Retry);
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isActive());
    EXPECT_EQ(retry->interval(), 5000);
    EXPECT_EQ(retry->timerType(), Qt::PreciseTimer);
    EXPECT_EQ(f.sent.size(), 1u);
    // Its firing sends the register request again: here at once instead of after 5 s.
    retry->start(1);
    ASSERT_TRUE(WaitFor([&] { return f.sent.size() >= 2; }, 8000));
    // Both are register requests (type 0).
    for (const auto &d : f.sent) {
        ASSERT_EQ(d.size(), 36u);
        EXPECT_EQ(std::vector<uint8_t>(d.begin() + 4, d.begin() + 8), (std::vector<uint8_t>{0x50, 0x01, 0x00, 0x01}));
    }
    form.OnFormDestroy();
}

// The error box opens without an event loop of its own: the session has gone on (the
// timer's handler returned) while the box is still shown, and the close it asked for
// waits until the box is dismissed.
TEST(LoginForm, ErrorBoxDoesNotHoldTheSessionAndTheCloseWaitsForIt)
{
    Fixture f("[Debug]\nWriteLogFile=0\n");
    f.netResult = -1;
    const SystemMessageBoxFn testHook = SetSystemMessageBoxHook({}); // the real box
    CLoginCore core(f.Services());
    TLoginForm form(core);
    bool closed = false;
    QObject::connect(&form, &TLoginForm::closed, [&] { closed = true; });
    form.OnFormCreate();
    // A box shown with exec() would keep this loop from running until it is dismissed.
    QMessageBox *box = WaitForShownBox();
    const bool shown = box != nullptr;
    SetSystemMessageBoxHook(testHook);
    ASSERT_TRUE(shown);
    EXPECT_EQ(box->text(), "Application has been started or has an initialization error. Please close it.");
    EXPECT_TRUE(form.IsErrorBoxOpen());
    EXPECT_FALSE(core.Timer(EN_ZOX_LOGIN_TIMER::Login)->isActive());
    WaitFor([] { return false; }, 50);
    EXPECT_FALSE(closed);
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(WaitFor([&] { return closed; }));
    EXPECT_FALSE(form.IsErrorBoxOpen());
    form.OnFormDestroy();
}

// A refused registration shows its box over the splash, which keeps "User logon failed"
// while the login window stays hidden; the login window comes back once the box is
// dismissed.
TEST(LoginForm, RefusedRegistrationBoxStandsOverTheSplashUntilDismissed)
{
    Fixture f("[Security]\nAutoLogin=1\nLoginUsername=8001\nLoginPassword=1234\n[Debug]\nWriteLogFile=0\n");
    CLoginCore core(f.Services());
    TLoginForm form(core);
    form.OnFormCreate();
    ASSERT_TRUE(WaitFor([&] { return !f.sent.empty(); }));
    const SystemMessageBoxFn testHook = SetSystemMessageBoxHook({}); // the real box
    CFakeLoginServer server;
    const Bytes refusal = server.MakeRegisterResponse(CFakeLoginServer::GetU32(f.sent[0].data() + 8), 1);
    form.OnNetLogin(QByteArray(reinterpret_cast<const char *>(refusal.data()), int(refusal.size())));
    QMessageBox *box = WaitForShownBox();
    const bool shown = box != nullptr;
    SetSystemMessageBoxHook(testHook);
    ASSERT_TRUE(shown);
    EXPECT_EQ(box->text(), "Account or password error, please re-enter!");
    EXPECT_EQ(box->windowTitle(), "Error");
    EXPECT_EQ(box->parentWidget(), form.Splash());
    EXPECT_EQ(form.GetLoginState(), kLoginIdle);
    EXPECT_TRUE(form.Splash()->isVisible());
    EXPECT_EQ(form.Splash()->GetStatus(), "User logon failed");
    EXPECT_FALSE(form.isVisible());
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(WaitFor([&] { return form.isVisible(); }));
    EXPECT_FALSE(form.Splash()->isVisible());
    EXPECT_TRUE(form.c_pBtnOk->isEnabled());
    EXPECT_FALSE(form.IsErrorBoxOpen());
    form.OnFormDestroy();
}

// The server's reset indicator shows the login window with its box at once; the
// restart (its flag, the window's close) comes only once the box is dismissed.
TEST(LoginForm, ResetIndicatorRestartsOnceItsBoxIsDismissed)
{
    Fixture f("[Security]\nAutoLogin=1\nLoginUsername=8001\nLoginPassword=1234\n[Debug]\nWriteLogFile=0\n");
    CLoginCore core(f.Services());
    TLoginForm form(core);
    bool closed = false;
    QObject::connect(&form, &TLoginForm::closed, [&] { closed = true; });
    form.OnFormCreate();
    ASSERT_TRUE(WaitFor([&] { return !f.sent.empty(); }));
    CFakeLoginServer server;
    const auto deliver = [&](const Bytes &d) {
        form.OnNetLogin(QByteArray(reinterpret_cast<const char *>(d.data()), int(d.size())));
    };
    deliver(server.MakeRegisterResponse(CFakeLoginServer::GetU32(f.sent[0].data() + 8), 0));
    ASSERT_GE(form.GetLoginState(), kLoginRegistered);
    const SystemMessageBoxFn testHook = SetSystemMessageBoxHook({}); // the real box
    deliver(server.MakeServerReset());
    QMessageBox *box = WaitForShownBox();
    const bool shown = box != nullptr;
    SetSystemMessageBoxHook(testHook);
    ASSERT_TRUE(shown);
    EXPECT_EQ(box->text(), "Communication error, please login again.");
    EXPECT_EQ(form.GetLoginState(), kLoginIdle);
    EXPECT_TRUE(form.isVisible());
    WaitFor([] { return false; }, 50);
    EXPECT_FALSE(closed);
    EXPECT_EQ(g_byRestartFlag.load(), 0);
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(WaitFor([&] { return closed; }));
    EXPECT_EQ(g_byRestartFlag.load(), 1);
    g_byRestartFlag = 0;
    form.OnFormDestroy();
}

TEST(LoginForm, MediaFailureLeavesConsoleUninitialised)
{
    Fixture f("[Debug]\nWriteLogFile=0\n");
    f.mediaResult = -1;
    CLoginCore core(f.Services());
    TLoginForm form(core);
    EXPECT_FALSE(form.IsInitialised());
    form.OnFormDestroy();
    EXPECT_EQ(f.mediaExits, 0);
}

} // namespace

// The exit picture of the main window ends the program's loop, with the login window
// hidden (automatic login) and the main window shown, as in a running console.
TEST(LoginForm, MainWindowExitEndsTheLoop)
{
    Fixture f("[Security]\nAutoLogin=1\nLoginUsername=8001\nLoginPassword=1234\n[Debug]\nWriteLogFile=0\n");
    CLoginCore core(f.Services());
    TLoginForm form(core);
    form.OnFormCreate();
    TMainForm mainForm;
    ConnectConsoleWindows(form, mainForm);
    mainForm.show();
    QTimer::singleShot(50, &mainForm, [&] {
        QLabel *exit = mainForm.c_pImageExit;
        const QPoint centre(exit->width() / 2, exit->height() / 2);
        QTest::mousePress(exit, Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseRelease(exit, Qt::LeftButton, Qt::NoModifier, centre);
    });
    // A loop that is not ended by the exit runs into this bound instead; the bound
    // dies with the window, so it never ends a loop of a later test.
    QTimer::singleShot(5000, &mainForm, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(App().exec(), 0);
    mainForm.hide();
    form.OnFormDestroy();
}
