/*
 * Keeps the user list's rows either whole (Assign) or as a sliding window over a cached list
 * (Open, then Load as the list scrolls), and adds free helpers around it. m_first and m_rows
 * describe the window and m_count the whole list's length; Held, Row and SetState check every
 * position against that window. VisibleTiles turns a scroll offset into the tile indexes in sight,
 * and RefreshRowStates and ReadRowTips then read states and tips for just those rows, one cache
 * request each, and write them into the held rows.
 */
#include "console/UserListModel.h"

#include "console/MainListCache.h"
#include "console/MainListRules.h"
#include "console/UserCellRules.h"

#include <algorithm>
#include <unordered_map>

using namespace zox::mainwnd;

// Every list change starts here, so a whole list and a paged one never mix: afterwards m_cache is
// null, which sends Find to the number index, and the selection is gone.
void CUserListModel::Clear()
{
    // The storage goes with the rows: a long list leaves nothing behind for a short one.
    std::vector<UserListRow>().swap(m_rows);
    m_index.Clear();
    m_cache = nullptr;
    m_source = UserListSource::None;
    m_groupId = 0;
    m_count = 0;
    m_first = 0;
    m_selected = -1;
}

void CUserListModel::Assign(std::vector<UserTileData> tiles)
{
    Clear();
    m_rows.reserve(tiles.size());
    for (UserTileData &t : tiles) {
        // Add keeps the first position of a number, so a repeated number leaves the index on its
        // earliest row, where Find starts its scan.
        m_index.Add(t.number, static_cast<int>(m_rows.size()));
        m_rows.push_back(UserListRow{std::move(t), {}, false});
    }
    m_count = static_cast<int>(m_rows.size());
}

int CUserListModel::Open(IMainListCache &cache, UserListSource source, std::uint32_t groupId, int firstRows)
{
    Clear();
    // Any other source leaves the list empty and still returns 0.
    if (source != UserListSource::AllUsers && source != UserListSource::GroupMembers)
        return 0;
    std::vector<ST_ZOX_SYSTEM_USER> read;
    // With firstRows above 0 one cache call both counts the list and reads its top rows; otherwise
    // only the count is read and no row is held until Load.
    const int count =
        firstRows > 0 ? cache.OpenShownRows(source, groupId, firstRows, read) : cache.CountShownRows(source, groupId);
    // A negative count returns -1 with the list left cleared.
    if (count < 0)
        return -1;
    m_cache = &cache;
    m_source = source;
    m_groupId = groupId;
    m_count = count;
    // The read is cut to the count: firstRows 40 on a 25-row list holds rows 0 to 24.
    if (firstRows > 0)
        Hold(0, std::min(firstRows, count), read);
    return 0;
}

int CUserListModel::Load(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, m_count);
    // The held rows form one contiguous run, so both ends being held means the whole request is
    // held and nothing is read.
    if (!m_cache || first >= last || (Held(first) && Held(last - 1)))
        return 0;
    // With 96 rows held from 0 and a request for [90, 110), row 109 is missing, so rows [42, 158)
    // are read (capped at m_count) and the window moves to start at 42.
    const int from = std::max(first - kPageMargin, 0);
    const int to = std::min(last + kPageMargin, m_count);
    std::vector<ST_ZOX_SYSTEM_USER> read;
    const int rc = m_cache->GetShownRows(m_source, m_groupId, from, to - from, read);
    // On failure the old window stays as it was.
    if (rc != 0)
        return rc;
    Hold(from, to, read);
    return 0;
}

void CUserListModel::Hold(int from, int to, std::vector<ST_ZOX_SYSTEM_USER> &read)
{
    // A list that became shorter since it was counted shows its missing rows empty.
    std::vector<UserListRow> rows(static_cast<std::size_t>(std::max(to - from, 0)));
    for (int i = 0; i < to - from; ++i) {
        UserListRow &row = rows[static_cast<std::size_t>(i)];
        const int pos = from + i;
        if (static_cast<std::size_t>(i) >= read.size())
            continue;
        ST_ZOX_SYSTEM_USER &u = read[static_cast<std::size_t>(i)];
        // Row(pos) still reads the old window because m_rows is replaced only after the loop; the
        // tip carries over only when the same number sits at that position.
        if (Held(pos) && Row(pos).user.number == u.userNumber) {
            // A row held already keeps its tip.
            row.tip = std::move(Row(pos).tip);
            row.tipRead = Row(pos).tipRead;
        }
        // The name and number are moved out of read, leaving those strings in read moved from.
        row.user = UserTileData{u.userType, std::move(u.displayName), std::move(u.userNumber), u.regState,
                                u.callState, u.vpState};
    }
    m_rows = std::move(rows);
    m_first = from;
}

const UserListRow &CUserListModel::Row(int row) const
{
    return Held(row) ? m_rows[static_cast<std::size_t>(row - m_first)] : m_blank;
}

UserListRow &CUserListModel::Row(int row)
{
    if (Held(row))
        return m_rows[static_cast<std::size_t>(row - m_first)];
    // The blank is cleared on every non-const miss, so anything a caller wrote into it earlier is
    // not seen by the next read of an unheld row.
    m_blank = UserListRow{};
    return m_blank;
}

int CUserListModel::Find(int userType, const std::string &number)
{
    if (m_cache) {
        int position = -1, type = 0;
        // A paged list asks the cache; a match of another user type or a position outside the
        // counted list reads as not found.
        if (m_cache->FindShownRow(m_source, m_groupId, number, position, type) != 0 || type != userType ||
            position < 0 || position >= m_count)
            return -1;
        return position;
    }
    const int first = m_index.Find(number);
    if (first < 0)
        return -1;
    // The index gives the number's first row; no earlier row carries that number, so the scan
    // starts there and looks for a row of the wanted type.
    for (int i = first; i < Count(); ++i) {
        const UserTileData &s = Row(i).user;
        if (s.userType == userType && s.number == number)
            return i;
    }
    return -1;
}

bool CUserListModel::SetState(int row, std::uint8_t regState, std::uint32_t callState, std::uint32_t vpState)
{
    // Rows outside the window are not stored and report no change.
    if (!Held(row))
        return false;
    UserTileData &s = Row(row).user;
    if (s.regState == regState && s.callState == callState && s.vpState == vpState)
        return false;
    s.regState = regState;
    s.callState = callState;
    s.vpState = vpState;
    return true;
}

TileRange VisibleTiles(int count, int position, int hostHeight, int tileHeight)
{
    // A non-positive count or size gives the empty range {0, 0}; a negative position counts as 0.
    if (count <= 0 || hostHeight <= 0 || tileHeight <= 0)
        return {};
    const int top = std::max(position, 0);
    const long long firstRow = top / tileHeight;
    // Position 100, hostHeight 200 and tileHeight 80 cover pixels 100 to 299, tile rows 1 to 3, so
    // the range runs from the first tile of row 1 to the end of row 3, capped at count; the long
    // long sum cannot overflow.
    const long long lastRow = (static_cast<long long>(top) + hostHeight - 1) / tileHeight; // inclusive
    const long long first = std::min<long long>(firstRow * kTilesPerRow, count);
    const long long last = std::min<long long>((lastRow + 1) * kTilesPerRow, count);
    return {static_cast<int>(first), static_cast<int>(last)};
}

int RefreshRowStates(IMainListCache &cache, int groupType, CUserListModel &model, const std::vector<int> &rows,
                     const std::function<void(int row)> &apply)
{
    if (rows.empty())
        return 0;
    const UserListSource source = UserListSourceOf(groupType);
    if (source == UserListSource::None)
        return 0;
    // Rows by number (a number can stand on more than one row).
    std::unordered_multimap<std::string, int> wanted;
    wanted.reserve(rows.size());
    // Only held rows are asked for; a number standing on several rows maps each of its positions.
    for (int r : rows)
        if (model.Held(r))
            wanted.emplace(model.Row(r).user.number, r);
    // Numbers in the reply that no wanted row carries find an empty range and are ignored; apply
    // runs only when SetState reports a change.
    auto store = [&](const std::string &number, std::uint8_t reg, std::uint32_t call, std::uint32_t vp) {
        auto [b, e] = wanted.equal_range(number);
        for (auto it = b; it != e; ++it)
            if (model.SetState(it->second, reg, call, vp) && apply)
                apply(it->second);
    };
    // The whole camera table is read and matched by the camera id written in decimal.
    if (source == UserListSource::Cameras) {
        std::vector<ST_ZOX_RTSP_CAMERA> cameras;
        const int rc = cache.GetRtspCameras(cameras);
        if (rc != 0)
            return rc;
        for (const ST_ZOX_RTSP_CAMERA &c : cameras)
            store(std::to_string(c.cid), CameraRegState(c.enabled, c.status), 0, 0);
        return 0;
    }
    std::vector<std::string> numbers;
    numbers.reserve(wanted.size());
    for (int r : rows)
        if (model.Held(r))
            numbers.push_back(model.Row(r).user.number);
    // Sorting and removing duplicates asks for each number once even when it stands on several
    // rows.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::vector<ST_ZOX_SYSTEM_USER> states;
    const int rc = cache.GetUserStates(numbers, states);
    if (rc != 0)
        return rc;
    for (const ST_ZOX_SYSTEM_USER &u : states)
        store(u.userNumber, u.regState, u.callState, u.vpState);
    return 0;
}

int ReadRowTips(IMainListCache &cache, CUserListModel &model, const std::vector<int> &rows)
{
    std::vector<std::string> numbers;
    std::vector<int> asked;
    for (int r : rows) {
        if (!model.Held(r))
            continue;
        UserListRow &row = model.Row(r);
        if (row.tipRead)
            continue;
        // Rows of other user types are marked read at once, so later calls skip them with no
        // lookup.
        if (row.user.userType != kUserTypeDispatch) {
            row.tipRead = true;
            continue;
        }
        numbers.push_back(row.user.number);
        asked.push_back(r);
    }
    if (numbers.empty())
        return 0;
    std::vector<ST_ZOX_UAP_VOIPUSER> found;
    const int rc = cache.GetUapVoipUsers(numbers, found);
    // Returning here leaves the asked rows unread, so the next call asks for them again.
    if (rc != 0)
        return rc;
    std::unordered_map<std::string, const ST_ZOX_UAP_VOIPUSER *> byNumber;
    for (const ST_ZOX_UAP_VOIPUSER &u : found)
        byNumber.emplace(u.VoipNum, &u);
    for (int r : asked) {
        UserListRow &row = model.Row(r);
        // A dispatch user the platform does not know is marked read with no tip.
        row.tipRead = true;
        auto it = byNumber.find(row.user.number);
        if (it != byNumber.end())
            row.tip = zox::skin::MakeUserTip(it->second->RealName, row.user.number, it->second->OrgName,
                                             it->second->PoliceNum);
    }
    return 0;
}
