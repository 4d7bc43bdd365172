// The group and user lists of the main window against an in-memory cache: building,
// clicks and the current selection, the 500 ms refresh, scrolling and the wheel.
#include "MainFormFixture.h"

#include "console/MainListRules.h"
#include "console/ui/TGroupCellCtrl.h"
#include "console/ui/TScrollBarCtrl.h"
#include "console/ui/TUserCellCtrl.h"

#include <QLabel>

using namespace zox::mainwnd;

namespace {

// Every test starts from the 40 users FillCache writes plus user 1999, with the lists reloaded
// from that cache and the form shown before any group is clicked.
class MainLists : public MainFormFixture {
protected:
    void SetUp() override
    {
        Build(true);
        FillCache(40);
        // User 1999 is appended after FillCache so that the All user case can check it is left
        // out; the tests expect no tile for this row in that list.
        cache.users.push_back(MakeUser("1999", "Hidden", 1, 0, 0, 0, 4));
        // The reload has to follow the push_back, or the lists would be built without the added
        // row.
        form->ReloadLists();
        ShowForm();
    }
    // Searches only the tiles of the group shown now, so a null result also means "not in this
    // list", which the All user case relies on for 1999.
    TUserCellCtrl *UserTile(const std::string &number)
    {
        for (TUserCellCtrl *t : form->Lists().UserCells())
            if (t->GetUserNumber() == number)
                return t;
        return nullptr;
    }
};

// Two fixed tiles come first, then the five server groups from the cache. Nothing is selected
// after a reload (kind 0, group -1), yet the refresh timer is already running.
TEST_F(MainLists, GroupListHoldsTheFixedGroupsThenTheServerGroups)
{
    const auto &g = form->Lists().GroupCells();
    ASSERT_EQ(g.size(), 7u);
    EXPECT_EQ(g[0]->GetGroupName(), "All user");
    EXPECT_EQ(g[0]->GetGroupId(), 0xFFFF);
    EXPECT_EQ(g[1]->GetGroupName(), "Camera");
    EXPECT_EQ(g[1]->GetGroupType(), 2);
    EXPECT_EQ(g[2]->GetGroupName(), "Patrol North");
    EXPECT_EQ(g[2]->GetGroupId(), 11);
    // Seven tiles two to a row take (7 + 1) / 2 = 4 rows, so 240 pixels means 60 pixels a row.
    EXPECT_EQ(form->c_pFlowPanelGroup->height(), 240); // four rows of two
    EXPECT_TRUE(form->Lists().UserCells().empty());
    EXPECT_EQ(CurrentSelection.kind, 0);
    EXPECT_EQ(CurrentSelection.groupId, -1);
    EXPECT_TRUE(form->c_pUpdateTimer->isActive());
}

TEST_F(MainLists, WithoutACacheOnlyTheFixedGroups)
{
    // With no cache, only All user and Camera are built: 2 tiles instead of 7.
    form->Core().SetListCache(nullptr);
    form->ReloadLists();
    EXPECT_EQ(form->Lists().GroupCells().size(), 2u);
    // The fixture's cache goes back so the form does not keep a null cache for the rest of the
    // test.
    form->Core().SetListCache(&cache);
}

TEST_F(MainLists, GroupClickListsItsUsersAndSelectsTheGroup)
{
    // The handler is given the tile itself here and nullptr further down; both paths must select
    // the group.
    GroupTile(kGroupTypeServer, 11)->OnClickHandler(GroupTile(kGroupTypeServer, 11));
    EXPECT_EQ(form->Lists().UserCells().size(), 20u);
    EXPECT_EQ(form->c_pLabelUserGroup->text(), "Patrol North");
    // The camera menu shows only for the camera group; a server group hides it.
    EXPECT_TRUE(form->c_pImageCameraMenu->isHidden());
    EXPECT_EQ(CurrentSelection.kind, 1);
    EXPECT_EQ(CurrentSelection.groupType, 1);
    EXPECT_EQ(CurrentSelection.groupId, 11);
    EXPECT_TRUE(IsGroupSelectionActive());

    // "All user": every user but the hidden one, ordered as the cache gives them.
    GroupTile(kGroupTypeAllUsers, kGroupIdAllUsers)->OnClickHandler(nullptr);
    EXPECT_EQ(form->Lists().UserCells().size(), 40u);
    EXPECT_EQ(UserTile("1999"), nullptr);
    // Cache order is kept, so the first of the 40 tiles is 1001, the first row FillCache wrote.
    EXPECT_EQ(form->Lists().UserCells().front()->GetUserNumber(), "1001");
    EXPECT_FALSE(IsGroupSelectionActive()); // "All user" is not a server group
    EXPECT_EQ(CurrentSelection.groupId, 0xFFFF);
}

TEST_F(MainLists, CameraGroupShowsOneTilePerCameraAndTheCameraMenu)
{
    // The camera group lists cameras, not users: one tile per camera, each typed as a camera.
    GroupTile(kGroupTypeCamera, kGroupIdCamera)->OnClickHandler(nullptr);
    ASSERT_EQ(form->Lists().UserCells().size(), 2u);
    EXPECT_EQ(form->Lists().UserCells()[0]->GetUserNumber(), "5");
    EXPECT_EQ(form->Lists().UserCells()[0]->GetUserType(), kUserTypeCamera);
    EXPECT_EQ(form->Lists().UserCells()[0]->PresencePicture(), "IMG_PRESENCE_ONLINE");
    // The disabled camera shows "Disabled" whatever its status.
    EXPECT_EQ(form->Lists().UserCells()[1]->PresenceIcon()->toolTip(), "Disabled");
    EXPECT_FALSE(form->c_pImageCameraMenu->isHidden());
}

TEST_F(MainLists, StateNoticeReachesTheTileWithinOneRefresh)
{
    GroupTile(kGroupTypeAllUsers, kGroupIdAllUsers)->OnClickHandler(nullptr);
    TUserCellCtrl *t = UserTile("1002");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->PresencePicture(), "IMG_PRESENCE_ONLINE");
    // Raw state values are written into the cache rows. The tiles change only when the refresh
    // reads them back.
    cache.User("1002")->callState = 0x00000100;
    cache.User("1003")->vpState = 0x10000001;
    cache.User("1001")->regState = 3;
    // The same pointer t is checked after the tick, so the refresh updates existing tiles in place
    // rather than rebuilding the list.
    RefreshTick(*form);
    EXPECT_EQ(t->CallPicture(), "IMG_AUDIO_DISPATCH");
    EXPECT_TRUE(t->PresenceIcon()->isHidden());
    EXPECT_EQ(UserTile("1003")->VideoPicture(), "IMG_VIDEO_UPLOAD");
    EXPECT_EQ(UserTile("1001")->PresenceIcon()->toolTip(), "Disabled");
}

TEST_F(MainLists, ReclickingTheShownGroupKeepsItsTiles)
{
    TGroupCellCtrl *g = GroupTile(kGroupTypeServer, 11);
    g->OnClickHandler(g);
    // A copy of the tile pointers, so that object identity can be compared after the reclick.
    const std::vector<TUserCellCtrl *> tiles = form->Lists().UserCells();
    tiles[3]->OnClickHandler(tiles[3]);
    EXPECT_TRUE(tiles[3]->IsSelected());
    EXPECT_EQ(CurrentSelection.kind, 2);
    // cache.reads counts list reads; an unchanged count proves the reclick made no new read.
    const int reads = cache.reads;
    g->OnClickHandler(g);
    EXPECT_EQ(form->Lists().UserCells(), tiles);          // same tiles, not rebuilt
    EXPECT_FALSE(tiles[3]->IsSelected());          // only their selection cleared
    EXPECT_EQ(cache.reads, reads);                 // the list was not read again
    EXPECT_EQ(CurrentSelection.kind, 1);
}

TEST_F(MainLists, UserClickKeepsTheGroupAndSwitchesTheSelectionKind)
{
    TGroupCellCtrl *g = GroupTile(kGroupTypeServer, 11);
    g->OnClickHandler(g);
    TUserCellCtrl *u = UserTile("1003");
    ASSERT_NE(u, nullptr);
    // A user click moves the selection to kind 2 but keeps the group type and id, and it takes the
    // highlight off the group tile.
    u->OnClickHandler(u);
    EXPECT_EQ(CurrentSelection.kind, 2);
    EXPECT_EQ(CurrentSelection.targetType, 0);
    EXPECT_EQ(CurrentSelection.user.userNumber, "1003");
    EXPECT_EQ(CurrentSelection.user.displayName, "Unit 1003");
    EXPECT_EQ(CurrentSelection.groupType, 1);
    EXPECT_EQ(CurrentSelection.groupId, 11);
    EXPECT_FALSE(IsGroupSelectionActive());
    EXPECT_TRUE(IsUserSelectionActive());
    EXPECT_FALSE(g->IsSelected());
    // The selected user's row is read again by the refresh.
    cache.User("1003")->callState = 3;
    // The timer slot is called directly; it must copy the selected user's new row into
    // CurrentSelection.user.
    form->OnUpdateTimerOut();
    EXPECT_EQ(CurrentSelection.user.callState, 3u);
    // Back to the group.
    g->OnClickHandler(g);
    EXPECT_TRUE(IsGroupSelectionActive());
}

TEST_F(MainLists, SelectCellsByProgramScrollIntoView)
{
    // All user fills the list with 40 tiles, more than the host can show, so the user scroll bar
    // appears at position 0.
    EXPECT_TRUE(form->SelectGroupCell(kGroupTypeAllUsers, kGroupIdAllUsers));
    // An unknown server group id returns false.
    EXPECT_FALSE(form->SelectGroupCell(kGroupTypeServer, 99));
    ASSERT_NE(form->Lists().UserScrollBar(), nullptr);
    EXPECT_TRUE(form->Lists().UserScrollBar()->isVisible());
    EXPECT_EQ(form->Lists().UserScrollBar()->GetPosition(), 0);
    EXPECT_TRUE(form->SelectUserCell(kUserTypeDispatch, "1040", false));
    EXPECT_TRUE(UserTile("1040")->IsSelected());
    EXPECT_EQ(CurrentSelection.user.userNumber, "1040");
    const int pos = form->Lists().UserScrollBar()->GetPosition();
    EXPECT_GT(pos, 0);
    // The tile lies inside the host after the scroll.
    const int top = UserTile("1040")->mapTo(form->c_pPanelUserHost, QPoint(0, 0)).y();
    EXPECT_GE(top, 0);
    // 60 is the tile height these checks assume; the whole tile must fit between the host's top
    // and bottom.
    EXPECT_LE(top + 60, form->c_pPanelUserHost->height());
    // Selecting it again changes nothing.
    EXPECT_TRUE(form->SelectUserCell(kUserTypeDispatch, "1040", true));
    EXPECT_EQ(form->Lists().UserScrollBar()->GetPosition(), pos);
    // The number matches but the type does not, so nothing is found.
    EXPECT_FALSE(form->SelectUserCell(kUserTypeCamera, "1040", false)); // wrong type
}

TEST_F(MainLists, WheelScrollsOneLinePer200ms)
{
    GroupTile(kGroupTypeAllUsers, kGroupIdAllUsers)->OnClickHandler(nullptr);
    TScrollBarCtrl *bar = form->Lists().UserScrollBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    // The wheel is routed by the global cursor position, so the point is mapped out of the user
    // host.
    const QPoint inside = form->c_pPanelUserHost->mapToGlobal(QPoint(50, 50));
    for (int i = 0; i < 5; ++i)
        form->Lists().OnFormMouseWheel(-120, inside);
    // Five notches arrive inside one 200 ms block, so only the first counts: one line of 60
    // pixels, not 300.
    EXPECT_EQ(bar->GetPosition(), 60);
    ScrollTick(*form);
    form->Lists().OnFormMouseWheel(-120, inside);
    EXPECT_EQ(bar->GetPosition(), 120);
    // Outside both lists the wheel still blocks for 200 ms.
    ScrollTick(*form);
    form->Lists().OnFormMouseWheel(120, form->GetMainAreaPanel()->mapToGlobal(QPoint(50, 50)));
    form->Lists().OnFormMouseWheel(120, inside);
    // The notch outside both lists started a block, so this notch inside is dropped and the
    // position stays at 120.
    EXPECT_EQ(bar->GetPosition(), 120);
    ScrollTick(*form);
    form->Lists().OnFormMouseWheel(120, inside);
    // A positive delta scrolls back one line: 120 − 60 = 60.
    EXPECT_EQ(bar->GetPosition(), 60);
    // The flow panel follows the bar, 3 pixels in from the host's left edge.
    EXPECT_EQ(form->c_pFlowPanelUser->pos(), QPoint(3, -60));
    EXPECT_EQ(form->c_pFlowPanelUser->width(), form->c_pPanelUserHost->width());
    // Another group's list starts at the top again, at the host's left edge.
    GroupTile(kGroupTypeServer, 11)->OnClickHandler(nullptr);
    EXPECT_EQ(form->c_pFlowPanelUser->pos(), QPoint(0, 0));
    EXPECT_EQ(bar->GetPosition(), 0);
    // Over the group list (seven tiles in a host of 185) the wheel scrolls the groups,
    // 2 pixels in from the left.
    ScrollTick(*form);
    TScrollBarCtrl *groups = form->Lists().GroupScrollBar();
    ASSERT_NE(groups, nullptr);
    ASSERT_TRUE(groups->isVisible());
    form->Lists().OnFormMouseWheel(-120, form->c_pPanelGroupHost->mapToGlobal(QPoint(50, 50)));
    EXPECT_EQ(form->c_pFlowPanelGroup->pos(), QPoint(2, -60));
    EXPECT_EQ(bar->GetPosition(), 0);
}

TEST_F(MainLists, ReloadClearsSelectionAndTiles)
{
    GroupTile(kGroupTypeServer, 11)->OnClickHandler(nullptr);
    // A reload drops the user tiles, the group label and the selection, back to the state after
    // SetUp.
    form->ReloadLists();
    EXPECT_TRUE(form->Lists().UserCells().empty());
    EXPECT_EQ(form->c_pLabelUserGroup->text(), "");
    EXPECT_EQ(CurrentSelection.kind, 0);
    EXPECT_EQ(CurrentSelection.groupId, -1);
}

} // namespace
