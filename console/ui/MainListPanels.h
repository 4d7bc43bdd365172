#pragma once
// The main window's two lists: the group list (the two fixed groups, then the server's)
// and the user list of the selected group, each a tile panel in its host with its
// scroll bar. Only the rows in sight have a tile. A click selects the row, sets the
// current selection and moves the map page along. User-interface thread only.
#include "console/UserListModel.h"

#include <QPoint>

#include <memory>
#include <string>
#include <vector>

class CGroupTilePool;
class CUserTilePool;
class QTimer;
class QWidget;
class TGroupCellCtrl;
class TMainForm;
class TScrollBarCtrl;
class TUserCellCtrl;

class TMainListPanels {
public:
    explicit TMainListPanels(TMainForm &form);
    ~TMainListPanels();
    TMainListPanels(const TMainListPanels &) = delete;
    TMainListPanels &operator=(const TMainListPanels &) = delete;

    // --- Loading ---
    void ClearGroupCells();
    void ClearUserCells();
    void LoadGroupCells();
    void LoadUserCells(int groupType, int groupId, const std::string &title);
    // The state of the user rows that have a tile, read again (the refresh timer's step).
    void RefreshUserStates();

    // --- Selection ---
    bool SelectGroupCell(int groupType, int groupId);
    bool SelectUserCell(int userType, const std::string &number, bool bySender);
    void OnGroupCellSelected(TGroupCellCtrl *tile, bool byUser);
    void OnUserCellSelected(TUserCellCtrl *tile, bool byUser);
    // A double click on a vehicle or camera: the "Video Preview" quick action, when enabled.
    void CheckUserCellUsable(TUserCellCtrl *tile);

    // --- Scrolling ---
    void UpdateGroupScrollBar();
    void UpdateUserScrollBar();
    void OnPanelGroupHostResize();
    void OnPanelUserHostResize();
    // The mouse wheel anywhere in the window: at most one line per 200 ms.
    void OnFormMouseWheel(int delta, QPoint globalPos);
    void OnScrollTimerOut();

    // --- Inspection ---
    // The group list: VisibleGroupCells gives the tiles in sight, in row order.
    // GroupCells binds a tile to every row (for inspecting a short list, never used by
    // the list itself).
    int GroupRowCount() const;
    std::vector<TGroupCellCtrl *> VisibleGroupCells() const;
    std::vector<TGroupCellCtrl *> GroupCells();
    // The user list: its rows (the shown group's users) and the tiles that show them.
    const CUserListModel &UserRows() const { return m_userRows; }
    int UserRowCount() const { return m_userRows.Count(); }
    std::vector<TUserCellCtrl *> VisibleUserCells() const;
    // A tile for every row, in row order, binding tiles to the rows that have none
    // (one tile a row: for inspecting a short list, never used by the list itself).
    std::vector<TUserCellCtrl *> UserCells();
    TScrollBarCtrl *GroupScrollBar() const { return m_pGroupScrollBar; }
    TScrollBarCtrl *UserScrollBar() const { return m_pUserScrollBar; }

private:
    // The user list of another group in place of the one shown (a click on a group).
    void SwitchUserCells(int groupType, int groupId, const std::string &title);
    void AddGroupCell(int groupType, int groupId, const std::string &name, const std::string &number);
    // Gives the rows in sight their tiles; readStates: read the state of the rows
    // that just got a tile (they were not refreshed while out of sight).
    void ShowVisibleUsers(bool readStates);
    // The platform tips (the name's tool tip) of the rows in sight that have none read
    // yet, read after the list is painted: a tool tip shows only under a resting mouse,
    // and its statement held a click's paint back.
    void ReadVisibleTipsLater();
    void ReadVisibleTips();
    void ShowVisibleGroups();
    void SelectUserRow(int row, bool byUser);
    void ScrollGroupList();
    void ScrollUserList();
    void PlaceFlowPanel(QWidget *panel, QWidget *host, int left, int top, bool custom);
    bool IsRtspPreviewAction() const;

    TMainForm &m_form;
    std::unique_ptr<CGroupTilePool> m_pGroupTiles;
    CUserListModel m_userRows;
    std::unique_ptr<CUserTilePool> m_pUserTiles;
    TScrollBarCtrl *m_pGroupScrollBar = nullptr;
    TScrollBarCtrl *m_pUserScrollBar = nullptr;
    QTimer *m_pTipsTimer = nullptr;
};
