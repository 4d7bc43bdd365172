// The rows of the user list apart from their tiles: which rows are in sight, finding a
// row, and the reads that only the rows with a tile make (states and platform tips).
#include "console/MainListRules.h"
#include "console/UserListModel.h"

#include "FakeListCache.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zox::mainwnd;

namespace {

UserTileData Tile(const std::string &number, int type = kUserTypeDispatch, uint8_t reg = 1)
{
    return UserTileData{type, "Unit " + number, number, reg, 0, 0};
}

TEST(UserListRows, TilesInSight)
{
    struct Case {
        int count, position, host;
        TileRange want;
    } cases[] = {
        {0, 0, 300, {0, 0}},          // no rows
        {40, 0, 0, {0, 0}},           // no room
        {40, 0, 300, {0, 10}},        // five whole rows
        {40, 0, 301, {0, 12}},        // a pixel of the sixth row
        {40, 30, 300, {0, 12}},       // half rows at both ends
        {40, 60, 300, {2, 12}},       // one row down
        {41, 1140, 300, {38, 41}},    // the last row holds one tile
        {20000, 599700, 300, {19990, 20000}},
        {20000, -5, 120, {0, 4}},     // a negative position counts as the top
    };
    for (const Case &c : cases) {
        const TileRange r = VisibleTiles(c.count, c.position, c.host, kTileHeight);
        EXPECT_EQ(r.first, c.want.first) << c.count << " rows at " << c.position << ", host " << c.host;
        EXPECT_EQ(r.last, c.want.last) << c.count << " rows at " << c.position << ", host " << c.host;
    }
}

TEST(UserListRows, FindByTypeAndNumberAndSelection)
{
    CUserListModel m;
    m.Assign({Tile("17", kUserTypeDispatch), Tile("17", kUserTypeCamera), Tile("18"), Tile("abc")});
    EXPECT_EQ(m.Count(), 4);
    EXPECT_EQ(m.Find(kUserTypeDispatch, "17"), 0);
    EXPECT_EQ(m.Find(kUserTypeCamera, "17"), 1);   // same number, another type
    EXPECT_EQ(m.Find(kUserTypeVehicle, "17"), -1);
    EXPECT_EQ(m.Find(kUserTypeDispatch, "ABC"), -1); // case-sensitive
    EXPECT_EQ(m.Find(kUserTypeDispatch, "abc"), 3);
    m.Select(2);
    EXPECT_EQ(m.Selected(), 2);
    m.Select(4); // no such row
    EXPECT_EQ(m.Selected(), -1);
    m.Select(1);
    m.Assign({Tile("18")}); // new rows: nothing selected
    EXPECT_EQ(m.Selected(), -1);
    EXPECT_EQ(m.Find(kUserTypeDispatch, "17"), -1);
}

// A list read in pages holds the rows around what is asked for and nothing more: a
// page is read only for rows not held, rows held keep their tips, a failed read keeps
// what was held, and a list shorter than its count shows the missing rows empty.
TEST(UserListRows, PagedListHoldsOnlyThePageAroundWhatIsAsked)
{
    FakeListCache cache;
    for (int i = 0; i < 5000; ++i)
        cache.users.push_back(MakeUser(std::to_string(100000 + i), "Unit", 1, 0, 0, i == 4321 ? kUserTypeVehicle : 0));
    cache.users.push_back(MakeUser("99", "Hidden", 1, 0, 0, 0, 4));
    constexpr int M = CUserListModel::kPageMargin;
    CUserListModel m;
    ASSERT_EQ(m.Open(cache, UserListSource::AllUsers, 0), 0);
    EXPECT_EQ(m.Count(), 5000);
    EXPECT_EQ(m.HeldCount(), 0);
    EXPECT_EQ(cache.pageReads, 0); // counting reads no rows

    struct Step {
        int first, last;
        bool reads;
        std::pair<int, int> page; // offset, limit when read
    } steps[] = {
        {0, 40, true, {0, 40 + M}},                    // the top: no margin above
        {10, 50, false, {}},                           // held already
        {0, 40 + M, false, {}},
        {2000, 2040, true, {2000 - M, 40 + 2 * M}},    // a jump: the page there
        {2000 - M, 2001, false, {}},
        {4990, 5000, true, {4990 - M, 10 + M}},        // the end: no margin below
        {4990, 6000, false, {}},                       // past the end is cut
    };
    for (const Step &s : steps) {
        const int before = cache.pageReads;
        ASSERT_EQ(m.Load(s.first, s.last), 0) << s.first;
        EXPECT_EQ(cache.pageReads - before, s.reads ? 1 : 0) << s.first;
        if (s.reads) {
            EXPECT_EQ(cache.lastPage, s.page) << s.first;
        }
        EXPECT_LE(m.HeldCount(), 40 + 2 * M);
        for (int r = s.first; r < std::min(s.last, 5000); ++r) {
            ASSERT_TRUE(m.Held(r)) << r;
            EXPECT_EQ(m.Row(r).user.number, std::to_string(100000 + r)) << r;
        }
    }
    EXPECT_FALSE(m.Held(0));
    EXPECT_EQ(m.Row(0).user.number, ""); // a row let go reads empty

    // The position of a row comes from the cache, with its type.
    EXPECT_EQ(m.Find(kUserTypeVehicle, "104321"), 4321);
    EXPECT_EQ(m.Find(kUserTypeDispatch, "104321"), -1);
    EXPECT_EQ(m.Find(kUserTypeDispatch, "100007"), 7);
    EXPECT_EQ(m.Find(kUserTypeDispatch, "99"), -1); // hidden

    // A tip survives a page move that keeps its row; a failed read keeps the rows.
    m.Row(4995).tip = "tip";
    m.Row(4995).tipRead = true;
    ASSERT_EQ(m.Load(4900, 4960), 0);
    EXPECT_EQ(m.Row(4995).tip, "tip");
    EXPECT_TRUE(m.Row(4995).tipRead);
    cache.fail = true;
    EXPECT_EQ(m.Load(0, 10), -1);
    EXPECT_TRUE(m.Held(4995));
    EXPECT_FALSE(m.Held(0));
    cache.fail = false;

    // Rows gone since the count: shown empty, the count stays.
    cache.users.resize(100);
    ASSERT_EQ(m.Load(90, 110), 0);
    EXPECT_EQ(m.Row(99).user.number, "100099");
    EXPECT_EQ(m.Row(100).user.number, "");
    EXPECT_EQ(m.Count(), 5000);

    // A failed count opens an empty list; Clear gives everything back.
    cache.fail = true;
    EXPECT_EQ(m.Open(cache, UserListSource::GroupMembers, 3), -1);
    EXPECT_TRUE(m.Empty());
    EXPECT_EQ(m.HeldCount(), 0);
    EXPECT_EQ(m.Find(kUserTypeDispatch, "100007"), -1);
}

// A list opened in sight reads its count and its first rows in one read, and a load of
// those rows reads nothing more; a list shorter than asked holds all of it.
TEST(UserListRows, OpenedInSightHoldsTheFirstRowsWithTheCount)
{
    FakeListCache cache;
    for (int i = 0; i < 300; ++i)
        cache.users.push_back(MakeUser(std::to_string(100000 + i), "Unit", 1));
    struct Case {
        int first;   // rows asked for with the count
        int held;
    } cases[] = {{76, 76}, {300, 300}, {500, 300}, {0, 0}};
    for (const Case &c : cases) {
        CUserListModel m;
        cache.pageReads = 0;
        ASSERT_EQ(m.Open(cache, UserListSource::AllUsers, 0, c.first), 0) << c.first;
        EXPECT_EQ(m.Count(), 300) << c.first;
        EXPECT_EQ(m.HeldCount(), c.held) << c.first;
        EXPECT_EQ(cache.pageReads, c.held ? 1 : 0) << c.first;
        if (c.held) {
            EXPECT_EQ(m.Row(c.held - 1).user.number, std::to_string(100000 + c.held - 1)) << c.first;
            ASSERT_EQ(m.Load(0, c.held), 0);
            EXPECT_EQ(cache.pageReads, 1) << c.first;
        }
    }
    CUserListModel m;
    cache.fail = true;
    EXPECT_EQ(m.Open(cache, UserListSource::AllUsers, 0, 76), -1);
    EXPECT_TRUE(m.Empty());
    EXPECT_EQ(m.HeldCount(), 0);
}

class ShownRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<UserTileData> tiles;
        for (int i = 0; i < 1000; ++i) {
            const std::string n = std::to_string(10000 + i);
            cache.users.push_back(MakeUser(n, "Unit " + n, 1));
            tiles.push_back(Tile(n));
        }
        tiles.push_back(Tile("777", kUserTypeVehicle));
        cache.users.push_back(MakeUser("777", "Truck", 1, 0, 0, kUserTypeVehicle));
        model.Assign(std::move(tiles));
    }
    FakeListCache cache;
    CUserListModel model;
};

TEST_F(ShownRows, RefreshReadsOnlyTheGivenRowsInOneReadAndReportsChanges)
{
    cache.User("10900")->callState = 0x00000100;
    cache.User("10000")->callState = 3; // out of the asked rows: stays as read before
    std::vector<int> changed;
    ASSERT_EQ(RefreshRowStates(cache, kGroupTypeAllUsers, model, {900, 901, 902},
                               [&](int row) { changed.push_back(row); }),
              0);
    EXPECT_EQ(cache.stateReads, 1);
    EXPECT_EQ(cache.lastStateNumbers, (std::vector<std::string>{"10900", "10901", "10902"}));
    EXPECT_EQ(changed, std::vector<int>{900});
    EXPECT_EQ(model.Row(900).user.callState, 0x00000100u);
    EXPECT_EQ(model.Row(0).user.callState, 0u);

    // The same state again changes nothing; a failed read changes nothing either.
    changed.clear();
    ASSERT_EQ(RefreshRowStates(cache, kGroupTypeAllUsers, model, {900}, [&](int row) { changed.push_back(row); }), 0);
    EXPECT_TRUE(changed.empty());
    cache.User("10900")->callState = 0;
    cache.fail = true;
    EXPECT_EQ(RefreshRowStates(cache, kGroupTypeAllUsers, model, {900}, [&](int row) { changed.push_back(row); }),
              -1);
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(model.Row(900).user.callState, 0x00000100u);

    // No rows, a group type without users, or rows that do not exist: no read.
    cache.fail = false;
    const int reads = cache.stateReads;
    EXPECT_EQ(RefreshRowStates(cache, kGroupTypeAllUsers, model, {}, nullptr), 0);
    EXPECT_EQ(RefreshRowStates(cache, 9, model, {1, 2}, nullptr), 0);
    EXPECT_EQ(cache.stateReads, reads);
    EXPECT_EQ(RefreshRowStates(cache, kGroupTypeAllUsers, model, {-1, 5000}, nullptr), 0);
    EXPECT_TRUE(cache.lastStateNumbers.empty());
}

TEST_F(ShownRows, CameraRowsReadTheCameraTable)
{
    cache.cameras = {MakeCamera(5, "Gate", 1, 1), MakeCamera(6, "Dock", 1, 0)};
    CUserListModel cams;
    cams.Assign({Tile("5", kUserTypeCamera, 0), Tile("6", kUserTypeCamera, 0)});
    std::vector<int> changed;
    ASSERT_EQ(RefreshRowStates(cache, kGroupTypeCamera, cams, {0, 1}, [&](int row) { changed.push_back(row); }), 0);
    EXPECT_EQ(changed, (std::vector<int>{0, 1}));
    EXPECT_EQ(cams.Row(0).user.regState, 1);
    EXPECT_EQ(cams.Row(1).user.regState, 3); // disabled
    EXPECT_EQ(cache.stateReads, 0);
}

TEST_F(ShownRows, TipsComeFromOneReadAndAreNotReadTwice)
{
    ST_ZOX_UAP_VOIPUSER u;
    u.RealName = "Li Wei";
    u.OrgName = "Traffic";
    u.PoliceNum = "P-17";
    cache.uap["10003"] = u;
    cache.uap["777"] = u; // a vehicle gets no tip
    ASSERT_EQ(ReadRowTips(cache, model, {2, 3, 4, 1000}), 0);
    EXPECT_EQ(cache.tipReads, 1);
    EXPECT_EQ(model.Row(3).tip, "Li Wei (10003)\r\nTraffic (P-17)");
    EXPECT_EQ(model.Row(2).tip, "");
    EXPECT_EQ(model.Row(1000).tip, "");
    ASSERT_EQ(ReadRowTips(cache, model, {2, 3, 4, 1000}), 0);
    EXPECT_EQ(cache.tipReads, 1); // all looked up already

    // A failed read leaves the rows to be looked up again.
    cache.fail = true;
    EXPECT_EQ(ReadRowTips(cache, model, {5}), -1);
    cache.fail = false;
    ASSERT_EQ(ReadRowTips(cache, model, {5}), 0);
    EXPECT_EQ(cache.tipReads, 3);
    EXPECT_TRUE(model.Row(5).tipRead);
}

} // namespace
