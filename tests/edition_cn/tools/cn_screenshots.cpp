// Draws the windows of the Chinese-language build into PNG files: the main window with
// a few groups and users, the login window, the splash, the information box, the
// confirmation, the contacts book, the settings dialog, the incoming-call alert and the
// push-target picker of a video upload.
// Runs offscreen; writes into the folder given (default: docs).
//
//   build-cn/bin/cn_screenshots docs
#include "console/ContactsDb.h"
#include "console/ui/Callalertdialog.h"
#include "console/ui/Configdlg.h"
#include "console/ui/Confirmfrm.h"
#include "console/ui/Contactfrm.h"
#include "console/ui/FontSetup.h"
#include "console/ui/MainBottomStrip.h"
#include "console/ui/MainListPanels.h"
#include "console/ui/MainVideoWall.h"
#include "console/ui/Mainfrm.h"
#include "console/ui/Msgtipfrm.h"
#include "core/ui/Splashfrm.h"
#include "console/ui/VpSelectUserfrm.h"
#include "core/EditionText.h"
#include "core/SystemConfig.h"
#include "core/ui/Loginfrm.h"
#include "tests/console/FakeListCache.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QComboBox>
#include <QFontInfo>
#include <QListWidget>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// Shows the widget and processes events five times so that layout and painting can settle. It then
// grabs the widget into a PNG under the folder, prints whether the save worked, hides the widget,
// and returns the save result, which callers AND into the exit status.
bool Save(QWidget &w, const QString &folder, const char *name)
{
    w.show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const QString path = QDir(folder).filePath(QString::fromUtf8(name));
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toLocal8Bit().constData());
    w.hide();
    return ok;
}

} // namespace

// Exits with 1 if any picture failed to save or the contacts book failed to open, and with 0
// otherwise.
int main(int argc, char **argv)
{
    // Selects the offscreen platform only when the environment names none. It must be set before
    // QApplication is constructed.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The folder is made absolute here, before ScopedCwd changes the working directory, so a
    // relative argument such as the default "docs" resolves against the directory the tool was
    // started from.
    const QString folder = QDir(QString::fromLocal8Bit(argc > 1 ? argv[1] : "docs")).absolutePath();
    QApplication app(argc, argv);
    zox::skin::InstallFontSubstitutions();
    QDir().mkpath(folder);
    // Prints which installed family the YaHei name resolves to after the font substitutions,
    // showing which face actually drew the glyphs.
    const QFont cjk(QString::fromUtf8("微软雅黑"));
    std::printf("\"微软雅黑\" resolves to %s\n", QFontInfo(cjk).family().toUtf8().constData());

    // The configuration file is written into a scratch folder, and the working directory is
    // switched there before CSystemConfig is built.
    zoxtest::TempDir dir;
    dir.write("data/zoxcfg.ini", "[General]\nDepartment=市调度中心\n[GIS]\nGisEnabled=0\n[Debug]\nWriteLogFile=0\n");
    zoxtest::ScopedCwd cwd(dir.path());
    CSystemConfig config;
    g_pSystemConfig = &config;
    bool ok = true;

    FakeListCache cache;
    cache.groups = {{"北区巡逻", "9001", 11}, {"南区巡逻", "9002", 12}, {"港口", "9003", 13}, {"消防", "9004", 14}};
    const char *const names[] = {"张伟", "王芳", "李娜", "刘洋", "陈静", "杨军", "赵磊", "黄敏"};
    // Eight users numbered 1001 to 1008. The third argument is 0 for indices 0, 3 and 6 and 1 for
    // the rest; only index 2 gets 3 as the fourth argument. Every user is also added to group 11.
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(1001 + i);
        cache.users.push_back(MakeUser(n, names[i], static_cast<uint8_t>(i % 3 == 0 ? 0 : 1), i == 2 ? 3u : 0u));
        cache.members[11].push_back(n);
    }
    cache.cameras = {MakeCamera(5, "东门", 1, 1), MakeCamera(6, "码头", 0, 0)};
    {
        // Each window lives in its own block, so it is destroyed before the next one is built.
        TMainForm main;
        main.Core().SetListCache(&cache);
        main.ReloadLists();
        main.resize(1280, 800);
        ok &= Save(main, folder, "cn-main-window.png");
    }
    {
        // Stub services: the network start returns -1 and sleeps return at once, so the login form
        // can be built without a dispatch server.
        ST_ZOX_LOGIN_SERVICES services;
        services.netStart = [] { return -1; };
        services.sleepMs = [](int) {};
        CLoginCore core(services);
        TLoginForm login(core);
        ok &= Save(login, folder, "cn-login.png");
    }
    {
        TSplashForm splash;
        splash.SetStatus(ZoxText(EN_ZOX_TEXT::LoadingGroups));
        ok &= Save(splash, folder, "cn-splash.png");
    }
    {
        TMsgTipForm tip(nullptr, ZoxText(EN_ZOX_TEXT::AccountError));
        ok &= Save(tip, folder, "cn-message.png");
    }
    {
        TConfirmForm confirm(nullptr, "");
        ok &= Save(confirm, folder, "cn-confirm.png");
    }
    {
        // The data folder must exist before the contacts book is opened.
        std::filesystem::create_directories(dir / "data");
        if (!ContactsDbOpen()) {
            std::printf("FAILED to open the contacts book\n");
            ok = false;
        }
        struct Unit {
            const char *name;
            int parent; // index into ids, -1 for top level
        };
        const Unit units[] = {{"港务局", -1}, {"引航站", 0}, {"拖轮队", 0}, {"市政服务", -1}, {"消防支队", 3}};
        // Units are inserted in array order and every parent index points to an earlier entry, so
        // ids[parent] is already filled when it is read. For example, the pilot station uses
        // ids[0], the port authority's id.
        int ids[5] = {};
        for (int i = 0; i < 5; ++i) {
            CONTACT_UNIT_ITEM u{0, units[i].parent < 0 ? 0 : ids[units[i].parent], units[i].name}, added;
            ContactsDbInsertUnit(&u, &added);
            ids[i] = added.id;
        }
        const CONTACT_USER_ITEM people[] = {
            {0, ids[0], "张伟", "局长", "139-1000-2000", "0571-8800-100"},
            {0, ids[0], "王芳", "值班主任", "139-1000-2001", ""},
            {0, ids[1], "李娜", "引航员", "139-2200-3300", "0571-8800-210"},
            {0, ids[2], "刘洋", "船长", "", "0571-8800-300"},
        };
        for (const auto &p : people)
            ContactsDbInsertContact(&p);
        TContactForm book(nullptr);
        book.show();
        // Selects the first top-level unit so that the list shows its contacts in the picture.
        book.c_pTreeView->setCurrentItem(book.c_pTreeView->topLevelItem(0));
        ok &= Save(book, folder, "cn-contacts.png");
    }
    {
        TConfigDlgForm settings(nullptr, [] {
            return std::vector<VideoCaptureDevice>{
                {"USB 摄像头", true, {{"video/x-raw/YUY2", 640, 480, 30, 1}, {"image/jpeg", 1280, 720, 25, 1}}}};
        });
        // Tab 1 is the video settings page, where the single fake camera and its two formats
        // appear.
        settings.c_pPageControl->setCurrentIndex(1);
        ok &= Save(settings, folder, "cn-settings.png");
    }
    {
        TCallAlertForm alert(nullptr);
        alert.SetNameLookup([](const std::string &) { return std::string("李娜"); });
        alert.ShowCall(1, "1003", 1);
        for (int i = 0; i < 21; ++i)
            alert.OnTimerOut();
        ok &= Save(alert, folder, "cn-call-alert.png");
        alert.Dismiss();
    }
    {
        // The push-target picker with the patrol group chosen and two users taken.
        TVpSelectUserForm push(nullptr, &cache);
        push.ExcludeUser("1001");
        push.show(); // fills the lists
        // OnGroupChange is called by hand after the index change so that the user list holds that
        // group's members before rows 0 and 2 are selected and added.
        push.c_pComboBoxGroup->setCurrentIndex(1);
        push.OnGroupChange();
        for (int row : {0, 2})
            push.c_pListBoxGroupUser->item(row)->setSelected(true);
        push.OnAddClick();
        ok &= Save(push, folder, "cn-push-target.png");
    }
    // The global is cleared before config, which it points at, goes out of scope.
    g_pSystemConfig = nullptr;
    return ok ? 0 : 1;
}
