#include "MainFormFixture.h"

#include "video/VideoWall.h"

#include <QCursor>
#include <QRect>

namespace {

class VideoWall : public MainFormFixture {
protected:
    void SetUp() override
    {
        Build();
        ShowForm();
        form->c_pPanelVideoGroup->resize(1000, 600);
        QCoreApplication::processEvents();
    }
    const std::vector<TVideoWndCtrl *> &Tiles() const { return form->VideoWall().VideoWindows(); }
    QLabel *Split(int count) const
    {
        for (std::size_t i = 0; i < kSplitScreenPictureCount; ++i)
            if (kSplitScreenPictures[i].windowCount == count)
                return form->c_pImageSplit[i];
        return nullptr;
    }
    // Takes a free tile and plays a video of number in it.
    TVideoWndCtrl *Busy(const std::string &number)
    {
        TVideoWndCtrl *t = form->GetFreeVideoWindow();
        if (!t)
            return nullptr;
        t->SetState(ZOX_VIDEOWND_STARTING);
        t->SetUser("", number, 2);
        t->SetService(ZOX_VIDEOWND_RTSP);
        t->SetState(ZOX_VIDEOWND_PLAYING);
        return t;
    }
    static QRect Rect(const zox::video::WallRect &r) { return QRect(r.left, r.top, r.width, r.height); }
};

TEST_F(VideoWall, StartsWithFourTilesAndFollowsTheSplitBar)
{
    ASSERT_EQ(Tiles().size(), 4u);
    EXPECT_EQ(Tiles()[3]->geometry(), QRect(500, 300, 500, 300));
    for (int count : {3, 16, 1, 9}) {
        form->VideoWall().OnImageSplitScreenClick(Split(count));
        ASSERT_EQ(Tiles().size(), static_cast<std::size_t>(count));
        const auto *layout = zox::video::FindSplitLayout(count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(Tiles()[i]->geometry(), Rect(zox::video::SplitCellBounds(*layout, i, 1000, 600))) << count;
    }
    form->c_pPanelVideoGroup->resize(1001, 601);
    QCoreApplication::processEvents();
    EXPECT_EQ(Tiles()[8]->geometry(), QRect(666, 400, 333, 200));
}

TEST_F(VideoWall, BusyTilesArePackedParkedAndNeverHandedOutUnseen)
{
    form->VideoWall().OnImageSplitScreenClick(Split(6));
    std::vector<TVideoWndCtrl *> busy;
    for (int i = 0; i < 5; ++i)
        busy.push_back(Busy(std::to_string(10 + i)));
    form->VideoWall().OnImageSplitScreenClick(Split(1));
    ASSERT_EQ(Tiles().size(), 5u);
    EXPECT_EQ(Tiles()[0], busy[0]);
    EXPECT_EQ(Tiles()[0]->geometry(), QRect(0, 0, 1000, 600));
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(Tiles()[i], busy[i]);
        EXPECT_EQ(Tiles()[i]->size(), QSize(0, 0));
        EXPECT_TRUE(Tiles()[i]->IsUsed());
    }
    // a parked video ends: its tile is not given to the next video
    busy[2]->SetState(ZOX_VIDEOWND_FREE);
    TVideoWndCtrl *next = Busy("99");
    ASSERT_NE(next, nullptr);
    EXPECT_GT(next->width(), 0);
    // the free parked tile went away on the repack; the four busy ones fill 2, 3, 4, then 6 cells
    EXPECT_EQ(form->VideoWall().GetCurrentWindowCount(), 6);
    EXPECT_EQ(Tiles()[4], next);
    EXPECT_EQ(Tiles().size(), 6u);
}

TEST_F(VideoWall, AllocationGrowsTheLayoutUpToSixteen)
{
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(Busy(std::to_string(i)), nullptr);
    TVideoWndCtrl *fifth = Busy("4");
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(form->VideoWall().GetCurrentWindowCount(), 6);
    EXPECT_EQ(Tiles()[4], fifth);
    for (int i = 5; i < 16; ++i)
        ASSERT_NE(Busy(std::to_string(i)), nullptr) << i;
    EXPECT_EQ(form->VideoWall().GetCurrentWindowCount(), 16);
    EXPECT_EQ(form->GetFreeVideoWindow(), nullptr);
}

// Under the pointer the current layout's picture is focused like any other; it shows
// pressed again once the pointer leaves it. A click on another picture makes that one
// current, focused while the pointer stays on it.
TEST_F(VideoWall, SplitPicturesFollowThePointer)
{
    QLabel *four = Split(4), *six = Split(6);
    auto state = [&](QLabel *p) { return form->VideoWall().GetSplitImageStatus(p); };
    auto send = [](QLabel *p, QEvent::Type type) {
        if (type == QEvent::Enter || type == QEvent::Leave) {
            QEvent e(type);
            QCoreApplication::sendEvent(p, &e);
            return;
        }
        const QPointF inside(3, 3);
        QMouseEvent e(type, inside, p->mapToGlobal(inside), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(p, &e);
    };
    ASSERT_EQ(state(four), 3);
    send(four, QEvent::Enter);
    EXPECT_EQ(state(four), 2);
    send(four, QEvent::Leave);
    EXPECT_EQ(state(four), 3);

    send(six, QEvent::Enter);
    EXPECT_EQ(state(six), 2);
    send(six, QEvent::MouseButtonPress);
    EXPECT_EQ(state(six), 3);
    send(six, QEvent::MouseButtonRelease);
    EXPECT_EQ(form->VideoWall().GetCurrentWindowCount(), 6);
    EXPECT_EQ(state(six), 2);
    EXPECT_EQ(state(four), 1);
    send(six, QEvent::Leave);
    EXPECT_EQ(state(six), 3);
}

TEST_F(VideoWall, SwapSingleViewAndSelection)
{
    TVideoWndCtrl *a = Tiles()[0];
    TVideoWndCtrl *c = Tiles()[2];
    Busy("1");
    Busy("2");
    Busy("3");
    c->OnDragDropHandler(a); // tile 1 dropped on tile 3
    EXPECT_EQ(Tiles()[0], c);
    EXPECT_EQ(Tiles()[2], a);
    EXPECT_EQ(c->geometry(), QRect(0, 0, 500, 300));
    form->VideoWall().OnImageSplitScreenClick(Split(9));
    EXPECT_EQ(Tiles()[0], c); // the swapped order survives a layout change
    EXPECT_EQ(Tiles()[2], a);

    a->OnDblClickHandler();
    EXPECT_TRUE(form->VideoWall().IsSingleVideoWindow());
    EXPECT_EQ(a->geometry(), QRect(0, 0, 1000, 600));
    EXPECT_TRUE(c->isHidden());
    a->OnDblClickHandler();
    EXPECT_FALSE(form->VideoWall().IsSingleVideoWindow());
    EXPECT_FALSE(c->isHidden());
    EXPECT_EQ(a->geometry(), QRect(666, 0, 333, 200));
    // A click on the current layout's picture ends a single view too; outside one it
    // changes nothing.
    c->OnDblClickHandler();
    ASSERT_TRUE(form->VideoWall().IsSingleVideoWindow());
    form->VideoWall().OnImageSplitScreenClick(Split(9));
    EXPECT_FALSE(form->VideoWall().IsSingleVideoWindow());
    EXPECT_FALSE(a->isHidden());
    EXPECT_EQ(c->geometry(), QRect(0, 0, 333, 200));
    const std::vector<TVideoWndCtrl *> before = Tiles();
    form->VideoWall().OnImageSplitScreenClick(Split(9));
    EXPECT_EQ(Tiles(), before); // the free tiles were not made anew

    a->OnClickHandler(a);
    c->OnClickHandler(c);
    EXPECT_FALSE(a->IsSelected());
    EXPECT_TRUE(c->IsSelected());

    form->OnImageVideoTitleVisibleClick();
    for (TVideoWndCtrl *t : Tiles())
        EXPECT_TRUE(t->TitleBar()->isHidden());
    // Tiles made later follow the switch.
    form->VideoWall().OnImageSplitScreenClick(Split(16));
    ASSERT_EQ(Tiles().size(), 16u);
    for (TVideoWndCtrl *t : Tiles())
        EXPECT_TRUE(t->TitleBar()->isHidden());
}

// In full screen the bar above the wall shows while the pointer is less than 10 pixels
// below the window's top edge; outside full screen the pointer leaves it alone.
TEST_F(VideoWall, FullScreenTopBarFollowsThePointer)
{
    TVideoWndCtrl *tile = Tiles()[0];
    auto moveTo = [&](int below) {
        QCursor::setPos(form->geometry().left() + 50, form->geometry().top() + below);
        tile->OnMouseMoveHandler();
        return form->c_pPanelRightTop->isVisible();
    };
    EXPECT_TRUE(moveTo(200));
    form->ToggleFullScreen();
    QCoreApplication::processEvents();
    struct Step {
        int below;
        bool shown;
    };
    for (const Step s : {Step{200, false}, Step{9, true}, Step{10, false}, Step{0, true}, Step{-5, true}})
        EXPECT_EQ(moveTo(s.below), s.shown) << s.below;
    form->ToggleFullScreen();
    QCoreApplication::processEvents();
    EXPECT_TRUE(moveTo(200));
}

// Entering and leaving full screen resize the wall while it ignores its resizes; the
// switch then lays it out once for the size it ends with.
TEST_F(VideoWall, FullScreenLaysTheWallOutForItsNewSize)
{
    Busy("1");
    for (const char *step : {"entered", "left"}) {
        form->ToggleFullScreen();
        QCoreApplication::processEvents();
        const int W = form->c_pPanelVideoGroup->width(), H = form->c_pPanelVideoGroup->height();
        const auto *layout = zox::video::FindSplitLayout(4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Tiles()[i]->geometry(), Rect(zox::video::SplitCellBounds(*layout, i, W, H)))
                << step << " " << W << "x" << H << " tile " << i;
    }
}

// The user list and the wall together: picking a user brings the tile that plays the
// user's video into sight and selects it; picking a group deselects the wall.
class WallAndLists : public VideoWall {
protected:
    void SetUp() override
    {
        VideoWall::SetUp();
        FillCache();
        form->ReloadLists();
        GroupTile(kGroupTypeCamera, kGroupIdCamera)->OnClickHandler(GroupTile(kGroupTypeCamera, kGroupIdCamera));
    }
    // The dispatcher clicks the camera's tile in the user list.
    void ClickCamera(const std::string &number)
    {
        for (TUserCellCtrl *t : form->Lists().UserCells())
            if (t->GetUserNumber() == number)
                return t->OnClickHandler(t);
        ADD_FAILURE() << "no tile for camera " << number;
    }
    std::vector<bool> Selected() const
    {
        std::vector<bool> out;
        for (TVideoWndCtrl *t : Tiles())
            out.push_back(t->IsSelected());
        return out;
    }
};

TEST_F(WallAndLists, UserClickSelectsItsTileAndGroupClickDeselects)
{
    Busy("9");
    TVideoWndCtrl *five = Busy("5");
    ClickCamera("5");
    EXPECT_EQ(Selected(), (std::vector<bool>{false, true, false, false}));
    // A user without a video deselects every tile.
    ClickCamera("6");
    EXPECT_EQ(Selected(), (std::vector<bool>{false, false, false, false}));
    ClickCamera("5");
    ASSERT_TRUE(five->IsSelected());
    // A group picked by the program leaves the wall alone; the dispatcher's click clears it.
    form->SelectGroupCell(kGroupTypeCamera, kGroupIdCamera);
    EXPECT_TRUE(five->IsSelected());
    TGroupCellCtrl *cameras = GroupTile(kGroupTypeCamera, kGroupIdCamera);
    cameras->OnClickHandler(cameras);
    EXPECT_EQ(Selected(), (std::vector<bool>{false, false, false, false}));
    // A user picked by the program (as the wall itself does) leaves the wall alone too.
    form->SelectUserCell(kUserTypeCamera, "5", false);
    EXPECT_FALSE(five->IsSelected());
}

TEST_F(WallAndLists, AParkedTileMovesToTheFirstCell)
{
    TVideoWndCtrl *nine = Busy("9");
    TVideoWndCtrl *five = Busy("5");
    form->VideoWall().OnImageSplitScreenClick(Split(1));
    ASSERT_EQ(five->size(), QSize(0, 0));
    ClickCamera("5");
    ASSERT_EQ(Tiles().size(), 2u);
    EXPECT_EQ(Tiles()[0], five);
    EXPECT_EQ(Tiles()[1], nine);
    EXPECT_EQ(five->geometry(), QRect(0, 0, 1000, 600));
    EXPECT_EQ(nine->size(), QSize(0, 0));
    EXPECT_TRUE(five->IsSelected());
}

TEST_F(WallAndLists, InSingleTileViewTheUsersTileFillsTheWall)
{
    TVideoWndCtrl *nine = Busy("9");
    TVideoWndCtrl *five = Busy("5");
    nine->OnDblClickHandler();
    ASSERT_TRUE(form->VideoWall().IsSingleVideoWindow());
    ASSERT_TRUE(five->isHidden());
    ClickCamera("5");
    EXPECT_FALSE(five->isHidden());
    EXPECT_EQ(five->geometry(), QRect(0, 0, 1000, 600));
    for (TVideoWndCtrl *t : Tiles())
        EXPECT_EQ(t->isHidden(), t != five);
    EXPECT_TRUE(five->IsSelected());
    EXPECT_EQ(Tiles()[1], five); // its list position is kept
}

} // namespace

namespace {

class CountingSource : public IPopupVideoSource {
public:
    int plays = 0;
    int stops = 0;
    int PlayVideo(int, const std::string &, IVideoTile *tile) override
    {
        ++plays;
        tile->SetState(ZOX_VIDEOWND_STARTING);
        return 0;
    }
    int MoveVideo(int, const std::string &, IVideoTile *) override { return -1; }
    void StopVideo(int, const std::string &) override { ++stops; }
    void DetachTile(int, const std::string &, IVideoTile *) override {}
};

TEST_F(VideoWall, PreviewOpensPopupsUnderTheCommonLimit)
{
    FillCache();
    cache.users.push_back(MakeUser("1099", "Unit 1099", 3));
    CountingSource source;
    form->VideoWall().SetPopupVideoSource(&source);
    struct Case {
        int type;
        const char *number;
        std::size_t popups; // open afterwards
    };
    // camera 6 is offline, 77 unknown, type 3 not previewable, user 1004 offline, 1099 disabled
    for (const Case c : {Case{2, "5", 1}, Case{2, "5", 1}, Case{2, "6", 1}, Case{2, "77", 1}, Case{3, "5", 1},
                         Case{1, "1004", 1}, Case{1, "1099", 1}, Case{1, "1002", 2}, Case{1, "1003", 3}})
        EXPECT_EQ((form->PreviewVideo(c.type, c.number), form->VideoWall().VideoPopups().size()), c.popups)
            << c.type << "#" << c.number;
    EXPECT_EQ(source.plays, 3);

    // three popups and thirteen busy tiles: the limit is reached
    for (int i = 0; i < 13; ++i)
        ASSERT_NE(Busy(std::to_string(100 + i)), nullptr);
    form->VideoWall().VideoPopups().front()->close();
    EXPECT_EQ(form->VideoWall().VideoPopups().size(), 2u);
    EXPECT_EQ(source.stops, 1);
    ASSERT_NE(Busy("200"), nullptr);
    form->PreviewVideo(2, "5");
    EXPECT_EQ(form->VideoWall().VideoPopups().size(), 2u);
    form->VideoWall().SetPopupVideoSource(nullptr);
    while (!form->VideoWall().VideoPopups().empty())
        form->VideoWall().VideoPopups().front()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The main window cascades its popups over its client area and brings an open one
// forward in place of a second popup of the same video.
TEST_F(VideoWall, PopupsCascadeAndComeForward)
{
    FillCache();
    CountingSource source;
    form->VideoWall().SetPopupVideoSource(&source);
    form->showNormal();
    form->setGeometry(100, 50, 1200, 700);
    QCoreApplication::processEvents();
    ASSERT_EQ(form->size(), QSize(1200, 700));
    const auto &popups = form->VideoWall().VideoPopups();
    auto at = [&](std::size_t i) { return popups.at(i)->pos(); };

    form->PreviewVideo(2, "5");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(at(0), QPoint(100 + (1200 - 642) / 2, 50 + (700 - 394) / 2)); // alone: centred on the window
    form->PreviewVideo(1, "1002");
    form->PreviewVideo(1, "1003");
    ASSERT_EQ(popups.size(), 3u);
    TVideoPopupForm *gate = popups[0], *second = popups[1], *third = popups[2];
    // Client coordinates taken as screen coordinates.
    EXPECT_EQ(at(0), QPoint(247, 121));
    EXPECT_EQ(at(1), QPoint(279, 153));
    EXPECT_EQ(at(2), QPoint(311, 185));

    form->PreviewVideo(1, "1002");
    EXPECT_EQ(popups, (std::vector<TVideoPopupForm *>{gate, third, second}));
    EXPECT_EQ(gate->pos(), QPoint(247, 121));
    EXPECT_EQ(third->pos(), QPoint(279, 153));
    EXPECT_EQ(second->pos(), QPoint(311, 185));
    form->PreviewVideo(1, "1002"); // the newest already: nothing changes
    EXPECT_EQ(popups, (std::vector<TVideoPopupForm *>{gate, third, second}));
    EXPECT_EQ(second->pos(), QPoint(311, 185));
    EXPECT_EQ(source.plays, 3);

    form->VideoWall().SetPopupVideoSource(nullptr);
    while (!popups.empty())
        popups.front()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
