#pragma once
// The group tiles of the main window's group list: the list's rows (the fixed groups
// and the server groups) live here apart from the tiles, and only the rows that can be
// seen have a tile; a tile whose row scrolled out of sight is bound to the next row that
// comes into sight. The selection belongs to the row, so a tile that shows the selected
// group later shows it selected.
#include "console/UserListModel.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class QWidget;
class TGroupCellCtrl;

struct GroupListRow {
    int groupType = 0;
    int groupId = 0;
    std::string name;
    std::string number;
};

class CGroupTilePool {
public:
    // panel: the tile panel the tiles are placed on; setup: wires a new tile's handlers.
    CGroupTilePool(QWidget *panel, std::function<void(TGroupCellCtrl *)> setup);
    ~CGroupTilePool();
    CGroupTilePool(const CGroupTilePool &) = delete;
    CGroupTilePool &operator=(const CGroupTilePool &) = delete;

    // Frees every tile and forgets the rows and the selection.
    void Clear();
    void Add(GroupListRow row) { m_rows.push_back(std::move(row)); }
    int Count() const { return static_cast<int>(m_rows.size()); }
    const GroupListRow &Row(int row) const { return m_rows[static_cast<std::size_t>(row)]; }
    // The first row of this group; -1 when none.
    int Find(int groupType, int groupId) const;

    // The selected row (-1 none); its tile (if any) shows it, every other tile not.
    int Selected() const { return m_selected; }
    void Select(int row);

    // Gives every row of range a tile, reusing first the free tiles, then the tiles of
    // rows outside range, and making new ones only when none is left.
    void Show(TileRange range);
    // The row's tile, bound now when it has none.
    TGroupCellCtrl *Bind(int row);
    TGroupCellCtrl *TileOf(int row) const;
    int RowOf(const TGroupCellCtrl *tile) const; // -1 when the tile shows no row
    int TileCount() const { return static_cast<int>(m_byRow.size() + m_free.size()); }

private:
    TGroupCellCtrl *TakeTile(TileRange keep);
    void Attach(int row, TGroupCellCtrl *tile);

    QWidget *m_panel;
    std::function<void(TGroupCellCtrl *)> m_setup;
    std::vector<GroupListRow> m_rows;
    int m_selected = -1;
    std::unordered_map<int, TGroupCellCtrl *> m_byRow;
    std::unordered_map<const TGroupCellCtrl *, int> m_rowOf;
    std::vector<TGroupCellCtrl *> m_free;
};
