// The main window's modes against what is visible and where the panels go.
#include "console/MainWindowLayout.h"

#include <gtest/gtest.h>

#include <string>

using namespace zox::mainwnd;

namespace {

// One row of the layout table: the modes to lay out, then the geometry and picture flags
// LayoutMainWindow must produce for a 1068 x 680 window. Rects read {left, top, width, height}.
struct ModeCase {
    const char *name;
    MainWindowModes modes;
    // Expected.
    bool titleBar;
    Rect splitter, lowerLeft, rightTop, mainArea, rightBottom;
    bool rightTopVisible, rightBottomVisible;
    // leftPicture is checked against both leftVisiblePicture and videoTitlePicture, so those two
    // pictures must always agree.
    bool leftPicture, splitPictures, foldPicture, swapPicture, swapEnabled;
};

// Window client 1068 x 680: main client 1068 x 650 below the title bar; 1068 x 680 in
// full screen.
MainWindowModes M(bool full, bool left, bool folded, bool swapped, bool map)
{
    // Only these five flags are set; maximized keeps its default, and the tests that depend on it
    // assign it afterwards.
    MainWindowModes m;
    m.fullScreen = full;
    m.leftVisible = left;
    m.folded = folded;
    m.swapped = swapped;
    m.mapAvailable = map;
    return m;
}

// Worked row "plain_with_map": the 30-high title bar leaves 650; the 320-wide column splits into
// splitter 410 and lower-left 240 (410 + 240 = 650); the right side is 1068 - 320 = 748 wide,
// stacked 30 + 542 + 78 = 650. Folding or having no map gives the splitter all 650 and the
// lower-left 0. Full screen drops the title bar and the column, and the main area covers the whole
// 1068 x 680.
const ModeCase kCases[] = {
    // name, modes (full, left, folded, swapped, map)
    {"plain_with_map", M(false, true, false, false, true), true, {0, 0, 320, 410}, {0, 410, 320, 240},
     {320, 0, 748, 30}, {320, 30, 748, 542}, {320, 572, 748, 78}, true, true, true, true, true, true, true},
    {"folded", M(false, true, true, false, true), true, {0, 0, 320, 650}, {0, 650, 320, 0}, {320, 0, 748, 30},
     {320, 30, 748, 542}, {320, 572, 748, 78}, true, true, true, true, true, true, false},
    {"no_map", M(false, true, false, false, false), true, {0, 0, 320, 650}, {0, 650, 320, 0},
     {320, 0, 748, 30}, {320, 30, 748, 542}, {320, 572, 748, 78}, true, true, true, true, false, false, true},
    {"left_hidden", M(false, false, false, false, true), true, {0, 0, 0, 410}, {0, 410, 0, 240},
     {0, 0, 1068, 30}, {0, 30, 1068, 542}, {0, 572, 1068, 78}, true, true, true, true, true, true, true},
    {"swapped", M(false, true, false, true, true), true, {0, 0, 320, 410}, {0, 410, 320, 240},
     {320, 0, 748, 30}, {320, 30, 748, 542}, {320, 572, 748, 78}, true, true, true, false, true, true, true},
    {"swapped_folded", M(false, true, true, true, true), true, {0, 0, 320, 650}, {0, 650, 320, 0},
     {320, 0, 748, 30}, {320, 30, 748, 542}, {320, 572, 748, 78}, true, true, true, false, true, true, false},
    {"full_screen", M(true, false, false, false, true), false, {0, 0, 0, 440}, {0, 440, 0, 240},
     {0, 0, 1068, 30}, {0, 0, 1068, 680}, {0, 680, 1068, 78}, false, false, false, true, true, true, true},
    {"full_screen_no_map", M(true, false, false, false, false), false, {0, 0, 0, 680}, {0, 680, 0, 0},
     {0, 0, 1068, 30}, {0, 0, 1068, 680}, {0, 680, 1068, 78}, false, false, false, true, false, false, true},
    {"full_screen_folded_swapped", M(true, false, true, true, true), false, {0, 0, 0, 680}, {0, 680, 0, 0},
     {0, 0, 1068, 30}, {0, 0, 1068, 680}, {0, 680, 1068, 78}, false, false, false, false, true, true, false},
};

// Lets gtest print a failing case by its name instead of dumping its bytes.
void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

class ModeTable : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeTable, VisibilityAndGeometry)
{
    const ModeCase &c = GetParam();
    const MainWindowGeometry g = LayoutMainWindow(c.modes, 1068, 680);
    EXPECT_EQ(g.titleBarVisible, c.titleBar);
    // With a title bar the main client starts 30 down and is 30 shorter; in full screen it is the
    // whole window.
    EXPECT_EQ(g.mainClient, (Rect{0, c.titleBar ? 30 : 0, 1068, c.titleBar ? 650 : 680}));
    EXPECT_EQ(g.splitter, c.splitter);
    EXPECT_EQ(g.lowerLeft, c.lowerLeft);
    EXPECT_EQ(g.rightTopVisible, c.rightTopVisible);
    EXPECT_EQ(g.rightTop, c.rightTop);
    EXPECT_EQ(g.mainArea, c.mainArea);
    EXPECT_EQ(g.rightBottomVisible, c.rightBottomVisible);
    // The full-screen rows list a bottom rect below the main client; it is compared only when the
    // panel is visible.
    if (c.rightBottomVisible) {
        EXPECT_EQ(g.rightBottom, c.rightBottom);
    }
    EXPECT_EQ(g.leftVisiblePicture, c.leftPicture);
    EXPECT_EQ(g.videoTitlePicture, c.leftPicture);
    EXPECT_EQ(g.splitPictures, c.splitPictures);
    EXPECT_EQ(g.foldPicture, c.foldPicture);
    EXPECT_EQ(g.swapPicture, c.swapPicture);
    EXPECT_EQ(g.swapPictureEnabled, c.swapEnabled);
    // The prompt panel always sits in the main area's bottom right corner.
    EXPECT_EQ(g.prompt.Right(), g.mainArea.Right());
    EXPECT_EQ(g.prompt.Bottom(), g.mainArea.Bottom());
    // The prompt keeps a fixed 226 x 222 size whatever the modes.
    EXPECT_EQ(g.prompt.width, 226);
    EXPECT_EQ(g.prompt.height, 222);
    // The camera host starts 120 above the main client's bottom, e.g. 650 - 120 = 530 with a title
    // bar.
    EXPECT_EQ(g.cameraHostTop, g.mainClient.height - 120);
    // The column and the right side tile the main client without gap or overlap.
    EXPECT_EQ(g.splitter.height + g.lowerLeft.height, g.mainClient.height);
    // With the column hidden its width is 0, so the main area starts at 0 and spans all 1068.
    EXPECT_EQ(g.mainArea.left, g.splitter.width);
    EXPECT_EQ(g.mainArea.Right(), g.mainClient.width);
}

// Each test instance is named after its row, so row names must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(MainWindow, ModeTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ModeCase> &i) { return std::string(i.param.name); });

// A 100 x 50 window leaves a 20-high client, and the lower-left panel must shrink from 240 to that
// 20.
TEST(MainWindowLayout, TinyWindowGivesNoNegativeSizes)
{
    const MainWindowGeometry g = LayoutMainWindow(M(false, true, false, false, true), 100, 50);
    EXPECT_GE(g.mainArea.height, 0);
    EXPECT_GE(g.mainArea.width, 0);
    EXPECT_GE(g.splitter.height, 0);
    EXPECT_EQ(g.lowerLeft.height, 20); // the lower panel never exceeds the column
}

TEST(MainWindowLayout, ResizeGripOnlyWhenNotMaximised)
{
    MainWindowModes m = M(false, true, false, false, false);
    m.maximized = true;
    EXPECT_FALSE(LayoutMainWindow(m, 800, 600).resizeGripVisible);
    m.maximized = false;
    EXPECT_TRUE(LayoutMainWindow(m, 800, 600).resizeGripVisible);
}

// Runs all 16 combinations of the four modes: entering full screen forces maximized and hides the
// column but keeps fold and swap; leaving restores every mode from the memory except the column,
// which is shown.
TEST(FullScreen, RoundTripRestoresEveryModeAndShowsTheLeftColumn)
{
    for (bool maximized : {false, true})
        for (bool left : {false, true})
            for (bool folded : {false, true})
                for (bool swapped : {false, true}) {
                    MainWindowModes m = M(false, left, folded, swapped, true);
                    m.maximized = maximized;
                    const MainWindowModes before = m;
                    // The memory carries the pre-full-screen modes from the entering toggle to the
                    // leaving one, so both calls must share the same object.
                    FullScreenMemory mem;
                    ToggleFullScreen(m, mem);
                    EXPECT_TRUE(m.fullScreen);
                    EXPECT_TRUE(m.maximized);
                    EXPECT_FALSE(m.leftVisible);
                    EXPECT_EQ(m.folded, folded);
                    EXPECT_EQ(m.swapped, swapped);
                    ToggleFullScreen(m, mem);
                    // Leaving shows the left column again, however it was before.
                    MainWindowModes after = before;
                    after.leftVisible = true;
                    EXPECT_EQ(m, after) << maximized << left << folded << swapped;
                }
}

// If the second enter overwrote the memory, leaving would restore maximized true and the column
// hidden, failing both checks below.
TEST(FullScreen, EnteringTwiceKeepsTheFirstMemory)
{
    MainWindowModes m = M(false, true, false, false, true);
    m.maximized = false;
    FullScreenMemory mem;
    EnterFullScreen(m, mem);
    EnterFullScreen(m, mem); // a second enter must not record the full-screen state
    LeaveFullScreen(m, mem);
    EXPECT_FALSE(m.maximized);
    EXPECT_TRUE(m.leftVisible);
}

// Entering acts only outside full screen, exiting only inside it, and any other key never toggles.
TEST(FullScreen, HotKeysActOnlyInTheirMode)
{
    EXPECT_TRUE(HotKeyToggles(HotKey::EnterFullScreen, false));
    EXPECT_FALSE(HotKeyToggles(HotKey::EnterFullScreen, true));
    EXPECT_TRUE(HotKeyToggles(HotKey::ExitFullScreen, true));
    EXPECT_FALSE(HotKeyToggles(HotKey::ExitFullScreen, false));
    EXPECT_FALSE(HotKeyToggles(HotKey::Other, false));
    EXPECT_FALSE(HotKeyToggles(HotKey::Other, true));
}

} // namespace
