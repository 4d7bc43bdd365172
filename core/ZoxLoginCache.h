#pragma once
// The login session's view of the server-data cache, on the real data module.
//
// The state notices are compared with the data module's rows in memory and their
// changes kept there (TZoxDataModule::QueueUserState, also the platform links' changes
// of the user rows); the kept states are written once the notices already queued for
// the window have been handled (a queued call on this thread's event loop), a slice of
// them per pass so that a long backlog never holds the window's thread long, and again
// every second while the database is away.
//
// The states of the notices handled in one slice of the network's intake are committed
// together before the slice's replies go out: the cache is the replies' gate
// (IReplyGate, registered with the network layer). At the slice's end the gate hands
// the kept states to the data module's state writer (its own thread and connection) and
// keeps the slice's replies; the window's thread goes on with the next notices. When the
// commit lands (a queued call on this thread), the notices' steps after their write
// (UpdateUserStateThen: their log lines, their events) run, and then their replies go:
// a reply is the console's word that the state is kept. States kept while a commit is
// on its way go with the next one, so one commit serves every slice handled meanwhile.
// While the database is away (the retry timer runs) nothing is tried: the states stay
// kept, and the notices are answered at once. A state the database refuses, also on
// its own, fails its notices' write.
//
// The login's list batches handed over with WriteListBatchBehind are written in order
// by a worker of the cache with its own connection (each tried a second time), while
// the window's thread goes on with the next pages; the answer comes back on the
// window's thread, after the rows in memory took the batch's users. The clearing at
// the registration (BeginClearAll) goes the same way, ahead of the batches that follow
// it, while the window's thread sits out the registration pause.
#include "core/LoginCache.h"
#include "core/ZoxDataModule.h"
#include "core/net/NetUdpService.h"

#include "core/WorkerThread.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class TNetTcpServiceForm;

// The one data module of the console (created by the login window when the console
// initialised, freed at its destruction); empty while none exists.
extern TZoxDataModule *g_pZoxDataModule;

class CZoxLoginCache : public ILoginCache, public IReplyGate {
public:
    static constexpr int kRetryMs = 1000;
    // Jobs the list writer holds at most: the login session hands over at most
    // CLoginSession::kListBatchesInFlight batches at a time, behind at most one clearing.
    // A job past the bound waits on the window's thread for the jobs before it.
    static constexpr std::size_t kListJobsQueued = 16;
    // A state kept is written at most this long after it was kept (together with the
    // states kept meanwhile); a statement of the module writes them all before it runs.
    static constexpr int kGatherMs = 50;
    // The most states one commit of the writer carries (a backlog goes in several).
    static constexpr std::size_t kCommitRows = 2048;
    // The fewest a commit carries after commits that found no answer in time: each such
    // commit quarters the next one's rows, down to this, and each one that lands written
    // doubles them again, up to kCommitRows. A database too slow for a whole commit
    // within the statement limit still takes a smaller one, instead of every commit
    // overrunning the limit again while the states stay kept.
    static constexpr std::size_t kFewestCommitRows = 64;

    // Creates the data module, its query attached to the given connection or (none
    // given) to the network layer's cache connection, and publishes it as
    // g_pZoxDataModule.
    explicit CZoxLoginCache(TNetTcpServiceForm *connection = nullptr);
    // Writes what is still kept (when the database is there).
    ~CZoxLoginCache() override;

    TZoxDataModule &Module() { return *m_module; }

    int ClearAll() override;
    void BeginClearAll() override;
    int InsertSystemLine(const ST_ZOX_SYSTEM_LINE &line) override;
    std::vector<int> InsertSystemLines(const std::vector<ST_ZOX_SYSTEM_LINE> &lines) override;
    int GetSystemLines(std::vector<ST_ZOX_SYSTEM_LINE> &lines) override;
    int InsertSystemGroup(const ST_ZOX_SYSTEM_GROUP &group) override;
    int InsertSystemUsers(std::vector<ST_ZOX_SYSTEM_USER> users) override;
    int InsertGroupMembers(std::vector<ST_ZOX_GROUP_MEMBER> members) override;
    int DeleteGroupMembersOf(const std::vector<std::string> &numbers) override;
    int WriteListBatch(const std::vector<ST_ZOX_SYSTEM_GROUP> &groups, const std::vector<ST_ZOX_SYSTEM_USER> &users,
                       const std::vector<std::string> &relisted,
                       const std::vector<ST_ZOX_GROUP_MEMBER> &members) override;
    void WriteListBatchBehind(ST_ZOX_LIST_BATCH batch, std::function<void(int)> done) override;
    // Returns once the batches handed over are written (their answers still come
    // through the event loop).
    void WaitListWrites();
    // The row in memory (TZoxDataModule::GetUserRow).
    int GetSystemUser(const std::string &number, ST_ZOX_SYSTEM_USER &user) override;
    // Keeps the state and has it written soon; always 0 (a state the database cannot
    // take now is kept until it can).
    int UpdateUserState(const ST_ZOX_SYSTEM_USER &user) override;
    // Keeps the state; `done` runs once its commit is decided: when its commit lands, or
    // when the replies' gate is opened.
    void UpdateUserStateThen(const ST_ZOX_SYSTEM_USER &user, std::function<void(int)> done) override;

    // The replies' gate: a notice's state waits for its commit, or replies handed over
    // before wait.
    bool Waiting() const override { return !m_waiters.empty() || !m_releases.empty(); }
    // Commits the kept states now (the commit on its way landed first, one transaction
    // for the rest, unless a backlog of an outage is being written), runs the notices'
    // steps that waited and the releases handed over, in their order.
    void Open() override;
    // Hands the kept states to the writer (unless a commit is on its way: they go with
    // the next) and runs `release` once the notices' steps before it ran.
    void OpenThen(std::function<void()> release) override;

    // The most states the next commit of the writer carries (kFewestCommitRows to
    // kCommitRows, following how the last commits fared).
    std::size_t CommitRows() const { return m_commitRows; }

    // Writes the kept states now; 0 when none is left.
    int Flush();
    // Writes one slice of them: the number still kept, or -1 (the database is away).
    int FlushSlice();

private:
    struct ListJob {
        ST_ZOX_LIST_BATCH batch;
        std::function<void(int)> done;
        bool clear = false; // the clearing of ClearAll instead of a batch
    };

    // Has the kept states committed once the states of the next kGatherMs are kept too
    // (states kept outside the notices' slices: the platform links').
    void ScheduleFlush();
    void RunFlushSlice();
    // Hands the kept states to the writer when no commit is on its way; the waiting
    // notices whose states it carries wait for it.
    void CommitBehind();
    // CommitBehind; when the states cannot be handed over they stay kept and the notices
    // are answered as during an outage (false).
    bool CommitOrKeep();
    // A commit landed (queued from the writer's thread): the steps and replies it
    // decided go, and the next commit starts.
    void OnStatesLanded();
    // A commit passed its deadline: the database counts as away (the breaker opens, the
    // notices are answered as kept) until it lands.
    void OnStatesLate();
    // The outcome of the writes on the module's own connection, and of a commit of the
    // writer, for the notices that wait.
    void NoteWritten(const std::vector<std::string> &written, const std::vector<std::string> &refused);
    void NoteLanded(const TZoxDataModule::ST_STATES_LANDED &landed);
    // Runs the waiting steps from the first on while their commit is decided; with
    // `keptCounts`, also those whose state is still kept (the database is away). Then
    // the releases whose steps all ran.
    void RunWaiters(bool keptCounts);
    void RunReleases();
    void QueueListJob(ListJob job);
    // The list writer's task, on its thread: writes the job (a second time when the
    // first failed) and answers it.
    void WriteListJob(ListJob &job);
    // The job on the list writer's connection, opened when first needed; 0 or -1.
    int WriteListJobOnce(const ListJob &job);
    // The batch's answer on the window's thread: the rows in memory take the batch's
    // users once it is stored, then `done` runs.
    void PostListAnswer(ListJob &job, int rc);
    void StopListWriter();

    std::unique_ptr<TZoxDataModule> m_module;
    QObject m_context;  // queued flush calls die with it
    QTimer m_retry;     // single shot, while states stay kept
    QTimer m_gather;    // single shot, from the first state kept to its write
    std::size_t m_commitRows = kCommitRows;
    QTimer m_late;      // single shot, from a commit's start to its deadline
    // The notices' steps waiting for their state's commit, in the notices' order; each
    // knows the writer's commit that carries its state (0: none yet).
    static constexpr int kUndecided = 1;
    struct Waiter {
        std::string number;
        std::function<void(int)> done;
        uint64_t seq = 0;
        uint64_t job = 0;
        int result = kUndecided;
    };
    std::deque<Waiter> m_waiters;
    uint64_t m_waiterSeq = 0;
    // The replies handed over, each after the steps of the notices before it.
    struct Release {
        uint64_t afterSeq = 0;
        std::function<void()> release;
    };
    std::deque<Release> m_releases;
    // The list writer (started with the first job) and its connection, which only its
    // thread uses while it runs.
    std::string m_listConnectionString;
    std::unique_ptr<TNetTcpServiceForm> m_listConnection;
    CWorkerThread<ListJob> m_listWriter;
    // A clearing handed to the list writer and not yet waited for, and its result.
    bool m_clearBehind = false;
    std::atomic<int> m_clearResult {0};
};
