// The user list of a large group: only the tiles in sight exist and are reused as the
// list scrolls; the selection stays with its user; the refresh and the tips read only
// the rows in sight. The group list of many groups likewise.
#include "MainFormFixture.h"

#include "console/MainListRules.h"
#include "console/UserCellRules.h"
#include "console/ui/TGroupCellCtrl.h"
#include "console/ui/TScrollBarCtrl.h"
#include "console/ui/TUserCellCtrl.h"

#include <QLabel>

#include <set>

using namespace zox::mainwnd;

namespace {

constexpr int kUsers = 3000;

class BigList : public MainFormFixture {
protected:
    void SetUp() override
    {
        Build(true);
        FillCache(kUsers);
        ST_ZOX_UAP_VOIPUSER u;
        u.RealName = "Li Wei";
        u.OrgName = "Traffic";
        u.PoliceNum = "P-9";
        cache.uap[Number(kUsers - 1)] = u;
        form->ReloadLists();
        ShowForm();
        GroupTile(kGroupTypeAllUsers, kGroupIdAllUsers)->OnClickHandler(nullptr);
        ASSERT_NE(form->Lists().UserScrollBar(), nullptr);
    }
    static std::string Number(int row) { return std::to_string(1001 + row); }
    // Every user tile on the tile panel, shown or not.
    std::vector<TUserCellCtrl *> AllTiles() const
    {
        const QList<TUserCellCtrl *> l = form->c_pFlowPanelUser->findChildren<TUserCellCtrl *>(Qt::FindDirectChildrenOnly);
        return std::vector<TUserCellCtrl *>(l.begin(), l.end());
    }
    // The tile in sight that shows this number (null when none).
    TUserCellCtrl *Shown(const std::string &number) const
    {
        for (TUserCellCtrl *t : form->Lists().VisibleUserCells())
            if (t->GetUserNumber() == number)
                return t;
        return nullptr;
    }
    int HostTop(QWidget *tile) const { return tile->mapTo(form->c_pPanelUserHost, QPoint(0, 0)).y(); }
    // The tiles in sight show the rows at the scroll position, in order, in their places.
    void ExpectTilesMatchPosition(const char *what)
    {
        const int pos = form->Lists().UserScrollBar()->GetPosition();
        const std::vector<TUserCellCtrl *> shown = form->Lists().VisibleUserCells();
        ASSERT_FALSE(shown.empty()) << what;
        const int firstRow = pos / kTileHeight * kTilesPerRow;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const int row = firstRow + static_cast<int>(i);
            EXPECT_EQ(shown[i]->GetUserNumber(), Number(row)) << what;
            EXPECT_TRUE(shown[i]->isVisible()) << what;
            EXPECT_EQ(HostTop(shown[i]), row / kTilesPerRow * kTileHeight - pos) << what << ", row " << row;
        }
        const int rowsInView = (form->c_pPanelUserHost->height() + kTileHeight - 1) / kTileHeight + 1;
        EXPECT_LE(static_cast<int>(AllTiles().size()), rowsInView * kTilesPerRow) << what;
    }
};

TEST_F(BigList, OnlyTheTilesInSightExistAndAreReusedWhenScrollingFar)
{
    EXPECT_EQ(form->Lists().UserRowCount(), kUsers);
    EXPECT_EQ(form->c_pFlowPanelUser->height(), kUsers / 2 * kTileHeight);
    ExpectTilesMatchPosition("at the top");
    const std::vector<TUserCellCtrl *> before = AllTiles();

    struct Step {
        const char *what;
        std::function<void(TScrollBarCtrl *)> scroll;
    } steps[] = {
        {"one line down", [](TScrollBarCtrl *b) { b->ScrollLineDown(); }},
        {"one page down", [](TScrollBarCtrl *b) { b->ScrollPageDown(); }},
        {"far down", [](TScrollBarCtrl *b) { b->ResetViewport(1200); }},
        {"at the end", [](TScrollBarCtrl *b) { b->ResetViewport(kUsers / 2); }},
        {"one page up from the end", [](TScrollBarCtrl *b) { b->ScrollPageUp(); }},
        {"back at the top", [](TScrollBarCtrl *b) { b->ResetViewport(1); }},
    };
    for (const Step &s : steps) {
        s.scroll(form->Lists().UserScrollBar());
        ExpectTilesMatchPosition(s.what);
        // No tile was made for the scroll: the same tiles show other rows.
        std::vector<TUserCellCtrl *> now = AllTiles();
        EXPECT_EQ(std::set<TUserCellCtrl *>(now.begin(), now.end()),
                  std::set<TUserCellCtrl *>(before.begin(), before.end()))
            << s.what;
    }
    EXPECT_EQ(form->c_pFlowPanelUser->y(), 0);
}

TEST_F(BigList, SelectingAUserFarDownScrollsToItAndTheSelectionStaysWithTheUser)
{
    const std::string far = Number(2500);
    ASSERT_EQ(Shown(far), nullptr);
    EXPECT_TRUE(form->SelectUserCell(kUserTypeDispatch, far, false));
    EXPECT_EQ(CurrentSelection.kind, kSelectUser);
    EXPECT_EQ(CurrentSelection.user.userNumber, far);
    EXPECT_EQ(CurrentSelection.user.displayName, "Unit " + far);
    TUserCellCtrl *t = Shown(far);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->IsSelected());
    EXPECT_GE(HostTop(t), 0);
    EXPECT_LE(HostTop(t) + kTileHeight, form->c_pPanelUserHost->height());
    ExpectTilesMatchPosition("at the selected user");
    for (TUserCellCtrl *o : form->Lists().VisibleUserCells())
        EXPECT_EQ(o->IsSelected(), o == t) << o->GetUserNumber();

    // Scrolled away, the tile that showed the user shows another one, unselected.
    form->Lists().UserScrollBar()->ResetViewport(1);
    for (TUserCellCtrl *o : form->Lists().VisibleUserCells())
        EXPECT_FALSE(o->IsSelected()) << o->GetUserNumber();
    EXPECT_EQ(CurrentSelection.user.userNumber, far);

    // Back again by the wheel-less route: the user's tile is selected again, and a
    // second selection neither notifies nor scrolls.
    EXPECT_TRUE(form->SelectUserCell(kUserTypeDispatch, far, true));
    ASSERT_NE(Shown(far), nullptr);
    EXPECT_TRUE(Shown(far)->IsSelected());
    const int pos = form->Lists().UserScrollBar()->GetPosition();
    CurrentSelection.kind = kSelectGroup; // would be set back by a notification
    EXPECT_TRUE(form->SelectUserCell(kUserTypeDispatch, far, true));
    EXPECT_EQ(CurrentSelection.kind, kSelectGroup);
    EXPECT_EQ(form->Lists().UserScrollBar()->GetPosition(), pos);
    CurrentSelection.kind = kSelectUser;

    // A click on another tile in sight moves the selection there.
    TUserCellCtrl *other = form->Lists().VisibleUserCells().front();
    other->OnClickHandler(other);
    EXPECT_TRUE(other->IsSelected());
    EXPECT_FALSE(Shown(far)->IsSelected());
    EXPECT_EQ(CurrentSelection.user.userNumber, other->GetUserNumber());

    // Clicking the group again clears the row's selection, wherever the row is.
    GroupTile(kGroupTypeAllUsers, kGroupIdAllUsers)->OnClickHandler(nullptr);
    EXPECT_EQ(form->Lists().UserRows().Selected(), -1);
    for (TUserCellCtrl *o : form->Lists().VisibleUserCells())
        EXPECT_FALSE(o->IsSelected());
}

TEST_F(BigList, RefreshWhileScrolledReadsOnlyTheRowsInSight)
{
    form->Lists().UserScrollBar()->ResetViewport(1000);
    const std::vector<TUserCellCtrl *> shown = form->Lists().VisibleUserCells();
    ASSERT_GE(shown.size(), 2u);
    const std::string a = shown[0]->GetUserNumber();
    const std::string b = shown.back()->GetUserNumber();
    cache.User(a)->regState = 1;
    cache.User(a)->callState = 0x00000100;
    cache.User(b)->regState = 1;
    cache.User(b)->vpState = 0x10000001;
    cache.User(Number(0))->regState = 3; // far out of sight

    const int reads = cache.stateReads;
    form->OnUpdateTimerOut();
    EXPECT_EQ(cache.stateReads, reads + 1);
    EXPECT_LE(cache.lastStateNumbers.size(), AllTiles().size());
    EXPECT_EQ(std::count(cache.lastStateNumbers.begin(), cache.lastStateNumbers.end(), Number(0)), 0);
    EXPECT_EQ(Shown(a)->CallPicture(), "IMG_AUDIO_DISPATCH");
    EXPECT_EQ(Shown(b)->VideoPicture(), "IMG_VIDEO_UPLOAD");

    // A row coming into sight shows its state at once, not the one read at the switch.
    form->Lists().UserScrollBar()->ResetViewport(1);
    ASSERT_NE(Shown(Number(0)), nullptr);
    EXPECT_EQ(Shown(Number(0))->PresenceIcon()->toolTip(), "Disabled");
    // Leaving and coming back shows the state of the time of the return.
    cache.User(a)->callState = 0;
    form->Lists().UserScrollBar()->ResetViewport(1000);
    ASSERT_NE(Shown(a), nullptr);
    EXPECT_EQ(Shown(a)->CallPicture(), "");
}

// The tips are read once the list is painted (a tool tip shows only under a resting
// mouse): the steps below let the window's events run before they look.
TEST_F(BigList, TipsAreReadForTheRowsComingIntoSightOnly)
{
    const auto painted = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    EXPECT_EQ(cache.tipReads, 0) << "no tip read before the list is painted";
    painted();
    const int afterSwitch = cache.tipReads;
    EXPECT_EQ(afterSwitch, 1); // one read for the first rows in sight
    form->Lists().UserScrollBar()->ResetViewport(kUsers / 2);
    painted();
    EXPECT_EQ(cache.tipReads, afterSwitch + 1);
    TUserCellCtrl *last = Shown(Number(kUsers - 1));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->NameLabel()->toolTip(), QString("Li Wei (%1)\r\nTraffic (P-9)").arg(kUsers + 1000));
    // A tile reused for a user without a tip shows that user's own hint again.
    form->Lists().UserScrollBar()->ResetViewport(1);
    painted();
    for (TUserCellCtrl *t : form->Lists().VisibleUserCells())
        EXPECT_EQ(t->NameLabel()->toolTip().toStdString(), "Unit " + t->GetUserNumber() + " (" + t->GetUserNumber() + ")");
    // Rows looked up once are not looked up again while the list holds them; rows it
    // has let go of (far out of sight) are looked up again when they come back, in one read.
    for (int i = 0; i < 3; ++i) {
        form->Lists().UserScrollBar()->ScrollLineDown();
        painted();
    }
    const int reads = cache.tipReads;
    for (int i = 0; i < 3; ++i) {
        form->Lists().UserScrollBar()->ScrollLineUp();
        painted();
    }
    EXPECT_EQ(cache.tipReads, reads);
    form->Lists().UserScrollBar()->ResetViewport(kUsers / 2);
    painted();
    EXPECT_EQ(cache.tipReads, reads + 1);
}

// A page whose read failed leaves its tiles empty; the next refresh reads it again and
// the tiles show their users.
TEST_F(BigList, APageThatFailedIsReadAgainByTheRefresh)
{
    cache.failPages = true;
    form->Lists().UserScrollBar()->ResetViewport(kUsers / 4);
    ASSERT_FALSE(form->Lists().VisibleUserCells().empty());
    for (TUserCellCtrl *t : form->Lists().VisibleUserCells())
        EXPECT_EQ(t->GetUserNumber(), "");
    cache.failPages = false;
    RefreshTick(*form);
    ExpectTilesMatchPosition("after the refresh");
}

TEST_F(BigList, SwitchingToASmallGroupAndBackKeepsTheTileCount)
{
    const std::size_t tiles = AllTiles().size();
    form->Lists().UserScrollBar()->ResetViewport(900);
    GroupTile(kGroupTypeServer, 11)->OnClickHandler(nullptr);
    EXPECT_EQ(form->Lists().UserRowCount(), kUsers / 2);
    EXPECT_EQ(form->c_pFlowPanelUser->y(), 0);
    GroupTile(kGroupTypeCamera, kGroupIdCamera)->OnClickHandler(nullptr);
    ASSERT_EQ(form->Lists().VisibleUserCells().size(), 2u);
    EXPECT_EQ(form->Lists().VisibleUserCells()[0]->GetUserType(), kUserTypeCamera);
    EXPECT_FALSE(form->Lists().VisibleUserCells()[0]->IsSelected());
    GroupTile(kGroupTypeAllUsers, kGroupIdAllUsers)->OnClickHandler(nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(AllTiles().size(), tiles);
    ExpectTilesMatchPosition("all users again");
}

// A click on a group shows its rows on the tiles in sight and nothing of the list before:
// a shorter list leaves no other tile shown, an empty one no tile and no scroll bar. From
// one long list to another at the top, the tiles in sight stay shown (they are not hidden
// and shown again) and take the new rows.
TEST_F(BigList, SwitchingListsShowsOnlyTheNewRowsOnTheTilesInSight)
{
    struct HideCount : QObject {
        int hides = 0;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Hide && qobject_cast<TUserCellCtrl *>(o))
                ++hides;
            return false;
        }
    } hidden;
    QCoreApplication::instance()->installEventFilter(&hidden);
    const int inSight = static_cast<int>(form->Lists().VisibleUserCells().size());
    ASSERT_GT(inSight, 4);
    GroupTile(kGroupTypeServer, 12)->OnClickHandler(nullptr); // from an empty list first
    struct Case {
        const char *what;
        int type, id, rows;
        bool keepsTiles; // from the long list before it
    } cases[] = {
        {"all users", kGroupTypeAllUsers, kGroupIdAllUsers, kUsers, false},
        {"a long group", kGroupTypeServer, 11, kUsers / 2, true},
        {"all users again", kGroupTypeAllUsers, kGroupIdAllUsers, kUsers, true},
        {"the cameras (two rows)", kGroupTypeCamera, kGroupIdCamera, 2, false},
        {"the long group again", kGroupTypeServer, 11, kUsers / 2, false},
        {"an empty group", kGroupTypeServer, 13, 0, false},
    };
    for (const Case &c : cases) {
        const std::vector<TUserCellCtrl *> before = form->Lists().VisibleUserCells();
        hidden.hides = 0;
        GroupTile(c.type, c.id)->OnClickHandler(nullptr);
        QCoreApplication::processEvents();
        ASSERT_EQ(form->Lists().UserRowCount(), c.rows) << c.what;
        const std::vector<TUserCellCtrl *> shown = form->Lists().VisibleUserCells();
        ASSERT_EQ(static_cast<int>(shown.size()), std::min(c.rows, inSight)) << c.what;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const UserListRow &row = form->Lists().UserRows().Row(static_cast<int>(i));
            EXPECT_EQ(shown[i]->GetUserNumber(), row.user.number) << c.what << ", row " << i;
            EXPECT_EQ(shown[i]->NameLabel()->text().toStdString(),
                      zox::skin::UserCellCaption(row.user.name, row.user.number))
                << c.what;
            EXPECT_TRUE(shown[i]->isVisible()) << c.what;
            EXPECT_FALSE(shown[i]->IsSelected()) << c.what;
            EXPECT_EQ(HostTop(shown[i]), static_cast<int>(i) / kTilesPerRow * kTileHeight) << c.what;
        }
        int visible = 0;
        for (TUserCellCtrl *t : AllTiles())
            visible += t->isVisible() ? 1 : 0;
        EXPECT_EQ(visible, static_cast<int>(shown.size())) << c.what << ": a tile of the list before still shown";
        EXPECT_EQ(form->Lists().UserScrollBar()->isVisible(), c.rows > inSight) << c.what;
        if (c.keepsTiles) {
            EXPECT_EQ(shown, before) << c.what;
            EXPECT_EQ(hidden.hides, 0) << c.what;
        }
    }
    QCoreApplication::instance()->removeEventFilter(&hidden);
}

// 2,000 server groups: the group list has tiles only for the groups in sight, reuses
// them as it scrolls, and the selection stays with its group.
class ManyGroups : public MainFormFixture {
protected:
    void SetUp() override
    {
        Build(true);
        FillCache(12);
        cache.groups.clear();
        for (uint32_t id = 1; id <= kGroupCount; ++id)
            cache.groups.push_back({"Group " + std::to_string(id), std::to_string(9000 + id), id});
        cache.members[1700] = {"1002", "1003"};
        form->ReloadLists();
        ShowForm();
        ASSERT_NE(form->Lists().GroupScrollBar(), nullptr);
    }
    std::vector<TGroupCellCtrl *> AllTiles() const
    {
        const QList<TGroupCellCtrl *> l =
            form->c_pFlowPanelGroup->findChildren<TGroupCellCtrl *>(Qt::FindDirectChildrenOnly);
        return std::vector<TGroupCellCtrl *>(l.begin(), l.end());
    }
    int MaxTilesInSight() const
    {
        return ((form->c_pPanelGroupHost->height() + kTileHeight - 1) / kTileHeight + 1) * kTilesPerRow;
    }
    // The tiles in sight show the rows at the scroll position, in order, in their places.
    void ExpectTilesMatchPosition(const char *what)
    {
        const int pos = form->Lists().GroupScrollBar()->GetPosition();
        const std::vector<TGroupCellCtrl *> shown = form->Lists().VisibleGroupCells();
        ASSERT_FALSE(shown.empty()) << what;
        const int firstRow = pos / kTileHeight * kTilesPerRow;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const int row = firstRow + static_cast<int>(i);
            // Rows 0 and 1 are "All user" and "Camera"; row r >= 2 is group r - 1.
            if (row >= 2) {
                EXPECT_EQ(shown[i]->GetGroupId(), row - 1) << what;
                EXPECT_EQ(shown[i]->GetGroupName(), "Group " + std::to_string(row - 1)) << what;
            }
            EXPECT_TRUE(shown[i]->isVisible()) << what;
            EXPECT_EQ(shown[i]->mapTo(form->c_pPanelGroupHost, QPoint(0, 0)).y(),
                      row / kTilesPerRow * kTileHeight - pos)
                << what << ", row " << row;
        }
        EXPECT_LE(static_cast<int>(AllTiles().size()), MaxTilesInSight()) << what;
    }
    static constexpr uint32_t kGroupCount = 2000;
};

TEST_F(ManyGroups, OnlyTheTilesInSightExistAndTheSelectionStaysWithItsGroup)
{
    EXPECT_EQ(form->Lists().GroupRowCount(), int(kGroupCount) + 2);
    EXPECT_EQ(form->c_pFlowPanelGroup->height(), (kGroupCount + 2) / 2 * kTileHeight);
    ExpectTilesMatchPosition("at the top");
    const std::vector<TGroupCellCtrl *> before = AllTiles();

    form->Lists().GroupScrollBar()->ResetViewport(600);
    ExpectTilesMatchPosition("far down");
    std::vector<TGroupCellCtrl *> now = AllTiles();
    EXPECT_EQ(std::set<TGroupCellCtrl *>(now.begin(), now.end()),
              std::set<TGroupCellCtrl *>(before.begin(), before.end()))
        << "no tile was made for the scroll";

    // A group far down: scrolled into view, clicked, its users listed.
    ASSERT_TRUE(form->SelectGroupCell(kGroupTypeServer, 1700));
    EXPECT_EQ(CurrentSelection.kind, kSelectGroup);
    EXPECT_EQ(CurrentSelection.groupId, 1700);
    ExpectTilesMatchPosition("at the selected group");
    for (TGroupCellCtrl *t : form->Lists().VisibleGroupCells())
        EXPECT_EQ(t->IsSelected(), t->GetGroupId() == 1700) << t->GetGroupId();

    // Scrolled away, the tile that showed it shows another group, unselected; back
    // again, the group's tile is selected.
    form->Lists().GroupScrollBar()->ResetViewport(1);
    for (TGroupCellCtrl *t : form->Lists().VisibleGroupCells())
        EXPECT_FALSE(t->IsSelected()) << t->GetGroupId();
    form->Lists().GroupScrollBar()->ResetViewport(851);
    bool seen = false;
    for (TGroupCellCtrl *t : form->Lists().VisibleGroupCells())
        if (t->GetGroupId() == 1700) {
            seen = true;
            EXPECT_TRUE(t->IsSelected());
        }
    EXPECT_TRUE(seen);

    // A user tile selected: no group tile shows selected, in sight or scrolled to.
    form->Lists().VisibleUserCells().front()->OnClickHandler(form->Lists().VisibleUserCells().front());
    EXPECT_EQ(CurrentSelection.kind, kSelectUser);
    for (TGroupCellCtrl *t : form->Lists().VisibleGroupCells())
        EXPECT_FALSE(t->IsSelected()) << t->GetGroupId();
}

} // namespace
