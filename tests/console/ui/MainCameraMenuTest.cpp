// The camera menu of the user list's title: when it opens, which entries it enables,
// and adding, editing and deleting a camera through the dialogs, with the camera
// list read again after every change; and the camera checks' verdicts in the cache.
#include "console/ui/MainCameraMenu.h"
#include "MainFormFixture.h"

#include "console/MainListRules.h"

#include "console/ui/Camerafrm.h"
#include "console/ui/Confirmfrm.h"
#include "console/ui/Msgtipfrm.h"
#include "host/MessageNumbers.h"
#include "host/WindowMessage.h"
#include "video/CameraForms.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

#include <memory>

using namespace zox::mainwnd;

namespace {

// The dialogs write into the fixture's cache, so the reloaded list shows them.
class CacheCameraStore : public ICameraStore {
public:
    // Holds a reference to the fixture's cache; in the fixture the base class's cache is built
    // before this store, so the reference is valid for the store's whole life.
    explicit CacheCameraStore(FakeListCache &c) : cache(c) {}
    FakeListCache &cache;
    // When set, DeleteRtspCamera returns -1 and leaves the cache unchanged, which drives the
    // failure tip in the delete test.
    bool failDelete = false;
    int GetSystemUser(const std::string &number, ST_ZOX_SYSTEM_USER &user) override
    {
        return cache.GetSystemUser(number, user);
    }
    int GetRtspCamera(const std::string &cid, ST_ZOX_RTSP_CAMERA &camera) override
    {
        return cache.GetRtspCamera(cid, camera);
    }
    // Every insert gets cid 40 whatever the dialog filled in, so after adding to cameras 5 and 6
    // the reloaded list reads "5", "6", "40". A second insert in one test would add another 40.
    int InsertRtspCamera(const ST_ZOX_RTSP_CAMERA &camera) override
    {
        ST_ZOX_RTSP_CAMERA c = camera;
        c.cid = 40;
        cache.cameras.push_back(c);
        return 0;
    }
    // Replaces every cached camera whose cid matches; it returns 0 even when none matches.
    int UpdateRtspCamera(const ST_ZOX_RTSP_CAMERA &camera) override
    {
        for (auto &c : cache.cameras)
            if (c.cid == camera.cid)
                c = camera;
        return 0;
    }
    // The cid comes as text and is compared with the decimal form of each numeric cid, so "6"
    // removes camera 6 but "06" removes nothing.
    int DeleteRtspCamera(const std::string &cid) override
    {
        if (failDelete)
            return -1;
        std::erase_if(cache.cameras, [&](const auto &c) { return std::to_string(c.cid) == cid; });
        return 0;
    }
};

class MainCameraMenu : public MainFormFixture {
protected:
    // Camera 5 ("Gate") and camera 6 ("Dock") come from FillCache; the store is attached before
    // the lists are read and the form is shown.
    void SetUp() override
    {
        Build(false);
        FillCache(4);
        form->CameraMenu().SetCameraStore(&store);
        form->ReloadLists();
        ShowForm();
    }
    void TearDown() override
    {
        // A QPointer is null once its timer is gone, and deleting null does nothing. Timers that
        // merely stopped are still alive and are deleted here, before their lambdas' captured test
        // locals could be touched again.
        for (QPointer<QTimer> &t : watchers)
            delete t.data();
        if (form && form->CameraMenu().c_pPopupMenuCamera)
            form->CameraMenu().c_pPopupMenuCamera->hide();
        MainFormFixture::TearDown();
    }
    // Runs `act` on the modal dialog of type D as soon as one is up (also when it opens
    // inside another dialog's loop); *seen tells whether it came.
    template <class D>
    void OnModal(std::function<void(D &)> act, bool *seen)
    {
        // Has no parent; it is owned only through watchers and freed in TearDown.
        auto *timer = new QTimer;
        timer->setInterval(5);
        // The lambda is not mutable, so the try counter lives behind a shared pointer that every
        // copy of the lambda shares.
        auto tries = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, [timer, act, seen, tries] {
            // qobject_cast gives null while another type of dialog is the active modal one. A
            // nested watcher for a tip therefore keeps polling while the outer dialog is up, until
            // the tip opens.
            auto *d = qobject_cast<D *>(QApplication::activeModalWidget());
            // Polling every 5 ms for up to 1000 tries gives a dialog about 5 seconds to appear
            // before the watcher gives up with *seen left false.
            if (!d && ++*tries < 1000)
                return;
            // Stops before running act, because act may enter a nested modal loop where this timer
            // would otherwise fire again.
            timer->stop();
            if (!d)
                return;
            *seen = true;
            act(*d);
        });
        timer->start();
        watchers.emplace_back(timer);
    }
    std::vector<QPointer<QTimer>> watchers;
    // Sends the press and release straight to the label at its centre, so it works without a
    // window system; the release reports no buttons held.
    static void ClickPicture(QLabel *picture)
    {
        const QPointF c(picture->width() / 2.0, picture->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, c, picture->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(picture, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, c, picture->mapToGlobal(c), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(picture, &release);
    }
    void ListCameras() { GroupTile(kGroupTypeCamera, kGroupIdCamera)->OnClickHandler(nullptr); }
    // User numbers of the list's tiles in display order.
    std::vector<std::string> Listed()
    {
        std::vector<std::string> out;
        for (TUserCellCtrl *t : form->Lists().UserCells())
            out.push_back(t->GetUserNumber());
        return out;
    }
    CacheCameraStore store{cache};
};

} // namespace

TEST_F(MainCameraMenu, OpensOverTheCameraGroupWithEditAndDeleteForASelectedCamera)
{
    GroupTile(kGroupTypeAllUsers, kGroupIdAllUsers)->OnClickHandler(nullptr);
    // With the all-users group listed, the click does not open the menu.
    form->OnImageCameraMenuClick();
    EXPECT_FALSE(form->CameraMenu().c_pPopupMenuCamera->isVisible());

    ListCameras();
    // Goes through mouse events rather than calling the handler, so the picture's own click wiring
    // is exercised.
    ClickPicture(form->c_pImageCameraMenu);
    EXPECT_TRUE(form->CameraMenu().c_pPopupMenuCamera->isVisible());
    EXPECT_EQ(form->CameraMenu().c_pMenuItemAddCamera->text(), "Add ...");
    EXPECT_TRUE(form->CameraMenu().c_pMenuItemAddCamera->isEnabled());
    EXPECT_FALSE(form->CameraMenu().c_pMenuItemEditCamera->isEnabled());
    EXPECT_FALSE(form->CameraMenu().c_pMenuItemDeleteCamera->isEnabled());
    const QPoint at = form->c_pImageCameraMenu->mapToGlobal(QPoint(0, 0));
    // The menu opens 2 pixels right of the picture and 5 pixels below its top. For a picture at
    // global (100, 40) and 20 wide, that is (122, 45).
    EXPECT_EQ(form->CameraMenu().c_pPopupMenuCamera->pos(), QPoint(at.x() + form->c_pImageCameraMenu->width() + 2, at.y() + 5));
    form->CameraMenu().c_pPopupMenuCamera->hide();

    // With camera 5 selected, edit and delete become enabled.
    ASSERT_TRUE(form->SelectUserCell(kUserTypeCamera, "5", false));
    form->OnImageCameraMenuClick();
    EXPECT_TRUE(form->CameraMenu().c_pMenuItemEditCamera->isEnabled());
    EXPECT_TRUE(form->CameraMenu().c_pMenuItemDeleteCamera->isEnabled());
}

TEST_F(MainCameraMenu, AddWithABadUrlThenAGoodOneListsTheNewCamera)
{
    ListCameras();
    bool seen = false, tipSeen = false;
    OnModal<TAddCameraForm>(
        [&](TAddCameraForm &d) {
            d.c_pEditCameraName->setText("Yard");
            // The octet 300 is out of range, so validation fails and the failure tip opens.
            d.c_pEditRtspUrl->setText("rtsp://10.0.0.300/live");
            // Registered before the OK click because that click blocks in the tip's own loop; the
            // outer watcher has already stopped by then.
            OnModal<TMsgTipForm>(
                [&](TMsgTipForm &tip) {
                    EXPECT_EQ(tip.c_pLabelMsg->text(), "RTSP URL validation failed. Please re-enter.");
                    tip.done(1);
                },
                &tipSeen);
            d.OnImageOkClick(); // the message box runs its own loop, then the dialog stays
            EXPECT_TRUE(d.isVisible());
            d.c_pEditRtspUrl->setText("rtsp://10.0.0.30/live");
            d.OnImageOkClick();
        },
        &seen);
    form->OnMenuItemAddCameraClick();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(tipSeen);
    // The new camera appears after a fresh read of the list, and the selection stays on the camera
    // group.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"5", "6", "40"}));
    EXPECT_EQ(CurrentSelection.groupId, kGroupIdCamera);
}

TEST_F(MainCameraMenu, EditOfTheSelectedCameraIsStoredAndListed)
{
    ListCameras();
    ASSERT_TRUE(form->SelectUserCell(kUserTypeCamera, "5", false));
    bool seen = false;
    OnModal<TEditCameraForm>(
        [&](TEditCameraForm &d) {
            // The dialog opens filled from camera 5's cached record.
            EXPECT_EQ(d.c_pEditCameraName->text(), "Gate");
            d.c_pEditCameraName->setText("Main Gate");
            d.c_pEditRtspUrl->setText("rtsp://10.0.0.5:8554/main");
            d.OnImageOkClick();
        },
        &seen);
    form->OnMenuItemEditCameraClick();
    EXPECT_TRUE(seen);
    EXPECT_EQ(cache.cameras[0].cname, "Main Gate");
    // The port is taken from the URL, so ":8554" is stored as 8554; entry 0 is still camera 5
    // because updates replace in place.
    EXPECT_EQ(cache.cameras[0].port, 8554);
    EXPECT_EQ(form->Lists().UserCells()[0]->GetUserName(), "Main Gate");
}

TEST_F(MainCameraMenu, DeleteAsksFirstAndReportsAFailure)
{
    ListCameras();
    ASSERT_TRUE(form->SelectUserCell(kUserTypeCamera, "6", false));
    bool asked = false;
    // Cancelling the confirmation leaves both cameras listed.
    OnModal<TConfirmForm>([](TConfirmForm &d) { d.OnImageCancelClick(); }, &asked);
    form->OnMenuItemDeleteCameraClick();
    EXPECT_TRUE(asked);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"5", "6"}));

    store.failDelete = true;
    bool tipSeen = false;
    asked = false;
    OnModal<TConfirmForm>(
        [&](TConfirmForm &d) {
            EXPECT_EQ(d.c_pLabelMsg->text(), "Are you sure you want to delete it?");
            // The tip's watcher is set up while the confirmation is still open, because the failed
            // delete and its tip follow only after done(1) returns.
            OnModal<TMsgTipForm>(
                [](TMsgTipForm &tip) {
                    EXPECT_EQ(tip.c_pLabelMsg->text(), "The operation failed. Please try again later.");
                    tip.done(1);
                },
                &tipSeen);
            d.done(1);
        },
        &asked);
    form->OnMenuItemDeleteCameraClick();
    EXPECT_TRUE(tipSeen);
    // The failed delete leaves both cameras in the cache.
    EXPECT_EQ(cache.cameras.size(), 2u);

    store.failDelete = false;
    OnModal<TConfirmForm>([](TConfirmForm &d) { d.done(1); }, &asked);
    form->OnMenuItemDeleteCameraClick();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"5"}));
}

TEST_F(MainCameraMenu, CameraStateMessageReachesTheCacheAndTheTile)
{
    ListCameras();
    ASSERT_EQ(form->Lists().UserCells()[0]->GetUserNumber(), "5");
    EXPECT_EQ(form->Lists().UserCells()[0]->PresencePicture(), "IMG_PRESENCE_ONLINE");
    // Posts a state message for camera 5 with state 0 to the video object; sendPostedEvents then
    // delivers it at once instead of waiting for the event loop.
    PostWindowMessage(&form->Core().Video(), WM_CAMERA_STATE, 5, 0);
    QCoreApplication::sendPostedEvents(&form->Core().Video());
    EXPECT_EQ(cache.cameras[0].status, 0);
    // The cache changes at once, but the tile's presence picture follows only on the next refresh
    // tick.
    RefreshTick(*form);
    EXPECT_EQ(form->Lists().UserCells()[0]->PresencePicture(), "IMG_PRESENCE_INVISIBLE");
    PostWindowMessage(&form->Core().Video(), WM_CAMERA_STATE, 5, 1);
    QCoreApplication::sendPostedEvents(&form->Core().Video());
    EXPECT_EQ(cache.cameras[0].status, 1);
    RefreshTick(*form);
    EXPECT_EQ(form->Lists().UserCells()[0]->PresencePicture(), "IMG_PRESENCE_ONLINE");
}

namespace {

// Keeps the event loop running for ms milliseconds, with each pass taking at most 10 ms, so
// repaints and window-system events get handled.
void Settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The pixels of `area` (global coordinates) on the screen against those that the window
// draws there itself; the share of pixels that differ.
double ScreenDiffers(QWidget *window, const QRect &area)
{
    // Turns the global area into window coordinates. grab() renders the window's own widgets,
    // while grabWindow(0, ...) reads what the screen shows, other windows included.
    const QRect local(window->mapFromGlobal(area.topLeft()), area.size());
    const QImage drawn = window->grab(local).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown =
        window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage().convertToFormat(
            QImage::Format_RGB32);
    // A size mismatch or an empty grab counts as everything differing.
    if (drawn.size() != shown.size() || drawn.isNull())
        return 1.0;
    long differ = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            differ += drawn.pixel(x, y) != shown.pixel(x, y) ? 1 : 0;
    // For example, a 200 by 100 area with 150 differing pixels gives 150 / 20000 = 0.0075, which
    // is under the 0.01 allowed.
    return double(differ) / (drawn.width() * drawn.height());
}

} // namespace

// On a real display (ctest: mainwnd_video_on_display) what the closed camera menu
// covered shows the window again, over the wall's free tiles (whose video panels are
// windows of their own once a video was shown) as over the list, and the camera list
// read again shows without the pointer passing over it.
TEST_F(MainCameraMenu, OnDisplayTheClosedMenuLeavesNothingBehind)
{
    // Reading the screen needs a real display.
    if (zoxtest::Offscreen())
        GTEST_SKIP() << "needs a display";
    // Each wall tile must already have a native window handle.
    for (TVideoWndCtrl *t : form->VideoWall().VideoWindows())
        ASSERT_NE(t->GetHandle(), 0u); // as after a video played in each
    ListCameras();
    Settle(300);
    QMenu *menu = form->CameraMenu().c_pPopupMenuCamera;
    // Three rounds, so leftovers that appear only after the menu has opened and closed repeatedly
    // are caught too.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ClickPicture(form->c_pImageCameraMenu);
        Settle(200);
        ASSERT_TRUE(menu->isVisible());
        // Taken before hiding; the menu is a top-level window, so its geometry is already in
        // global coordinates.
        const QRect covered = menu->geometry();
        menu->hide();
        Settle(300);
        EXPECT_LT(ScreenDiffers(form.get(), covered), 0.01);
        // Switching to all users and back to cameras makes the list read the cameras again.
        GroupTile(kGroupTypeAllUsers, kGroupIdAllUsers)->OnClickHandler(nullptr);
        ListCameras(); // the list read again, as after a camera was added
        Settle(300);
        const QRect list(form->c_pPanelUserHost->mapToGlobal(QPoint(0, 0)), form->c_pPanelUserHost->size());
        EXPECT_LT(ScreenDiffers(form.get(), list), 0.01);
    }
}
