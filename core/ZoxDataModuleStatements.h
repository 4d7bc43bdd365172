#pragma once
// The statements' helpers of the data module (TZoxDataModule), shared by its units
// (ZoxDataModule.cpp, ZoxDataModuleStates.cpp, ZoxDataModulePlatform.cpp): the bound
// statements, the row readers and the statements prepared once per connection. Only
// those units include it.
#include "core/BulkChunks.h"
#include "core/Log.h"
#include "core/NetTcpServiceForm.h"
#include "core/ZoxDataModule.h"

#include <soci/soci.h>

#include <algorithm>
#include <array>
#include <memory>
#include <tuple>
#include <type_traits>
#include <chrono>
#include <climits>
#include <cstdint>
#include <iterator>
#include <stdexcept>

namespace {

using soci::indicator;

// Bulk inserts send at most this many rows per statement; a larger list is written
// in one transaction, so that it is still stored or refused as a whole.
constexpr std::size_t kBulkRows = 4096;
// MariaDB accepts at most 65535 placeholders in one statement.
constexpr std::size_t kMaxInList = 60000;

// The condition of an available user (TZoxDataModule::IsAvailableRow says the same of a
// row in memory).
const char *const kAvailable = " AND u.priority<>4 AND u.regState<>0 AND u.regState<>3 AND u.callState=0";

constexpr long long kU8 = 0xFF;
constexpr long long kU32 = 0xFFFFFFFFLL;

// The statement with its placeholders named :p1, :p2, ... in order (the statements
// of this unit hold no question mark in any other place); SOCI reports the errors of
// statements with named placeholders properly.
inline std::string Named(const std::string &sql)
{
    std::string out;
    out.reserve(sql.size() + 16);
    int n = 0;
    for (char ch : sql) {
        if (ch == '?')
            out += ":p" + std::to_string(++n);
        else
            out += ch;
    }
    return out;
}

inline std::string UserColumns(const char *prefix)
{
    static const char *const names[] = {"userNumber", "displayName", "dispatcher", "isMobile",
                                        "regState",   "callState",   "vpState",    "dcFlag",
                                        "priority",   "callRef",     "userType"};
    std::string cols;
    for (const char *n : names) {
        if (!cols.empty())
            cols += ", ";
        cols += prefix;
        cols += n;
    }
    return cols;
}

// A column value that must fit its record field; NULL reads as 0.
inline long long Fit(long long value, indicator ind, long long lo, long long hi, const char *column)
{
    if (ind == soci::i_null)
        return 0;
    if (value < lo || value > hi)
        throw std::out_of_range(std::string("value of column ") + column + " out of range");
    return value;
}

inline std::string Text(const std::string &value, indicator ind)
{
    return ind == soci::i_null ? std::string() : value;
}

// Runs a prepared statement with its bindings and calls onRow for every row fetched.
// Returns the number of rows.
template <class Bind, class OnRow>
std::size_t ForEachRow(soci::session &s, const std::string &sql, Bind &&bind, OnRow &&onRow)
{
    soci::statement st(s);
    st.alloc();
    st.prepare(Named(sql));
    bind(st);
    st.define_and_bind();
    std::size_t rows = 0;
    bool got = st.execute(true);
    while (got) {
        onRow();
        ++rows;
        got = st.fetch();
    }
    return rows;
}

// The columns of one user row.
struct UserRow {
    std::string userNumber, displayName, callRef;
    long long dispatcher = 0, isMobile = 0, regState = 0, callState = 0, vpState = 0, dcFlag = 0,
              priority = 0, userType = 0;
    indicator ind[11] = {};

    void Into(soci::statement &st, bool withType)
    {
        st.exchange(soci::into(userNumber, ind[0]));
        st.exchange(soci::into(displayName, ind[1]));
        st.exchange(soci::into(dispatcher, ind[2]));
        st.exchange(soci::into(isMobile, ind[3]));
        st.exchange(soci::into(regState, ind[4]));
        st.exchange(soci::into(callState, ind[5]));
        st.exchange(soci::into(vpState, ind[6]));
        st.exchange(soci::into(dcFlag, ind[7]));
        st.exchange(soci::into(priority, ind[8]));
        st.exchange(soci::into(callRef, ind[9]));
        if (withType)
            st.exchange(soci::into(userType, ind[10]));
    }

    ST_ZOX_SYSTEM_USER Take(bool withType) const
    {
        ST_ZOX_SYSTEM_USER u;
        u.userNumber = Text(userNumber, ind[0]);
        u.displayName = Text(displayName, ind[1]);
        u.dispatcher = static_cast<uint8_t>(Fit(dispatcher, ind[2], 0, kU8, "dispatcher"));
        u.isMobile = static_cast<uint8_t>(Fit(isMobile, ind[3], 0, kU8, "isMobile"));
        u.regState = static_cast<uint8_t>(Fit(regState, ind[4], 0, kU8, "regState"));
        u.callState = static_cast<uint32_t>(Fit(callState, ind[5], 0, kU32, "callState"));
        u.vpState = static_cast<uint32_t>(Fit(vpState, ind[6], 0, kU32, "vpState"));
        u.dcFlag = static_cast<uint8_t>(Fit(dcFlag, ind[7], 0, kU8, "dcFlag"));
        u.priority = static_cast<uint8_t>(Fit(priority, ind[8], 0, kU8, "priority"));
        u.callRef = Text(callRef, ind[9]);
        u.userType = withType ? static_cast<uint8_t>(Fit(userType, ind[10], 0, kU8, "userType")) : 0;
        return u;
    }
};

struct CameraRow {
    long long cid = 0, port = 0, transport = 0, auth = 0, status = 0, enabled = 0, dispatcher = 0;
    std::string cname, ip, username, password, main_url, sub_url, remark;
    indicator ind[14] = {};

    static const char *Columns()
    {
        return "cid, cname, ip, port, transport, auth, username, password, main_url, sub_url, remark, "
               "status, enabled, dispatcher";
    }

    void Into(soci::statement &st)
    {
        st.exchange(soci::into(cid, ind[0]));
        st.exchange(soci::into(cname, ind[1]));
        st.exchange(soci::into(ip, ind[2]));
        st.exchange(soci::into(port, ind[3]));
        st.exchange(soci::into(transport, ind[4]));
        st.exchange(soci::into(auth, ind[5]));
        st.exchange(soci::into(username, ind[6]));
        st.exchange(soci::into(password, ind[7]));
        st.exchange(soci::into(main_url, ind[8]));
        st.exchange(soci::into(sub_url, ind[9]));
        st.exchange(soci::into(remark, ind[10]));
        st.exchange(soci::into(status, ind[11]));
        st.exchange(soci::into(enabled, ind[12]));
        st.exchange(soci::into(dispatcher, ind[13]));
    }

    ST_ZOX_RTSP_CAMERA Take() const
    {
        ST_ZOX_RTSP_CAMERA c;
        c.cid = static_cast<uint32_t>(Fit(cid, ind[0], 0, kU32, "cid"));
        c.cname = Text(cname, ind[1]);
        c.ip = Text(ip, ind[2]);
        c.port = static_cast<int>(Fit(port, ind[3], INT_MIN, INT_MAX, "port"));
        c.transport = static_cast<int>(Fit(transport, ind[4], INT_MIN, INT_MAX, "transport"));
        c.auth = static_cast<int>(Fit(auth, ind[5], INT_MIN, INT_MAX, "auth"));
        c.username = Text(username, ind[6]);
        c.password = Text(password, ind[7]);
        c.main_url = Text(main_url, ind[8]);
        c.sub_url = Text(sub_url, ind[9]);
        c.remark = Text(remark, ind[10]);
        c.status = static_cast<int>(Fit(status, ind[11], INT_MIN, INT_MAX, "status"));
        c.enabled = static_cast<int>(Fit(enabled, ind[12], INT_MIN, INT_MAX, "enabled"));
        c.dispatcher = static_cast<int>(Fit(dispatcher, ind[13], INT_MIN, INT_MAX, "dispatcher"));
        return c;
    }
};

// A camera id given as text: 1 to 10 decimal digits of an unsigned 32-bit number.
inline bool ParseCameraId(const std::string &text, long long &cid)
{
    if (text.empty() || text.size() > 10)
        return false;
    long long v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
        v = v * 10 + (ch - '0');
    }
    if (v > kU32)
        return false;
    cid = v;
    return true;
}

// How long a statement of the module waits for the state writer's commit: as long as it
// would wait for a job of its own (the writer's commit is never cut; one that takes
// longer opens the breaker, and lands when it ends). Without a limit, a commit is waited
// for as long as a statement of the module itself would take (bounded by the driver's
// time limits).
inline int LandingWaitMs(int limitMs)
{
    return limitMs > 0 ? limitMs : 30000;
}

// How long a statement of the module waits for the state writer to begin the commit on
// its way, before that commit's own deadline counts: the writer first opens its
// connection (at its first commit, and again while that open fails), which the driver's
// connect and read time limits bound, not the statement limit.
inline int WriterOpenWaitMs(int limitMs)
{
    return limitMs > 0
               ? (TNetTcpServiceForm::kConnectTimeoutS + TNetTcpServiceForm::kReadWriteTimeoutS) * 1000 + 200
               : 30000;
}

// The state columns of a notice (or a platform link) taken into a user's row in memory.
inline void TakeStateColumns(ST_ZOX_SYSTEM_USER &row, const ST_ZOX_SYSTEM_USER &user)
{
    row.regState = user.regState;
    row.callState = user.callState;
    row.vpState = user.vpState;
    row.dcFlag = user.dcFlag;
    row.callRef = user.callRef;
}

inline int CountResult(long long n)
{
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

} // namespace

// Whether an operation writes: a write that ends after its caller stopped waiting
// reports its real outcome; a late read is dropped.
enum class EN_ZOX_JOB_KIND { Read, Write };

// One operation of the data module as a job for the connection's worker: it owns its
// function (values captured by copy), the prelude of kept states and its result.
template <class R, class Fn>
class TZoxQueryJob : public TZoxDbJob {
public:
    TZoxQueryJob(const char *operation, Fn fn, std::shared_ptr<TZoxJobPrelude> prelude,
                 std::shared_ptr<TZoxLateOutcomes> late, EN_ZOX_JOB_KIND kind)
        : m_operation(operation), m_fn(std::move(fn)), m_prelude(std::move(prelude)), m_late(std::move(late)),
          m_kind(kind)
    {
    }

    void Run(TNetTcpServiceForm &connection) override
    {
        soci::session *s = connection.AcquireSession();
        if (!s)
            return;
        try {
            if (m_prelude)
                m_prelude->Run(*s, connection);
            if constexpr (std::is_invocable_v<Fn &, soci::session &, TNetTcpServiceForm &, R &>)
                rc = m_fn(*s, connection, result);
            else if constexpr (std::is_invocable_v<Fn &, soci::session &, TNetTcpServiceForm &>)
                rc = m_fn(*s, connection);
            else
                rc = m_fn(*s);
        } catch (const std::exception &e) {
            connection.StatementFailed(m_operation, e);
            rc = -1;
        }
    }

    void Late() override
    {
        if (m_late && (m_prelude || m_kind == EN_ZOX_JOB_KIND::Write))
            m_late->Add({m_operation, rc, m_kind == EN_ZOX_JOB_KIND::Write, m_prelude});
    }

    int rc = -1;
    R result {};
    const std::shared_ptr<TZoxJobPrelude> &Prelude() const { return m_prelude; }

private:
    const char *m_operation; // a literal
    Fn m_fn;
    std::shared_ptr<TZoxJobPrelude> m_prelude;
    std::shared_ptr<TZoxLateOutcomes> m_late;
    EN_ZOX_JOB_KIND m_kind;
};

struct ST_ZOX_NO_RESULT {};

// Runs one operation on the query's connection's worker and waits for it at most the
// connection's statement limit: the function's result, or -1 when there is no working
// connection, the statement (or reading its rows) failed, or the wait ended first. `fn`
// is called as fn(session, connection, result), fn(session, connection) or fn(session)
// on the worker's thread; it refers to nothing of the caller (it captures copies). When
// the job ran, *out takes its result.
template <class R, class Fn>
int RunOnQueryInto(TZoxQuery &query, const char *operation, R *out, Fn fn,
                   EN_ZOX_JOB_KIND kind = EN_ZOX_JOB_KIND::Write, EN_ZOX_PRELUDE prelude = EN_ZOX_PRELUDE::Auto)
{
    TNetTcpServiceForm *connection = query.Connection();
    if (!connection)
        return -1;
    if (query.BeforeSession() && !query.BeforeSession()()) {
        connection->NoAnswerElsewhere();
        return -1;
    }
    if (connection->IsBreakerOpen())
        return -1; // at once: the worker tells when the database answers again
    std::shared_ptr<TZoxJobPrelude> pre;
    if (prelude != EN_ZOX_PRELUDE::None && query.PreludeMaker())
        pre = query.PreludeMaker()(prelude);
    auto job = std::make_shared<TZoxQueryJob<R, Fn>>(operation, std::move(fn), pre, query.LateOutcomes(), kind);
    if (connection->RunJob(job) != TNetTcpServiceForm::EN_JOB_WAIT::Done)
        return -1; // a late job reports what it did when it ends
    if (pre && query.AfterPrelude())
        query.AfterPrelude()(*pre);
    if (out)
        *out = std::move(job->result);
    return job->rc;
}

template <class Fn>
int RunOnQuery(TZoxQuery &query, const char *operation, Fn fn, EN_ZOX_JOB_KIND kind = EN_ZOX_JOB_KIND::Write,
               EN_ZOX_PRELUDE prelude = EN_ZOX_PRELUDE::Auto)
{
    return RunOnQueryInto<ST_ZOX_NO_RESULT>(query, operation, nullptr, std::move(fn), kind, prelude);
}

namespace {

// Statements that run many times (the login's inserts, the state notices' updates)
// are prepared once per connection and run again with new values.
enum PreparedKey {
    kPreparedUsers = 1,
    kPreparedMembers,
    kPreparedGroup,
    kPreparedUserState,
    kPreparedStates,
    kPreparedMemberDeletes = kPreparedStates + 9,
    // The list download's multi-row inserts: one key per table and statement size.
    kPreparedListGroups,
    kPreparedListUsers = kPreparedListGroups + 8,
    kPreparedListMembers = kPreparedListUsers + 8,
    // The operate bar's read of a group (at every click on a group and every refresh
    // tick while one is selected), with and without its first available user.
    kPreparedGroupActions = kPreparedListMembers + 8,
    kPreparedGroupActionsWithAvailable,
    // The user list's reads of a page of tile columns.
    kPreparedShownUsersPage,
    kPreparedShownMembersPage,
    kPreparedOpenShownUsers,
    kPreparedOpenShownMembers,
};

// The kept user states are written by one statement per chunk of this many rows (a
// chunk of fewer rows takes the next smaller size, several times); each size is
// prepared once per connection.
constexpr std::size_t kStateChunkSizes[] = {256, 64, 16, 4, 1};
// The largest size on the module's own connection: its statements run on the window's
// thread within the window's statement limit and the driver's read and write time
// limits, which a statement of 256 rows overran on a loaded machine. The state writer,
// whose commits hold no thread of the window, takes the largest.
constexpr std::size_t kModuleStateChunkRows = 64;

template <class T>
T &PreparedOn(TNetTcpServiceForm &connection, soci::session &s, int key)
{
    if (T *kept = connection.Prepared<T>(key))
        return *kept;
    auto made = std::make_unique<T>(s);
    T &ref = *made;
    connection.KeepPrepared(key, std::move(made));
    return ref;
}

struct PreparedUsers : TZoxPreparedStatement {
    std::vector<std::string> number, name, callRef;
    std::vector<long long> dispatcher, isMobile, regState, callState, vpState, dcFlag, priority;
    soci::statement st;

    explicit PreparedUsers(soci::session &s)
        : number(1), name(1), callRef(1), dispatcher(1), isMobile(1), regState(1), callState(1), vpState(1),
          dcFlag(1), priority(1),
          st((s.prepare << Named("INSERT INTO zox_system_user(userNumber, displayName, dispatcher, isMobile, "
                                 "regState, callState, vpState, dcFlag, priority, callRef) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON DUPLICATE KEY UPDATE "
                                 "displayName=VALUES(displayName), dispatcher=VALUES(dispatcher), "
                                 "isMobile=VALUES(isMobile), regState=VALUES(regState), "
                                 "callState=VALUES(callState), vpState=VALUES(vpState), dcFlag=VALUES(dcFlag), "
                                 "priority=VALUES(priority), callRef=VALUES(callRef)"),
              soci::use(number), soci::use(name), soci::use(dispatcher), soci::use(isMobile), soci::use(regState),
              soci::use(callState), soci::use(vpState), soci::use(dcFlag), soci::use(priority), soci::use(callRef)))
    {
    }

    void Resize(std::size_t n)
    {
        for (auto *v : {&number, &name, &callRef})
            v->resize(n);
        for (auto *v : {&dispatcher, &isMobile, &regState, &callState, &vpState, &dcFlag, &priority})
            v->resize(n);
    }
};

struct PreparedMembers : TZoxPreparedStatement {
    std::vector<long long> groupId;
    std::vector<std::string> number;
    soci::statement st;

    explicit PreparedMembers(soci::session &s)
        : groupId(1), number(1),
          st((s.prepare << Named("INSERT INTO zox_system_group_member(groupId, userNumber) VALUES (?, ?) "
                                 "ON DUPLICATE KEY UPDATE userNumber=VALUES(userNumber)"),
              soci::use(groupId), soci::use(number)))
    {
    }
};

struct PreparedGroup : TZoxPreparedStatement {
    long long groupId = 0;
    std::string name, number;
    soci::statement st;

    explicit PreparedGroup(soci::session &s)
        : st((s.prepare << Named("INSERT INTO zox_system_group(groupId, groupName, groupNumber) VALUES(?, ?, ?) "
                                 "ON DUPLICATE KEY UPDATE groupName=VALUES(groupName), "
                                 "groupNumber=VALUES(groupNumber)"),
              soci::use(groupId), soci::use(name), soci::use(number)))
    {
    }
};

// The list download writes each table by INSERTs of many rows in one statement (the
// server parses and runs one statement for all of them); a run of rows takes the
// largest of these sizes that it fills, several times, each size prepared once per
// connection.
constexpr std::size_t kListRowSizes[] = {256, 32, 4, 1};

// A table's insert: its column list, the kind of each value ('t' text, 'n' number) and
// what follows the rows.
struct ListTable {
    const char *columns;
    const char *kinds;
    const char *tail;
};

constexpr ListTable kListGroups = {"zox_system_group(groupId, groupName, groupNumber)", "ntt",
                                   " ON DUPLICATE KEY UPDATE groupName=VALUES(groupName), "
                                   "groupNumber=VALUES(groupNumber)"};
constexpr ListTable kListUsers = {
    "zox_system_user(userNumber, displayName, dispatcher, isMobile, regState, callState, vpState, dcFlag, priority, "
    "callRef)",
    "ttnnnnnnnt",
    " ON DUPLICATE KEY UPDATE displayName=VALUES(displayName), dispatcher=VALUES(dispatcher), "
    "isMobile=VALUES(isMobile), regState=VALUES(regState), callState=VALUES(callState), vpState=VALUES(vpState), "
    "dcFlag=VALUES(dcFlag), priority=VALUES(priority), callRef=VALUES(callRef)"};
constexpr ListTable kListMembers = {"zox_system_group_member(groupId, userNumber)", "nt",
                                    " ON DUPLICATE KEY UPDATE userNumber=VALUES(userNumber)"};

// `rows` rows of a table in one statement; the values are set row by row, in the
// order of the table's kinds (texts and numbers each in their own list).
struct PreparedListRows : TZoxPreparedStatement {
    std::vector<std::string> texts;
    std::vector<long long> numbers;
    soci::statement st;

    PreparedListRows(soci::session &s, const ListTable &table, std::size_t rows) : st(s)
    {
        const std::string kinds = table.kinds;
        const auto textCols = std::size_t(std::count(kinds.begin(), kinds.end(), 't'));
        texts.resize(rows * textCols);
        numbers.resize(rows * (kinds.size() - textCols));
        std::string tuple = "(";
        for (std::size_t c = 0; c < kinds.size(); ++c)
            tuple += c ? ", ?" : "?";
        tuple += ")";
        std::string sql = std::string("INSERT INTO ") + table.columns + " VALUES ";
        for (std::size_t r = 0; r < rows; ++r) {
            if (r)
                sql += ", ";
            sql += tuple;
        }
        sql += table.tail;
        st.alloc();
        st.prepare(Named(sql));
        std::size_t t = 0, n = 0;
        for (std::size_t r = 0; r < rows; ++r)
            for (char kind : kinds) {
                if (kind == 't')
                    st.exchange(soci::use(texts[t++]));
                else
                    st.exchange(soci::use(numbers[n++]));
            }
        st.define_and_bind();
    }
};

// Writes `count` rows of a table: `set(row, texts, numbers)` puts row `row`'s values
// at the given places.
template <class Set>
void WriteListTable(TNetTcpServiceForm &connection, soci::session &s, const ListTable &table, int key,
                    std::size_t count, Set &&set)
{
    std::size_t row = 0;
    int sizeIndex = 0;
    while (row < count) {
        while (kListRowSizes[sizeIndex] > count - row)
            ++sizeIndex;
        const std::size_t n = kListRowSizes[sizeIndex];
        PreparedListRows *p = connection.Prepared<PreparedListRows>(key + sizeIndex);
        if (!p) {
            auto made = std::make_unique<PreparedListRows>(s, table, n);
            p = made.get();
            connection.KeepPrepared(key + sizeIndex, std::move(made));
        }
        const std::size_t textCols = p->texts.size() / n, numberCols = p->numbers.size() / n;
        for (std::size_t i = 0; i < n; ++i, ++row)
            set(row, &p->texts[i * textCols], numberCols ? &p->numbers[i * numberCols] : nullptr);
        p->st.execute(true);
    }
}

struct PreparedMemberDeletes : TZoxPreparedStatement {
    std::vector<std::string> number;
    soci::statement st;

    explicit PreparedMemberDeletes(soci::session &s)
        : number(1), st((s.prepare << Named("DELETE FROM zox_system_group_member WHERE userNumber=?"), soci::use(number)))
    {
    }
};

struct PreparedUserState : TZoxPreparedStatement {
    long long regState = 0, callState = 0, vpState = 0, dcFlag = 0;
    std::string callRef, number;
    soci::statement st;

    explicit PreparedUserState(soci::session &s)
        : st((s.prepare << Named("UPDATE zox_system_user SET regState=?, callState=?, vpState=?, dcFlag=?, "
                                 "callRef=? WHERE userNumber=?"),
              soci::use(regState), soci::use(callState), soci::use(vpState), soci::use(dcFlag), soci::use(callRef),
              soci::use(number)))
    {
    }
};

// The states of `rows` users in one statement (with the columns the platform links
// set: the name and the user type). Only rows of users that exist are written: the
// module writes states only for users whose rows it read or inserted, and forgets them
// with the rows (DeleteSystemUsers).
struct PreparedStates : TZoxPreparedStatement {
    std::size_t rows;
    std::vector<std::string> number, callRef, name;
    std::vector<long long> regState, callState, vpState, dcFlag, userType;
    soci::statement st;

    static std::string Sql(std::size_t rows)
    {
        std::string sql = "INSERT INTO zox_system_user(userNumber, regState, callState, vpState, dcFlag, callRef, "
                          "displayName, userType) VALUES ";
        for (std::size_t i = 0; i < rows; ++i)
            sql += i ? ", (?, ?, ?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?, ?, ?, ?)";
        sql += " ON DUPLICATE KEY UPDATE regState=VALUES(regState), callState=VALUES(callState), "
               "vpState=VALUES(vpState), dcFlag=VALUES(dcFlag), callRef=VALUES(callRef), "
               "displayName=VALUES(displayName), userType=VALUES(userType)";
        return Named(sql);
    }

    PreparedStates(soci::session &s, std::size_t n)
        : rows(n), number(n), callRef(n), name(n), regState(n), callState(n), vpState(n), dcFlag(n), userType(n),
          st(s)
    {
        st.alloc();
        st.prepare(Sql(n));
        for (std::size_t i = 0; i < n; ++i) {
            st.exchange(soci::use(number[i]));
            st.exchange(soci::use(regState[i]));
            st.exchange(soci::use(callState[i]));
            st.exchange(soci::use(vpState[i]));
            st.exchange(soci::use(dcFlag[i]));
            st.exchange(soci::use(callRef[i]));
            st.exchange(soci::use(name[i]));
            st.exchange(soci::use(userType[i]));
        }
        st.define_and_bind();
    }

    void Set(std::size_t i, const ST_ZOX_SYSTEM_USER &u)
    {
        number[i] = u.userNumber;
        regState[i] = u.regState;
        callState[i] = u.callState;
        vpState[i] = u.vpState;
        dcFlag[i] = u.dcFlag;
        callRef[i] = u.callRef;
        name[i] = u.displayName;
        userType[i] = u.userType;
    }
};

// What the group actions of one refresh read, prepared once per connection (the
// statement runs at every click on a group and every refresh tick while one is selected;
// prepared anew it costs a second round trip to the server each time). Three parts, each
// through its own index and read as it comes: the group's members in the member table's
// key order, the users of the group's call that are not shown members, and (when the
// module cannot take it from its rows in memory) the first available user. One
// condition over the whole user table (a member, or in the call, or the available one)
// reads every user of the directory at every refresh; a UNION of the numbers joined
// back to the users has the server build, deduplicate and sort a temporary table at
// every refresh, about twice the members' own read. The reader sorts the parts and keeps
// a user who is in more than one of them once.
struct PreparedGroupActions : TZoxPreparedStatement {
    UserRow row;
    long long member = 0;
    indicator memberInd = soci::i_ok;
    long long groupId = 0, groupId2 = 0;
    std::string callRef;
    soci::statement st;

    PreparedGroupActions(soci::session &s, bool withAvailable) : st(s)
    {
        std::string sql = "SELECT " + UserColumns("u.") +
                          ", 1 FROM zox_system_group_member g JOIN zox_system_user u ON u.userNumber=g.userNumber"
                          " WHERE g.groupId=? AND u.priority <> 4"
                          " UNION ALL SELECT " +
                          UserColumns("u.") +
                          ", 0 FROM zox_system_user u WHERE u.callRef=? AND u.callState <> 0 AND NOT EXISTS (SELECT 1"
                          " FROM zox_system_group_member m WHERE m.groupId=? AND m.userNumber=u.userNumber AND"
                          " u.priority <> 4)";
        if (withAvailable)
            sql += " UNION ALL (SELECT " + UserColumns("u.") + ", 0 FROM zox_system_user u WHERE 1=1" +
                   kAvailable + " LIMIT 1)";
        st.alloc();
        st.prepare(Named(sql));
        row.Into(st, true);
        st.exchange(soci::into(member, memberInd));
        st.exchange(soci::use(groupId));
        st.exchange(soci::use(callRef));
        st.exchange(soci::use(groupId2));
        st.define_and_bind();
    }
};

} // namespace

namespace {

// Binds a statement's values in order; a list of values binds one placeholder each.
inline void BindValue(soci::statement &st, long long &v) { st.exchange(soci::use(v)); }
inline void BindValue(soci::statement &st, std::string &v) { st.exchange(soci::use(v)); }
template <class T> void BindValue(soci::statement &st, std::vector<T> &values)
{
    for (T &v : values)
        BindValue(st, v);
}
template <class Tuple> void BindValues(soci::statement &st, Tuple &values)
{
    std::apply([&](auto &...v) { (BindValue(st, v), ...); }, values);
}

// Runs a statement that reads nothing.
inline int Execute(TZoxQuery &query, const char *operation, const char *sql)
{
    return RunOnQuery(query, operation, [sql](soci::session &s) {
        s << Named(sql);
        return 0;
    });
}

// Reads a list: `bind(buffer, statement)` binds the columns and values, `take(buffer)`
// makes the record of the row just fetched; the buffer (the row's columns and the
// values) belongs to the job. The output is emptied first and filled only when every
// row was read.
template <class T, class Buffer, class Bind, class Take>
int ReadList(TZoxQuery &query, const char *operation, std::string sql, std::vector<T> &out, Buffer buffer, Bind bind,
             Take take)
{
    out.clear();
    std::vector<T> rows;
    const int rc = RunOnQueryInto(
        query, operation, &rows,
        [sql = std::move(sql), buffer = std::move(buffer), bind, take](soci::session &s, TNetTcpServiceForm &,
                                                                         std::vector<T> &read) mutable {
            ForEachRow(s, sql, [&](soci::statement &st) { bind(buffer, st); }, [&] { read.push_back(take(buffer)); });
            return 0;
        },
        EN_ZOX_JOB_KIND::Read);
    if (rc == 0)
        out = std::move(rows);
    return rc;
}

// Reads the first row: `bind` as for ReadList, `take(buffer)` gives the record. 0 with
// `out` set when there was a row, -2 when there was none, -1 on failure (`out` unchanged).
template <class R, class Buffer, class Bind, class Take>
int ReadFirstRow(TZoxQuery &query, const char *operation, std::string sql, R &out, Buffer buffer, Bind bind, Take take)
{
    R found {};
    const int rc = RunOnQueryInto(
        query, operation, &found,
        [sql = std::move(sql), buffer = std::move(buffer), bind, take](soci::session &s, TNetTcpServiceForm &,
                                                                         R &first) mutable {
            std::size_t rows = 0;
            ForEachRow(s, sql, [&](soci::statement &st) { bind(buffer, st); }, [&] {
                if (rows++ == 0)
                    first = take(buffer);
            });
            return rows == 0 ? -2 : 0;
        },
        EN_ZOX_JOB_KIND::Read);
    if (rc == 0)
        out = std::move(found);
    return rc;
}

// Reads one text column of the first row selected by one text key into `value`
// (NULL reads as empty); `value` is left unchanged unless the result is 0.
inline int ReadText(TZoxQuery &query, const char *operation, const char *sql, const std::string &key,
                    std::string &value)
{
    using Buffer = std::tuple<std::string, indicator, std::string>;
    return ReadFirstRow(
        query, operation, sql, value, Buffer {std::string(), soci::i_ok, key},
        [](Buffer &b, soci::statement &st) {
            auto &[column, ind, bound] = b;
            st.exchange(soci::into(column, ind));
            st.exchange(soci::use(bound));
        },
        [](Buffer &b) { return Text(std::get<0>(b), std::get<1>(b)); });
}

// Reads a list of users; the values (copied into the job) are bound after the columns.
template <class... Values>
int ReadUsers(TZoxQuery &query, const char *operation, std::string sql, bool withType,
              std::vector<ST_ZOX_SYSTEM_USER> &users, Values... values)
{
    using Buffer = std::pair<UserRow, std::tuple<Values...>>;
    return ReadList(
        query, operation, std::move(sql), users, Buffer {UserRow(), std::tuple<Values...>(std::move(values)...)},
        [withType](Buffer &b, soci::statement &st) {
            b.first.Into(st, withType);
            BindValues(st, b.second);
        },
        [withType](Buffer &b) { return b.first.Take(withType); });
}

template <class... Values>
int ReadCount(TZoxQuery &query, const char *operation, std::string sql, Values... values)
{
    return RunOnQuery(
        query, operation,
        [sql = std::move(sql), bound = std::tuple<Values...>(std::move(values)...)](soci::session &s) mutable {
            long long num = 0;
            indicator ind = soci::i_ok;
            std::size_t rows = ForEachRow(
                s, sql,
                [&](soci::statement &st) {
                    st.exchange(soci::into(num, ind));
                    BindValues(st, bound);
                },
                [] {});
            if (rows == 0 || ind == soci::i_null || num < 0)
                throw std::runtime_error("count without a value");
            return CountResult(num);
        },
        EN_ZOX_JOB_KIND::Read);
}

} // namespace
