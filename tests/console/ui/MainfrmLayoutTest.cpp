// The main window's frame: modes against what shows and where, full screen and its keys.
#include "MainFormFixture.h"
#include "UiTestApp.h"

#include "console/MainWindowLayout.h"
#include "console/ui/Dialpanelfrm.h"
#include "console/ui/MainOperationsHost.h"
#include "console/ui/Msgtipfrm.h"
#include "video/RtspClient.h"

#include <QSplitter>
#include <array>
#include <functional>
#include <QShortcut>

using namespace zox::mainwnd;

namespace {

QRect R(const Rect &r) { return QRect(r.left, r.top, r.width, r.height); }

// The panels of the main client against the pure layout of the window's modes.
void ExpectFrameMatchesModes(TMainForm &f, const char *what)
{
    QWidget *client = f.c_pPanelMainClient;
    const MainWindowGeometry g = LayoutMainClient(f.Modes(), client->width(), client->height());
    EXPECT_EQ(f.c_pPanelTitleBar->isVisible(), g.titleBarVisible) << what;
    EXPECT_EQ(f.c_pSplitterContact->geometry(), R(g.splitter)) << what;
    EXPECT_EQ(f.c_pSplitterContact->isVisible(), g.splitter.width > 0) << what;
    EXPECT_EQ(f.GetLowerLeftPanel()->geometry(), R(g.lowerLeft)) << what;
    EXPECT_EQ(f.c_pPanelRightTop->isVisible(), g.rightTopVisible) << what;
    if (g.rightTopVisible) {
        EXPECT_EQ(f.c_pPanelRightTop->geometry(), R(g.rightTop)) << what;
    }
    EXPECT_EQ(f.GetMainAreaPanel()->geometry(), R(g.mainArea)) << what;
    EXPECT_EQ(f.c_pPanelRightBottom->isVisible(), g.rightBottomVisible) << what;
    if (g.rightBottomVisible) {
        EXPECT_EQ(f.c_pPanelRightBottom->geometry(), R(g.rightBottom)) << what;
    }
    EXPECT_EQ(f.c_pPanelPrompt->geometry(), R(g.prompt)) << what;
    EXPECT_EQ(f.c_pImageLeftVisible->isVisible(), g.leftVisiblePicture) << what;
    EXPECT_EQ(f.c_pImageVideoTitleVisible->isVisible(), g.videoTitlePicture) << what;
    EXPECT_EQ(!f.c_pImageSwitchBottom->isHidden(), g.foldPicture) << what;
    EXPECT_EQ(!f.c_pImageSwapWindow->isHidden(), g.swapPicture) << what;
    if (g.swapPicture) {
        EXPECT_EQ(f.c_pImageSwapWindow->isEnabled(), g.swapPictureEnabled) << what;
    }
}

struct FrameState {
    Qt::WindowStates state;
    MainWindowModes modes;
    QRect splitter, mainArea, rightBottom, lowerLeft;
    QSize size;
    bool operator==(const FrameState &) const = default;
};

FrameState Capture(TMainForm &f)
{
    return {f.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen),
            f.Modes(),
            f.c_pSplitterContact->geometry(),
            f.GetMainAreaPanel()->geometry(),
            f.c_pPanelRightBottom->geometry(),
            f.GetLowerLeftPanel()->geometry(),
            f.size()};
}

class MainFrame : public MainFormFixture {};

TEST_F(MainFrame, ModesAgainstVisibilityAndGeometry)
{
    for (bool map : {true, false}) {
        Build(map);
        ShowForm();
        ASSERT_TRUE(form->isMaximized());
        EXPECT_EQ(form->Modes().mapAvailable, map);
        ExpectFrameMatchesModes(*form, map ? "start with map" : "start without map");
        if (!map) {
            EXPECT_EQ(form->GetLowerLeftPanel()->height(), 0);
            EXPECT_TRUE(form->c_pImageSwitchBottom->isHidden());
        }
        // Every combination of fold and left column, in and out of full screen.
        for (bool fold : {false, true})
            for (bool left : {true, false})
                for (bool full : {false, true}) {
                    if (map && form->Modes().folded != fold)
                        form->OnImageSwitchBottomClick();
                    if (form->Modes().leftVisible != left)
                        form->OnImageLeftVisibleClick();
                    if (full)
                        form->ToggleFullScreen();
                    QCoreApplication::processEvents();
                    const std::string what = std::string(map ? "map" : "nomap") + (fold ? " folded" : "") +
                                             (left ? "" : " left-hidden") + (full ? " full" : "");
                    EXPECT_EQ(form->Modes().fullScreen, full) << what;
                    EXPECT_EQ(form->Modes().leftVisible, left && !full) << what;
                    ExpectFrameMatchesModes(*form, what.c_str());
                    if (!left && !full) {
                        // The right side moves to the left edge; the prompt follows.
                        EXPECT_EQ(form->c_pPanelRightTop->x(), 0);
                        EXPECT_EQ(form->GetMainAreaPanel()->x(), 0);
                        EXPECT_EQ(form->c_pPanelRightBottom->x(), 0);
                    }
                    if (full)
                        form->ToggleFullScreen();
                }
        form.reset();
        TearDown();
    }
}

TEST_F(MainFrame, FoldDisablesExtendedDisplayPicture)
{
    Build(true);
    ShowForm();
    EXPECT_TRUE(form->c_pImageSwapWindow->isEnabled());
    EXPECT_EQ(form->GetLowerLeftPanel()->height(), kLowerLeftHeight);
    form->OnImageSwitchBottomClick();
    EXPECT_TRUE(form->Modes().folded);
    EXPECT_FALSE(form->c_pImageSwapWindow->isEnabled());
    EXPECT_EQ(form->GetLowerLeftPanel()->height(), 0);
    EXPECT_EQ(form->c_pSplitterContact->height(), form->c_pPanelMainClient->height());
    form->OnImageSwitchBottomClick();
    EXPECT_FALSE(form->Modes().folded);
    EXPECT_TRUE(form->c_pImageSwapWindow->isEnabled());
    EXPECT_EQ(form->GetImageCtrlStatus(form->c_pImageSwapWindow), 1);
}

TEST_F(MainFrame, FullScreenRoundTripFromMaximisedAndFromNormal)
{
    Build(true);
    ShowForm();
    for (bool maximised : {true, false}) {
        if (form->isMaximized() != maximised)
            form->OnImageMaxClick();
        QCoreApplication::processEvents();
        ASSERT_EQ(form->isMaximized(), maximised);
        const FrameState before = Capture(*form);
        if (maximised) {
            EXPECT_EQ(form->c_pImageFullScreen->toolTip(), "Full screen"); // as designed, before the first switch
        }
        form->ToggleFullScreen();
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->Modes().fullScreen);
        EXPECT_TRUE(form->isFullScreen());
        EXPECT_FALSE(form->c_pPanelTitleBar->isVisible());
        EXPECT_EQ(form->c_pImageFullScreen->toolTip(), "Exit full screen");
        // The wall's panel covers the whole window.
        EXPECT_EQ(form->GetMainAreaPanel()->size(), form->size());
        form->ToggleFullScreen();
        QCoreApplication::processEvents();
        EXPECT_EQ(Capture(*form), before) << (maximised ? "maximised" : "normal");
        EXPECT_EQ(form->c_pImageFullScreen->toolTip(), "Full Screen");
        EXPECT_FALSE(form->IsInFullScreenToggle());
    }
}

TEST_F(MainFrame, LeavingFullScreenShowsTheLeftColumnAgain)
{
    Build(true);
    ShowForm();
    const FrameState shown = Capture(*form);
    form->OnImageLeftVisibleClick();
    ASSERT_FALSE(form->Modes().leftVisible);
    form->ToggleFullScreen();
    form->ToggleFullScreen();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->Modes().leftVisible);
    EXPECT_EQ(Capture(*form), shown);
    EXPECT_EQ(form->c_pSplitterContact->width(), kLeftColumnWidth);
    EXPECT_TRUE(form->c_pImageLeftVisible->isVisible());
    EXPECT_EQ(form->GetImageCtrlStatus(form->c_pImageLeftVisible), 1);
    ExpectFrameMatchesModes(*form, "after full screen");
}

// Full screen takes the dial pad out of the prompt panel; the panel stays only for the
// call progress panel.
TEST_F(MainFrame, FullScreenTakesTheDialPadOut)
{
    Build(true);
    ShowForm();
    for (bool progress : {false, true}) {
        if (progress)
            form->OperationsHost().ShowProgressPanel("1002");
        form->ToggleDialPanel();
        TDialPanelForm *pad = form->OperationsHost().DialPanelForm();
        ASSERT_NE(pad, nullptr);
        ASSERT_TRUE(pad->IsShownInPanel());
        form->ToggleFullScreen();
        QCoreApplication::processEvents();
        EXPECT_FALSE(pad->IsShownInPanel()) << progress;
        EXPECT_TRUE(pad->isHidden()) << progress;
        EXPECT_EQ(form->c_pPanelPrompt->isVisible(), progress);
        form->ToggleFullScreen();
        QCoreApplication::processEvents();
        EXPECT_FALSE(pad->IsShownInPanel()) << "leaving does not bring it back";
    }
}

TEST_F(MainFrame, HotKeysActOnlyInTheirModeAndOnlyWhileShown)
{
    Build(true);
    ShowForm();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QWindow *w = form->windowHandle();
    const FrameState start = Capture(*form);
    // Esc outside full screen: nothing.
    QTest::keyClick(w, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(Capture(*form), start);
    // F1 enters; F1 again changes nothing; Esc leaves.
    QTest::keyClick(w, Qt::Key_F1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->Modes().fullScreen);
    QTest::keyClick(form->windowHandle(), Qt::Key_F1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->Modes().fullScreen);
    QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->Modes().fullScreen);
    EXPECT_EQ(Capture(*form), start);
    // Hidden: the keys are not the main window's.
    form->hide();
    EXPECT_FALSE(form->FullScreenShortcut()->isEnabled());
    EXPECT_FALSE(form->ExitFullScreenShortcut()->isEnabled());
}

// A stand-in for a window that shows alone while the main window hides (the login
// splash): it must receive Esc.
class EscCatcher : public QWidget {
public:
    int escapes = 0;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape)
            ++escapes;
    }
};

TEST_F(MainFrame, EscReachesAWindowShownWhileTheMainWindowHides)
{
    Build(true);
    EscCatcher splash;
    splash.resize(300, 200);
    splash.show();
    splash.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&splash));
    QTest::keyClick(splash.windowHandle(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(splash.escapes, 1);
    // Once the main window shows, Esc is its key (and does nothing outside full screen).
    ShowForm();
    splash.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&splash));
    QTest::keyClick(splash.windowHandle(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(splash.escapes, 1);
    EXPECT_FALSE(form->Modes().fullScreen);
}

TEST_F(MainFrame, ResizeGripOnlyWhileNotMaximised)
{
    Build(false);
    ShowForm();
    EXPECT_FALSE(form->c_pImageResize->isVisible());
    form->OnImageMaxClick();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isMaximized());
    EXPECT_TRUE(form->c_pImageResize->isVisible());
    form->OnImageMaxClick();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->c_pImageResize->isVisible());
}

// The window starts maximised; restored, it has its designed size (within the work
// area), centred on the screen.
TEST_F(MainFrame, RestoredWindowIsCentredOnTheScreen)
{
    Build(false);
    ShowForm();
    ASSERT_TRUE(form->isMaximized());
    form->OnImageMaxClick();
    QCoreApplication::processEvents();
    ASSERT_FALSE(form->isMaximized());
    const QRect area = form->screen()->availableGeometry();
    const QSize designed(1068, std::min(680, area.height()));
    auto centred = [&] {
        const QPoint offset = form->geometry().center() - area.center();
        return form->size() == designed && std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1;
    };
    EXPECT_TRUE(QTest::qWaitFor(centred, 2000))
        << form->geometry().x() << "," << form->geometry().y() << " " << form->width() << "x" << form->height()
        << " on " << area.width() << "x" << area.height();
}

TEST_F(MainFrame, NeverSmallerThanTheMinimum)
{
    Build(false);
    ShowForm();
    form->OnImageMaxClick();
    form->resize(300, 200);
    QCoreApplication::processEvents();
    EXPECT_GE(form->width(), 640);
    EXPECT_GE(form->height(), 480);
}

// The frame as its form describes it: the title bar's pieces from the left and its
// four pictures at the right end, the titles of the two list panes, the bar over the
// wall (the two toggles at the left, the layouts 1 to 16 and full screen packed at the
// right), the bottom strip, the hidden prompt and camera panels, the timers, and the
// colours of the bars.
TEST_F(MainFrame, PanelsAsDesigned)
{
    Build(true);
    ShowForm();
    TMainForm &f = *form;
    const struct {
        const char *what;
        QWidget *widget;
        int width, height; // -1: not fixed by the design
    } sizes[] = {
        {"title bar", f.c_pPanelTitleBar, -1, 30},
        {"logo", f.c_pImageLogo, 30, -1},
        {"icon", f.c_pImageIcon, 5, -1},
        {"title", f.c_pLabelTitle, 265, -1},
        {"setting", f.c_pImageSetting, 25, 30},
        {"minimise", f.c_pImageMin, 25, 30},
        {"maximise", f.c_pImageMax, 25, 30},
        {"exit", f.c_pImageExit, 25, 30},
        {"contact column", f.c_pSplitterContact, 320, -1},
        {"group title", f.c_pPanelGroupTitle, -1, 30},
        {"group scroll", f.c_pPanelGroupScroll, 14, -1},
        {"user title", f.c_pPanelUserTitle, -1, 25},
        {"camera menu", f.c_pImageCameraMenu, 26, -1},
        {"bottom title", f.c_pPanelBottomTitle, -1, 25},
        {"fold", f.c_pImageSwitchBottom, 26, -1},
        {"extended display", f.c_pImageSwapWindow, 26, -1},
        {"user scroll", f.c_pPanelUserScroll, 14, -1},
        {"map container", f.c_pPanelGisContainer, 320, 240},
        {"right top", f.c_pPanelRightTop, -1, 30},
        {"left column toggle", f.c_pImageLeftVisible, 32, -1},
        {"video title toggle", f.c_pImageVideoTitleVisible, 32, -1},
        {"full screen", f.c_pImageFullScreen, 32, -1},
        {"right bottom", f.c_pPanelRightBottom, -1, 78},
        {"prompt", f.c_pPanelPrompt, 226, 222},
        {"camera preview", f.c_pPanelCameraHost, 120, 120},
    };
    for (const auto &s : sizes) {
        if (s.width >= 0) {
            EXPECT_EQ(s.widget->width(), s.width) << s.what;
        }
        if (s.height >= 0) {
            EXPECT_EQ(s.widget->height(), s.height) << s.what;
        }
    }
    EXPECT_TRUE(f.c_pImageLogo->isHidden());
    EXPECT_TRUE(f.c_pPanelPrompt->isHidden());
    EXPECT_TRUE(f.c_pPanelCameraHost->isHidden());
    EXPECT_EQ(f.c_pSplitterContact->handleWidth(), 1);
    EXPECT_EQ(f.c_pSplitterContact->sizes().value(0), 215);
    EXPECT_EQ(f.c_pLabelTitle->font().family(), "Arial");
    EXPECT_EQ(f.c_pLabelTitle->font().pixelSize(), 14);
    EXPECT_TRUE(f.c_pLabelTitle->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(f.c_pLabelUserGroup->font().bold());

    // Title bar: logo, icon and title from the left inside a padding of 5; setting,
    // minimise, maximise and exit side by side at the right end.
    EXPECT_EQ(f.c_pImageIcon->x(), 5);
    EXPECT_EQ(f.c_pLabelTitle->x(), 10);
    int right = f.c_pPanelTitleBar->width();
    for (QLabel *p : {f.c_pImageExit, f.c_pImageMax, f.c_pImageMin, f.c_pImageSetting}) {
        EXPECT_EQ(p->geometry().right() + 1, right) << p->objectName().toStdString();
        EXPECT_EQ(p->y(), 0);
        right = p->x();
    }
    // The list titles' pictures at their right ends, the extended display rightmost.
    EXPECT_EQ(f.c_pImageSwapWindow->geometry().right() + 1, f.c_pPanelBottomTitle->width());
    EXPECT_EQ(f.c_pImageSwitchBottom->geometry().right() + 1, f.c_pImageSwapWindow->x());
    f.ReloadLists();
    ASSERT_TRUE(f.SelectGroupCell(kGroupTypeCamera, kGroupIdCamera));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.c_pImageCameraMenu->geometry().right() + 1, f.c_pPanelUserTitle->width());

    // The bar over the wall: the two toggles at the left, then, packed against the right
    // edge, the layouts 1, 2, 3, 4, 6, 8, 9, 13 and 16 (26 wide each) and full screen.
    EXPECT_EQ(f.c_pImageLeftVisible->geometry(), QRect(0, 0, 32, 30));
    EXPECT_EQ(f.c_pImageVideoTitleVisible->geometry(), QRect(32, 0, 32, 30));
    EXPECT_EQ(f.c_pImageFullScreen->geometry(), QRect(f.c_pPanelRightTop->width() - 32, 0, 32, 30));
    right = f.c_pImageFullScreen->x();
    for (int i = 8; i >= 0; --i) {
        EXPECT_EQ(f.c_pImageSplit[i]->geometry(), QRect(right - 26, 0, 26, 30)) << i;
        right -= 26;
    }

    // Timers: the refresh every 500 ms, the wheel's block of 200 ms off until a turn,
    // the chat indicator every second and running.
    EXPECT_EQ(f.c_pUpdateTimer->interval(), 500);
    EXPECT_EQ(f.c_pScrollTimer->interval(), 200);
    EXPECT_FALSE(f.c_pScrollTimer->isActive());
    EXPECT_EQ(f.c_pChatTimer->interval(), 1000);
    EXPECT_TRUE(f.c_pChatTimer->isActive());

    // Colours (VCL values 0x00BBGGRR) where no picture or text lies over them.
    const QImage shot = f.grab().toImage();
    auto at = [&](QWidget *w, QPoint p) { return shot.pixelColor(w->mapTo(&f, p)); };
    const QPoint titleGap(f.c_pLabelTitle->geometry().right() + 10, 15);
    EXPECT_EQ(at(f.c_pPanelTitleBar, titleGap), VclColour(0x2E2200));
    EXPECT_EQ(at(f.c_pPanelRightTop, QPoint(100, 15)), VclColour(0x312A1B));
    EXPECT_EQ(at(f.c_pPanelGroupScroll, QPoint(7, 100)), VclColour(0x353026));
}

// Each picture of the title bar, the left column and the video bar shows its own
// picture in each of the four states (disabled, normal, focused, pressed), and its second
// set while the window is in the mode that selects it.
TEST_F(MainFrame, PicturesShowTheirSetInEveryMode)
{
    Build(true);
    ShowForm();
    TMainForm &f = *form;
    using Set = std::array<const char *, 4>;
    const struct {
        QLabel *picture;
        Set names;
        Set alternate;                 // empty: no second set
        bool alternateAtStart;         // the window starts in the mode of the second set
        std::function<void()> toggle;  // switches that mode
    } rows[] = {
        {f.c_pImageSetting,
         {"IMG_BTN_SETTING_NORMAL", "IMG_BTN_SETTING_NORMAL", "IMG_BTN_SETTING_FOCUSED", "IMG_BTN_SETTING_PRESSED"},
         {},
         false,
         nullptr},
        {f.c_pImageMin, {"IMG_BTN_MIN_NORMAL", "IMG_BTN_MIN_NORMAL", "IMG_BTN_MIN_FOCUSED", "IMG_BTN_MIN_PRESSED"}, {},
         false, nullptr},
        {f.c_pImageMax, {"IMG_BTN_MAX_NORMAL", "IMG_BTN_MAX_NORMAL", "IMG_BTN_MAX_FOCUSED", "IMG_BTN_MAX_PRESSED"},
         {"IMG_BTN_MID_NORMAL", "IMG_BTN_MID_NORMAL", "IMG_BTN_MID_FOCUSED", "IMG_BTN_MID_PRESSED"}, true,
         [&] { f.OnImageMaxClick(); }},
        {f.c_pImageExit,
         {"IMG_BTN_CLOSE_NORMAL", "IMG_BTN_CLOSE_NORMAL", "IMG_BTN_CLOSE_FOCUSED", "IMG_BTN_CLOSE_PRESSED"},
         {},
         false,
         nullptr},
        {f.c_pImageLeftVisible,
         {"IMG_BTN_LEFT_HIDE_DISABLED", "IMG_BTN_LEFT_HIDE_NORMAL", "IMG_BTN_LEFT_HIDE_FOCUSED",
          "IMG_BTN_LEFT_HIDE_PRESSED"},
         {"IMG_BTN_LEFT_SHOW_DISABLED", "IMG_BTN_LEFT_SHOW_NORMAL", "IMG_BTN_LEFT_SHOW_FOCUSED",
          "IMG_BTN_LEFT_SHOW_PRESSED"},
         false, [&] { f.OnImageLeftVisibleClick(); }},
        {f.c_pImageFullScreen,
         {"IMG_BTN_FULL_SCREEN_DISABLED", "IMG_BTN_FULL_SCREEN_NORMAL", "IMG_BTN_FULL_SCREEN_FOCUSED",
          "IMG_BTN_FULL_SCREEN_PRESSED"},
         {"IMG_BTN_RESET_SCREEN_DISABLED", "IMG_BTN_RESET_SCREEN_NORMAL", "IMG_BTN_RESET_SCREEN_FOCUSED",
          "IMG_BTN_RESET_SCREEN_PRESSED"},
         false, [&] { f.ToggleFullScreen(); }},
        {f.c_pImageSlideLeft,
         {"IMG_BTN_ARROW_LEFT_DISABLED", "IMG_TASK_ARROW_LEFT_NORMAL", "IMG_BTN_ARROW_LEFT_FOCUSED",
          "IMG_BTN_ARROW_LEFT_PRESSED"},
         {},
         false,
         nullptr},
        {f.c_pImageSlideRight,
         {"IMG_BTN_ARROW_RIGHT_DISABLED", "IMG_TASK_ARROW_RIGHT_NORMAL", "IMG_BTN_ARROW_RIGHT_FOCUSED",
          "IMG_BTN_ARROW_RIGHT_PRESSED"},
         {},
         false,
         nullptr},
        {f.c_pImageSwapWindow,
         {"IMG_EXTEND_WINDOW_DISABLED", "IMG_EXTEND_WINDOW_NORMAL", "IMG_EXTEND_WINDOW_FOCUSED",
          "IMG_EXTEND_WINDOW_PRESSED"},
         {},
         false,
         nullptr},
        {f.c_pImageSwitchBottom,
         {"IMG_BTN_FOLD_DISABLED", "IMG_BTN_FOLD_NORMAL", "IMG_BTN_FOLD_FOCUSED", "IMG_BTN_FOLD_PRESSED"},
         {"IMG_BTN_OPEN_DISABLED", "IMG_BTN_OPEN_NORMAL", "IMG_BTN_OPEN_FOCUSED", "IMG_BTN_OPEN_PRESSED"}, false,
         [&] { f.OnImageSwitchBottomClick(); }},
        {f.c_pImageCameraMenu,
         {"IMG_BTN_CAMERA_DISABLED", "IMG_BTN_CAMERA_NORMAL", "IMG_BTN_CAMERA_FOCUSED", "IMG_BTN_CAMERA_PRESSED"},
         {},
         false,
         nullptr},
        {f.c_pImageVideoTitleVisible,
         {"IMG_WINDOW_TITLE_NORMAL", "IMG_WINDOW_TITLE_NORMAL", "IMG_WINDOW_TITLE_FOCUSED", "IMG_WINDOW_TITLE_PRESSED"},
         {"IMG_WINDOW_NOTITLE_NORMAL", "IMG_WINDOW_NOTITLE_NORMAL", "IMG_WINDOW_NOTITLE_FOCUSED",
          "IMG_WINDOW_NOTITLE_PRESSED"},
         false, [&] { f.OnImageVideoTitleVisibleClick(); }},
    };
    // Every state of the set in force, on the enabled picture.
    auto expectSet = [&](QLabel *p, const Set &set, const char *mode) {
        const bool enabled = p->isEnabled();
        p->setEnabled(true);
        for (int s = 0; s < 4; ++s) {
            f.SetImageCtrlStatus(p, s);
            EXPECT_TRUE(Shows(p, set[s])) << set[s] << " (" << mode << ")";
        }
        p->setEnabled(enabled);
        f.SetImageCtrlStatus(p, 1);
    };
    for (const auto &r : rows) {
        const bool hasAlternate = r.alternate[0] != nullptr;
        expectSet(r.picture, hasAlternate && r.alternateAtStart ? r.alternate : r.names, "at start");
        if (!hasAlternate)
            continue;
        r.toggle();
        QCoreApplication::processEvents();
        expectSet(r.picture, r.alternateAtStart ? r.names : r.alternate, "switched");
        r.toggle();
        QCoreApplication::processEvents();
        expectSet(r.picture, r.alternateAtStart ? r.alternate : r.names, "switched back");
    }
}

// The hints the pictures carry follow the window's modes.
TEST_F(MainFrame, HintsFollowTheModes)
{
    Build(true);
    ShowForm();
    TMainForm &f = *form;
    auto hint = [](QLabel *p) { return p->property("hint").toString().toStdString(); };
    const struct {
        QLabel *picture;
        std::function<void()> click;
        const char *before, *after;
    } rows[] = {
        {f.c_pImageMax, [&] { f.OnImageMaxClick(); }, "Restore", "Maximize"},
        {f.c_pImageLeftVisible, [&] { f.OnImageLeftVisibleClick(); }, "Hide left column", "Show left column"},
        {f.c_pImageSwitchBottom, [&] { f.OnImageSwitchBottomClick(); }, "Fold downward", "Upward expansion"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(hint(r.picture), r.before);
        r.click();
        QCoreApplication::processEvents();
        EXPECT_EQ(hint(r.picture), r.after);
        r.click();
        QCoreApplication::processEvents();
        EXPECT_EQ(hint(r.picture), r.before);
    }
    // Full screen from a normal window: "Restore" while it covers the screen,
    // "Maximize" again once it is left.
    f.OnImageMaxClick();
    QCoreApplication::processEvents();
    f.ToggleFullScreen();
    EXPECT_EQ(hint(f.c_pImageMax), "Restore");
    f.ToggleFullScreen();
    QCoreApplication::processEvents();
    EXPECT_EQ(hint(f.c_pImageMax), "Maximize");
}

TEST_F(MainFrame, TitleAndUnitFromTheConfiguration)
{
    Build(false);
    EXPECT_EQ(form->c_pLabelTitle->text(), "ZoxClient Dispatch Console");
    EXPECT_EQ(form->c_pLabelGroupUnit->text(), "City Operations");
    EXPECT_EQ(form->VideoWall().GetCurrentWindowCount(), 4);
    EXPECT_TRUE(form->VideoWall().IsSplitImageSelected(form->c_pImageSplit[3]));
}

} // namespace

namespace {

// The RTSP client's start: a client that does not start leaves the window working and
// shows the tip once; without a stand-in the real client starts on the configured
// address (the loopback here) and nothing is shown.
TEST_F(MainFrame, RtspClientFailureTip)
{
    for (int started : {0, 1, -1}) {
        Build(false);
        if (started >= 0)
            form->Core().Video().SetRtspClientStarter([started] { return started == 1; });
        form->CreateRtspClient();
        EXPECT_EQ(form->Core().Video().HasRtspClient(), started != 0);
        EXPECT_EQ(g_pRtspClient != nullptr, started == -1);
        // The tip is a modal dialog posted when the window shows: it is read and closed
        // as soon as it is up.
        QString tip;
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto *d = qobject_cast<TMsgTipForm *>(QApplication::activeModalWidget())) {
                tip = d->c_pLabelMsg->text();
                d->done(TSkinDialog::kResultOk);
            }
        });
        closer.start();
        ShowForm();
        if (started == 0)
            EXPECT_TRUE(QTest::qWaitFor([&] { return !tip.isEmpty(); }, 10000));
        else
            QCoreApplication::processEvents(); // what the show posted has run: no tip
        closer.stop();
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(tip, started == 0 ? "RTSP client initialization failed, please check the network configuration."
                                    : "")
            << started;
        form.reset();
        TearDown();
    }
}

} // namespace
