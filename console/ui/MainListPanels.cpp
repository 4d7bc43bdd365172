#include "console/ui/MainListPanels.h"
#include "console/ui/QText.h"

#include "console/CurrentSelection.h"
#include "console/MainListCache.h"
#include "console/MainListRules.h"
#include "console/MainWindowLayout.h"
#include "console/UserListReader.h"
#include "console/ui/GroupTilePool.h"
#include "console/ui/MainBottomStrip.h"
#include "console/ui/MainVideoWall.h"
#include "console/ui/MapWindow.h"
#include "console/ui/Mainfrm.h"
#include "console/ui/SkinPanel.h"
#include "console/ui/TGroupCellCtrl.h"
#include "console/ui/TScrollBarCtrl.h"
#include "console/ui/TUserCellCtrl.h"
#include "console/ui/UserTilePool.h"
#include "core/EditionText.h"
#include "core/ListTypes.h"
#include "dispatch/CallOperations.h"
#include "dispatch/QuickActions.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

using namespace zox::mainwnd;

namespace {


} // namespace

TMainListPanels::TMainListPanels(TMainForm &form) : m_form(form) {}

// The tiles and scroll bars are children of the window's panels and go with them.
TMainListPanels::~TMainListPanels() = default;

void TMainListPanels::ClearGroupCells()
{
    if (m_pGroupTiles)
        m_pGroupTiles->Clear();
    SetCurrentSelection(kSelectNone, -1, "", -1);
    PlaceFlowPanel(m_form.c_pFlowPanelGroup, m_form.c_pPanelGroupHost, 0, 0, false);
    if (m_pGroupScrollBar)
        m_pGroupScrollBar->hide();
}

void TMainListPanels::ClearUserCells()
{
    m_form.c_pLabelUserGroup->clear();
    if (m_pUserTiles)
        m_pUserTiles->Release();
    m_userRows.Clear();
    m_form.c_pFlowPanelUser->resize(m_form.c_pPanelUserHost->width(), 0);
    PlaceFlowPanel(m_form.c_pFlowPanelUser, m_form.c_pPanelUserHost, 0, 0, false);
    if (m_pUserScrollBar)
        m_pUserScrollBar->hide();
}

void TMainListPanels::PlaceFlowPanel(QWidget *panel, QWidget *host, int left, int top, bool custom)
{
    // Top-aligned: at the host's top, its full width; custom: where the scroll puts it.
    const int x = custom ? left : 0;
    panel->setGeometry(x, custom ? top : 0, host->width(), panel->height());
}

void TMainListPanels::LoadGroupCells()
{
    AddGroupCell(kGroupTypeAllUsers, kGroupIdAllUsers, ZoxText(EN_ZOX_TEXT::AllUserGroup), "");
    AddGroupCell(kGroupTypeCamera, kGroupIdCamera, ZoxText(EN_ZOX_TEXT::CameraGroup), "");
    if (m_form.Core().ListCache()) {
        std::vector<ST_ZOX_SYSTEM_GROUP> groups;
        m_form.Core().ListCache()->GetSystemGroups(groups);
        for (const ST_ZOX_SYSTEM_GROUP &g : groups)
            AddGroupCell(kGroupTypeServer, static_cast<int>(g.groupId), g.groupName, g.groupNumber);
    }
    // The tile panel is as high as all rows; only the rows in sight get a tile.
    m_form.c_pFlowPanelGroup->resize(m_form.c_pPanelGroupHost->width(), TilePanelHeight(m_pGroupTiles->Count()));
    UpdateGroupScrollBar();
    ShowVisibleGroups();
}

void TMainListPanels::AddGroupCell(int groupType, int groupId, const std::string &name, const std::string &number)
{
    if (!m_pGroupTiles)
        m_pGroupTiles = std::make_unique<CGroupTilePool>(m_form.c_pFlowPanelGroup, [this](TGroupCellCtrl *t) {
            t->SetSelectHandler([this](TGroupCellCtrl *tile, bool byUser) { OnGroupCellSelected(tile, byUser); });
        });
    m_pGroupTiles->Add(GroupListRow{groupType, groupId, name, number});
}

void TMainListPanels::ShowVisibleGroups()
{
    if (m_pGroupTiles)
        m_pGroupTiles->Show(
            VisibleTiles(m_pGroupTiles->Count(), -m_form.c_pFlowPanelGroup->y(), m_form.c_pPanelGroupHost->height(), kTileHeight));
}

int TMainListPanels::GroupRowCount() const { return m_pGroupTiles ? m_pGroupTiles->Count() : 0; }

std::vector<TGroupCellCtrl *> TMainListPanels::VisibleGroupCells() const
{
    std::vector<TGroupCellCtrl *> tiles;
    if (!m_pGroupTiles)
        return tiles;
    const TileRange range =
        VisibleTiles(m_pGroupTiles->Count(), -m_form.c_pFlowPanelGroup->y(), m_form.c_pPanelGroupHost->height(), kTileHeight);
    for (int row = range.first; row < range.last; ++row)
        if (TGroupCellCtrl *t = m_pGroupTiles->TileOf(row))
            tiles.push_back(t);
    return tiles;
}

std::vector<TGroupCellCtrl *> TMainListPanels::GroupCells()
{
    std::vector<TGroupCellCtrl *> tiles;
    for (int row = 0; row < GroupRowCount(); ++row)
        tiles.push_back(m_pGroupTiles->Bind(row));
    return tiles;
}

void TMainListPanels::LoadUserCells(int groupType, int groupId, const std::string &title)
{
    m_form.c_pLabelUserGroup->setText(Q(title));
    m_form.c_pImageCameraMenu->setVisible(groupType == kGroupTypeCamera);
    if (m_form.Core().ListCache()) {
        // Users are read a page at a time: the number of rows now, with the rows in sight
        // at the top and the page's margin in the same statement (each statement is two
        // round trips to the database server); cameras and a company's vehicles are read
        // whole.
        const UserListSource source = UserListSourceOf(groupType);
        if (source == UserListSource::AllUsers || source == UserListSource::GroupMembers) {
            const int inSight = VisibleTiles(std::numeric_limits<int>::max(), 0, m_form.c_pPanelUserHost->height(),
                                             kTileHeight).last;
            m_userRows.Open(*m_form.Core().ListCache(), source, static_cast<uint32_t>(groupId),
                            inSight > 0 ? inSight + CUserListModel::kPageMargin : 0);
        } else {
            std::vector<UserTileData> tiles;
            ReadUserTiles(*m_form.Core().ListCache(), groupType, groupId, tiles);
            m_userRows.Assign(std::move(tiles));
        }
    }
    // The tile panel is as high as all rows; only the rows in sight get a tile.
    m_form.c_pFlowPanelUser->resize(m_form.c_pPanelUserHost->width(), TilePanelHeight(m_userRows.Count()));
    UpdateUserScrollBar();
    ShowVisibleUsers(false);
}

void TMainListPanels::SwitchUserCells(int groupType, int groupId, const std::string &title)
{
    // ClearUserCells then LoadUserCells, without hiding what the new list shows again at
    // once: the tiles at the top of the list stay shown for the new list's first rows, and
    // the scroll bar stays while the new list needs it. Each widget hidden and shown again
    // in a visible window costs its hide and show events, a layout pass of its parent's
    // layout and, for the scroll bar and the tile panel, a round trip to the X server.
    if (m_pUserTiles)
        m_pUserTiles->ReleaseKeeping(
            VisibleTiles(std::numeric_limits<int>::max(), 0, m_form.c_pPanelUserHost->height(), kTileHeight));
    m_userRows.Clear();
    PlaceFlowPanel(m_form.c_pFlowPanelUser, m_form.c_pPanelUserHost, 0, 0, false);
    LoadUserCells(groupType, groupId, title);
    if (m_pUserTiles)
        m_pUserTiles->HideKept();
    if (m_userRows.Empty() && m_pUserScrollBar)
        m_pUserScrollBar->hide();
}

void TMainListPanels::ShowVisibleUsers(bool readStates)
{
    if (m_userRows.Empty())
        return;
    if (!m_pUserTiles) {
        m_pUserTiles = std::make_unique<CUserTilePool>(m_form.c_pFlowPanelUser, [this](TUserCellCtrl *t) {
            t->SetSelectHandler([this](TUserCellCtrl *tile, bool byUser) { OnUserCellSelected(tile, byUser); });
            t->SetUsableCheckHandler([this](TUserCellCtrl *tile) { CheckUserCellUsable(tile); });
        });
    }
    const TileRange range =
        VisibleTiles(m_userRows.Count(), -m_form.c_pFlowPanelUser->y(), m_form.c_pPanelUserHost->height(), kTileHeight);
    const std::vector<int> fresh = m_pUserTiles->Unbound(range);
    // Tiles that kept a row the list has let go of since show it again once it is read.
    std::vector<int> stale;
    for (int row = range.first; row < range.last; ++row)
        if (!m_userRows.Held(row) && m_pUserTiles->TileOf(row))
            stale.push_back(row);
    if (fresh.empty() && stale.empty())
        return;
    m_userRows.Load(range.first, range.last);
    ReadVisibleTipsLater();
    m_pUserTiles->Show(m_userRows, range);
    for (int row : stale)
        m_pUserTiles->Redraw(m_userRows, row);
    if (readStates && m_form.Core().ListCache() && CurrentSelection.groupId != -1)
        RefreshRowStates(*m_form.Core().ListCache(), CurrentSelection.groupType, m_userRows, fresh,
                         [this](int row) { m_pUserTiles->Redraw(m_userRows, row); });
}

void TMainListPanels::ReadVisibleTipsLater()
{
    if (!m_form.Core().ListCache())
        return;
    if (!m_pTipsTimer) {
        // A timer of no delay times out once the events waiting are handled, the window's
        // paint among them. A call queued with no delay (QTimer::singleShot(0)) would run
        // before the paint: Qt queues the paint behind every other event.
        m_pTipsTimer = new QTimer(&m_form);
        m_pTipsTimer->setSingleShot(true);
        m_pTipsTimer->setInterval(0);
        QObject::connect(m_pTipsTimer, &QTimer::timeout, &m_form, [this] { ReadVisibleTips(); });
    }
    if (!m_pTipsTimer->isActive())
        m_pTipsTimer->start();
}

void TMainListPanels::ReadVisibleTips()
{
    if (m_userRows.Empty() || !m_pUserTiles || !m_form.Core().ListCache())
        return;
    // The rows in sight now: a switch or a scroll since the read was queued moved them.
    const TileRange range =
        VisibleTiles(m_userRows.Count(), -m_form.c_pFlowPanelUser->y(), m_form.c_pPanelUserHost->height(), kTileHeight);
    std::vector<int> rows;
    for (int row = range.first; row < range.last; ++row)
        if (m_userRows.Held(row) && !m_userRows.Row(row).tipRead && m_pUserTiles->TileOf(row))
            rows.push_back(row);
    if (rows.empty())
        return;
    // On failure the rows stay unread and are asked again when they next come into sight.
    ReadRowTips(*m_form.Core().ListCache(), m_userRows, rows);
    for (int row : rows)
        if (TUserCellCtrl *tile = m_pUserTiles->TileOf(row))
            tile->SetUserTip(m_userRows.Row(row).tip);
}

std::vector<TUserCellCtrl *> TMainListPanels::VisibleUserCells() const
{
    std::vector<TUserCellCtrl *> tiles;
    if (!m_pUserTiles)
        return tiles;
    const TileRange range =
        VisibleTiles(m_userRows.Count(), -m_form.c_pFlowPanelUser->y(), m_form.c_pPanelUserHost->height(), kTileHeight);
    for (int row = range.first; row < range.last; ++row)
        if (TUserCellCtrl *t = m_pUserTiles->TileOf(row))
            tiles.push_back(t);
    return tiles;
}

std::vector<TUserCellCtrl *> TMainListPanels::UserCells()
{
    std::vector<TUserCellCtrl *> tiles;
    if (m_userRows.Empty())
        return tiles;
    ShowVisibleUsers(false);
    m_userRows.Load(0, m_userRows.Count());
    std::vector<int> all(static_cast<std::size_t>(m_userRows.Count()));
    for (int i = 0; i < m_userRows.Count(); ++i)
        all[static_cast<std::size_t>(i)] = i;
    if (m_form.Core().ListCache())
        ReadRowTips(*m_form.Core().ListCache(), m_userRows, all);
    tiles.reserve(all.size());
    for (int row : all)
        tiles.push_back(m_pUserTiles->Bind(m_userRows, row));
    return tiles;
}

void TMainListPanels::OnPanelGroupHostResize()
{
    // The tile panel keeps the host's width (two tiles a row).
    m_form.c_pFlowPanelGroup->resize(m_form.c_pPanelGroupHost->width(), m_form.c_pFlowPanelGroup->height());
    UpdateGroupScrollBar();
    ShowVisibleGroups();
}

void TMainListPanels::OnPanelUserHostResize()
{
    m_form.c_pFlowPanelUser->resize(m_form.c_pPanelUserHost->width(), m_form.c_pFlowPanelUser->height());
    UpdateUserScrollBar();
    ShowVisibleUsers(true);
}

void TMainListPanels::UpdateGroupScrollBar()
{
    const ListScrollUpdate u =
        ListScrollUpdateFor(GroupRowCount(), m_form.c_pPanelGroupHost->height(), m_form.c_pFlowPanelGroup->height(),
                            m_form.c_pFlowPanelGroup->y(), kTileHeight);
    if (!u.act)
        return;
    if (u.showBar && !m_pGroupScrollBar) {
        m_pGroupScrollBar = new TScrollBarCtrl(m_form.c_pPanelGroupScroll);
        m_pGroupScrollBar->setGeometry(m_form.c_pPanelGroupScroll->rect());
        m_form.c_pPanelGroupScroll->installEventFilter(&m_form);
        auto *l = new QVBoxLayout(m_form.c_pPanelGroupScroll);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(m_pGroupScrollBar);
        m_pGroupScrollBar->SetScrollHandler([this](TScrollBarCtrl *) { ScrollGroupList(); });
    }
    if (!m_pGroupScrollBar)
        return;
    m_pGroupScrollBar->SetParams(u.range, u.view, u.line, u.position);
    m_pGroupScrollBar->setVisible(u.showBar);
}

void TMainListPanels::UpdateUserScrollBar()
{
    const ListScrollUpdate u =
        ListScrollUpdateFor(m_userRows.Count(), m_form.c_pPanelUserHost->height(), m_form.c_pFlowPanelUser->height(),
                            m_form.c_pFlowPanelUser->y(), kTileHeight);
    if (!u.act)
        return;
    if (u.showBar && !m_pUserScrollBar) {
        m_pUserScrollBar = new TScrollBarCtrl(m_form.c_pPanelUserScroll);
        auto *l = new QVBoxLayout(m_form.c_pPanelUserScroll);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(m_pUserScrollBar);
        m_pUserScrollBar->SetScrollHandler([this](TScrollBarCtrl *) { ScrollUserList(); });
    }
    if (!m_pUserScrollBar)
        return;
    m_pUserScrollBar->SetParams(u.range, u.view, u.line, u.position);
    m_pUserScrollBar->setVisible(u.showBar);
}

void TMainListPanels::ScrollGroupList()
{
    if (!m_pGroupScrollBar)
        return;
    PlaceFlowPanel(m_form.c_pFlowPanelGroup, m_form.c_pPanelGroupHost, kGroupListLeft, -m_pGroupScrollBar->GetPosition(), true);
    ShowVisibleGroups();
}

void TMainListPanels::ScrollUserList()
{
    if (!m_pUserScrollBar)
        return;
    PlaceFlowPanel(m_form.c_pFlowPanelUser, m_form.c_pPanelUserHost, kUserListLeft, -m_pUserScrollBar->GetPosition(), true);
    ShowVisibleUsers(true);
}

void TMainListPanels::OnFormMouseWheel(int delta, QPoint globalPos)
{
    if (m_form.c_pScrollTimer->isActive())
        return;
    m_form.c_pScrollTimer->start();
    auto rectOf = [](QWidget *w) {
        const QPoint tl = w->mapToGlobal(QPoint(0, 0));
        return ScreenRect{tl.x(), tl.y(), tl.x() + w->width(), tl.y() + w->height()};
    };
    WheelList groups{m_pGroupScrollBar && m_pGroupScrollBar->isVisible(), rectOf(m_form.c_pPanelGroupHost),
                     m_form.c_pPanelGroupScroll->width()};
    WheelList users{m_pUserScrollBar && m_pUserScrollBar->isVisible(), rectOf(m_form.c_pPanelUserHost),
                    m_form.c_pPanelUserScroll->width()};
    const WheelTarget target = WheelTargetAt(globalPos.x(), globalPos.y(), groups, users);
    TScrollBarCtrl *bar = target == WheelTarget::Groups ? m_pGroupScrollBar
                          : target == WheelTarget::Users ? m_pUserScrollBar
                                                         : nullptr;
    if (!bar)
        return;
    if (WheelScrollsDown(delta))
        bar->ScrollLineDown();
    else
        bar->ScrollLineUp();
}

void TMainListPanels::OnScrollTimerOut() { m_form.c_pScrollTimer->stop(); }

void TMainListPanels::OnGroupCellSelected(TGroupCellCtrl *tile, bool byUser)
{
    m_pGroupTiles->Select(m_pGroupTiles->RowOf(tile));
    const int type = tile->GetGroupType();
    const int id = tile->GetGroupId();
    if (type == CurrentSelection.groupType && id == CurrentSelection.groupId) {
        m_userRows.Select(-1);
        if (m_pUserTiles)
            for (int row : m_pUserTiles->BoundRows())
                m_pUserTiles->TileOf(row)->SetSelected(false);
    } else {
        CurrentSelection.groupId = id;
        CurrentSelection.groupType = type;
        SwitchUserCells(type, id, tile->GetGroupName());
        if (IMapWindow *map = m_form.MapForm())
            map->SelectGroup(zox::map::PageGroupId(type, id));
    }
    SetCurrentSelection(kSelectGroup, id, "", type);
    m_form.EnableUpdateTimer(true);
    m_form.UpdateOperateButtons();
    // The dispatcher's own click also lets go of the video tile picked last.
    if (byUser)
        m_form.VideoWall().DeselectVideoWindows();
}

void TMainListPanels::OnUserCellSelected(TUserCellCtrl *tile, bool byUser)
{
    const int row = m_pUserTiles ? m_pUserTiles->RowOf(tile) : -1;
    if (row >= 0)
        SelectUserRow(row, byUser);
}

void TMainListPanels::SelectUserRow(int row, bool byUser)
{
    // The selection belongs to the row: a tile that shows it later shows it selected.
    m_userRows.Load(row, row + 1);
    m_userRows.Select(row);
    for (int r : m_pUserTiles->BoundRows())
        m_pUserTiles->TileOf(r)->SetSelected(r == row);
    if (m_pGroupTiles)
        m_pGroupTiles->Select(-1);
    const std::string number = m_userRows.Row(row).user.number;
    const int userType = m_userRows.Row(row).user.userType;
    SetCurrentSelection(kSelectUser, 0, number, userType);
    m_form.EnableUpdateTimer(true);
    m_form.UpdateOperateButtons();
    if (IMapWindow *map = m_form.MapForm())
        map->SelectUser(number);
    // The dispatcher's own click brings the user's video into sight (the wall's own
    // selection picks the user without a click, so this does not go round).
    if (byUser)
        m_form.VideoWall().ShowUserVideoWindow(userType, number);
}

bool TMainListPanels::IsRtspPreviewAction() const
{
    // The "Video Preview" quick action's test.
    return m_form.BottomStrip().QuickActions().IsRtspPreviewAction();
}

void TMainListPanels::CheckUserCellUsable(TUserCellCtrl *tile)
{
    const int type = tile->GetUserType();
    if (type != kUserTypeVehicle && type != kUserTypeCamera)
        return;
    if (IsRtspPreviewAction())
        m_form.Core().Operations().PlaySelectedVideo();
}

bool TMainListPanels::SelectGroupCell(int groupType, int groupId)
{
    const int row = m_pGroupTiles ? m_pGroupTiles->Find(groupType, groupId) : -1;
    if (row < 0)
        return false;
    // Into view first, so that the row has its tile; then the tile is clicked.
    if (m_pGroupScrollBar)
        m_pGroupScrollBar->ResetViewport(TileRow(row));
    ShowVisibleGroups();
    m_pGroupTiles->Bind(row)->OnClickHandler(nullptr);
    return true;
}

bool TMainListPanels::SelectUserCell(int userType, const std::string &number, bool bySender)
{
    const int row = m_userRows.Find(userType, number);
    if (row < 0)
        return false;
    // Into view first, so that the row has its tile; then the tile is clicked.
    if (m_pUserScrollBar)
        m_pUserScrollBar->ResetViewport(TileRow(row));
    ShowVisibleUsers(true);
    if (TUserCellCtrl *t = m_pUserTiles ? m_pUserTiles->TileOf(row) : nullptr)
        t->OnClickHandler(bySender ? t : nullptr);
    else if (m_userRows.Selected() != row && m_pUserTiles)
        SelectUserRow(row, bySender); // a list out of sight (no room for a tile)
    return true;
}


void TMainListPanels::RefreshUserStates()
{
    // Only the rows that have a tile are read again (a page whose read failed is read
    // again first).
    if (CurrentSelection.groupId != -1 && m_form.Core().ListCache() && m_pUserTiles && !m_userRows.Empty()) {
        ShowVisibleUsers(false);
        RefreshRowStates(*m_form.Core().ListCache(), CurrentSelection.groupType, m_userRows, m_pUserTiles->BoundRows(),
                         [this](int row) {
                             const UserTileData &s = m_userRows.Row(row).user;
                             m_pUserTiles->TileOf(row)->UpdateUserState(s.regState, s.callState, s.vpState);
                         });
    }
}
