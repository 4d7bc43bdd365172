// The console as the program entry runs it (RunConsole), logged in against the fake
// dispatch server, asked to end by the system while one of its dialogs runs its own
// loop: the end waits for every such loop to be left, then sends the logout and takes
// everything down. Under the sanitizers an end carried out inside the dialog's loop
// (which deletes the dialog's owner under it) is a double free.
#include "console/ui/Adduserfrm.h"
#include "console/ui/ConsoleWindows.h"
#include "console/ui/Configdlg.h"
#include "console/ui/Confirmfrm.h"
#include "console/ui/Contactfrm.h"
#include "console/ui/Forwardvideofrm.h"
#include "console/ui/Msgtipfrm.h"
#include "console/ui/VpSelectUserfrm.h"
#include "core/LoginCore.h"
#include "core/protocol/MessageCodes.h"
#include "tests/console/ui/MainFormFixture.h"
#include "tests/support/ConsoleLoginTest.h"
#include "tests/support/LoginFakes.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <csignal>
#include <functional>
#include <ostream>
#include <unistd.h>

using namespace zoxtest;

namespace {

struct DialogCase {
    const char *name;
    // Opens the dialog (its exec() runs inside the main loop).
    std::function<void(TMainForm &)> open;
    // The class of the modal window that must be up when the signal comes.
    const char *modalClass;
};

void PrintTo(const DialogCase &c, std::ostream *os) { *os << c.name; }

// Opens the settings dialog and, from inside its loop, its folder picker: two loops deep.
void OpenFolderPickerOfTheSettings(TMainForm &mainForm)
{
    auto *poll = new QTimer(&mainForm);
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        if (auto *settings = qobject_cast<TConfigDlgForm *>(QApplication::activeModalWidget())) {
            poll->stop();
            settings->OnImagePathBrowseClick();
        }
    });
    poll->start(20);
    mainForm.OnImageSettingClick();
}

const DialogCase kDialogs[] = {
    {"ContactsUnitDialog",
     [](TMainForm &m) {
         m.ShowContactForm();
         m.ContactForm()->OnPopMenuAddNodeClick();
     },
     "TContactUnitForm"},
    {"CallConfirmationFromTheContacts",
     [](TMainForm &m) {
         m.ShowContactForm();
         m.ContactForm()->CallNumber("3001");
     },
     "TCallConfirmForm"},
    {"SettingsDialog", [](TMainForm &m) { m.OnImageSettingClick(); }, "TConfigDlgForm"},
    {"FolderPickerInsideTheSettings", OpenFolderPickerOfTheSettings, "QFileDialog"},
    {"MessageTip", [](TMainForm &) { ShowMsgTip("Busy"); }, "TMsgTipForm"},
    {"QuestionBox",
     [](TMainForm &m) {
         SystemMessageBox(&m, EN_ZOX_MSGBOX::Question, QStringLiteral("Question"), QStringLiteral("Go on?"));
     },
     "QMessageBox"},
    {"ConfirmationDialog",
     [](TMainForm &m) {
         TConfirmForm ask(&m, "Delete the camera?");
         ask.exec();
     },
     "TConfirmForm"},
    {"CallUserPicker",
     [](TMainForm &m) {
         TAddUserForm picker(&m);
         picker.ShowModal();
     },
     "TAddUserForm"},
    {"ForwardPicker",
     [](TMainForm &m) {
         TForwardVideoForm picker(&m);
         picker.ShowModal();
     },
     "TForwardVideoForm"},
    {"PushTargetPicker",
     [](TMainForm &m) {
         // Its Esc (reject) does nothing at all.
         TVpSelectUserForm picker(&m, m.Core().ListCache());
         picker.exec();
     },
     "TVpSelectUserForm"},
};

class ConsoleEndTest : public ConsoleLoginTest, public ::testing::WithParamInterface<DialogCase> {
protected:
    void SetUp() override
    {
        MainTestApp();
        ASSERT_NO_FATAL_FAILURE(ConsoleLoginTest::SetUp());
        // Real boxes: the question box is one of the dialogs.
        SetSystemMessageBoxHook(nullptr);
        login.With([](CFakeLoginServer &s) {
            s.groups = {{11, "Patrol North", "9001"}};
            for (int i = 0; i < 4; ++i) {
                FakeUser u;
                u.number = std::to_string(3001 + i);
                u.name = "User " + u.number;
                u.regState = 1;
                u.groups = {11};
                s.users.push_back(u);
            }
        });
    }
};

TEST_P(ConsoleEndTest, SignalWithTheDialogOpenLogsOutAndEndsInOrder)
{
    const DialogCase &c = GetParam();
    dir.write("data/zoxcfg.ini",
              "[System]\nServerIpAddr=127.0.0.2\nLocalIpAddr=127.0.0.1\nLocalRegIpAddr=127.0.0.1\n"
              "[Security]\nAutoLogin=1\nLoginUsername=8001\nLoginPassword=1234\nHeartbeat=0\nHBInterval=12\n"
              "[Debug]\nWriteLogFile=1\n");
    cwd = std::make_unique<ScopedCwd>(dir.path());
    ST_ZOX_LOGIN_SERVICES services = MakeConsoleServices();
    services.sleepMs = [](int) {};

    // Drives the console from its own loop: once logged in the dialog opens; once it is
    // the modal window (inside its own loop) the system asks the console to end.
    enum class Step { LoggingIn, Opening, Signalled } step = Step::LoggingIn;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, &driver, [&] {
        if (step == Step::LoggingIn) {
            if (!g_pLoginCore || !g_pLoginCore->IsRunning())
                return;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *mainForm = qobject_cast<TMainForm *>(w); mainForm && mainForm->isVisible()) {
                    step = Step::Opening;
                    QTimer::singleShot(0, mainForm, [&c, mainForm] { c.open(*mainForm); });
                }
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (step == Step::Opening && modal && modal->inherits(c.modalClass)) {
            step = Step::Signalled;
            ASSERT_EQ(0, kill(getpid(), SIGTERM));
        }
    });
    driver.start(20);
    // Ends nothing by itself unless something is wrong: then the test ends it.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &limit, [&] {
        ADD_FAILURE() << "no end within 60 s";
        QCoreApplication::exit(0);
    });
    limit.start(60000);

    RunConsole(services);
    driver.stop();
    limit.stop();

    ASSERT_EQ(Step::Signalled, step) << "the dialog never came up";
    EXPECT_EQ(nullptr, g_pLoginCore);
    // The logout reached the server.
    ASSERT_TRUE(server.WaitFor(zox::proto::kRegisterRequest, 2, std::chrono::seconds(3)));
    int logouts = 0;
    for (const ReceivedDatagram &d : server.ReceivedWithCode(zox::proto::kRegisterRequest))
        logouts += RegisterType(d.bytes) == 1;
    EXPECT_EQ(1, logouts);
    const std::string log = dir.read("log/log.txt");
    EXPECT_NE(std::string::npos, log.find("main: signal 15 received, closing the console.")) << log;
    // Nothing of the console is left on the screen.
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ConsoleEndTest, ::testing::ValuesIn(kDialogs),
                         [](const ::testing::TestParamInfo<DialogCase> &info) { return info.param.name; });

} // namespace
