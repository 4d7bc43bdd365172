#pragma once
// The connection of the server-data cache to the local MariaDB database zox_client
// (SOCI over ODBC). It lives from the network layer's start to its stop; the data
// module's query is attached to it and runs every statement of the cache on it, on
// the user-interface thread.
//
// A statement that fails marks the connection as suspect; the next statement first
// checks the link and, when it is gone (the server restarted, the connection was
// killed), opens the connection again; while the server stays away, the lines about
// the attempts are written at most once a minute. The driver's own reconnect is not
// used (it crashes the driver): the connection is opened again by this class.
//
// Every connect is bounded by the driver's connect time limit (CONN_TIMEOUT, added to
// the connection string). The window's connection also has a statement limit
// (SetStatementLimit): a database that stops answering (a paused server, a stalled
// disk) must never hold the window's thread. The driver's read and write time limits
// count whole seconds, and the window's thread cannot sit out even one of them, so a
// watchdog thread ends an operation whose server stayed silent for the limit by
// shutting the connection's socket down (the driver's wait then returns with "Lost
// connection"). A server that still sends, or an answer not yet read, gives the
// operation another period: a long result on a busy machine is no time-out.
// After such a time-out the connection's breaker is open: every statement fails at
// once, without touching the socket, until a probe on the watchdog's thread has opened
// a new connection and seen it answer; the next statement takes that connection over.
// A connect that the window's thread needs (the link was lost) runs on the watchdog's
// thread as well, and is waited for at most the statement limit.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "core/RateLimitedLog.h"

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

class TNetTcpServiceForm {
public:
    // The statement limit of the window's connection, and how often the probe asks
    // while the breaker is open.
    static constexpr int kWindowStatementLimitMs = 300;
    static constexpr int kProbeIntervalMs = 500;
    // The driver's connect time limit (seconds) of every connection, and its read and
    // write time limits for a connection with a statement limit (the fall-back when
    // the watchdog cannot name the connection's socket).
    static constexpr int kConnectTimeoutS = 2;
    static constexpr int kReadWriteTimeoutS = 2;

    // Holds the connection component; nothing is opened yet.
    explicit TNetTcpServiceForm(std::string connectionString = ZoxConnectionString());
    ~TNetTcpServiceForm();
    TNetTcpServiceForm(const TNetTcpServiceForm &) = delete;
    TNetTcpServiceForm &operator=(const TNetTcpServiceForm &) = delete;

    // Closes the connection and opens it again: 0 connected, -1 failed.
    int ConnectDatabase();
    // 0 when the query now uses this connection; -1 for no query or a connection that
    // was never opened.
    int AttachQuery(TZoxQuery *query);

    bool IsOpen() const;
    const std::string &ConnectionString() const { return m_connectionString; }

    // For the cache's statements: the session to run on, after re-opening a lost
    // connection; nullptr when there is no working connection.
    soci::session *AcquireSession();
    // A statement failed: logs it and has the next AcquireSession check the link.
    void StatementFailed(const char *operation, const std::exception &error);
    // False while the link is known to be lost (until a reconnect succeeds).
    bool IsLinkUp() const { return !m_lost; }

    // Ends an operation of this connection (TZoxStatementScope) whose server stays
    // silent for `ms` milliseconds, and opens the breaker then; 0 (the default) for no
    // limit. Set it before ConnectDatabase.
    void SetStatementLimit(int ms);
    int StatementLimit() const { return m_limitMs; }
    // True while the breaker is open (statements fail at once, a probe is asking).
    bool IsBreakerOpen() const { return m_breakerOpen; }
    // The database did not answer another connection's operation within this
    // connection's statement limit: the breaker opens as for one of its own (nothing
    // without a statement limit).
    void NoAnswerElsewhere();
    // The watchdog can end a stalled operation (it found the connection's socket).
    bool HasWatchdog() const;
    // Every operation's statements run within one scope: its start arms the watchdog,
    // its end disarms it. The end gives true when the watchdog ended the operation; the
    // breaker is then open and the connection dropped.
    void BeginStatements();
    bool EndStatements();
    // True when the watchdog ended the operation that runs now (its statements fail).
    bool StatementTimedOut() const { return m_timedOut.load(); }

    // A query that goes away before the connection.
    void DetachQuery(TZoxQuery *query);

    // The statement kept under `key`, or nullptr.
    template <class T> T *Prepared(int key) const
    {
        auto it = m_prepared.find(key);
        return it == m_prepared.end() ? nullptr : dynamic_cast<T *>(it->second.get());
    }
    void KeepPrepared(int key, std::unique_ptr<TZoxPreparedStatement> statement);

private:
    struct Opened {
        std::unique_ptr<soci::session> session;
        int socket = -1;
        std::string error;
    };

    bool LinkAlive();
    // Opens the connection again after a loss; failures are logged rate-limited.
    int Reconnect();
    // The connection string with the driver's time limits added.
    std::string DriverConnectionString() const;
    // Opens a session (any thread); with a statement limit also finds its socket.
    Opened Open() const;
    void Install(Opened opened);
    void DropSession();
    void OpenBreaker();
    // Takes a connection that the probe opened; true when one was taken.
    bool TakeProbed();
    void StartKeeper();
    void StopKeeper();
    void KeeperLoop();

    std::string m_connectionString;
    int m_limitMs = 0;
    bool m_breakerOpen = false;
    // The watchdog and probe thread, and what it shares with the window's thread.
    std::thread m_keeper;
    mutable std::mutex m_keeperLock;
    std::condition_variable m_keeperWake, m_connectDone;
    bool m_keeperStop = false;
    bool m_armed = false;
    std::chrono::steady_clock::time_point m_deadline;
    int m_socket = -1;               // of the installed session; -1 when unknown
    long long m_traffic = -1;        // the socket's traffic at the last check
    std::atomic<bool> m_timedOut{false};
    bool m_connectWanted = false;    // the window's thread asks for a connect
    bool m_connecting = false;
    bool m_probing = false;          // the breaker is open: connect every interval
    std::chrono::steady_clock::time_point m_nextProbe;
    unsigned m_connectRound = 0;     // counts finished connects
    std::string m_connectError;      // of the last failed one
    Opened m_probed;                 // a connect's session waiting to be taken

    std::unique_ptr<soci::session> c_pZoxConnection;
    bool m_opened = false;   // a connect succeeded once (the query may attach)
    bool m_suspect = false;  // the last statement failed
    bool m_lost = false;     // a reconnect was needed and has not succeeded yet
    CRateLimitedLog m_linkLog;
    std::set<TZoxQuery *> m_queries;
    // Declared after the session: destroyed before it.
    std::map<int, std::unique_ptr<TZoxPreparedStatement>> m_prepared;
};

// One operation's statements on a connection: arms the connection's watchdog for
// its lifetime (TNetTcpServiceForm::BeginStatements).
class TZoxStatementScope {
public:
    explicit TZoxStatementScope(TNetTcpServiceForm &connection) : m_connection(connection)
    {
        m_connection.BeginStatements();
    }
    ~TZoxStatementScope()
    {
        if (!m_ended)
            m_connection.EndStatements();
    }
    TZoxStatementScope(const TZoxStatementScope &) = delete;
    TZoxStatementScope &operator=(const TZoxStatementScope &) = delete;
    // Ends the scope early: true when the watchdog ended the operation.
    bool End()
    {
        m_ended = true;
        return m_connection.EndStatements();
    }

private:
    TNetTcpServiceForm &m_connection;
    bool m_ended = false;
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
