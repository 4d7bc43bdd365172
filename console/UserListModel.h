#pragma once
// The rows of the main window's user list, apart from the tiles that show them. A
// group's list is read a page at a time: the group switch reads the number of rows and
// the page in sight, and the model holds only the rows around what is in sight (a
// scroll reads the next page and lets go of rows far away). Only the rows that can be
// seen get a tile, and the tiles are bound to other rows as the list scrolls, so the
// selection belongs to the row (the user), not to a tile. Lists that are not read in
// pages (cameras, a company's vehicles, the tests' own rows) are held whole. The 500 ms
// refresh and the platform tips read only the rows that have a tile, one statement each.
#include "console/MainListRules.h"
#include "console/UserListReader.h"
#include "core/ZoxCacheRecords.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class IMainListCache;

struct UserListRow {
    UserTileData user;
    std::string tip;        // the user platform's tip (dispatch users it knows)
    bool tipRead = false;   // whether the tip was looked up already
};

class CUserListModel {
public:
    // Rows held beyond what is asked for, on each side, when a page is read.
    static constexpr int kPageMargin = 48;

    // Forgets the rows (their storage too: a long list leaves nothing behind).
    void Clear();
    // Holds these rows as the whole list.
    void Assign(std::vector<UserTileData> tiles);
    // A list read in pages from the cache (source AllUsers or GroupMembers): reads its
    // number of rows, and with firstRows above 0 its first rows too, up to that many, in
    // the same read (a list opened at its top, in sight). Returns the cache's result; on
    // failure the list is empty.
    int Open(IMainListCache &cache, zox::mainwnd::UserListSource source, std::uint32_t groupId,
             int firstRows = 0);

    int Count() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    // Makes rows [first, last) readable: when one of them is not held, reads them with
    // kPageMargin rows either side in one statement; the rows held already keep their
    // state and tip, rows outside the new page are let go. Returns the cache's result.
    int Load(int first, int last);
    bool Held(int row) const { return row >= m_first && row < m_first + static_cast<int>(m_rows.size()); }
    int HeldCount() const { return static_cast<int>(m_rows.size()); }
    // A held row (a row that is not held reads as an empty row).
    const UserListRow &Row(int row) const;
    UserListRow &Row(int row);

    // The first row with this user type and number (case-sensitive); -1 when none. A
    // list read in pages asks the cache for the row's position.
    int Find(int userType, const std::string &number);

    // The selected row (-1 none).
    int Selected() const { return m_selected; }
    void Select(int row) { m_selected = row >= 0 && row < Count() ? row : -1; }

    // Stores a row's state; false when it was the same already (or the row is not held).
    bool SetState(int row, std::uint8_t regState, std::uint32_t callState, std::uint32_t vpState);

private:
    // Holds the rows read for positions [from, to) (the rows held already keep their tip).
    void Hold(int from, int to, std::vector<ST_ZOX_SYSTEM_USER> &read);

    IMainListCache *m_cache = nullptr;   // set for a list read in pages
    zox::mainwnd::UserListSource m_source = zox::mainwnd::UserListSource::None;
    std::uint32_t m_groupId = 0;
    int m_count = 0;
    int m_first = 0;                     // the position of m_rows[0]
    std::vector<UserListRow> m_rows;     // the rows held
    CUserCellIndex m_index;              // number -> first row (a list held whole)
    UserListRow m_blank;
    int m_selected = -1;
};

// Tile indexes [first, last) that a host of hostHeight shows when the tile panel is
// scrolled by position pixels (tiles of tileHeight, two a row).
struct TileRange {
    int first = 0;
    int last = 0;
    bool Contains(int index) const { return index >= first && index < last; }
};
TileRange VisibleTiles(int count, int position, int hostHeight, int tileHeight);

// Reads the current states of the given rows of the shown group in one statement
// (cameras: the camera table; users: the rows of their numbers) and stores them in
// the model; apply is called for each of the rows whose state changed. Returns the
// cache's result (-1: nothing changed).
int RefreshRowStates(IMainListCache &cache, int groupType, CUserListModel &model, const std::vector<int> &rows,
                     const std::function<void(int row)> &apply);

// Looks up the platform tips of the given dispatch-user rows that were not looked up
// yet, in one statement. Rows of other user types get no tip. Returns the cache's
// result; on failure the rows stay unread and are tried again next time.
int ReadRowTips(IMainListCache &cache, CUserListModel &model, const std::vector<int> &rows);
