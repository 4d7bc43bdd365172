/*
 * Runs the main window against a local map test page and checks the commands the page receives as
 * groups, users and talk bursts change. It also covers the swap between the video wall and the map
 * panel, popups opened by a preview request from the page, replacing the map window, and building
 * without a map. Each MainMap test builds the form around a page written to a temporary folder,
 * then calls ShowMap and waits for the page to load before acting. TearDown closes popups and
 * detaches the fake video source before the fixture's own teardown.
 */
#include "MainFormFixture.h"

#include "console/MainListRules.h"
#include "console/ui/Mapfrm.h"
#include "console/ui/SkinPanel.h"
#include "host/MessageNumbers.h"
#include "tests/support/MapTestPage.h"

#include <QPointer>
#include <QSignalSpy>
#include <QWebEngineView>

using namespace zox::mainwnd;
using zoxtest::EvalInPage;
using zoxtest::ReceivedByPage;
using zoxtest::RunUntil;

namespace {

// A video source that never plays: PlayVideo only marks the tile as starting and remembers it, so
// a test can then drive the tile's state as the session would. MoveVideo fails with -1, and
// StopVideo and DetachTile do nothing.
class NullSource : public IPopupVideoSource {
public:
    int PlayVideo(int, const std::string &, IVideoTile *tile) override
    {
        tile->SetState(ZOX_VIDEOWND_STARTING);
        last = tile;
        return 0;
    }
    IVideoTile *last = nullptr;
    int MoveVideo(int, const std::string &, IVideoTile *) override { return -1; }
    void StopVideo(int, const std::string &) override {}
    void DetachTile(int, const std::string &, IVideoTile *) override {}
};

class MainMap : public MainFormFixture {
protected:
    void SetUp() override
    {
        // The page folder is made before Build, because WriteMapTestPage writes the page into it
        // and returns what Build is given.
        MainTestApp();
        pageDir.emplace();
        Build(true, zoxtest::WriteMapTestPage(*pageDir));
        FillCache();
        ShowForm();
        form->ReloadLists();
    }
    void TearDown() override
    {
        // Loops until the list is empty, so each close must take its popup off the list.
        while (!form->VideoWall().VideoPopups().empty())
            form->VideoWall().VideoPopups().front()->close();
        // The source is detached before the fixture's teardown, so no popup is left playing from
        // NullSource.
        form->VideoWall().SetPopupVideoSource(nullptr);
        // Flushes deferred deletes, so closed popups are destroyed before the form is torn down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainFormFixture::TearDown();
        // The page folder is removed only after the fixture's teardown.
        pageDir.reset();
    }
    // Creates the map window and waits for its page.
    TMapForm *ShowMap()
    {
        form->ShowMapForm();
        auto *map = dynamic_cast<TMapForm *>(form->MapForm());
        if (!map)
            return nullptr;
        QSignalSpy finished(map, &TMapForm::PageLoadFinished);
        if (!RunUntil([&] { return finished.count() > 0; }) || !finished.front().front().toBool())
            return nullptr;
        return map;
    }

    std::optional<zoxtest::TempDir> pageDir;
    NullSource source; // outlives the popups that play from it
};

TEST_F(MainMap, ThePageFollowsTheListsTheTalkBurstsAndTheExtendedDisplay)
{
    TMapForm *map = ShowMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->parentWidget(), form->c_pPanelGisContainer);
    EXPECT_EQ(map->geometry(), form->c_pPanelGisContainer->contentsRect());

    // The name mixes an apostrophe, a backslash and non-ASCII characters, so the check also covers
    // the name reaching the page unchanged.
    const std::string speaker = "O'Brien\\调度 (100)";
    ASSERT_TRUE(form->SelectGroupCell(kGroupTypeServer, 11));
    ASSERT_TRUE(form->SelectUserCell(kUserTypeDispatch, "1003", false));
    ASSERT_TRUE(form->SelectGroupCell(kGroupTypeAllUsers, kGroupIdAllUsers));
    ASSERT_TRUE(form->SelectGroupCell(kGroupTypeCamera, kGroupIdCamera));
    ASSERT_TRUE(form->SelectGroupCell(kGroupTypeCamera, kGroupIdCamera)); // shown already: the page is not told again
    form->Core().Incoming().OnTalkBurst(WM_TBCP_TAKEN, 0, speaker);
    form->Core().Incoming().OnTalkBurst(WM_TBCP_TAKEN, 0, ""); // no name: the page keeps its speaker
    form->Core().Incoming().OnTalkBurst(WM_TBCP_RELEASE, 0, "");
    form->OnImageSwapWindowClick(); // into the extended display: the map's logo goes
    form->OnImageSwapWindowClick();
    // Nine actions give seven commands. All user and Camera both send group 0, and the repeated
    // Camera select is not passed on. A taken burst without a name sends nothing, release unsets
    // the speaker, and only the swap into the extended display sends a command.
    const QJsonArray expected = {QJsonArray{"selectGroup", 11},
                                 QJsonArray{"selectUser", "1003"},
                                 QJsonArray{"selectGroup", 0},
                                 QJsonArray{"selectGroup", 0},
                                 QJsonArray{"setSpeeker", QString::fromUtf8(speaker)},
                                 QJsonArray{"unsetSpeeker"},
                                 QJsonArray{"HideMapLogo"}};
    EXPECT_EQ(ReceivedByPage(map->c_pWebBrowser->page()), expected);
}

// Each case swaps the video wall into the map panel's place and back. The swapped-in wall shows
// one tile alone: the selected tile, or else the first, unless a single view was already open.
// Swapping back restores both panels and the 2×2 wall.
TEST_F(MainMap, TheExtendedDisplayShowsOneTileBesideTheMap)
{
    ASSERT_NE(ShowMap(), nullptr);
    const std::vector<TVideoWndCtrl *> &tiles = form->VideoWall().VideoWindows();
    ASSERT_EQ(tiles.size(), 4u);
    QWidget *wall = form->c_pPanelVideoGroup;
    TSkinPanel *gis = form->c_pPanelGisContainer;
    const QRect wallBounds = wall->geometry(), gisBounds = gis->geometry();
    auto singleShows = [&](TVideoWndCtrl *one) {
        // Pending events are run before the geometry and visibility checks.
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->VideoWall().IsSingleVideoWindow());
        EXPECT_EQ(one->geometry(), QRect(QPoint(0, 0), wall->size()));
        for (TVideoWndCtrl *t : tiles)
            EXPECT_EQ(t->isHidden(), t != one);
    };
    auto wallShows = [&] {
        QCoreApplication::processEvents();
        EXPECT_FALSE(form->VideoWall().IsSingleVideoWindow());
        EXPECT_EQ(wall->geometry(), wallBounds);
        EXPECT_EQ(gis->geometry(), gisBounds);
        EXPECT_FALSE(gis->HasFlatBorder());
        for (TVideoWndCtrl *t : tiles)
            EXPECT_FALSE(t->isHidden());
        // In the 2×2 grid the fourth tile starts at half the wall's width and half its height.
        EXPECT_EQ(tiles[3]->geometry().topLeft(), QPoint(wall->width() / 2, wall->height() / 2));
        for (QLabel *p : form->c_pImageSplit)
            EXPECT_TRUE(p->isVisibleTo(form->c_pPanelRightTop));
        EXPECT_TRUE(form->c_pImageFullScreen->isVisibleTo(form->c_pPanelRightTop));
    };
    struct Case {
        const char *what;
        int selected;   // -1: none
        int singleFrom; // a single view the dispatcher opened before; -1: none
        int shown;      // the tile the extended display shows
    };
    const Case cases[] = {
        {"first tile", -1, -1, 0},
        {"selected tile", 2, -1, 2},
        {"single view kept", 2, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.selected >= 0)
            tiles[c.selected]->OnClickHandler(tiles[c.selected]);
        if (c.singleFrom >= 0)
            form->VideoWall().SetSingleVideoWindow(tiles[c.singleFrom], true);
        form->OnImageSwapWindowClick();
        EXPECT_EQ(wall->geometry(), gisBounds); // the video in the small panel
        EXPECT_EQ(gis->geometry(), wallBounds); // the map in the large area
        EXPECT_TRUE(gis->HasFlatBorder());
        EXPECT_EQ(gis->BorderColour(), QColor(27, 42, 49));
        for (QLabel *p : form->c_pImageSplit)
            EXPECT_FALSE(p->isVisibleTo(form->c_pPanelRightTop));
        EXPECT_FALSE(form->c_pImageFullScreen->isVisibleTo(form->c_pPanelRightTop));
        singleShows(tiles[c.shown]);
        // Asking the tile to leave its single view changes nothing here.
        form->VideoWall().SetSingleVideoWindow(tiles[c.shown], false);
        singleShows(tiles[c.shown]);
        form->OnImageSwapWindowClick();
        wallShows();
        // The tile is deselected, so the next case does not start with this case's selection.
        if (c.selected >= 0)
            tiles[c.selected]->SetSelected(false);
    }
}

TEST_F(MainMap, APreviewFromThePageOpensThePopupOfTheFirstVehicle)
{
    form->VideoWall().SetPopupVideoSource(&source);
    TMapForm *map = ShowMap();
    ASSERT_NE(map, nullptr);
    // The page calls the console bridge with a preview request for two numbers; only the first one
    // gets a popup.
    ASSERT_TRUE(EvalInPage(map->c_pWebBrowser->page(), "window.external.IDocInterface('2501', '1002,1003'); true"));
    // The call crosses the page bridge asynchronously, so the test waits up to 10 seconds for the
    // popup.
    ASSERT_TRUE(RunUntil([&] { return !form->VideoWall().VideoPopups().empty(); }, 10000));
    ASSERT_EQ(form->VideoWall().VideoPopups().size(), 1u);
    EXPECT_EQ(form->VideoWall().VideoPopups().front()->GetUserType(), kUserTypeVehicle);
    EXPECT_EQ(form->VideoWall().VideoPopups().front()->GetNumber(), "1002");
}

TEST_F(MainMap, APreviewRefusedBeforeItPlaysClosesItsPopup)
{
    form->VideoWall().SetPopupVideoSource(&source);
    TMapForm *map = ShowMap();
    ASSERT_NE(map, nullptr);
    for (const bool played : {false, true}) {
        SCOPED_TRACE(played ? "played, then ended" : "refused");
        // last is cleared, so the wait below sees only this round's PlayVideo.
        source.last = nullptr;
        ASSERT_TRUE(EvalInPage(map->c_pWebBrowser->page(), "window.external.IDocInterface('2501', '1002'); true"));
        ASSERT_TRUE(RunUntil([&] { return source.last != nullptr; }, 10000));
        ASSERT_EQ(form->VideoWall().VideoPopups().size(), 1u);
        // A QPointer, so the check below can tell whether the popup was deleted.
        QPointer<TVideoPopupForm> popup = form->VideoWall().VideoPopups().front();
        IVideoTile *tile = source.last;
        if (played)
            tile->SetState(ZOX_VIDEOWND_PLAYING);
        tile->SetSelected(false); // the session gives the tile back
        tile->SetState(ZOX_VIDEOWND_FREE);
        // The predicate is never true; this just runs the event loop for 100 ms.
        RunUntil([] { return false; }, 100);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Refused: the popup is gone. Ended after it played: it stays, black, until closed.
        EXPECT_EQ(popup.isNull(), !played);
        EXPECT_EQ(form->VideoWall().VideoPopups().size(), played ? 1u : 0u);
        if (popup)
            popup->OnImageCloseClick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A second ShowMap destroys the first map window, leaves a single TMapForm in the panel, and the
// new one still answers SelectUser.
TEST_F(MainMap, ANewMapWindowReplacesTheOldOne)
{
    QPointer<TMapForm> first = ShowMap();
    ASSERT_TRUE(first);
    TMapForm *second = ShowMap();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(form->c_pPanelGisContainer->findChildren<TMapForm *>().size(), 1);
    EXPECT_TRUE(second->SelectUser("1001"));
}

// With the map off (or on without an address) the main window makes no map window: its
// panel never shows, and the console leaves the web engine unloaded.
class MainMapOff : public MainFormFixture {};

TEST_F(MainMapOff, NoMapWindowWithoutTheMap)
{
    // Two setups: the map switched off with an address, and switched on with an empty one. Neither
    // may create a map window.
    for (const auto &[map, url] : {std::pair{false, "http://127.0.0.1/map"}, std::pair{true, ""}}) {
        SCOPED_TRACE(url);
        Build(map, url);
        form->ShowMapForm();
        EXPECT_EQ(form->MapForm(), nullptr);
        EXPECT_TRUE(form->c_pPanelGisContainer->findChildren<TMapForm *>().empty());
        // Each pass builds its own form, so it is torn down before the next Build.
        TearDown();
    }
}

} // namespace
