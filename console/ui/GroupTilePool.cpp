/*
 * Keeps the group list's rows apart from the tile widgets that draw them, so that only rows in
 * sight are bound to a tile. m_byRow and m_rowOf map each bound row and tile both ways and must
 * change together; TakeTile unbinds a tile from both, and Attach binds it in both. Show and Bind
 * are the ways a row gets a tile, and Select updates every bound tile's highlight from the
 * row-held selection.
 */
#include "console/ui/GroupTilePool.h"

#include "console/MainListRules.h"
#include "console/ui/TGroupCellCtrl.h"

using namespace zox::mainwnd;

CGroupTilePool::CGroupTilePool(QWidget *panel, std::function<void(TGroupCellCtrl *)> setup)
    : m_panel(panel), m_setup(std::move(setup))
{
}

CGroupTilePool::~CGroupTilePool() = default; // the tiles are children of the panel

void CGroupTilePool::Clear()
{
    for (auto &[row, tile] : m_byRow) {
        (void)row;
        // Each tile is detached from the panel before it is deleted.
        tile->setParent(nullptr);
        delete tile;
    }
    for (TGroupCellCtrl *tile : m_free) {
        tile->setParent(nullptr);
        delete tile;
    }
    m_byRow.clear();
    m_rowOf.clear();
    m_free.clear();
    // Swapping with an empty vector also releases the rows' memory, not just their contents.
    std::vector<GroupListRow>().swap(m_rows);
    m_selected = -1;
}

int CGroupTilePool::Find(int groupType, int groupId) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_rows[static_cast<std::size_t>(i)].groupType == groupType &&
            m_rows[static_cast<std::size_t>(i)].groupId == groupId)
            return i;
    return -1;
}

void CGroupTilePool::Select(int row)
{
    // Any out-of-range row, such as Count() or -5, clears the selection instead.
    m_selected = row >= 0 && row < Count() ? row : -1;
    for (auto &[r, tile] : m_byRow)
        tile->SetSelected(r == m_selected);
}

TGroupCellCtrl *CGroupTilePool::TakeTile(TileRange keep)
{
    if (!m_free.empty()) {
        TGroupCellCtrl *t = m_free.back();
        m_free.pop_back();
        return t;
    }
    // Reuses a tile whose row lies outside keep, removing it from both maps before it is rebound.
    for (auto it = m_byRow.begin(); it != m_byRow.end(); ++it) {
        if (keep.Contains(it->first))
            continue;
        TGroupCellCtrl *t = it->second;
        m_rowOf.erase(t);
        m_byRow.erase(it);
        return t;
    }
    // A new tile starts on a placeholder group with empty texts; Attach then binds the real row.
    auto *t = new TGroupCellCtrl(m_panel, kGroupTypeAllUsers, 0, "", "");
    t->setFixedSize(kTileWidth, kTileHeight);
    if (m_setup)
        m_setup(t);
    return t;
}

void CGroupTilePool::Attach(int row, TGroupCellCtrl *tile)
{
    // Called only for a row that has no tile yet, and row must be below Count() because Row
    // indexes m_rows directly.
    m_byRow[row] = tile;
    m_rowOf[tile] = row;
    const GroupListRow &r = Row(row);
    tile->BindGroup(r.groupType, r.groupId, r.name, r.number);
    tile->SetSelected(row == m_selected);
    tile->move((row % kTilesPerRow) * kTileWidth, (row / kTilesPerRow) * kTileHeight);
    tile->show();
}

void CGroupTilePool::Show(TileRange range)
{
    // range is half-open, and range.last must not exceed Count(), because Attach reads the row.
    for (int r = range.first; r < range.last; ++r)
        if (!m_byRow.count(r))
            Attach(r, TakeTile(range));
}

TGroupCellCtrl *CGroupTilePool::Bind(int row)
{
    if (row < 0 || row >= Count())
        return nullptr;
    if (TGroupCellCtrl *t = TileOf(row))
        return t;
    // Only a free or a new tile: the tiles bound already keep their rows.
    TGroupCellCtrl *t = nullptr;
    if (!m_free.empty()) {
        t = m_free.back();
        m_free.pop_back();
    } else {
        // With every row kept, TakeTile skips each bound tile and so ends up creating a new one.
        t = TakeTile(TileRange{0, Count()});
    }
    Attach(row, t);
    return t;
}

TGroupCellCtrl *CGroupTilePool::TileOf(int row) const
{
    auto it = m_byRow.find(row);
    return it == m_byRow.end() ? nullptr : it->second;
}

int CGroupTilePool::RowOf(const TGroupCellCtrl *tile) const
{
    auto it = m_rowOf.find(tile);
    return it == m_rowOf.end() ? -1 : it->second;
}
