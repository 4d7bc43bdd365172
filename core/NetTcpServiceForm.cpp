#include "core/NetTcpServiceForm.h"

#include "core/Log.h"
#include "core/ZoxQuery.h"
#include "core/net/NetFacade.h"

#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>

#include <malloc.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

constexpr const char *kDriver = "MySQL ODBC 8.0 Unicode Driver";
constexpr const char *kServer = "localhost";
constexpr int kPort = 3306;
constexpr const char *kDatabase = "zox_client";
constexpr const char *kUser = "zox_client";
constexpr const char *kPassword = "5869.wxyz";

std::mutex g_stringLock;
std::string g_connectionString; // empty: the default

TNetTcpServiceForm *g_pNetTcpServiceForm = nullptr;

// The value of a key of the connection string (the key in capitals), or empty.
std::string Value(const std::string &connectionString, const char *key)
{
    std::string upper = connectionString;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    const std::string k = std::string(key) + "=";
    for (std::size_t at = upper.find(k); at != std::string::npos; at = upper.find(k, at + 1))
        if (at == 0 || upper[at - 1] == ';') {
            const std::size_t from = at + k.size();
            return connectionString.substr(from, connectionString.find(';', from) - from);
        }
    return {};
}

bool HasKey(const std::string &connectionString, const char *key)
{
    return !Value(connectionString, key).empty();
}

// Whether the server takes a connection now, asked through the driver manager with
// handles of our own that are freed whatever the outcome: a session whose open fails
// leaves its driver handles allocated (some 75 KiB each), so a database that stays away
// while the probe and the reconnects keep asking would cost memory for good. Only a
// server that takes this connection is given to the session's open. The error reads as
// the session's own would.
bool ServerTakesConnection(const std::string &connectionString, std::string &error)
{
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        error = "Unable to get environment handle";
        return false;
    }
    bool taken = false;
    if (SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) &&
        SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        SQLCHAR completed[1024];
        SQLSMALLINT completedLength = 0;
        std::string text = connectionString;
        const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(text.data()),
                                              SQLSMALLINT(std::min<std::size_t>(text.size(), 32767)), completed,
                                              sizeof completed, &completedLength, SQL_DRIVER_NOPROMPT);
        taken = SQL_SUCCEEDED(rc);
        if (taken) {
            SQLDisconnect(dbc);
        } else {
            SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
            SQLCHAR message[SQL_MAX_MESSAGE_LENGTH + 1] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT messageLength = 0;
            if (SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message,
                                            &messageLength)))
                error = std::string("Error connecting to database: ") + reinterpret_cast<const char *>(message) +
                        " (SQL state " + reinterpret_cast<const char *>(state) + ")";
            else
                error = "Error connecting to database";
        }
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    } else {
        error = "Unable to get connection handle";
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return taken;
}

} // namespace

std::string ZoxDefaultConnectionString()
{
    char text[512];
    std::snprintf(text, sizeof text, "DRIVER={%s};SERVER=%s;PORT=%d;DATABASE=%s;USER=%s;PASSWORD=%s;OPTION=3;",
                  kDriver, kServer, kPort, kDatabase, kUser, kPassword);
    return text;
}

std::string ZoxConnectionString()
{
    std::lock_guard<std::mutex> lock(g_stringLock);
    return g_connectionString.empty() ? ZoxDefaultConnectionString() : g_connectionString;
}

void SetZoxConnectionString(const std::string &connectionString)
{
    std::lock_guard<std::mutex> lock(g_stringLock);
    g_connectionString = connectionString;
}

TZoxQuery::~TZoxQuery()
{
    if (m_connection)
        m_connection->DetachQuery(this);
}

TNetTcpServiceForm::TNetTcpServiceForm(std::string connectionString)
    : m_connectionString(std::move(connectionString))
{
}

// Opens the session on the worker's thread (ConnectDatabase).
class TNetTcpServiceForm::ConnectJob : public TZoxDbJob {
public:
    void Run(TNetTcpServiceForm &connection) override { result = connection.OpenHere(); }
    int result = -1;
};

// Asks every kProbeIntervalMs until the database answers again, then closes the
// breaker. Nothing else is queued meanwhile: the window's jobs fail at once.
class TNetTcpServiceForm::ProbeJob : public TZoxDbJob {
public:
    void Run(TNetTcpServiceForm &connection) override
    {
        for (;;) {
            if (!connection.m_breakerOpen.load())
                return; // a new connect closed it
            if (connection.ProbeOnce()) {
                connection.m_breakerOpen = false;
                // The outage's dropped sessions, failed connects and queued work are
                // freed by now: give their pages back to the system, so that a console
                // that runs for days does not keep the high-water mark of every outage.
                ::malloc_trim(0);
                return;
            }
            std::unique_lock<std::mutex> lock(connection.m_probeLock);
            if (connection.m_probeWake.wait_for(lock, std::chrono::milliseconds(kProbeIntervalMs),
                                                [&] { return connection.m_stopping; }))
                return;
        }
    }
};

// The last job: the session closes on the thread that used it.
class TNetTcpServiceForm::CloseJob : public TZoxDbJob {
public:
    void Run(TNetTcpServiceForm &connection) override { connection.DropSession(); }
};

TNetTcpServiceForm::~TNetTcpServiceForm()
{
    for (TZoxQuery *query : m_queries)
        query->SetConnection(nullptr);
    m_queries.clear();
    if (m_worker.Running()) {
        {
            std::lock_guard<std::mutex> lock(m_probeLock);
            m_stopping = true;
        }
        m_probeWake.notify_all();
        // The job on its way ends (within the driver's time limits), then the close.
        m_worker.Push(std::make_shared<CloseJob>());
        m_worker.Stop(EN_WORKER_STOP::Drain);
    }
    m_prepared.clear();
    try {
        c_pZoxConnection.reset();
    } catch (...) {
    }
}

bool TNetTcpServiceForm::StartWorker()
{
    if (m_worker.Running())
        return true;
    {
        std::lock_guard<std::mutex> lock(m_probeLock);
        m_stopping = false;
    }
    // The window waits for one job at a time; the probe, a connect and the close come on top.
    return m_worker.Start({"zox-db", 16, 1, 1}, [this](auto &batch) {
        for (JobPtr &job : batch)
            RunOnWorker(job);
    });
}

void TNetTcpServiceForm::RunOnWorker(JobPtr &job)
{
    if (!m_haveClock.load()) {
        clockid_t clock {};
        if (::pthread_getcpuclockid(::pthread_self(), &clock) == 0) {
            m_workerClock = clock;
            m_haveClock = true;
        }
    }
    if (!job)
        return;
    try {
        job->Run(*this);
    } catch (const std::exception &e) {
        WriteLog("zoxdb: a job of the database's worker failed: %s", e.what());
    }
    bool late = false;
    {
        std::lock_guard<std::mutex> lock(job->m_lock);
        job->m_done = true;
        late = job->m_abandoned;
    }
    job->m_doneWake.notify_all();
    if (late)
        job->Late();
}

bool TNetTcpServiceForm::WorkerBusySince(long long &since) const
{
    if (!m_haveClock.load())
        return false;
    timespec now {};
    if (::clock_gettime(m_workerClock, &now) != 0)
        return false;
    const long long ns = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
    const bool busy = since >= 0 && ns != since;
    since = ns;
    return busy;
}

TNetTcpServiceForm::EN_JOB_WAIT TNetTcpServiceForm::RunJob(const std::shared_ptr<TZoxDbJob> &job)
{
    if (!job || m_breakerOpen.load())
        return EN_JOB_WAIT::Refused;
    if (!m_worker.Push(JobPtr(job)))
        return EN_JOB_WAIT::Refused;
    std::unique_lock<std::mutex> lock(job->m_lock);
    if (m_limitMs <= 0) {
        job->m_doneWake.wait(lock, [&] { return job->m_done; });
        return EN_JOB_WAIT::Done;
    }
    // A job still running at the limit is looked at for a moment: a worker that works (a
    // long result still arriving, rows being read) gets another period; one that sleeps
    // waits on a database that does not answer.
    const auto done = [&] { return job->m_done; };
    for (;;) {
        if (job->m_doneWake.wait_for(lock, std::chrono::milliseconds(m_limitMs), done))
            return EN_JOB_WAIT::Done;
        long long cpu = -1;
        WorkerBusySince(cpu);
        if (job->m_doneWake.wait_for(lock, std::chrono::milliseconds(kBusyLookMs), done))
            return EN_JOB_WAIT::Done;
        if (!WorkerBusySince(cpu))
            break;
    }
    job->m_abandoned = true;
    lock.unlock();
    OpenBreaker();
    return EN_JOB_WAIT::Late;
}

void TNetTcpServiceForm::OpenBreaker()
{
    if (m_breakerOpen.exchange(true))
        return;
    m_breakerLog.Note("breaker", "zoxdb: no answer within %d ms, statements fail until the database answers again.",
                      m_limitMs);
    // Queued behind the late job: the worker asks once that job has ended.
    if (!m_worker.Push(std::make_shared<ProbeJob>()))
        m_breakerOpen = false; // no worker to ask: nothing would ever close it
}

void TNetTcpServiceForm::NoAnswerElsewhere()
{
    if (m_limitMs > 0 && m_opened.load() && m_worker.Running())
        OpenBreaker();
}

bool TNetTcpServiceForm::ProbeOnce()
{
    // The link as it stands (a late job may have left it working), else a new one.
    if (c_pZoxConnection && !m_suspect && LinkAlive())
        return true;
    // The link is gone (also when no statement of the window found it so, as the window
    // may not have read during the outage): the new one is logged when it opens.
    m_lost = true;
    DropSession();
    std::string error;
    std::unique_ptr<soci::session> session = Open(error);
    if (!session)
        return false;
    try {
        int one = 0;
        *session << "SELECT 1", soci::into(one);
    } catch (const std::exception &) {
        try {
            session.reset();
        } catch (...) {
        }
        return false;
    }
    Install(std::move(session));
    m_suspect = false;
    if (m_lost) {
        m_lost = false;
        WriteLog("zoxdb: reconnected.");
    }
    return true;
}

int TNetTcpServiceForm::ConnectDatabase()
{
    if (!m_worker.Running())
        return OpenHere();
    m_breakerOpen = false;
    auto job = std::make_shared<ConnectJob>();
    if (!m_worker.Push(JobPtr(job)))
        return -1;
    // The open is bounded by the driver's connect and read time limits; the wait by those
    // and a margin (a probe that runs still ends at its next attempt).
    const auto limit = std::chrono::milliseconds((kConnectTimeoutS + kReadWriteTimeoutS) * 1000 + kProbeIntervalMs +
                                                 1000);
    std::unique_lock<std::mutex> lock(job->m_lock);
    if (!job->m_doneWake.wait_for(lock, limit, [&] { return job->m_done; })) {
        job->m_abandoned = true;
        WriteLog("zoxdb: connect failed: no answer within %lld ms", (long long)limit.count());
        return -1;
    }
    return job->result;
}

int TNetTcpServiceForm::OpenHere()
{
    DropSession();
    m_suspect = false;
    std::string error;
    std::unique_ptr<soci::session> session = Open(error);
    if (!session) {
        WriteLog("zoxdb: connect failed: %s", error.c_str());
        return -1;
    }
    Install(std::move(session));
    m_opened = true;
    return 0;
}

std::string TNetTcpServiceForm::DriverConnectionString() const
{
    std::string text = m_connectionString;
    if (!text.empty() && text.back() != ';')
        text += ';';
    if (!HasKey(text, "CONN_TIMEOUT"))
        text += "CONN_TIMEOUT=" + std::to_string(kConnectTimeoutS) + ";";
    if (m_limitMs > 0) {
        if (!HasKey(text, "READ_TIMEOUT"))
            text += "READ_TIMEOUT=" + std::to_string(kReadWriteTimeoutS) + ";";
        if (!HasKey(text, "WRITE_TIMEOUT"))
            text += "WRITE_TIMEOUT=" + std::to_string(kReadWriteTimeoutS) + ";";
    }
    return text;
}

std::unique_ptr<soci::session> TNetTcpServiceForm::Open(std::string &error) const
{
    const std::string connectionString = DriverConnectionString();
    if (!ServerTakesConnection(connectionString, error))
        return nullptr;
    try {
        // No login prompt: the driver must fail instead of asking for the account.
        soci::connection_parameters parameters(*soci::factory_odbc(), connectionString);
        parameters.set_option(soci::odbc_option_driver_complete, "0");
        auto session = std::make_unique<soci::session>();
        session->open(parameters);
        return session;
    } catch (const std::exception &e) {
        error = e.what();
        return nullptr;
    }
}

void TNetTcpServiceForm::Install(std::unique_ptr<soci::session> session)
{
    c_pZoxConnection = std::move(session);
    m_sessionOpen = c_pZoxConnection != nullptr;
}

void TNetTcpServiceForm::DropSession()
{
    m_prepared.clear();
    m_sessionOpen = false;
    try {
        c_pZoxConnection.reset();
    } catch (...) {
    }
}

int TNetTcpServiceForm::AttachQuery(TZoxQuery *query)
{
    if (!query || !m_opened.load())
        return -1;
    if (!StartWorker())
        return -1;
    if (query->Connection() && query->Connection() != this)
        query->Connection()->DetachQuery(query);
    query->SetConnection(this);
    m_queries.insert(query);
    return 0;
}

void TNetTcpServiceForm::DetachQuery(TZoxQuery *query)
{
    m_queries.erase(query);
    if (query && query->Connection() == this)
        query->SetConnection(nullptr);
}

void TNetTcpServiceForm::KeepPrepared(int key, std::unique_ptr<TZoxPreparedStatement> statement)
{
    m_prepared[key] = std::move(statement);
}

void TNetTcpServiceForm::ForgetPrepared(int key)
{
    m_prepared.erase(key);
}

bool TNetTcpServiceForm::LinkAlive()
{
    if (!c_pZoxConnection)
        return false;
    try {
        int one = 0;
        *c_pZoxConnection << "SELECT 1", soci::into(one);
        return one == 1;
    } catch (const std::exception &) {
        return false;
    }
}

soci::session *TNetTcpServiceForm::AcquireSession()
{
    if (!m_opened.load())
        return nullptr;
    if (m_suspect || !c_pZoxConnection) {
        if (!LinkAlive()) {
            m_linkLog.Note("lost", "zoxdb: connection lost, reconnecting.");
            m_lost = true;
            if (Reconnect() != 0) {
                m_suspect = true;
                return nullptr;
            }
            WriteLog("zoxdb: reconnected.");
        }
        m_lost = false;
        m_suspect = false;
    }
    return c_pZoxConnection.get();
}

int TNetTcpServiceForm::Reconnect()
{
    DropSession();
    std::string error;
    std::unique_ptr<soci::session> session = Open(error);
    if (!session) {
        m_linkLog.NoteLine("zoxdb: reconnect failed: %s", error.c_str());
        return -1;
    }
    Install(std::move(session));
    return 0;
}

void TNetTcpServiceForm::StatementFailed(const char *operation, const std::exception &error)
{
    // The driver's text ends with the statement and its bound values; values (a
    // camera password, say) stay out of the log, and the text is kept short.
    std::string text = error.what();
    std::size_t values = text.find("\" with :");
    if (values != std::string::npos)
        text.erase(values + 1);
    if (text.size() > 1000)
        text.erase(1000);
    WriteLog("zoxdb: %s failed: %s", operation, text.c_str());
    m_suspect = true;
    m_prepared.clear();
}

int ZoxCacheConnect()
{
    if (!g_pNetTcpServiceForm) {
        g_pNetTcpServiceForm = new TNetTcpServiceForm();
        // Its statements run on its worker; the window waits at most the limit.
        g_pNetTcpServiceForm->SetStatementLimit(TNetTcpServiceForm::kWindowStatementLimitMs);
        g_pNetTcpServiceForm->StartWorker();
    }
    return g_pNetTcpServiceForm->ConnectDatabase();
}

void ZoxCacheRelease()
{
    delete g_pNetTcpServiceForm;
    g_pNetTcpServiceForm = nullptr;
}

TNetTcpServiceForm *ZoxCacheService()
{
    return g_pNetTcpServiceForm;
}

int ZoxCacheAttachQuery(TZoxQuery *query)
{
    return g_pNetTcpServiceForm ? g_pNetTcpServiceForm->AttachQuery(query) : -1;
}

int ZoxCacheAttachQueryUntyped(void *query)
{
    return ZoxCacheAttachQuery(static_cast<TZoxQuery *>(query));
}

void ZoxCacheRegisterNetService()
{
    NetDatabaseService service;
    service.connect = ZoxCacheConnect;
    service.disconnect = ZoxCacheRelease;
    service.attachQuery = ZoxCacheAttachQueryUntyped;
    NetSetDatabaseService(&service);
}
