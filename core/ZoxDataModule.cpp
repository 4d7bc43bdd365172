/*
 * Reads and writes the cache tables of lines, users, groups, memberships and camera status through
 * one query object, which is attached to a connection when the module is built. Writes go through
 * RunOnQuery jobs and reads through ReadList, ReadUsers, ReadCount and ReadFirstRow. Alongside the
 * tables the module keeps copies in memory: the user rows (m_userRows), the numbers of users in a
 * call and each group's member numbers. A successful write updates these copies, and a failed one
 * clears m_rowsKnown so the next reader goes to the table. A separate state writer commits kept
 * states, and its commit is landed before every session of the query and before the user rows are
 * forgotten.
 */
#include "core/ZoxDataModule.h"

#include <algorithm>

#include "core/ZoxDataModuleStatements.h"
#include "core/net/NetFacade.h"


// Attaches through NetAttachQuery, because DataModuleCreate is given no connection.
TZoxDataModule::TZoxDataModule()
{
    DataModuleCreate(nullptr);
}

// Attaches the query to the given connection instead of the one NetAttachQuery would give.
TZoxDataModule::TZoxDataModule(TNetTcpServiceForm *connection)
{
    DataModuleCreate(connection);
}

// Sets the query's three hooks: making the prelude, taking its result, and landing work before a
// session. The writer's connection string and limit are copied only when the attach produced a
// connection; otherwise they keep their defaults.
void TZoxDataModule::DataModuleCreate(TNetTcpServiceForm *connection)
{
    // The result is kept; every statement of an unattached query fails with -1.
    m_attachResult = connection ? connection->AttachQuery(&c_pAdoQuery) : NetAttachQuery(&c_pAdoQuery);
    // The query asks the module for the write of its kept states, built by MakeKeptStatesWrite for
    // the given EN_ZOX_PRELUDE; after the prelude has run, TakeKeptStatesWrite receives it with
    // false.
    c_pAdoQuery.SetMakePrelude([this](EN_ZOX_PRELUDE how) { return MakeKeptStatesWrite(how); });
    c_pAdoQuery.SetAfterPrelude([this](TZoxJobPrelude &prelude) { TakeKeptStatesWrite(prelude, false); });
    // The state writer's connection goes to the same database, with the same limit.
    if (TNetTcpServiceForm *attached = c_pAdoQuery.Connection()) {
        m_writerConnectionString = attached->ConnectionString();
        m_writerLimitMs = attached->StatementLimit();
    }
    // Before each session, late outcomes land first, then the writer's commit, waiting up to
    // LandingWaitMs of the writer's limit; the hook returns whether that commit landed.
    c_pAdoQuery.SetBeforeSession([this] {
        LandLateOutcomes();
        return LandKeptStates(LandingWaitMs(m_writerLimitMs));
    });
}

TZoxDataModule::~TZoxDataModule()
{
    // Drains the writer and releases its connection before the notifier below is cleared.
    StopStateWriter();
    // An empty notifier leaves the late outcomes with no callback that captures this module.
    c_pAdoQuery.LateOutcomes()->SetNotifier({});
}

void TZoxDataModule::StopStateWriter()
{
    // The commit on its way is made (its states are the console's word); nothing else
    // waits, the writer takes one commit at a time.
    m_stateWriter.Stop(EN_WORKER_STOP::Drain);
    // After the drain, the writer's connection is dropped and marked unopened, so a later commit
    // opens it again.
    m_writerConnection.reset();
    m_writerOpened = false;
    // Lands whatever the drain finished, with a wait of 0.
    LandKeptStates(0);
}

// ---------------------------------------------------------------------------------
// Lines, users, groups and members

int TZoxDataModule::ClearAll()
{
    // Every delete runs even if an earlier one fails, and the result is 0 whatever they return;
    // DeleteSystemUsers also forgets the user rows in memory.
    DeleteSystemLines();
    DeleteSystemUsers();
    DeleteSystemGroups();
    DeleteGroupMembers();
    ResetCameraStatus();
    return 0;
}

// Runs on the given connection's sessions directly, not through the query, so no memory copy of
// the module is touched.
int TZoxDataModule::ClearAllOn(TNetTcpServiceForm &connection)
{
    // The statements of ClearAll, each on its own (one that fails leaves the others).
    static const std::pair<const char *, const char *> kStatements[] = {
        {"DeleteSystemLines", "DELETE FROM zox_system_line"},
        {"DeleteSystemUsers", "DELETE FROM zox_system_user"},
        {"DeleteSystemGroups", "DELETE FROM zox_system_group"},
        {"DeleteGroupMembers", "DELETE FROM zox_system_group_member"},
        {"ResetCameraStatus", "UPDATE zox_rtsp_camera SET status=0"},
    };
    // Stays 0 only when every statement succeeds; a failure is reported and the loop goes on.
    int rc = 0;
    for (const auto &[operation, sql] : kStatements) {
        soci::session *s = connection.AcquireSession();
        // Without a session the loop stops at once: earlier statements stay done and later ones
        // never run.
        if (!s)
            return -1;
        try {
            *s << Named(sql);
        } catch (const std::exception &e) {
            connection.StatementFailed(operation, e);
            rc = -1;
        }
    }
    return rc;
}

int TZoxDataModule::DeleteSystemLines()
{
    // Lines have no copy in memory, so the delete is all there is to do.
    return Execute(c_pAdoQuery, "DeleteSystemLines", "DELETE FROM zox_system_line");
}

// Only the four columns below are read; callRef, status, regState and callState of each line keep
// their defaults.
int TZoxDataModule::GetSystemLines(std::vector<ST_ZOX_SYSTEM_LINE> &lines)
{
    using Buffer = std::tuple<std::string, std::string, long long, long long, std::array<indicator, 4>>;
    return ReadList(
        c_pAdoQuery, "GetSystemLines",
        "SELECT lineName, nickName, softPhone, videoOnly FROM zox_system_line ORDER BY lineName", lines, Buffer {},
        [](Buffer &b, soci::statement &st) {
            // The into() exchanges follow the order of the SELECT columns.
            auto &[name, nick, softPhone, videoOnly, ind] = b;
            st.exchange(soci::into(name, ind[0]));
            st.exchange(soci::into(nick, ind[1]));
            st.exchange(soci::into(softPhone, ind[2]));
            st.exchange(soci::into(videoOnly, ind[3]));
        },
        [](Buffer &b) {
            auto &[name, nick, softPhone, videoOnly, ind] = b;
            ST_ZOX_SYSTEM_LINE line;
            line.lineName = Text(name, ind[0]);
            line.nickName = Text(nick, ind[1]);
            // The integer columns are read as long long and passed through Fit with 0 and kU8,
            // together with their indicator, before the cast to uint8_t.
            line.softPhone = static_cast<uint8_t>(Fit(softPhone, ind[2], 0, kU8, "softPhone"));
            line.videoOnly = static_cast<uint8_t>(Fit(videoOnly, ind[3], 0, kU8, "videoOnly"));
            return line;
        });
}

int TZoxDataModule::InsertSystemLine(const ST_ZOX_SYSTEM_LINE &line)
{
    // The line is captured by value, so the job holds its own copy and not the caller's reference.
    return RunOnQuery(c_pAdoQuery, "InsertSystemLine", [line](soci::session &s) {
        // The uint8_t fields are widened to long long before they are bound.
        long long softPhone = line.softPhone, videoOnly = line.videoOnly;
        s << Named("INSERT INTO zox_system_line(lineName, nickName, softPhone, videoOnly) VALUES(?, ?, ?, ?)"),
            soci::use(line.lineName), soci::use(line.nickName), soci::use(softPhone), soci::use(videoOnly);
        return 0;
    });
}

std::vector<int> TZoxDataModule::InsertSystemLines(const std::vector<ST_ZOX_SYSTEM_LINE> &lines)
{
    // Each entry starts at -1 and becomes 0 only for a line whose insert succeeded.
    std::vector<int> results(lines.size(), -1);
    if (lines.empty())
        return results;
    const int rc = RunOnQueryInto(c_pAdoQuery, "InsertSystemLines", &results, [lines](soci::session &s,
                                                                                     TNetTcpServiceForm &connection,
                                                                                     std::vector<int> &results) {
        // The job fills its own vector and starts it from all -1 again.
        results.assign(lines.size(), -1);
        soci::transaction tr(s);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const ST_ZOX_SYSTEM_LINE &line = lines[i];
            long long softPhone = line.softPhone, videoOnly = line.videoOnly;
            try {
                s << Named("INSERT INTO zox_system_line(lineName, nickName, softPhone, videoOnly) VALUES(?, ?, ?, ?)"),
                    soci::use(line.lineName), soci::use(line.nickName), soci::use(softPhone), soci::use(videoOnly);
                results[i] = 0;
            } catch (const std::exception &e) {
                // This statement alone is undone; the transaction goes on.
                connection.StatementFailed("InsertSystemLine", e);
            }
        }
        // One commit for all lines; a commit that throws fails the job, and the reset below
        // follows.
        tr.commit();
        return 0;
    });
    // For example, with three lines whose second insert fails, the job yields {0,-1,0}; if the job
    // itself fails, every entry is reset to -1, including lines whose insert ran.
    if (rc != 0)
        results.assign(lines.size(), -1);
    return results;
}

void TZoxDataModule::ForgetUserRows()
{
    // The kept states belong to the rows deleted: never written over new ones. A commit
    // still on its way lands first; one that does not land in time is not kept again.
    if (!LandKeptStates(LandingWaitMs(m_writerLimitMs)))
        m_inFlightForgotten = true;
    m_keptStates.clear();
    m_keptAfterFailure = false;
    m_userRows.clear();
    m_callingRows.clear();
    m_memberNumbers.clear();
    // The generation count changes with each forget, which tells states taken before it apart from
    // states taken after.
    ++m_userTableGeneration;
    // The map is known to be right because it is empty and the table is about to be emptied too.
    m_rowsKnown = true;
    KeptStatesWritten();
}

int TZoxDataModule::DeleteSystemUsers()
{
    ForgetUserRows();
    // A failed delete may leave rows in the table that the empty map lacks, so m_rowsKnown drops
    // to false and the next reader goes to the table.
    const int rc = Execute(c_pAdoQuery, "DeleteSystemUsers", "DELETE FROM zox_system_user");
    m_rowsKnown = rc == 0;
    return rc;
}

int TZoxDataModule::GetSystemUsers(std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    // Hidden users (priority 4) are left out; true tells ReadUsers that the column list includes
    // userType.
    return ReadUsers(c_pAdoQuery, "GetSystemUsers",
                     "SELECT " + UserColumns("") + " FROM zox_system_user WHERE priority <> 4 ORDER BY userNumber",
                     true, users);
}

int TZoxDataModule::GetAvailableUsers(std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    // Same test as IsAvailableRow: not hidden, regState neither 0 nor 3, and callState 0.
    return ReadUsers(c_pAdoQuery, "GetAvailableUsers",
                     "SELECT " + UserColumns("") +
                         " FROM zox_system_user WHERE priority<> 4 AND regState<>0 AND regState<>3 AND callState=0"
                         " ORDER BY userNumber",
                     true, users);
}

int TZoxDataModule::CountAvailableUsers()
{
    return ReadCount(c_pAdoQuery, "CountAvailableUsers",
                     "SELECT COUNT(*) AS num FROM zox_system_user WHERE priority<> 4 AND regState<>0 AND regState<>3"
                     " AND callState=0");
}

int TZoxDataModule::GetSystemUser(const std::string &number, ST_ZOX_SYSTEM_USER &user)
{
    // The caller's user is changed only when a row was found.
    ST_ZOX_SYSTEM_USER found;
    using Buffer = std::pair<UserRow, std::string>;
    // The bound number is kept in the buffer beside the row, so it lives as long as the statement.
    int rc = ReadFirstRow(
        c_pAdoQuery, "GetSystemUser", "SELECT " + UserColumns("") + " FROM zox_system_user WHERE userNumber=?", found,
        Buffer {UserRow(), number},
        [](Buffer &b, soci::statement &st) {
            b.first.Into(st, true);
            st.exchange(soci::use(b.second));
        },
        [](Buffer &b) { return b.first.Take(true); });
    if (rc == 0) {
        // userNumber comes from the argument, not from the column.
        found.userNumber = number;
        user = std::move(found);
    }
    return rc;
}

int TZoxDataModule::GetDisplayName(const std::string &number, std::string &displayName)
{
    std::string found;
    int rc = ReadText(c_pAdoQuery, "GetDisplayName", "SELECT displayName FROM zox_system_user WHERE userNumber=?",
                      number, found);
    if (rc == 0)
        displayName = found.empty() ? number : found;
    return rc;
}

int TZoxDataModule::GetUsersByCallRef(const std::string &callRef, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    std::string cols = UserColumns("");
    // Cuts the column list at its last ", userType", dropping that column and everything after it;
    // false tells ReadUsers not to expect the column.
    cols.erase(cols.rfind(", userType"));
    return ReadUsers(c_pAdoQuery, "GetUsersByCallRef",
                     "SELECT " + cols + " FROM zox_system_user WHERE callRef=? AND callState <> 0 ORDER BY userNumber",
                     false, users, callRef);
}

int TZoxDataModule::GetBusyCallRefs(std::vector<std::string> &callRefs)
{
    using Buffer = std::pair<std::string, indicator>;
    // Each distinct, non-empty call reference of a user in a call, in sorted order.
    return ReadList(
        c_pAdoQuery, "GetBusyCallRefs",
        "SELECT DISTINCT callRef FROM zox_system_user WHERE callState <> 0 AND callRef <> '' ORDER BY callRef", callRefs,
        Buffer {std::string(), soci::i_ok},
        [](Buffer &b, soci::statement &st) { st.exchange(soci::into(b.first, b.second)); },
        [](Buffer &b) { return Text(b.first, b.second); });
}

int TZoxDataModule::UpdateUserState(const ST_ZOX_SYSTEM_USER &user)
{
    const int rc = RunOnQuery(c_pAdoQuery, "UpdateUserState", [user](soci::session &s, TNetTcpServiceForm &connection) {
        // The prepared statement is kept on the connection under kPreparedUserState, so each call
        // only sets its bound fields and executes it.
        auto &p = PreparedOn<PreparedUserState>(connection, s, kPreparedUserState);
        p.regState = user.regState;
        p.callState = user.callState;
        p.vpState = user.vpState;
        p.dcFlag = user.dcFlag;
        p.callRef = user.callRef;
        p.number = user.userNumber;
        p.st.execute(true);
        return 0;
    });
    if (rc == 0) {
        // A number that is not in m_userRows is not added here; only rows already held take the
        // new state.
        auto row = m_userRows.find(user.userNumber);
        if (row != m_userRows.end()) {
            TakeStateColumns(row->second, user);
            // NoteCallState is passed the map's own key and row, whose state has just changed.
            NoteCallState(row->first, row->second);
        }
    }
    return rc;
}

namespace {

// Runs `insertChunk(first, count)` over the rows in chunks of kBulkRows; more than one
// chunk runs in a transaction.
template <class Fn>
void BulkInsert(soci::session &s, std::size_t rows, Fn &&insertChunk)
{
    // One chunk runs without a transaction of its own. For example, 2*kBulkRows+1 rows make three
    // chunks of kBulkRows, kBulkRows and 1, all in one transaction, so a failing chunk undoes the
    // others.
    if (rows <= kBulkRows) {
        insertChunk(0, rows);
        return;
    }
    soci::transaction tr(s);
    ForEachChunk(rows, kBulkRows, insertChunk);
    tr.commit();
}

// The statements of a list batch, in the caller's transaction.
void WriteListRows(TNetTcpServiceForm &connection, soci::session &s, const std::vector<ST_ZOX_SYSTEM_GROUP> &groups,
                   const std::vector<ST_ZOX_SYSTEM_USER> &users, const std::vector<std::string> &relisted,
                   const std::vector<ST_ZOX_GROUP_MEMBER> &members)
{
    // The order matters: the relisted users' memberships are deleted before the members are
    // inserted, so new memberships of a relisted user survive.
    WriteListTable(connection, s, kListGroups, kPreparedListGroups, groups.size(),
                   [&](std::size_t row, std::string *text, long long *number) {
                       const ST_ZOX_SYSTEM_GROUP &g = groups[row];
                       number[0] = g.groupId;
                       text[0] = g.groupName;
                       text[1] = g.groupNumber;
                   });
    // userType is not among the columns written; the table keeps its own value.
    WriteListTable(connection, s, kListUsers, kPreparedListUsers, users.size(),
                   [&](std::size_t row, std::string *text, long long *number) {
                       const ST_ZOX_SYSTEM_USER &u = users[row];
                       text[0] = u.userNumber;
                       text[1] = u.displayName;
                       text[2] = u.callRef;
                       number[0] = u.dispatcher;
                       number[1] = u.isMobile;
                       number[2] = u.regState;
                       number[3] = u.callState;
                       number[4] = u.vpState;
                       number[5] = u.dcFlag;
                       number[6] = u.priority;
                   });
    if (!relisted.empty()) {
        auto &p = PreparedOn<PreparedMemberDeletes>(connection, s, kPreparedMemberDeletes);
        // Each chunk of relisted numbers is bound as a vector and removed with one execute.
        ForEachChunk(relisted.size(), kBulkRows, [&](std::size_t first, std::size_t count) {
            // Copies the chunk's slice [first, first+count) of the relisted numbers into the
            // statement's bound vector.
            p.number.assign(relisted.begin() + std::ptrdiff_t(first), relisted.begin() + std::ptrdiff_t(first + count));
            p.st.execute(true);
        });
    }
    WriteListTable(connection, s, kListMembers, kPreparedListMembers, members.size(),
                   [&](std::size_t row, std::string *text, long long *number) {
                       number[0] = members[row].groupId;
                       text[0] = members[row].userNumber;
                   });
}

} // namespace

int TZoxDataModule::InsertSystemUsers(std::vector<ST_ZOX_SYSTEM_USER> users)
{
    // The statement needs at least one row; an empty list is refused like a
    // statement without values.
    if (users.empty())
        return -1;
    // The rows in memory take the new users (a new row's userType is the table's 0).
    std::vector<ST_ZOX_SYSTEM_USER> added;
    // The copy is only needed when the map is right; otherwise the next reader goes to the table
    // anyway.
    if (m_rowsKnown)
        added = users;
    int rc = RunOnQuery(c_pAdoQuery, "InsertSystemUsers",
                        [users = std::move(users)](soci::session &s, TNetTcpServiceForm &connection) mutable {
        auto &p = PreparedOn<PreparedUsers>(connection, s, kPreparedUsers);
        BulkInsert(s, users.size(), [&](std::size_t first, std::size_t count) {
            // Resizes the bound vectors to the chunk, because the last chunk may be shorter.
            p.Resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                ST_ZOX_SYSTEM_USER &u = users[first + i];
                p.number[i] = std::move(u.userNumber);
                p.name[i] = std::move(u.displayName);
                p.callRef[i] = std::move(u.callRef);
                p.dispatcher[i] = u.dispatcher;
                p.isMobile[i] = u.isMobile;
                p.regState[i] = u.regState;
                p.callState[i] = u.callState;
                p.vpState[i] = u.vpState;
                p.dcFlag[i] = u.dcFlag;
                p.priority[i] = u.priority;
            }
            p.st.execute(true);
        });
        // The values are not needed again: the job lets them go at once.
        users.clear();
        users.shrink_to_fit();
        return 0;
    });
    if (rc != 0) {
        m_rowsKnown = false; // read again when next needed
    } else {
        // A known user keeps its userType, which the insert does not write; a new one gets 0.
        for (ST_ZOX_SYSTEM_USER &u : added) {
            auto row = m_userRows.find(u.userNumber);
            u.userType = row == m_userRows.end() ? 0 : row->second.userType;
            // A separate key is copied so the map key is not read from a user that is moved into
            // the same call.
            std::string key = u.userNumber;
            const auto written = m_userRows.insert_or_assign(std::move(key), std::move(u)).first;
            NoteCallState(written->first, written->second);
        }
    }
    return rc;
}

int TZoxDataModule::WriteListBatch(const std::vector<ST_ZOX_SYSTEM_GROUP> &groups,
                                   const std::vector<ST_ZOX_SYSTEM_USER> &users, const std::vector<std::string> &relisted,
                                   const std::vector<ST_ZOX_GROUP_MEMBER> &members)
{
    // An empty batch succeeds without a statement, unlike InsertSystemUsers, which refuses an
    // empty list.
    if (groups.empty() && users.empty() && relisted.empty() && members.empty())
        return 0;
    // The member copies are dropped before the write, because the batch may change memberships.
    m_memberNumbers.clear();
    const int rc = RunOnQuery(c_pAdoQuery, "WriteListBatch",
                              [groups, users, relisted, members](soci::session &s, TNetTcpServiceForm &connection) {
        soci::transaction tr(s);
        WriteListRows(connection, s, groups, users, relisted, members);
        tr.commit();
        return 0;
    });
    if (rc != 0) {
        m_rowsKnown = false; // read again when next needed
        return rc;
    }
    // Only after the commit do the rows in memory take the listed users.
    TakeListUsers(users);
    return 0;
}

// Writes on the given connection's session directly; no row in memory and no member copy is
// changed here.
int TZoxDataModule::WriteListBatchOn(TNetTcpServiceForm &connection, const ST_ZOX_LIST_BATCH &batch)
{
    soci::session *s = connection.AcquireSession();
    if (!s)
        return -1;
    try {
        // If the commit is not reached, the transaction's destructor rolls back, so a failing
        // statement leaves none of the batch.
        soci::transaction tr(*s);
        WriteListRows(connection, *s, batch.groups, batch.users, batch.relisted, batch.members);
        tr.commit();
        return 0;
    } catch (const std::exception &e) {
        connection.StatementFailed("WriteListBatch", e);
        return -1;
    }
}

void TZoxDataModule::TakeListUsers(const std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    // The batch may have brought memberships too.
    m_memberNumbers.clear();
    // Member numbers are cleared even when the rows are unknown; rows are only merged into a map
    // that is known to be right.
    if (!m_rowsKnown)
        return;
    for (const ST_ZOX_SYSTEM_USER &u : users) {
        auto row = m_userRows.find(u.userNumber);
        ST_ZOX_SYSTEM_USER kept = u;
        // As in InsertSystemUsers, userType comes from the row held before, or is 0 for a new
        // user.
        kept.userType = row == m_userRows.end() ? 0 : row->second.userType;
        const auto written = m_userRows.insert_or_assign(u.userNumber, std::move(kept)).first;
        NoteCallState(written->first, written->second);
    }
}

int TZoxDataModule::DeleteSystemGroups()
{
    return Execute(c_pAdoQuery, "DeleteSystemGroups", "DELETE FROM zox_system_group");
}

namespace {

// Buffer for one group row: groupId is read as long long and, in Take, passed through Fit with 0
// and kU32 before it is narrowed.
struct GroupRow {
    long long groupId = 0;
    std::string groupName, groupNumber;
    indicator ind[3] = {};

    void Into(soci::statement &st)
    {
        st.exchange(soci::into(groupId, ind[0]));
        st.exchange(soci::into(groupName, ind[1]));
        st.exchange(soci::into(groupNumber, ind[2]));
    }

    ST_ZOX_SYSTEM_GROUP Take() const
    {
        ST_ZOX_SYSTEM_GROUP g;
        g.groupId = static_cast<uint32_t>(Fit(groupId, ind[0], 0, kU32, "groupId"));
        g.groupName = Text(groupName, ind[1]);
        g.groupNumber = Text(groupNumber, ind[2]);
        return g;
    }
};

} // namespace

int TZoxDataModule::GetSystemGroups(std::vector<ST_ZOX_SYSTEM_GROUP> &groups)
{
    return ReadList(
        c_pAdoQuery, "GetSystemGroups", "SELECT groupId, groupName, groupNumber FROM zox_system_group ORDER BY groupId",
        groups, GroupRow(), [](GroupRow &row, soci::statement &st) { row.Into(st); },
        [](GroupRow &row) { return row.Take(); });
}

int TZoxDataModule::GetSystemGroup(uint32_t groupId, ST_ZOX_SYSTEM_GROUP &group)
{
    ST_ZOX_SYSTEM_GROUP found;
    using Buffer = std::pair<GroupRow, long long>;
    int rc = ReadFirstRow(
        c_pAdoQuery, "GetSystemGroup", "SELECT groupId, groupName, groupNumber FROM zox_system_group WHERE groupId=?",
        found, Buffer {GroupRow(), groupId},
        [](Buffer &b, soci::statement &st) {
            b.first.Into(st);
            st.exchange(soci::use(b.second));
        },
        [](Buffer &b) { return b.first.Take(); });
    if (rc == 0) {
        // groupId comes from the argument, not from the column.
        found.groupId = groupId;
        group = std::move(found);
    }
    return rc;
}

int TZoxDataModule::InsertSystemGroup(const ST_ZOX_SYSTEM_GROUP &group)
{
    return RunOnQuery(c_pAdoQuery, "InsertSystemGroup", [group](soci::session &s, TNetTcpServiceForm &connection) {
        // Prepared once per connection under kPreparedGroup, then reused with new bound values.
        auto &p = PreparedOn<PreparedGroup>(connection, s, kPreparedGroup);
        p.groupId = group.groupId;
        p.name = group.groupName;
        p.number = group.groupNumber;
        p.st.execute(true);
        return 0;
    });
}

int TZoxDataModule::DeleteGroupMembers()
{
    // The member copies are cleared before the delete, so they are gone whether or not it
    // succeeds.
    m_memberNumbers.clear();
    return Execute(c_pAdoQuery, "DeleteGroupMembers", "DELETE FROM zox_system_group_member");
}

int TZoxDataModule::DeleteGroupMembersOf(const std::vector<std::string> &numbers)
{
    if (numbers.empty())
        return 0;
    m_memberNumbers.clear();
    // An empty list never reaches the query and returns 0.
    return RunOnQuery(c_pAdoQuery, "DeleteGroupMembersOf", [numbers](soci::session &s) {
        for (std::size_t first = 0; first < numbers.size(); first += kBulkRows) {
            const auto from = numbers.begin() + std::ptrdiff_t(first);
            // Each chunk holds at most kBulkRows numbers and is bound as a vector, one delete per
            // chunk.
            std::vector<std::string> chunk(from, from + std::ptrdiff_t(std::min(kBulkRows, numbers.size() - first)));
            s << Named("DELETE FROM zox_system_group_member WHERE userNumber=?"), soci::use(chunk);
        }
        return 0;
    });
}

int TZoxDataModule::InsertGroupMembers(std::vector<ST_ZOX_GROUP_MEMBER> members)
{
    // As for the users: no rows, no statement.
    if (members.empty())
        return -1;
    // No rows means no statement, and -1 as with the users; otherwise the member copies are
    // cleared before the write.
    m_memberNumbers.clear();
    return RunOnQuery(c_pAdoQuery, "InsertGroupMembers",
                      [members = std::move(members)](soci::session &s, TNetTcpServiceForm &connection) mutable {
        auto &p = PreparedOn<PreparedMembers>(connection, s, kPreparedMembers);
        BulkInsert(s, members.size(), [&](std::size_t first, std::size_t count) {
            // Resizes the bound vectors to each chunk, because the last chunk may be shorter.
            p.groupId.resize(count);
            p.number.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                p.groupId[i] = members[first + i].groupId;
                p.number[i] = std::move(members[first + i].userNumber);
            }
            p.st.execute(true);
        });
        // Frees the moved-from members as soon as every chunk has run.
        members.clear();
        members.shrink_to_fit();
        return 0;
    });
}

int TZoxDataModule::GetGroupMembers(uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    // The group id is widened to long long for binding.
    long long key = groupId;
    return ReadUsers(c_pAdoQuery, "GetGroupMembers",
                     "SELECT " + UserColumns("u.") +
                         " FROM zox_system_group_member g JOIN zox_system_user u USING(userNumber)"
                         " WHERE g.groupId=? AND u.priority <> 4 ORDER BY g.userNumber",
                     true, users, key);
}

int TZoxDataModule::GetGroupAvailableMembers(uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    long long key = groupId;
    // kAvailable is appended after a WHERE clause, so it supplies its own AND.
    return ReadUsers(c_pAdoQuery, "GetGroupAvailableMembers",
                     "SELECT " + UserColumns("u.") +
                         " FROM zox_system_group_member g JOIN zox_system_user u USING(userNumber)"
                         " WHERE g.groupId=?" +
                         kAvailable + " ORDER BY g.userNumber",
                     true, users, key);
}

int TZoxDataModule::CountGroupAvailableMembers(uint32_t groupId)
{
    long long key = groupId;
    // Counts the group's members that pass the kAvailable conditions.
    return ReadCount(c_pAdoQuery, "CountGroupAvailableMembers",
                     std::string("SELECT COUNT(*) AS num FROM zox_system_group_member g JOIN zox_system_user u "
                                 "USING(userNumber) WHERE g.groupId=?") +
                         kAvailable,
                     key);
}

int TZoxDataModule::CountGroupAvailableMembersByType(uint32_t groupId, int userType)
{
    long long key = groupId, type = userType;
    // Both values are bound in the order of the two placeholders.
    return ReadCount(c_pAdoQuery, "CountGroupAvailableMembersByType",
                     std::string("SELECT COUNT(*) AS num FROM zox_system_group_member g JOIN zox_system_user u "
                                 "USING(userNumber) WHERE g.groupId=?") +
                         kAvailable + " AND u.userType=?",
                     key, type);
}

bool TZoxDataModule::IsAvailableRow(const ST_ZOX_SYSTEM_USER &user)
{
    // The same test the SQL of GetAvailableUsers and CountAvailableUsers applies to a row.
    return user.priority != 4 && user.regState != 0 && user.regState != 3 && user.callState == 0;
}

const ST_ZOX_SYSTEM_USER *TZoxDataModule::AvailableUserRow()
{
    // The user found last is most often still available; otherwise the first one met.
    auto hint = m_userRows.find(m_availableHint);
    // The returned pointer points into m_userRows and is only valid until that map changes.
    if (hint != m_userRows.end() && IsAvailableRow(hint->second))
        return &hint->second;
    for (const auto &[number, row] : m_userRows) {
        if (IsAvailableRow(row)) {
            m_availableHint = number;
            return &row;
        }
    }
    return nullptr;
}

int TZoxDataModule::MemberNumbersOf(uint32_t groupId, const std::vector<std::string> *&numbers)
{
    // A cache that counts as down fails its reads at once, this one too.
    TNetTcpServiceForm *connection = c_pAdoQuery.Connection();
    // Returns -1 for a missing connection or an open breaker before any lookup, including one that
    // would find a cached list.
    if (!connection || connection->IsBreakerOpen())
        return -1;
    auto members = m_memberNumbers.find(groupId);
    if (members == m_memberNumbers.end()) {
        // Read once per group, until the memberships are written again.
        std::vector<std::string> read;
        using Buffer = std::tuple<std::string, indicator, long long>;
        // ORDER BY keeps the list sorted, which the binary_search in GroupActionRowsFromMemory
        // depends on.
        if (ReadList(
                c_pAdoQuery, "GetGroupMemberNumbers",
                "SELECT userNumber FROM zox_system_group_member WHERE groupId=? ORDER BY userNumber", read,
                Buffer {std::string(), soci::i_ok, groupId},
                [](Buffer &b, soci::statement &st) {
                    auto &[number, ind, key] = b;
                    st.exchange(soci::into(number, ind));
                    st.exchange(soci::use(key));
                },
                [](Buffer &b) { return Text(std::get<0>(b), std::get<1>(b)); }) != 0)
            return -1;
        // The list just read is not cached; the 1 makes GetGroupActionRows read from the table.
        if (!m_rowsKnown)
            return 1; // the statement's write of the kept states found rows the table did not take
        members = m_memberNumbers.emplace(groupId, std::move(read)).first;
    }
    // numbers points into m_memberNumbers and stays valid until that map is cleared or changed.
    numbers = &members->second;
    return 0;
}

int TZoxDataModule::GroupActionRowsFromMemory(uint32_t groupId, const std::string &callRef,
                                              std::vector<ST_ZOX_GROUP_ACTION_ROW> &rows)
{
    // Returns 0 with rows filled, -1 on a failed read, or 1 when the table must be read instead.
    const std::vector<std::string> *memberNumbers = nullptr;
    if (const int rc = MemberNumbersOf(groupId, memberNumbers); rc != 0)
        return rc;
    const std::vector<std::string> &numbers = *memberNumbers;
    const auto shownMember = [&numbers](const std::string &number, const ST_ZOX_SYSTEM_USER &row) {
        // A calling user counts as a shown member only when it is not hidden and its number is in
        // the sorted member list.
        return row.priority != 4 && std::binary_search(numbers.begin(), numbers.end(), number);
    };
    // Members come first, in the sorted order of numbers, which leaves rows [0, ordered) sorted.
    for (const std::string &number : numbers) {
        auto row = m_userRows.find(number);
        if (row != m_userRows.end() && row->second.priority != 4) {
            rows.push_back(ST_ZOX_GROUP_ACTION_ROW {row->second, true});
            rows.back().user.userNumber = number;
        }
    }
    // The users of the group's call that are not shown members; the available user is
    // looked for only when the one found last is no longer available.
    const std::size_t ordered = rows.size();
    for (const std::string &number : m_callingRows) {
        auto calling = m_userRows.find(number);
        if (calling == m_userRows.end())
            continue;
        const ST_ZOX_SYSTEM_USER &row = calling->second;
        // Only users in a call whose callRef matches, and who are not shown members, are added.
        if (row.callState != 0 && row.callRef == callRef && !shownMember(number, row)) {
            rows.push_back(ST_ZOX_GROUP_ACTION_ROW {row, false});
            rows.back().user.userNumber = number;
        }
    }
    if (const ST_ZOX_SYSTEM_USER *available = AvailableUserRow()) {
        rows.push_back(ST_ZOX_GROUP_ACTION_ROW {*available, false});
        // m_availableHint holds the number of the user just returned by AvailableUserRow.
        rows.back().user.userNumber = m_availableHint;
    }
    // Ordered by number (the members are), each user once: an available member is in
    // the members already.
    std::sort(rows.begin() + std::ptrdiff_t(ordered), rows.end(),
              [](const ST_ZOX_GROUP_ACTION_ROW &a, const ST_ZOX_GROUP_ACTION_ROW &b) {
                  return a.user.userNumber < b.user.userNumber;
              });
    // For example, members {101,105} and available non-member row 101 with caller 103 give the
    // sorted tail {101,103}; inplace_merge puts equal first-range rows first, so member 101
    // precedes the non-member 101, and unique keeps it.
    std::inplace_merge(rows.begin(), rows.begin() + std::ptrdiff_t(ordered), rows.end(),
                       [](const ST_ZOX_GROUP_ACTION_ROW &a, const ST_ZOX_GROUP_ACTION_ROW &b) {
                           return a.user.userNumber < b.user.userNumber;
                       });
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [](const ST_ZOX_GROUP_ACTION_ROW &a, const ST_ZOX_GROUP_ACTION_ROW &b) {
                               return a.user.userNumber == b.user.userNumber;
                           }),
               rows.end());
    return 0;
}

int TZoxDataModule::GetGroupActionRows(uint32_t groupId, const std::string &callRef,
                                       std::vector<ST_ZOX_GROUP_ACTION_ROW> &rows)
{
    rows.clear();
    if (m_rowsKnown) {
        const int rc = GroupActionRowsFromMemory(groupId, callRef, rows);
        // Only 1 falls through to the table; 0 and -1 are returned as they are.
        if (rc != 1)
            return rc;
    }
    // The first available user comes from the rows in memory when the module holds them
    // (the state notices keep them current): the statement has no index for it and reads
    // the whole user table when nobody is available, at every refresh.
    const bool availableFromRows = m_rowsKnown;
    std::vector<ST_ZOX_GROUP_ACTION_ROW> read;
    const int rc = RunOnQueryInto(
        c_pAdoQuery, "GetGroupActionRows", &read,
        [groupId, callRef, withAvailable = !availableFromRows](soci::session &s, TNetTcpServiceForm &connection,
                                                                std::vector<ST_ZOX_GROUP_ACTION_ROW> &out) {
            // With and without the available user are two different statements, kept under two
            // keys.
            const int key = withAvailable ? kPreparedGroupActionsWithAvailable : kPreparedGroupActions;
            auto *p = connection.Prepared<PreparedGroupActions>(key);
            if (!p) {
                // Built once per connection and kept there under its key.
                auto made = std::make_unique<PreparedGroupActions>(s, withAvailable);
                p = made.get();
                connection.KeepPrepared(key, std::move(made));
            }
            p->groupId = groupId;
            // The group id is bound twice because the statement uses it in two places.
            p->groupId2 = groupId;
            p->callRef = callRef;
            bool got = p->st.execute(true);
            while (got) {
                ST_ZOX_GROUP_ACTION_ROW r;
                r.user = p->row.Take(true);
                // A NULL or 0 member column, or a hidden user, makes the row a non-member.
                r.member = p->memberInd != soci::i_null && p->member != 0 && r.user.priority != 4;
                out.push_back(std::move(r));
                got = p->st.fetch();
            }
            return 0;
        },
        EN_ZOX_JOB_KIND::Read);
    if (rc != 0)
        return rc;
    if (availableFromRows) {
        // m_rowsKnown is checked again because the job may have cleared it.
        if (m_rowsKnown) {
            if (const ST_ZOX_SYSTEM_USER *available = AvailableUserRow())
                read.push_back(ST_ZOX_GROUP_ACTION_ROW {*available, false});
        } else {
            // The statement's write of the kept states found rows the table did not take:
            // the table says.
            std::vector<ST_ZOX_SYSTEM_USER> available;
            // The table gives at most one available user, because of LIMIT 1.
            if (ReadUsers(c_pAdoQuery, "GetGroupActionRows",
                          "SELECT " + UserColumns("u.") + " FROM zox_system_user u WHERE 1=1" + kAvailable + " LIMIT 1",
                          true, available) != 0)
                return -1;
            for (ST_ZOX_SYSTEM_USER &u : available)
                read.push_back(ST_ZOX_GROUP_ACTION_ROW {std::move(u), false});
        }
    }
    // A member before a row of the same user that is not one.
    std::stable_sort(read.begin(), read.end(), [](const ST_ZOX_GROUP_ACTION_ROW &a, const ST_ZOX_GROUP_ACTION_ROW &b) {
        // For example, rows 101 (non-member) and 101 (member) sort with the member first; unique
        // then keeps it.
        return a.user.userNumber != b.user.userNumber ? a.user.userNumber < b.user.userNumber : a.member > b.member;
    });
    read.erase(std::unique(read.begin(), read.end(),
                           [](const ST_ZOX_GROUP_ACTION_ROW &a, const ST_ZOX_GROUP_ACTION_ROW &b) {
                               return a.user.userNumber == b.user.userNumber;
                           }),
               read.end());
    rows = std::move(read);
    return 0;
}

int TZoxDataModule::CountGroupMembersByType(uint32_t groupId, int userType)
{
    long long key = groupId, type = userType;
    // Counts the group's members that are not hidden and have the given userType, whatever their
    // availability.
    return ReadCount(c_pAdoQuery, "CountGroupMembersByType",
                     "SELECT COUNT(*) AS num FROM zox_system_group_member g JOIN zox_system_user u USING(userNumber)"
                     " WHERE g.groupId=? AND u.priority <> 4 AND u.userType=?",
                     key, type);
}

