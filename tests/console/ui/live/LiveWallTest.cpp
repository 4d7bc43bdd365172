// The video wall with real previews on a real X display (the test runs under
// xvfb-run): sixteen cameras of an RTSP server play in the 16-tile layout through the
// console's RTSP client into the tiles' windows, and one of them moves into a popup and
// back into the wall with the same session playing on; beside the map page, the tiles'
// title bars and a preview switched between stretched and kept aspect, as the screen
// shows them.
#include "LiveWall.h"

#include "console/ui/Callalertdialog.h"

#include "tests/bench/BenchProcess.h"
#include "tests/support/GstObjectsFollowed.h"
#include "tests/video/server/RtspTestServer.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

using namespace std::chrono_literals;

namespace {

class LiveWallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("ZOX_MEDIA_AUDIO", "none", 1);
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(wall.Open(server.Url(), 16, 1280, 800));
    }
    void TearDown() override
    {
        wall.Close();
        server.Stop();
    }
    // Whether the camera's preview decodes further pictures from now on.
    bool KeepsDecoding(const std::string &cid)
    {
        const int64_t before = wall.Frames(cid);
        return LiveWall::PumpUntil([&] { return wall.Frames(cid) >= before + 5; }, 10s);
    }

    // Colour bars of 640x360: wider than a tile of the 16-tile wall, and a height the
    // decoder pads (as 1080 is).
    static RtspTestServerOptions Pictures()
    {
        RtspTestServerOptions o;
        o.width = 640;
        o.height = 360;
        o.pattern = "smpte";
        return o;
    }
    // Whether a tile's window shows the whole picture in its colours: along a line at a
    // quarter of its height, the first coloured pixel (black borders skipped) is the
    // grey-white bar and the last one the blue bar. A picture drawn unscaled shows only
    // its left part (or its last bar cut short); planes read in the wrong layout turn it
    // green.
    static bool ShowsAllBars(TVideoWndCtrl *tile)
    {
        const QRect r(tile->VideoPanel()->mapToGlobal(QPoint(0, 0)), tile->VideoPanel()->size());
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
        if (shot.isNull())
            return false;
        const int y = shot.height() / 4;
        auto coloured = [](const QColor &c) { return c.red() + c.green() + c.blue() > 120; };
        int first = 0, last = shot.width() - 1;
        while (first < shot.width() && !coloured(shot.pixelColor(first, y)))
            ++first;
        while (last > first && !coloured(shot.pixelColor(last, y)))
            --last;
        if (first >= last)
            return false;
        auto blue = [](const QColor &c) { return c.blue() > 150 && c.red() < 80 && c.green() < 80; };
        const QColor a = shot.pixelColor(first + 2, y);
        int blueRun = 0;
        while (last - blueRun > first && blue(shot.pixelColor(last - blueRun, y)))
            ++blueRun;
        // The blue bar is a seventh of the picture: a picture cut at the window's edge
        // leaves less of it.
        return a.red() > 150 && a.green() > 150 && a.blue() > 150 && blueRun * 9 >= last - first;
    }
    // Which of the tiles showed their whole picture at least once within `limit` (a
    // picture decoded before the stream's next key frame may show garbage for a moment).
    static std::vector<bool> ShownWhole(const std::vector<TVideoWndCtrl *> &tiles, std::chrono::milliseconds limit)
    {
        std::vector<bool> shown(tiles.size(), false);
        LiveWall::PumpUntil(
            [&] {
                bool all = true;
                for (std::size_t i = 0; i < tiles.size(); ++i) {
                    shown[i] = shown[i] || ShowsAllBars(tiles[i]);
                    all = all && shown[i];
                }
                return all;
            },
            limit);
        return shown;
    }

    RtspTestServer server{Pictures()};
    LiveWall wall;
};

// Two cameras of one site whose names differ only in their last word, in the 16-tile
// layout: their title bars show them apart on the screen - the tools gave way to the
// names, and a name that does not fit keeps its end.
TEST_F(LiveWallTest, NamesThatDifferInTheirLastWordShowApartInTheSixteenTileWall)
{
    if (zoxtest::Offscreen())
        GTEST_SKIP() << "needs a display: the title bars are compared as the screen shows them";
    wall.NameCamera(0, "Harbour North Entrance 15");
    wall.NameCamera(1, "Harbour North Entrance 16");
    std::vector<TVideoWndCtrl *> tiles;
    for (std::size_t i = 0; i < 2; ++i) {
        TVideoWndCtrl *tile = wall.Form().GetFreeVideoWindow();
        ASSERT_NE(nullptr, tile);
        ASSERT_EQ(0, wall.Client().PlayVideo(kOwnerCamera, LiveWall::Id(wall.Cameras()[i]), tile));
        tiles.push_back(tile);
    }
    ASSERT_TRUE(LiveWall::PumpUntil(
        [&] {
            for (std::size_t i = 0; i < 2; ++i)
                if (tiles[i]->GetState() != ZOX_VIDEOWND_PLAYING || wall.Frames(LiveWall::Id(wall.Cameras()[i])) <= 0)
                    return false;
            return true;
        },
        30s));
    // The part of each title bar left of its tools, as the screen shows it.
    auto titleArea = [](TVideoWndCtrl *tile) {
        QWidget *bar = tile->TitleBar();
        int left = bar->width();
        for (int t = 0; t < TVideoWndCtrl::ToolCount; ++t)
            if (tile->ToolButton(TVideoWndCtrl::Tool(t))->isVisibleTo(bar))
                left = std::min(left, tile->ToolButton(TVideoWndCtrl::Tool(t))->x());
        const QPoint at = bar->mapToGlobal(QPoint(0, 0));
        return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), left, bar->height()).toImage();
    };
    // Letters drawn: pixels far from the bar's colour, RGB(46,46,56).
    auto letters = [](const QImage &shot) {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                n += std::abs(c.red() - 46) + std::abs(c.green() - 46) + std::abs(c.blue() - 56) > 60;
            }
        return n;
    };
    QImage first, second;
    ASSERT_TRUE(LiveWall::PumpUntil(
        [&] {
            first = titleArea(tiles[0]);
            second = titleArea(tiles[1]);
            return letters(first) > 20 && letters(second) > 20;
        },
        5s));
    // Compared over the width both have (cells of the wall may differ by a pixel).
    const int width = std::min(first.width(), second.width());
    EXPECT_NE(first.copy(0, 0, width, first.height()), second.copy(0, 0, width, second.height()))
        << tiles[0]->TitleLabel()->text().toStdString() << " and " << tiles[1]->TitleLabel()->text().toStdString()
        << " look the same";
    EXPECT_TRUE(tiles[0]->TitleLabel()->text().endsWith("15")) << tiles[0]->TitleLabel()->text().toStdString();
    EXPECT_TRUE(tiles[1]->TitleLabel()->text().endsWith("16")) << tiles[1]->TitleLabel()->text().toStdString();
}

// Whether the screen shows a tile's video area in the wall's colour, RGB(0,12,17).
bool ShowsWallColour(TVideoWndCtrl *tile)
{
    const QRect r(tile->HostPanel()->mapToGlobal(QPoint(0, 0)), tile->HostPanel()->size());
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    if (shot.isNull())
        return false;
    for (const QPoint p : {QPoint(shot.width() / 2, shot.height() / 2), QPoint(3, 3), QPoint(shot.width() - 4, shot.height() - 4)})
        if (shot.pixelColor(p) != QColor(0, 12, 17))
            return false;
    return true;
}

TEST_F(LiveWallTest, SixteenPreviewsPlayAndOneMovesToAPopupAndBack)
{
    if (zoxtest::Offscreen())
        GTEST_SKIP() << "needs a display: the previews draw into the tiles' windows";
    ASSERT_TRUE(wall.PlayAll());
    ASSERT_TRUE(LiveWall::PumpUntil([&] { return wall.AllPlaying(3); }, 30s));
    TMainForm &form = wall.Form();
    EXPECT_EQ(16, form.VideoWall().GetCurrentWindowCount());
    EXPECT_EQ(nullptr, form.GetFreeVideoWindow());
    // Every camera in a tile of its own, each tile shown in a cell.
    std::vector<TVideoWndCtrl *> seen;
    for (const ST_ZOX_RTSP_CAMERA &c : wall.Cameras()) {
        TVideoWndCtrl *t = wall.WallTileOf(LiveWall::Id(c));
        ASSERT_NE(nullptr, t) << c.cid;
        EXPECT_GT(t->width(), 0);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), t), 0) << c.cid;
        seen.push_back(t);
    }
    ASSERT_EQ(16u, wall.Client().SessionCount());
    // Each window shows its whole picture, scaled to the tile, in its colours.
    std::vector<bool> shown = ShownWhole(seen, 10s);
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_TRUE(shown[i]) << seen[i]->GetUserNumber();

    // Into a popup: the playing video moves, its wall tile becomes free.
    const std::string moved = LiveWall::Id(wall.Cameras()[5]);
    TVideoWndCtrl *before = wall.WallTileOf(moved);
    form.PreviewVideo(kOwnerCamera, moved);
    ASSERT_EQ(1u, form.VideoWall().VideoPopups().size());
    TVideoPopupForm *popup = form.VideoWall().VideoPopups()[0];
    LiveWall::Pump(100ms);
    ASSERT_NE(nullptr, popup->VideoCtrl());
    EXPECT_EQ(ZOX_VIDEOWND_PLAYING, popup->VideoCtrl()->GetState());
    EXPECT_EQ(moved, popup->VideoCtrl()->GetUserNumber());
    EXPECT_EQ(ZOX_VIDEOWND_FREE, before->GetState());
    EXPECT_EQ(nullptr, wall.WallTileOf(moved));
    EXPECT_EQ(16u, wall.Client().SessionCount()); // moved, not opened again
    EXPECT_TRUE(wall.Client().IsPlaying(kOwnerCamera, moved));
    EXPECT_TRUE(KeepsDecoding(moved));
    // The pictures follow the move into a window of another size.
    EXPECT_TRUE(LiveWall::PumpUntil([&] { return ShowsAllBars(popup->VideoCtrl()); }, 5s));

    // And back: the popup closes and the video plays in the freed wall tile.
    popup->OnImageAcceptClick();
    LiveWall::Pump(100ms);
    EXPECT_TRUE(form.VideoWall().VideoPopups().empty());
    EXPECT_EQ(before, wall.WallTileOf(moved));
    EXPECT_EQ(16u, wall.Client().SessionCount());
    EXPECT_TRUE(KeepsDecoding(moved));
    EXPECT_TRUE(LiveWall::PumpUntil([&] { return ShowsAllBars(before); }, 5s));
    EXPECT_TRUE(wall.AllPlaying());
    EXPECT_EQ(nullptr, form.GetFreeVideoWindow());

    // The window made smaller: every tile shrinks, and its pictures follow (drawn at
    // the old size, they would be cut at the tile's edge).
    const QSize tileBefore = before->VideoPanel()->size();
    form.resize(form.width() * 3 / 4, form.height() * 3 / 4);
    ASSERT_TRUE(LiveWall::PumpUntil([&] { return before->VideoPanel()->width() < tileBefore.width() * 7 / 8; }, 5s));
    shown = ShownWhole(seen, 10s);
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_TRUE(shown[i]) << seen[i]->GetUserNumber() << " after the resize";
}

// Previews drawn into the wall's tiles, one moved into a popup and back (its pictures
// scaled to each window in turn), then ended with the wall: every GStreamer object they
// made is given back (pipelines, the window sinks, caps, buffers, events).
TEST(LiveWallObjects, PreviewsDrawnMovedAndEndedLeaveNoGStreamerObjectAlive)
{
    if (zoxtest::Offscreen())
        GTEST_SKIP() << "needs a display: the previews draw into the tiles' windows";
    setenv("ZOX_MEDIA_AUDIO", "none", 1);
    // A program of its own: only the console's objects are followed.
    zoxbench::RtspServerProgram server("h264 1 640 360");
    ASSERT_TRUE(server.Started());
    auto round = [&] {
        LiveWall wall;
        ASSERT_TRUE(wall.Open(server.Url(), 2, 1280, 800));
        ASSERT_TRUE(wall.PlayAll());
        ASSERT_TRUE(LiveWall::PumpUntil([&] { return wall.AllPlaying(3); }, 30s));
        const std::string moved = LiveWall::Id(wall.Cameras()[1]);
        wall.Form().PreviewVideo(kOwnerCamera, moved);
        ASSERT_EQ(1u, wall.Form().VideoWall().VideoPopups().size());
        const int64_t before = wall.Frames(moved);
        ASSERT_TRUE(LiveWall::PumpUntil([&] { return wall.Frames(moved) >= before + 5; }, 10s));
        wall.Form().VideoWall().VideoPopups()[0]->OnImageAcceptClick();
        const int64_t back = wall.Frames(moved);
        ASSERT_TRUE(LiveWall::PumpUntil([&] { return wall.Frames(moved) >= back + 5; }, 10s));
        wall.Close();
    };
    const auto alive = zoxtest::leftAliveBy(round, [] { LiveWall::Pump(10ms); });
    EXPECT_TRUE(alive.empty()) << zoxtest::describe(alive);
}

} // namespace

// The wall beside a loaded map page (the web engine in the same window): the tiles'
// title bars, and what a call's alert over the wall leaves behind when it closes, as
// the screen shows them.
class LiveWallMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("ZOX_MEDIA_AUDIO", "none", 1);
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(wall.Open(server.Url(), 2, 1280, 800, true));
    }
    void TearDown() override
    {
        wall.Close();
        server.Stop();
    }
    static QImage Screen(const QWidget *w, QRect r)
    {
        r.moveTopLeft(w->mapToGlobal(r.topLeft()));
        return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    }
    // Pixels of a part of the title bar that are not the bar's own colour.
    static int Drawn(const QImage &shot, QRect r)
    {
        int n = 0;
        r &= shot.rect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                n += std::abs(c.red() - 46) + std::abs(c.green() - 46) + std::abs(c.blue() - 56) > 60;
            }
        return n;
    }
    // The title bar as the screen shows it: its own colour, the title's letters and
    // every shown tool's picture.
    static bool TitleBarDrawn(TVideoWndCtrl *tile, std::string *why)
    {
        QWidget *bar = tile->TitleBar();
        const QImage shot = Screen(bar, bar->rect());
        if (shot.isNull())
            return *why = "no picture", false;
        const QColor middle = shot.pixelColor(shot.width() / 2, 2);
        if (std::abs(middle.red() - 46) + std::abs(middle.green() - 46) + std::abs(middle.blue() - 56) > 12)
            return *why = "the bar's colour is " + middle.name().toStdString(), false;
        const QRect title = tile->TitleLabel()->geometry();
        if (tile->TitleLabel()->text().isEmpty() || Drawn(shot, title) < 10)
            return *why = "no title drawn", false;
        for (int t = 0; t < TVideoWndCtrl::ToolCount; ++t) {
            const auto tool = TVideoWndCtrl::Tool(t);
            if (!tile->ToolButton(tool)->isVisibleTo(bar))
                continue;
            if (Drawn(shot, tile->ToolIcon(tool)->geometry()) < 10)
                return *why = "tool " + std::to_string(t) + " not drawn", false;
        }
        return true;
    }

    RtspTestServer server;
    LiveWall wall;
};

TEST_F(LiveWallMapTest, PreviewedTilesDrawTheirTitleAndToolsAndTheWallRepaintsUnderAClosedAlert)
{
    if (zoxtest::Offscreen())
        GTEST_SKIP() << "needs a display: the map page and the previews draw into real windows";
    TMainForm &form = wall.Form();
    // Four tiles: each title bar is wide enough for the name and the four tools.
    for (std::size_t i = 0; i < kSplitScreenPictureCount; ++i)
        if (kSplitScreenPictures[i].windowCount == 4)
            form.VideoWall().OnImageSplitScreenClick(form.c_pImageSplit[i]);
    ASSERT_EQ(4, form.VideoWall().GetCurrentWindowCount());
    ASSERT_TRUE(wall.PlayAll());
    ASSERT_TRUE(LiveWall::PumpUntil([&] { return wall.AllPlaying(3); }, 30s));
    for (const ST_ZOX_RTSP_CAMERA &c : wall.Cameras()) {
        TVideoWndCtrl *tile = wall.WallTileOf(LiveWall::Id(c));
        ASSERT_NE(nullptr, tile);
        for (TVideoWndCtrl::Tool t : {TVideoWndCtrl::ToolStop, TVideoWndCtrl::ToolForward, TVideoWndCtrl::ToolStretch,
                                      TVideoWndCtrl::ToolRecord})
            EXPECT_TRUE(tile->ToolButton(t)->isVisibleTo(tile->TitleBar())) << c.cid << " tool " << t;
        std::string why;
        EXPECT_TRUE(LiveWall::PumpUntil([&] { return TitleBarDrawn(tile, &why); }, 5s)) << c.cid << ": " << why;
    }

    // A preview stopped with its tool: the freed tile shows the wall's colour, not the
    // last picture nor black.
    TVideoWndCtrl *stopped = wall.WallTileOf(LiveWall::Id(wall.Cameras().back()));
    stopped->ToolButton(TVideoWndCtrl::ToolStop)->click();
    ASSERT_TRUE(LiveWall::PumpUntil([&] { return !stopped->IsUsed(); }, 5s));
    EXPECT_TRUE(LiveWall::PumpUntil([&] { return ShowsWallColour(stopped); }, 5s));

    // A video call's alert over a free tile, answered: the wall under it is drawn again.
    TVideoWndCtrl *freeTile = form.VideoWall().VideoWindows().back();
    ASSERT_FALSE(freeTile->IsUsed());
    TCallAlertForm alert(&form);
    alert.ShowCall(9, "1005", 2);
    alert.move(freeTile->mapToGlobal(QPoint(10, 10)));
    const QRect area(QPoint(10, 10), alert.frameGeometry().size());
    ASSERT_TRUE(freeTile->rect().contains(area));
    const QImage before = Screen(freeTile, area);
    alert.open();
    ASSERT_TRUE(LiveWall::PumpUntil([&] { return Screen(freeTile, area) != before; }, 5s));
    alert.OnCtrlAcceptClick();
    ASSERT_FALSE(alert.isVisible());
    EXPECT_TRUE(LiveWall::PumpUntil([&] { return Screen(freeTile, area) == before; }, 5s))
        << "the answered call's alert stays painted on the wall";
}

namespace {

// One camera of colour bars in a tile of the 4-tile wall, with the map page on (true)
// or off.
class LiveWallStretchTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        setenv("ZOX_MEDIA_AUDIO", "none", 1);
        RtspTestServerOptions o;
        o.width = 640;
        o.height = 360;
        o.pattern = "smpte";
        server = std::make_unique<RtspTestServer>(o);
        ASSERT_TRUE(server->Start());
        ASSERT_TRUE(wall.Open(server->Url(), 1, 1280, 800, GetParam()));
    }
    void TearDown() override
    {
        wall.Close();
        server->Stop();
    }

    enum class Shown { Blank, Right, Wrong };
    // What the screen shows in a tile's video area: nothing, the bars at the geometry
    // the tile gives its picture now (stretched over the area, or letterboxed), or a
    // picture of another geometry (cropped, or with black bands inside the picture's
    // place). Along a line at a quarter of the picture's height the bars run from its
    // left to its right edge, grey-white first and blue last; down the first bar, the
    // grey-white runs from its top down to `greyShare` of its height (the pattern's).
    static Shown Classify(TVideoWndCtrl *tile, std::string *what, double greyShare, double *measured = nullptr)
    {
        QWidget *host = tile->HostPanel();
        const QRect r = tile->VideoPanel()->geometry();
        const QPoint at = host->mapToGlobal(QPoint(0, 0));
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), host->width(), host->height()).toImage();
        auto coloured = [](const QColor &c) { return c.red() + c.green() + c.blue() > 120; };
        auto grey = [](const QColor &c) { return c.red() > 150 && c.green() > 150 && c.blue() > 150; };
        auto blue = [](const QColor &c) { return c.blue() > 150 && c.red() < 80 && c.green() < 80; };
        const int y = r.top() + r.height() / 4;
        int first = 0, last = shot.width() - 1;
        while (first < shot.width() && !coloured(shot.pixelColor(first, y)))
            ++first;
        if (first >= shot.width())
            return Shown::Blank;
        while (last > first && !coloured(shot.pixelColor(last, y)))
            --last;
        int blueRun = 0;
        while (last - blueRun > first && blue(shot.pixelColor(last - blueRun, y)))
            ++blueRun;
        const int x = r.left() + r.width() / 14;
        int top = 0;
        while (top < shot.height() && !grey(shot.pixelColor(x, top)))
            ++top;
        int greyEnd = top;
        while (greyEnd + 1 < shot.height() && grey(shot.pixelColor(x, greyEnd + 1)))
            ++greyEnd;
        *what = "bars " + std::to_string(first) + ".." + std::to_string(last) + " (blue " + std::to_string(blueRun) +
                "), grey " + std::to_string(top) + ".." + std::to_string(greyEnd) + " in " + std::to_string(r.left()) +
                "," + std::to_string(r.top()) + " " + std::to_string(r.width()) + "x" + std::to_string(r.height());
        if (measured)
            *measured = double(greyEnd + 1 - top) / r.height();
        const bool right = std::abs(first - r.left()) <= 3 && std::abs(last - r.right()) <= 3 &&
                           grey(shot.pixelColor(first + 2, y)) && blueRun * 9 >= last - first &&
                           std::abs(top - r.top()) <= 3 &&
                           std::abs(greyEnd + 1 - top - int(greyShare * r.height() + 0.5)) <= 4;
        return right ? Shown::Right : Shown::Wrong;
    }

    std::unique_ptr<RtspTestServer> server;
    LiveWall wall;
};

} // namespace

// Switching a preview between stretched and kept aspect, with the map page on and off:
// from the switch on, the screen shows the picture at its new geometry (the moment
// between may be blank), never the old picture cropped or banded inside the new place.
TEST_P(LiveWallStretchTest, FirstPictureAfterTheSwitchHasTheNewGeometry)
{
    if (zoxtest::Offscreen())
        GTEST_SKIP() << "needs a display: the pictures are compared as the screen shows them";
    TMainForm &form = wall.Form();
    for (std::size_t i = 0; i < kSplitScreenPictureCount; ++i)
        if (kSplitScreenPictures[i].windowCount == 4)
            form.VideoWall().OnImageSplitScreenClick(form.c_pImageSplit[i]);
    ASSERT_TRUE(wall.PlayAll());
    ASSERT_TRUE(LiveWall::PumpUntil([&] { return wall.AllPlaying(3); }, 30s));
    TVideoWndCtrl *tile = wall.WallTileOf(LiveWall::Id(wall.Cameras()[0]));
    ASSERT_NE(nullptr, tile);
    // The share of the first bar in the pattern, from the picture as it plays.
    std::string what;
    double greyShare = 0;
    ASSERT_TRUE(LiveWall::PumpUntil(
        [&] {
            double measured = 0;
            Classify(tile, &what, 0, &measured);
            if (measured > 0.5 && measured < 0.9 && std::abs(measured - greyShare) < 0.005)
                return true;
            greyShare = measured;
            return false;
        },
        10s))
        << what;
    ASSERT_TRUE(LiveWall::PumpUntil([&] { return Classify(tile, &what, greyShare) == Shown::Right; }, 10s)) << what;
    for (int round = 0; round < 4; ++round) {
        const bool stretch = !tile->IsStretch();
        SCOPED_TRACE(stretch ? "to stretched" : "to kept aspect");
        const QRect before = tile->VideoPanel()->geometry();
        tile->ToolButton(TVideoWndCtrl::ToolStretch)->click();
        ASSERT_EQ(stretch, tile->IsStretch());
        // The screen is compared with the new geometry from the first look on.
        ASSERT_NE(before, tile->VideoPanel()->geometry());
        const auto switched = std::chrono::steady_clock::now();
        // Each look at the screen until the picture shows at its new geometry: the
        // first one that shows a picture at all must show it so.
        std::string wrong, timeline;
        const bool right = LiveWall::PumpUntil(
            [&] {
                const Shown s = Classify(tile, &what, greyShare);
                const auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - switched)
                        .count();
                const char *seen = s == Shown::Right ? " right" : s == Shown::Blank ? " blank" : " wrong: ";
                timeline += std::to_string(ms) + seen + (s == Shown::Wrong ? what : std::string()) + "\n";
                if (s == Shown::Wrong && wrong.empty())
                    wrong = std::to_string(ms) + " ms after the switch: " + what;
                return s == Shown::Right;
            },
            3s);
        EXPECT_TRUE(right) << timeline;
        EXPECT_TRUE(wrong.empty()) << wrong << "\n" << timeline;
    }
}

INSTANTIATE_TEST_SUITE_P(Map, LiveWallStretchTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "On" : "Off"; });
