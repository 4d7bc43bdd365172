#include "console/ui/UserTilePool.h"

#include "console/MainListRules.h"
#include "console/ui/TUserCellCtrl.h"

#include <QWidget>

#include <algorithm>

using namespace zox::mainwnd;

namespace {
// Free tiles kept after a release; more are freed (a list shows far fewer at once).
constexpr std::size_t kSpareTiles = 64;
} // namespace

CUserTilePool::CUserTilePool(QWidget *panel, std::function<void(TUserCellCtrl *)> setup)
    : m_panel(panel), m_setup(std::move(setup))
{
}

std::vector<int> CUserTilePool::Unbound(TileRange range) const
{
    std::vector<int> rows;
    for (int r = range.first; r < range.last; ++r)
        if (!m_byRow.count(r))
            rows.push_back(r);
    return rows;
}

TUserCellCtrl *CUserTilePool::TakeTile(TileRange keep)
{
    if (!m_free.empty()) {
        TUserCellCtrl *t = m_free.back();
        m_free.pop_back();
        return t;
    }
    for (auto it = m_byRow.begin(); it != m_byRow.end(); ++it) {
        if (keep.Contains(it->first))
            continue;
        TUserCellCtrl *t = it->second;
        m_rowOf.erase(t);
        m_byRow.erase(it);
        return t;
    }
    auto *t = new TUserCellCtrl(m_panel, kUserTypeDispatch, "", "", 255, 0, 0);
    t->setFixedSize(kTileWidth, kTileHeight);
    if (m_setup)
        m_setup(t);
    return t;
}

void CUserTilePool::Attach(const CUserListModel &model, int row, TUserCellCtrl *tile)
{
    m_byRow[row] = tile;
    m_rowOf[tile] = row;
    tile->move((row % kTilesPerRow) * kTileWidth, (row / kTilesPerRow) * kTileHeight);
    Redraw(model, row);
    tile->show();
}

void CUserTilePool::Show(const CUserListModel &model, TileRange range)
{
    const std::vector<int> rows = Unbound(range);
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        if (range.Contains(it->first)) {
            ++it;
        } else {
            Free(it->second);
            it = m_kept.erase(it);
        }
    }
    // A hidden tile shown on a visible panel asks the window system where the pointer
    // is (for the enter and leave events of the tile under it): a round trip to the X
    // server per tile, a screenful of them at every switch of the list. Shown while the
    // panel is hidden, they come up with the panel, which asks once. The kept tiles are
    // shown already.
    const auto toShow = std::count_if(rows.begin(), rows.end(), [this](int row) { return !m_kept.count(row); });
    const bool together = toShow > 1 && m_panel->isVisible();
    if (together)
        m_panel->hide();
    for (int row : rows) {
        auto kept = m_kept.find(row);
        if (kept == m_kept.end()) {
            Attach(model, row, TakeTile(range));
        } else {
            TUserCellCtrl *t = kept->second;
            m_kept.erase(kept);
            Attach(model, row, t);
        }
    }
    if (together)
        m_panel->show();
}

TUserCellCtrl *CUserTilePool::Bind(const CUserListModel &model, int row)
{
    if (row < 0 || row >= model.Count())
        return nullptr;
    if (TUserCellCtrl *t = TileOf(row))
        return t;
    // Only a kept, a free or a new tile: the tiles in sight keep their rows.
    TUserCellCtrl *t = nullptr;
    if (auto kept = m_kept.find(row); kept != m_kept.end()) {
        t = kept->second;
        m_kept.erase(kept);
    } else if (!m_free.empty()) {
        t = m_free.back();
        m_free.pop_back();
    } else {
        t = TakeTile(TileRange{0, model.Count()});
    }
    Attach(model, row, t);
    return t;
}

void CUserTilePool::Free(TUserCellCtrl *tile)
{
    tile->hide();
    tile->SetSelected(false);
    m_free.push_back(tile);
}

void CUserTilePool::TrimFree()
{
    while (m_free.size() > kSpareTiles) {
        TUserCellCtrl *t = m_free.back();
        m_free.pop_back();
        t->deleteLater();
    }
}

void CUserTilePool::Release() { ReleaseKeeping(TileRange{}); }

void CUserTilePool::ReleaseKeeping(TileRange keep)
{
    HideKept();
    for (auto &[row, tile] : m_byRow) {
        if (keep.Contains(row))
            m_kept.emplace(row, tile);
        else
            Free(tile);
    }
    m_byRow.clear();
    m_rowOf.clear();
    TrimFree();
}

void CUserTilePool::HideKept()
{
    for (auto &[row, tile] : m_kept) {
        (void)row;
        Free(tile);
    }
    m_kept.clear();
    TrimFree();
}

void CUserTilePool::Redraw(const CUserListModel &model, int row)
{
    TUserCellCtrl *t = TileOf(row);
    if (!t)
        return;
    // A row the model does not hold (its page is not read yet) shows empty.
    const UserListRow &r = model.Row(row);
    t->BindUser(r.user.userType, r.user.name, r.user.number, r.user.regState, r.user.callState, r.user.vpState);
    t->SetUserTip(r.tip);
    t->SetSelected(row == model.Selected());
}

TUserCellCtrl *CUserTilePool::TileOf(int row) const
{
    auto it = m_byRow.find(row);
    return it == m_byRow.end() ? nullptr : it->second;
}

int CUserTilePool::RowOf(const TUserCellCtrl *tile) const
{
    auto it = m_rowOf.find(tile);
    return it == m_rowOf.end() ? -1 : it->second;
}

std::vector<int> CUserTilePool::BoundRows() const
{
    std::vector<int> rows;
    rows.reserve(m_byRow.size());
    for (const auto &[row, tile] : m_byRow) {
        (void)tile;
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}
