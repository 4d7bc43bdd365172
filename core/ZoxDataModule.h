#pragma once
// The console's one access path to the server-data cache. Every operation runs one
// statement (values bound, never pasted into the text) as a job on the worker of the
// connection the module's query is attached to; the calling thread (the window's) waits
// for it at most the connection's statement limit, and a call whose wait ended fails
// (-1, or empty) while its job goes on. The job owns copies of the call's values and its
// own result; the rows the module holds in memory change on the calling thread, once
// the job has succeeded.
//
// Results: writes 0, or -1 when the statement failed. List readers empty the output,
// then append one record per row: 0 (also for no rows) or -1 (output left empty).
// One-row readers: 0 with the record filled, -2 when there is no row, -1 on failure
// (the record is then left unchanged). Counts: the count, or -1. A row whose columns
// do not fit their record fields counts as a failure.
#include "core/GroupActionRow.h"
#include "core/WorkerThread.h"
#include "core/ZoxCacheRecords.h"
#include "core/ZoxQuery.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/RateLimitedLog.h"

class TNetTcpServiceForm;

class TZoxDataModule {
public:
    // The time one slice of the kept states' write takes at most (statements; the
    // commit comes on top).
    static constexpr int kFlushSliceMs = 8;
    // A backlog of at most this many kept states is written whole before a statement.
    static constexpr std::size_t kHookRows = 512;

    // Attaches the query to the network layer's cache connection (NetAttachQuery).
    TZoxDataModule();
    // Attaches the query to the given connection.
    explicit TZoxDataModule(TNetTcpServiceForm *connection);
    // Lets the state writer finish the commit on its way, and stops it.
    ~TZoxDataModule();
    TZoxDataModule(const TZoxDataModule &) = delete;
    TZoxDataModule &operator=(const TZoxDataModule &) = delete;

    int AttachResult() const { return m_attachResult; }

    // Lines, users, groups and members.
    int ClearAll();
    // ClearAll on another connection (any thread; the rows in memory and the kept states
    // are not touched: ForgetUserRows does that on the module's thread): 0, or -1 when
    // a statement failed.
    static int ClearAllOn(TNetTcpServiceForm &connection);
    // The rows in memory and the kept states dropped as DeleteSystemUsers drops them, for
    // a user table being emptied on another connection: the rows are known (none).
    void ForgetUserRows();
    int DeleteSystemLines();
    int GetSystemLines(std::vector<ST_ZOX_SYSTEM_LINE> &lines);
    int InsertSystemLine(const ST_ZOX_SYSTEM_LINE &line);
    // The lines in one transaction (one commit): each line's result as InsertSystemLine
    // gives it (a refused line leaves the others); all -1 when the commit failed.
    std::vector<int> InsertSystemLines(const std::vector<ST_ZOX_SYSTEM_LINE> &lines);
    int DeleteSystemUsers();
    int GetSystemUsers(std::vector<ST_ZOX_SYSTEM_USER> &users);
    int GetAvailableUsers(std::vector<ST_ZOX_SYSTEM_USER> &users);
    int CountAvailableUsers();
    int GetSystemUser(const std::string &number, ST_ZOX_SYSTEM_USER &user);
    int GetDisplayName(const std::string &number, std::string &displayName);
    int GetUsersByCallRef(const std::string &callRef, std::vector<ST_ZOX_SYSTEM_USER> &users);
    // The distinct call references that users in a call (callState not 0) carry.
    int GetBusyCallRefs(std::vector<std::string> &callRefs);
    int UpdateUserState(const ST_ZOX_SYSTEM_USER &user);
    // The login's writes of the server's lists (a page of users, a page of members, one
    // group) replace a row of the same key (user number; group id; group and user), so
    // a row that the server lists twice is stored once, as its later entry says. A
    // user's userType is kept.
    int InsertSystemUsers(std::vector<ST_ZOX_SYSTEM_USER> users);
    int DeleteSystemGroups();
    int GetSystemGroups(std::vector<ST_ZOX_SYSTEM_GROUP> &groups);
    int GetSystemGroup(uint32_t groupId, ST_ZOX_SYSTEM_GROUP &group);
    int InsertSystemGroup(const ST_ZOX_SYSTEM_GROUP &group);
    int DeleteGroupMembers();
    int InsertGroupMembers(std::vector<ST_ZOX_GROUP_MEMBER> members);
    // Drops every membership of the given users (a user listed again brings its
    // memberships anew). 0 also for no users.
    int DeleteGroupMembersOf(const std::vector<std::string> &numbers);
    int GetGroupMembers(uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &users);
    int GetGroupAvailableMembers(uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &users);
    int CountGroupAvailableMembers(uint32_t groupId);
    int CountGroupAvailableMembersByType(uint32_t groupId, int userType);
    int CountGroupMembersByType(uint32_t groupId, int userType);
    // What the group actions of one refresh read: every member of the group (the rows of
    // GetGroupMembers, member set), every user in a call that carries callRef (the rows of
    // GetUsersByCallRef), and one available user when there is any (CountAvailableUsers
    // above 0). Ordered by number, each user once. While the module holds the user rows
    // (below), from them and the group's member numbers, which are read once per group
    // until memberships are written; otherwise one statement, prepared once per
    // connection. Fails at once (-1) while the cache counts as down, as a statement does.
    int GetGroupActionRows(uint32_t groupId, const std::string &callRef, std::vector<ST_ZOX_GROUP_ACTION_ROW> &rows);

    // The user states of the server's state notices, written behind.
    //
    // The module keeps the rows of zox_system_user in memory (read once with one
    // statement when needed, then kept current by the module's own writes of that
    // table), so that a notice is compared without a statement, and keeps each changed
    // state (the latest per user) until it is written. Every statement of the module
    // first writes the kept states, in one transaction: readers always see the latest
    // states. When the database is away they stay kept, and are written by the first
    // statement after the reconnect.
    //
    // The user's row as the cache holds it, kept states included: 0 found, -2 no such
    // user, -1 the rows could not be read.
    int GetUserRow(const std::string &number, ST_ZOX_SYSTEM_USER &user);
    // Keeps the user's state (regState, callState, vpState, dcFlag, callRef) to be written;
    // a later state of the same user replaces an earlier one still kept.
    void QueueUserState(const ST_ZOX_SYSTEM_USER &user);
    // The same for the columns the platform links set as well (displayName, userType and
    // the state columns): the row in memory takes them and they are written behind.
    void QueueUserRow(const ST_ZOX_SYSTEM_USER &user);
    // Writes the kept states now: 0 when none is left, -1 when they stay kept (the
    // database is away).
    int FlushUserStates();
    // Writes kept states for about kFlushSliceMs in one transaction, so that a long
    // backlog never holds the calling thread long: the number still kept, or -1 when
    // they stay kept (the database is away).
    int FlushUserStateSlice();
    // The states kept, those of a commit on its way included.
    std::size_t KeptUserStates() const
    {
        return m_keptStates.size() + (m_inFlightKeptAgain ? 0 : m_inFlight.size());
    }
    // Called whenever states become kept (the owner has them written soon).
    void SetKeptStatesListener(std::function<void()> listener) { m_keptListener = std::move(listener); }
    // Called after each write of kept states with the users whose states it committed
    // and those whose states the database refused (dropped). A write that finds the
    // database away calls nothing: its states stay kept. It runs on the module's thread
    // right after the job that wrote them: it must not run statements of its own.
    using StatesWrittenListener =
        std::function<void(const std::vector<std::string> &written, const std::vector<std::string> &refused)>;
    void SetStatesWrittenListener(StatesWrittenListener listener) { m_writtenListener = std::move(listener); }
    // States were kept because the database was away, and some are still kept.
    bool KeptSinceOutage() const { return m_keptAfterFailure; }
    // Runs `done` once no state is kept any more (at once when none is).
    void WhenKeptStatesWritten(std::function<void()> done);
    // Counts the deletions of the user table: rows set from outside (the platform
    // links) are set again after the table was rebuilt.
    unsigned UserTableGeneration() const { return m_userTableGeneration; }

    // The kept states committed behind, on the module's state writer: a worker thread
    // (zox-statewriter) with a connection of its own to the same database, so that the
    // thread that keeps the states goes on while a commit is made. One commit is on its
    // way at a time (one transaction); states kept meanwhile go with the next one. Until its
    // outcome has landed (LandKeptStates, on the module's thread) its states count as
    // kept, and every statement of the module first waits for it (at most the
    // connection's statement limit; a longer wait fails the statement and
    // opens the connection's breaker), so that readers still see the latest states and
    // no state is written over a later one.
    struct ST_STATES_LANDED {
        uint64_t job = 0;
        std::vector<std::string> written; // committed
        std::vector<std::string> refused; // refused by the database, also on their own: dropped
        bool away = false;                // the database was away: the states not written stay kept
    };
    // Hands up to `max` kept states (the first by number) to the writer: the commit's
    // number, or 0 when a commit is still on its way, nothing is kept, or the writer
    // cannot take it.
    uint64_t CommitKeptStatesBehind(std::size_t max);
    bool StatesInFlight() const { return m_inFlightJob != 0; }
    // Whether a state of this user is kept (not on its way).
    bool IsKept(const std::string &number) const { return m_keptStates.count(number) != 0; }
    // Whether the commit on its way carries this user's state.
    bool IsInFlight(const std::string &number) const;
    // Takes the outcome of the commit on its way, waiting for it at most waitMs: true
    // when none is on its way any more. The landed listener hears it here.
    bool LandKeptStates(int waitMs);
    // Called on the writer's thread once a commit's outcome waits to be landed (the
    // owner has LandKeptStates called on the module's thread).
    void SetStatesLandedNotifier(std::function<void()> notify);
    // Called by LandKeptStates with each commit's outcome; it must not run statements.
    void SetStatesLandedListener(std::function<void(const ST_STATES_LANDED &)> listener)
    {
        m_landedListener = std::move(listener);
    }
    // Writes that ended after their call had stopped waiting (the call failed and the
    // breaker opened): each one's real outcome is logged and given to the listener (the
    // operation's name and its result, 0 when it committed), on the module's thread, by
    // LandLateOutcomes; the kept states such a job wrote leave the kept ones as in a job
    // waited for. The notifier (on the worker's thread) asks the owner to land them; the
    // module also lands them before its next statement.
    void LandLateOutcomes();
    void SetLateWritesNotifier(std::function<void()> notify);
    void SetLateWritesListener(std::function<void(const std::string &operation, int result)> listener)
    {
        m_lateListener = std::move(listener);
    }
    // Starts the writer and has it open its connection (before the first commit needs
    // it); false when it cannot run (no connection attached).
    bool StartStateWriter();
    // Lets the commit on its way finish, stops the writer and lands the outcome (an
    // owner whose notifier's target goes away calls it first).
    void StopStateWriter();
    // The commit on its way did not land within its deadline: the module's connection
    // opens its breaker, as for a statement of its own, and the commit's states count as
    // kept again (a later state of a user wins), as after a commit that found the
    // database away. The commit is not cut: its real outcome still lands, and what it
    // wrote then leaves the kept states.
    void StatesLate();
    // How long the owner waits for a commit before StatesLate.
    int LandingDeadlineMs() const;
    // How long the commit on its way has left of its deadline, counted from the moment
    // the writer began it: the opening of the writer's connection before it has a time
    // limit of its own (the driver's connect limit) and is not the commit's. While the
    // writer has not begun it, or its outcome waits to be landed, the whole deadline.
    int LandingLeftMs();

    // The login's download of the server's lists, written behind: groups, users,
    // memberships of users listed again (dropped first) and memberships, all in one
    // transaction, so that a batch is stored or refused as a whole. The rows in memory
    // take the users. 0, or -1 when the batch was refused (nothing of it stored).
    int WriteListBatch(const std::vector<ST_ZOX_SYSTEM_GROUP> &groups, const std::vector<ST_ZOX_SYSTEM_USER> &users,
                       const std::vector<std::string> &relisted, const std::vector<ST_ZOX_GROUP_MEMBER> &members);
    // The same batch on another connection (any thread; the rows in memory are not
    // touched): 0, or -1 when it was refused (nothing of it stored).
    static int WriteListBatchOn(TNetTcpServiceForm &connection, const ST_ZOX_LIST_BATCH &batch);
    // The rows in memory take users that a batch on another connection stored.
    void TakeListUsers(const std::vector<ST_ZOX_SYSTEM_USER> &users);

    // Cameras (the id as text: decimal digits of an unsigned 32-bit number; any other
    // text fails with -1) and chat counts.
    int GetRtspCameras(std::vector<ST_ZOX_RTSP_CAMERA> &cameras);
    int GetRtspCamera(const std::string &cid, ST_ZOX_RTSP_CAMERA &camera);
    int InsertRtspCamera(const ST_ZOX_RTSP_CAMERA &camera);
    int UpdateRtspCamera(const ST_ZOX_RTSP_CAMERA &camera);
    int DeleteRtspCamera(const std::string &cid);
    int UpdateCameraStatus(const std::string &cid, int status);
    int ResetCameraStatus();
    bool CountWxNewMessages();
    bool CountWxUnreadMessages();

    // CMS and UAP platform data.
    int ClearCmsCompanies();
    int InsertCmsCompany(int id, int pid, const std::string &name);
    int UpdateCmsCompanyChild(int id, int child);
    int GetCmsCompanies(int pid, std::vector<ST_ZOX_CMS_COMPANY> &companies);
    // Adds the ids of every company below `id` and 1 to `ids`; a loop of parent links
    // ends at a company already walked. Always 0.
    int CollectCompanySubtree(int id, std::set<int> &ids);
    int ClearCmsVehicles();
    int InsertCmsVehicle(int id, const std::string &num, int cid, const std::string &did, int cc,
                         const std::string &chs);
    int UpdateCmsVehicleStatus(const std::string &did, int status);
    int SyncUserStateFromVehicles();
    int SetVehicleUserType(int userType);
    int GetCompanyUsers(int companyId, std::vector<ST_ZOX_SYSTEM_USER> &users);
    int GetVehicleDid(const std::string &num, std::string &did);
    int ClearUapVoipUsers();
    // A row whose voip_num exists is left as it is.
    int InsertUapVoipUser(const ST_ZOX_UAP_VOIPUSER &user);
    int GetUapVoipUser(const std::string &number, ST_ZOX_UAP_VOIPUSER &user);
    int SyncDisplayNamesFromUap();

    // Reads for the user list's shown rows: the state columns of the users with these
    // numbers (userNumber, regState, callState, vpState; other fields left as they
    // start), and the platform rows of these numbers; each in one statement. At most
    // 60000 numbers (more fail with -1); no numbers give no rows and 0.
    int GetUserStates(const std::vector<std::string> &numbers, std::vector<ST_ZOX_SYSTEM_USER> &users);
    int GetUapVoipUsers(const std::vector<std::string> &numbers, std::vector<ST_ZOX_UAP_VOIPUSER> &users);
    // The columns a user tile shows (userNumber, displayName, regState, callState,
    // vpState, userType; other fields left as they start) of every listed user, or of
    // a group's listed members, ordered by number and fetched in blocks of rows.
    int GetShownUsers(std::vector<ST_ZOX_SYSTEM_USER> &users);
    int GetShownMembers(uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &users);
    // The same rows a page at a time, for a list that reads only what is in sight: the
    // number of rows (-1 on failure); at most `limit` rows from position `offset` (the
    // first row is 0; a negative offset or limit gives no rows and 0); and the position
    // among them of the user with this number and its user type (0; -2 when the user is
    // not listed there; -1 on failure). Each is one statement with bound values.
    int CountShownUsers();
    int CountShownMembers(uint32_t groupId);
    int GetShownUsersPage(int offset, int limit, std::vector<ST_ZOX_SYSTEM_USER> &users);
    int GetShownMembersPage(uint32_t groupId, int offset, int limit, std::vector<ST_ZOX_SYSTEM_USER> &users);
    // The count and the first page together, in one statement (a list opened in sight
    // needs both): the number of rows (-1 on failure) and at most `limit` rows from the
    // first (a limit below 1 reads the count alone). A group's, while the module holds
    // the user rows, comes from them and the group's member numbers (as the group
    // actions do): no statement at a click back to a group seen before.
    int OpenShownUsers(int limit, std::vector<ST_ZOX_SYSTEM_USER> &users);
    int OpenShownMembers(uint32_t groupId, int limit, std::vector<ST_ZOX_SYSTEM_USER> &users);
    int FindShownUser(const std::string &number, int &position, int &userType);
    int FindShownMember(uint32_t groupId, const std::string &number, int &position, int &userType);

private:
    void DataModuleCreate(TNetTcpServiceForm *connection);
    // The prelude of every job: copies of the kept states, written in one transaction
    // first (a backlog longer than kHookRows a slice at a time, the rest by the owner's
    // flush), and what came of it taken on the module's thread (late: after the caller
    // stopped waiting, when a later state of a user may be kept meanwhile).
    class KeptStatesWrite;
    std::shared_ptr<TZoxJobPrelude> MakeKeptStatesWrite(EN_ZOX_PRELUDE how);
    void TakeKeptStatesWrite(TZoxJobPrelude &prelude, bool late);
    void KeptStatesWritten();
    // After a write of kept states: once none is left, the outage's line and the calls
    // that waited for it.
    void NoteKeptStatesLeft();
    void NoteKept();
    // Reads every row of zox_system_user into the rows in memory.
    int LoadUserRows();
    // Takes a row written into the rows in memory into m_callingRows or out of it.
    void NoteCallState(const std::string &number, const ST_ZOX_SYSTEM_USER &row);
    // Whether a row is of an available user (not hidden, registered, in no call).
    static bool IsAvailableRow(const ST_ZOX_SYSTEM_USER &user);
    // An available user among the rows in memory (valid only while m_rowsKnown), or null;
    // m_availableHint then holds its number.
    const ST_ZOX_SYSTEM_USER *AvailableUserRow();
    // GetGroupActionRows from the rows in memory and the group's member numbers (read
    // once per group): 0 or -1 as GetGroupActionRows, 1 when the rows in memory are no
    // longer known (the caller reads the table).
    int GroupActionRowsFromMemory(uint32_t groupId, const std::string &callRef,
                                  std::vector<ST_ZOX_GROUP_ACTION_ROW> &rows);
    // The group's member numbers in order, read once per group until memberships are
    // written: 0 (numbers set), -1 (the cache is down or the read failed), 1 (the rows in
    // memory are no longer known: the caller reads the table).
    int MemberNumbersOf(uint32_t groupId, const std::vector<std::string> *&numbers);
    // OpenShownMembers from the rows in memory: as OpenShownMembers, or -2 when the rows
    // in memory are not known (the caller reads the table).
    int ShownMembersFromMemory(uint32_t groupId, int limit, std::vector<ST_ZOX_SYSTEM_USER> &users);
    // The states' commit on the writer's thread, and its outcome.
    struct StateJob {
        uint64_t id = 0;
        std::vector<ST_ZOX_SYSTEM_USER> states;
    };
    struct StateOutcome {
        ST_STATES_LANDED landed;
        std::string reason;     // of the first refusal
        unsigned sizesUsed = 0; // the statement sizes the commit ran (a bit per size's index)
    };
    static StateOutcome CommitStatesOn(TNetTcpServiceForm &connection, const std::vector<ST_ZOX_SYSTEM_USER> &states);
    void RunStateJob(StateJob &job);
    // After each commit of the writer: closes its statements of many rows that no commit
    // ran for a while (those of a burst, an outage's backlog), so that they do not hold
    // the driver's buffers for good; the writer's thread only.
    void ForgetIdleWriterStatements(unsigned sizesUsed);
    void StatesLanded(StateOutcome outcome);

    TZoxQuery c_pAdoQuery;
    int m_attachResult = -1;
    // The rows of zox_system_user in memory (valid only while m_rowsKnown).
    std::unordered_map<std::string, ST_ZOX_SYSTEM_USER> m_userRows;
    bool m_rowsKnown = false;
    // The numbers of the rows in memory that are in a call (call state not 0), kept with
    // every write of the rows: the group actions look for the users of the group's call
    // among these instead of passing over every row at each refresh of the bar.
    std::unordered_set<std::string> m_callingRows;
    // The number of the available user found last (AvailableUserRow looks there first).
    std::string m_availableHint;
    // The member numbers of the groups whose actions were read, in order, by group id;
    // dropped whenever memberships are written (also on another connection: the list
    // writer's batches come back through TakeListUsers).
    std::unordered_map<uint32_t, std::vector<std::string>> m_memberNumbers;
    // States not yet written, by user number.
    std::map<std::string, ST_ZOX_SYSTEM_USER> m_keptStates;
    bool m_keptAfterFailure = false;
    CRateLimitedLog m_stateLog;
    std::function<void()> m_keptListener;
    StatesWrittenListener m_writtenListener;
    std::vector<std::function<void()>> m_whenWritten;
    unsigned m_userTableGeneration = 0;
    // The commit on its way (the module's thread): its states, sorted by number.
    std::vector<ST_ZOX_SYSTEM_USER> m_inFlight;
    uint64_t m_inFlightJob = 0, m_lastJob = 0;
    bool m_inFlightForgotten = false; // the rows were dropped meanwhile: nothing of it is kept again
    bool m_inFlightKeptAgain = false; // late: its states are kept again until it lands
    std::function<void(const ST_STATES_LANDED &)> m_landedListener;
    std::function<void(const std::string &, int)> m_lateListener;
    // The writer: its connection's text and limit (set before it starts), its connection
    // (its own thread's only), and the outcome of its commit waiting to be landed.
    std::string m_writerConnectionString;
    int m_writerLimitMs = 0;
    std::unique_ptr<TNetTcpServiceForm> m_writerConnection;
    bool m_writerOpened = false;
    // The writer's thread only: its commits, and the last that ran each statement size
    // (0: none since it was last closed).
    uint64_t m_writerCommits = 0;
    uint64_t m_writerSizeLastUsed[8] = {};
    std::mutex m_landingLock;
    std::condition_variable m_landingBegun; // a commit begun or landed
    uint64_t m_begunJob = 0;                // guarded by m_landingLock
    std::chrono::steady_clock::time_point m_begunAt; // guarded by m_landingLock
    bool m_landingReady = false;          // guarded by m_landingLock
    StateOutcome m_landing;               // guarded by m_landingLock
    std::function<void()> m_landedNotify; // guarded by m_landingLock
    // Last: stopped first (its task uses the members above).
    CWorkerThread<StateJob> m_stateWriter;
};
