/*
 * Tests how the main window drives its map window. It places the map window in the GIS panel,
 * passes list selections and talk bursts to the map's page as JSON calls, opens a video popup when
 * the page asks for a preview, and lets a new map window replace the old one. A second fixture
 * checks that no map window is made when the map is off or has no address. Each MainMap case
 * writes a test page into a temporary folder, builds and shows the form, fills and reloads the
 * lists, and then waits for the page to load before driving it.
 */
#include "MainFormFixture.h"

#include "console/MainListRules.h"
#include "console/ui/Mapfrm.h"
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

// PlayVideo marks the tile as starting and reports success without any video; MoveVideo always
// fails, and the other calls do nothing.
class NullSource : public IPopupVideoSource {
public:
    int PlayVideo(int, const std::string &, IVideoTile *tile) override
    {
        tile->SetState(ZOX_VIDEOWND_STARTING);
        return 0;
    }
    int MoveVideo(int, const std::string &, IVideoTile *) override { return -1; }
    void StopVideo(int, const std::string &) override {}
    void DetachTile(int, const std::string &, IVideoTile *) override {}
};

class MainMap : public MainFormFixture {
protected:
    // The order matters: the page is written before Build, and the lists are reloaded only after
    // the cache is filled and the form is shown.
    void SetUp() override
    {
        MainTestApp();
        pageDir.emplace();
        Build(true, zoxtest::WriteMapTestPage(*pageDir));
        FillCache();
        ShowForm();
        form->ReloadLists();
    }
    void TearDown() override
    {
        // The loop ends only when the list is empty, so each close must take its popup out of
        // VideoPopups.
        while (!form->VideoPopups().empty())
            form->VideoPopups().front()->close();
        form->SetPopupVideoSource(nullptr);
        // Deferred deletes are flushed so the popups are gone before the fixture and source are
        // torn down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainFormFixture::TearDown();
        pageDir.reset();
    }
    // Creates the map window and waits for its page.
    TMapForm *ShowMap()
    {
        form->ShowMapForm();
        auto *map = dynamic_cast<TMapForm *>(form->MapForm());
        if (!map)
            return nullptr;
        // The spy is attached after ShowMapForm; the first argument of the first emission is the
        // load's success flag, and a false flag or a timeout gives nullptr.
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

    // The quote, backslash and non-ASCII characters check that the name reaches the page unchanged
    // through the JavaScript call.
    const std::string speaker = "O'Brien\\调度 (100)";
    ASSERT_TRUE(form->SelectGroupCell(kGroupTypeServer, 11));
    ASSERT_TRUE(form->SelectUserCell(kUserTypeDispatch, "1003", false));
    ASSERT_TRUE(form->SelectGroupCell(kGroupTypeAllUsers, kGroupIdAllUsers));
    ASSERT_TRUE(form->SelectGroupCell(kGroupTypeCamera, kGroupIdCamera));
    form->OnTalkBurst(WM_TBCP_TAKEN, 0, speaker);
    form->OnTalkBurst(WM_TBCP_TAKEN, 0, ""); // no name: the page keeps its speaker
    form->OnTalkBurst(WM_TBCP_RELEASE, 0, "");
    form->OnImageSwapWindowClick(); // into the extended display: the map's logo goes
    form->OnImageSwapWindowClick();
    // The all-users and camera groups both reach the page as group 0, a talk burst with no name
    // sends nothing, and of the two swaps only the first sends a call.
    const QJsonArray expected = {QJsonArray{"selectGroup", 11},
                                 QJsonArray{"selectUser", "1003"},
                                 QJsonArray{"selectGroup", 0},
                                 QJsonArray{"selectGroup", 0},
                                 QJsonArray{"setSpeeker", QString::fromUtf8(speaker)},
                                 QJsonArray{"unsetSpeeker"},
                                 QJsonArray{"HideMapLogo"}};
    EXPECT_EQ(ReceivedByPage(map->c_pWebBrowser->page()), expected);
}

TEST_F(MainMap, APreviewFromThePageOpensThePopupOfTheFirstVehicle)
{
    form->SetPopupVideoSource(&source);
    TMapForm *map = ShowMap();
    ASSERT_NE(map, nullptr);
    // The page's preview call carries a list of two numbers; only one popup opens, for the first
    // number, 1002.
    ASSERT_TRUE(EvalInPage(map->c_pWebBrowser->page(), "window.external.IDocInterface('2501', '1002,1003'); true"));
    ASSERT_TRUE(RunUntil([&] { return !form->VideoPopups().empty(); }, 10000));
    ASSERT_EQ(form->VideoPopups().size(), 1u);
    EXPECT_EQ(form->VideoPopups().front()->GetUserType(), kUserTypeVehicle);
    EXPECT_EQ(form->VideoPopups().front()->GetNumber(), "1002");
}

TEST_F(MainMap, ANewMapWindowReplacesTheOldOne)
{
    QPointer<TMapForm> first = ShowMap();
    ASSERT_TRUE(first);
    TMapForm *second = ShowMap();
    ASSERT_NE(second, nullptr);
    // The QPointer is cleared when the first window is deleted, which shows it was destroyed and
    // not merely hidden.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(form->c_pPanelGisContainer->findChildren<TMapForm *>().size(), 1);
    EXPECT_TRUE(second->SelectUser("1001"));
}

// With the map off (or on without an address) the main window makes no map window: its
// panel never shows, and the console leaves the web engine unloaded.
class MainMapOff : public MainFormFixture {};

TEST_F(MainMapOff, NoMapWindowWithoutTheMap)
{
    // Two configurations: the map off with an address, and the map on with an empty address.
    for (const auto &[map, url] : {std::pair{false, "http://127.0.0.1/map"}, std::pair{true, ""}}) {
        SCOPED_TRACE(url);
        Build(map, url);
        form->ShowMapForm();
        EXPECT_EQ(form->MapForm(), nullptr);
        EXPECT_TRUE(form->c_pPanelGisContainer->findChildren<TMapForm *>().empty());
        // Torn down inside the loop, so the second Build starts from nothing.
        TearDown();
    }
}

} // namespace
