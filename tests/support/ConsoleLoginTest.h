#pragma once
// A real console login in a window test: the login window with the real network layer
// and server-data cache (a scratch database on the tests' MariaDB) against the fake
// dispatch server on 127.0.0.2:8888, the main window beside it. Message boxes are
// answered by the test: questions with `questionAnswer`, every other box with OK.
//
// Header-only: it needs the windows, which zox_testsupport does not link.
#include "console/ui/MainBottomStrip.h"
#include "console/ui/MainListPanels.h"
#include "console/ui/MainVideoWall.h"
#include "console/ui/Mainfrm.h"
#include "core/NetTcpServiceForm.h"
#include "core/SessionIdentity.h"
#include "console/ui/ConsoleServices.h"
#include "console/ui/ConsoleWindows.h"
#include "core/ui/Loginfrm.h"
#include "core/ui/SystemMessageBox.h"
#include "tests/support/FakeDispatchServer.h"
#include "tests/support/ServedLogin.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zoxtest {

// Runs the window events until cond holds or ms have passed; whether it holds.
inline bool WaitFor(const std::function<bool()> &cond, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
}

class ConsoleLoginTest : public ::testing::Test {
protected:
    // The application object must exist before this runs.
    void SetUp() override
    {
        g_byRestartFlag = 0;
        ASSERT_TRUE(server.Start());
        oldHook = SetSystemMessageBoxHook([this](QWidget *, EN_ZOX_MSGBOX kind, const QString &caption,
                                                  const QString &text) {
            boxes.push_back(caption.toStdString() + ": " + text.toStdString());
            return kind == EN_ZOX_MSGBOX::Question ? questionAnswer : kMsgBoxOk;
        });
        SetZoxConnectionString(db.connectionString());
    }

    void TearDown() override
    {
        Shutdown();
        SetSystemMessageBoxHook(oldHook);
        SetZoxConnectionString("");
        server.Stop();
    }

    // Writes the configuration, then starts the login core with its view, the login
    // window (which starts logging in on its own with AutoLogin=1), and the main window.
    void StartConsole(const std::string &config)
    {
        dir.write("data/zoxcfg.ini", config);
        cwd = std::make_unique<ScopedCwd>(dir.path());
        ST_ZOX_LOGIN_SERVICES services = MakeConsoleServices();
        services.sleepMs = [](int) {};
        loginCore = std::make_unique<CLoginCore>(services);
        form = std::make_unique<TLoginForm>(*loginCore);
        QObject::connect(form.get(), &TLoginForm::closed, [this] { closed = true; });
        ASSERT_TRUE(form->IsInitialised());
        form->OnFormCreate();
        mainForm = std::make_unique<TMainForm>();
        ConnectMainWindowDuties(*loginCore, *mainForm);
    }

    // The configuration for the fake server: AutoLogin as 8001 with no heartbeat of the
    // login's own; `more` is appended as it stands ([Debug], [Video], HBInterval...).
    static std::string AutoLoginConfig(const std::string &more = "")
    {
        return "[System]\nServerIpAddr=127.0.0.2\nLocalIpAddr=127.0.0.1\nLocalRegIpAddr=127.0.0.1\n"
               "[Security]\nAutoLogin=1\nLoginUsername=8001\nLoginPassword=1234\nHeartbeat=0\n" +
               more;
    }

    // Users 3001, 3002, ... named "Driver <number>" on the fake server.
    void AddDrivers(int count)
    {
        login.With([count](CFakeLoginServer &s) {
            for (int i = 0; i < count; ++i) {
                FakeUser u;
                u.number = std::to_string(3001 + i);
                u.name = "Driver " + u.number;
                s.users.push_back(u);
            }
        });
    }

    void Shutdown()
    {
        mainForm.reset();
        form.reset();
        loginCore.reset();
        cwd.reset();
    }

    ScratchDatabase db;
    FakeDispatchServer server;
    ServedLogin login{server};
    TempDir dir;
    std::unique_ptr<ScopedCwd> cwd;
    std::unique_ptr<CLoginCore> loginCore;
    std::unique_ptr<TLoginForm> form;
    std::unique_ptr<TMainForm> mainForm;
    std::vector<std::string> boxes;
    int questionAnswer = kMsgBoxOk;
    bool closed = false;
    SystemMessageBoxFn oldHook;
};

} // namespace zoxtest
