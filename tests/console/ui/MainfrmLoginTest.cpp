// The main window after a real login: the lists show what the server served; its state
// notices reach the tiles through the cache.
#include "MainAfterLogin.h"

using namespace zox::mainwnd;
using namespace zoxtest;

namespace {

// After a real login, the group list holds the two fixed tiles and then six served groups, eight
// in all, the last with id 16. No user tiles exist until a group is clicked.
TEST_F(MainAfterLogin, ListsShowWhatTheServerServed)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    const auto &g = mainForm->Lists().GroupCells();
    ASSERT_EQ(g.size(), 8u);
    EXPECT_EQ(g[0]->GetGroupName(), "All user");
    EXPECT_EQ(g[1]->GetGroupName(), "Camera");
    EXPECT_EQ(g[2]->GetGroupName(), "Patrol North");
    EXPECT_EQ(g[7]->GetGroupId(), 16);
    EXPECT_EQ(mainForm->c_pLabelTitle->text(), "ZoxClient Dispatch Console");
    EXPECT_TRUE(mainForm->Lists().UserCells().empty()); // nothing shown until a group is clicked
    EXPECT_EQ(CurrentSelection.kind, 0);

    // Clicking All user lists the 32 users the server served, with presence taken from their
    // served state.
    g[0]->OnClickHandler(g[0]);
    EXPECT_EQ(mainForm->Lists().UserCells().size(), 32u);
    EXPECT_EQ(UserTile("3004")->PresencePicture(), "IMG_PRESENCE_INVISIBLE"); // served offline
    EXPECT_EQ(UserTile("3005")->PresencePicture(), "IMG_PRESENCE_ONLINE");
    // Selecting the group by program must give the same list and label as a click.
    ASSERT_TRUE(mainForm->SelectGroupCell(kGroupTypeServer, 11));
    // Members of 11: users 0, 6, 12, ... by their first group, and 1..13 but not 6, 12.
    EXPECT_EQ(mainForm->Lists().UserCells().size(), 6u + 11u);
    EXPECT_EQ(mainForm->c_pLabelUserGroup->text(), "Patrol North");
    // The fixture's boxes must still be empty after the login and both selections.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainAfterLogin, StateNoticeReachesTheTileWithinOneRefresh)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(mainForm->SelectGroupCell(kGroupTypeServer, 11));
    TUserCellCtrl *t = UserTile("3002");
    ASSERT_NE(t, nullptr);
    // Before any notice, tile 3002 has no call picture.
    EXPECT_EQ(t->CallPicture(), "");
    // Notices go into the cache only; the tiles show nothing of them until the next refresh reads
    // the rows.
    Notice("3002", 1, 0x00000100, 0);
    Notice("3003", 1, 0x00030000, 0x10000003);
    Notice("3005", 3, 0, 0);
    RefreshTick(*mainForm); // one refresh period
    EXPECT_EQ(t->CallPicture(), "IMG_AUDIO_DISPATCH");
    EXPECT_EQ(UserTile("3003")->CallPicture(), "IMG_PHONE_CALL_BUSY");
    EXPECT_EQ(UserTile("3003")->VideoPicture(), "IMG_VIDEO_BOTHTRANS");
    EXPECT_EQ(UserTile("3005")->PresenceIcon()->toolTip(), "Disabled");
}

TEST_F(MainAfterLogin, ReclickKeepsTilesAndSelectionRules)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(mainForm->SelectGroupCell(kGroupTypeServer, 11));
    EXPECT_TRUE(IsGroupSelectionActive());
    // A group selection shows 10 operate buttons; the user selection below shows 14.
    EXPECT_EQ(mainForm->BottomStrip().VisibleOperateButtons().size(), 10u);
    const auto tiles = mainForm->Lists().UserCells();
    // Selecting a member keeps group 11 in the selection and takes the display name from the
    // served user.
    ASSERT_TRUE(mainForm->SelectUserCell(kUserTypeDispatch, "3008", true));
    EXPECT_EQ(CurrentSelection.kind, 2);
    EXPECT_EQ(CurrentSelection.groupId, 11);
    EXPECT_EQ(CurrentSelection.user.displayName, "H. Tanaka");
    EXPECT_TRUE(IsUserSelectionActive());
    EXPECT_FALSE(IsGroupSelectionActive());
    EXPECT_EQ(mainForm->BottomStrip().VisibleOperateButtons().size(), 14u);
    Notice("3008", 1, 0x00000003, 0);
    RefreshTick(*mainForm);
    EXPECT_EQ(CurrentSelection.user.callState, 3u); // the target is read again
    // Reselecting the group shown keeps the same tile objects and clears every tile's highlight.
    ASSERT_TRUE(mainForm->SelectGroupCell(kGroupTypeServer, 11));
    EXPECT_EQ(mainForm->Lists().UserCells(), tiles);
    for (TUserCellCtrl *u : tiles)
        EXPECT_FALSE(u->IsSelected());
    EXPECT_TRUE(IsGroupSelectionActive());
}

} // namespace
