#pragma once
// The connection of the server-data cache to the local MariaDB database zox_client
// (SOCI over ODBC). It lives from the network layer's start to its stop.
//
// Two ways to use it. The cache's connection (and any connection a data module's query
// is attached to) belongs to a worker thread of its own, `zox-db`: only that thread
// opens, uses and closes the session and the statements prepared on it. The window's
// thread hands each operation to it as a job (TZoxDbJob) that owns its values and its
// result, and waits for it at most the statement limit (SetStatementLimit); a job that
// is still running then goes on, on the worker, and the window's call has failed. A
// connection without a query (the state writer's, the list writer's, the chat store's)
// is used directly by the one worker thread that owns it (AcquireSession and the rest
// on that thread only).
//
// A statement that fails marks the connection as suspect; the next statement first
// checks the link and, when it is gone (the server restarted, the connection was
// killed), opens the connection again; while the server stays away, the lines about
// the attempts are written at most once a minute. The driver's own reconnect is not
// used (it crashes the driver): the connection is opened again by this class.
//
// Every connect is bounded by the driver's connect time limit (CONN_TIMEOUT, added to
// the connection string), and a connection with a statement limit also by the driver's
// read and write time limits: whole seconds, which end the wait on a connection that is
// truly gone. The window never sits them out: it waits for a job the statement limit,
// then looks at the worker for a moment (kBusyLookMs): a worker that works (a long
// result still arriving, rows being read: its thread uses the processor) gets another
// period; one that sleeps waits on a database that does not answer. The breaker then
// opens: every job fails at once, without
// being queued, until the worker has finished the late job and seen the database answer
// again (it asks every kProbeIntervalMs). A late job is never cut: a write that
// commits late reports its real outcome (TZoxDbJob::Late, on the worker's thread).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <time.h>

#include "core/RateLimitedLog.h"
#include "core/WorkerThread.h"

namespace soci { class session; }
class TZoxQuery;

// "DRIVER={%s};SERVER=%s;PORT=%d;DATABASE=%s;USER=%s;PASSWORD=%s;OPTION=3;" with the
// console's fixed values.
std::string ZoxDefaultConnectionString();
// The connection string that new connections use: the default unless replaced.
std::string ZoxConnectionString();
// Replaces the connection string for connections opened afterwards (tests and
// benchmarks run against their own server); an empty text restores the default.
void SetZoxConnectionString(const std::string &connectionString);

// A statement prepared once on a connection and run again with new values; it owns
// the values it is bound to. The connection drops its statements before it closes,
// and after any failed statement.
class TZoxPreparedStatement {
public:
    virtual ~TZoxPreparedStatement() = default;
};

class TNetTcpServiceForm;

// One operation for a connection's worker. It owns what it needs (copies or moved
// values) and where its result goes, and refers to nothing of its caller: the caller
// may have stopped waiting for it long before it runs.
class TZoxDbJob {
public:
    virtual ~TZoxDbJob() = default;
    // On the worker's thread, on the worker's connection.
    virtual void Run(TNetTcpServiceForm &connection) = 0;
    // On the worker's thread, after Run, when the caller stopped waiting for it first:
    // the job reports its real outcome to whoever needs it.
    virtual void Late() {}

private:
    friend class TNetTcpServiceForm;
    std::mutex m_lock;
    std::condition_variable m_doneWake;
    bool m_done = false;      // Run has returned
    bool m_abandoned = false; // the caller stopped waiting first
};

class TNetTcpServiceForm {
public:
    // The statement limit of the window's connection, and how often the worker asks
    // while the breaker is open.
    static constexpr int kWindowStatementLimitMs = 300;
    static constexpr int kProbeIntervalMs = 500;
    // How long a job still running at the limit is looked at for work.
    static constexpr int kBusyLookMs = 30;
    // The driver's connect time limit (seconds) of every connection, and its read and
    // write time limits for a connection with a statement limit.
    static constexpr int kConnectTimeoutS = 2;
    static constexpr int kReadWriteTimeoutS = 2;

    // Holds the connection component; nothing is opened yet.
    explicit TNetTcpServiceForm(std::string connectionString = ZoxConnectionString());
    // Detaches the queries, lets the worker finish the job it runs (a late job waits at
    // most the driver's time limits), closes the session on the worker and joins it.
    ~TNetTcpServiceForm();
    TNetTcpServiceForm(const TNetTcpServiceForm &) = delete;
    TNetTcpServiceForm &operator=(const TNetTcpServiceForm &) = delete;

    // Closes the connection and opens it again: 0 connected, -1 failed. With the worker
    // running, the open runs there and is waited for at most the driver's connect and
    // read time limits.
    int ConnectDatabase();
    // 0 when the query now uses this connection; -1 for no query or a connection that
    // was never opened. Starts the worker: the query's statements run there.
    int AttachQuery(TZoxQuery *query);
    // Starts the worker (zox-db); every later open runs on it. False when it cannot run.
    bool StartWorker();
    bool HasWorker() const { return m_worker.Running(); }

    bool IsOpen() const { return m_sessionOpen.load(); }
    const std::string &ConnectionString() const { return m_connectionString; }

    // The outcome of RunJob.
    enum class EN_JOB_WAIT { Done, Late, Refused };
    // Hands the job to the worker and waits for it: Done when it ran; Late when it did
    // no work for a whole statement limit (the breaker is open then, and the job goes
    // on); Refused without running when the breaker is open or the worker cannot take
    // it. Without a statement limit it is waited for until it ends.
    EN_JOB_WAIT RunJob(const std::shared_ptr<TZoxDbJob> &job);

    // For the thread that owns the session (the worker, or a direct user): the session
    // to run on, after re-opening a lost connection; nullptr when there is no working
    // connection.
    soci::session *AcquireSession();
    // A statement failed: logs it and has the next AcquireSession check the link.
    void StatementFailed(const char *operation, const std::exception &error);

    // How long the window waits for a job that does no work, and the driver's read and
    // write limits with it; 0 (the default) for no limit. Set it before ConnectDatabase.
    void SetStatementLimit(int ms) { m_limitMs = ms > 0 ? ms : 0; }
    int StatementLimit() const { return m_limitMs; }
    // True while the breaker is open (jobs fail at once, the worker is asking).
    bool IsBreakerOpen() const { return m_breakerOpen.load(); }
    // The database did not answer another connection's operation within this
    // connection's statement limit: the breaker opens as for one of its own (nothing
    // without a statement limit or a worker).
    void NoAnswerElsewhere();

    // A query that goes away before the connection.
    void DetachQuery(TZoxQuery *query);

    // The statement kept under `key`, or nullptr (the session's thread only).
    template <class T> T *Prepared(int key) const
    {
        auto it = m_prepared.find(key);
        return it == m_prepared.end() ? nullptr : dynamic_cast<T *>(it->second.get());
    }
    void KeepPrepared(int key, std::unique_ptr<TZoxPreparedStatement> statement);
    // Closes the statement kept under `key`, if any (the session's thread only).
    void ForgetPrepared(int key);

private:
    using JobPtr = std::shared_ptr<TZoxDbJob>;
    class ConnectJob;
    class ProbeJob;
    class CloseJob;

    bool LinkAlive();
    // Opens the connection again after a loss; failures are logged rate-limited.
    int Reconnect();
    int OpenHere();
    // The connection string with the driver's time limits added.
    std::string DriverConnectionString() const;
    std::unique_ptr<soci::session> Open(std::string &error) const;
    void Install(std::unique_ptr<soci::session> session);
    void DropSession();
    void OpenBreaker();
    // The worker's side of the breaker: true once the database answers again.
    bool ProbeOnce();
    void RunOnWorker(JobPtr &job);
    // Whether the worker did any work since `since` (its thread's processor time).
    bool WorkerBusySince(long long &since) const;

    std::string m_connectionString;
    int m_limitMs = 0;
    std::atomic<bool> m_breakerOpen{false};
    std::atomic<bool> m_opened{false};      // a connect succeeded once (the query may attach)
    std::atomic<bool> m_sessionOpen{false}; // a session is installed
    CRateLimitedLog m_breakerLog;           // the window's thread
    std::set<TZoxQuery *> m_queries;        // the window's thread

    // The session's thread only (the worker, or the direct user).
    std::unique_ptr<soci::session> c_pZoxConnection;
    bool m_suspect = false; // the last statement failed
    bool m_lost = false;    // a reconnect was needed and has not succeeded yet
    CRateLimitedLog m_linkLog;
    // Declared after the session: destroyed before it.
    std::map<int, std::unique_ptr<TZoxPreparedStatement>> m_prepared;

    // The worker and what its probe waits on between attempts.
    std::mutex m_probeLock;
    std::condition_variable m_probeWake;
    bool m_stopping = false;                     // guarded by m_probeLock
    std::atomic<bool> m_haveClock{false};
    clockid_t m_workerClock{};                   // set before m_haveClock
    CWorkerThread<JobPtr> m_worker;              // last: stopped first
};

// The network layer's hooks: the one process-wide connection of the cache.
// Registers the three functions below with the network facade (NetSetDatabaseService),
// so that NetStart connects the cache, NetStop frees it and NetAttachQuery reaches it.
void ZoxCacheRegisterNetService();
// Creates it when none exists (with the window's statement limit) and connects it: 0,
// or -1 when the connect failed.
int ZoxCacheConnect();
// Frees it (statements of an attached query then fail with -1).
void ZoxCacheRelease();
// The process-wide connection, or nullptr.
TNetTcpServiceForm *ZoxCacheService();
// TNetTcpServiceForm::AttachQuery on the process-wide connection; -1 when none exists.
int ZoxCacheAttachQuery(TZoxQuery *query);
// The same for the facade, whose query pointer is untyped: a TZoxQuery.
int ZoxCacheAttachQueryUntyped(void *query);
