#include "core/NetTcpServiceForm.h"

#include "core/Log.h"
#include "core/ZoxQuery.h"
#include "core/net/NetFacade.h"

#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>

#include <dirent.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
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

// Connects run one at a time, so that the socket a connect opened is the one socket
// that appeared meanwhile (other threads open sockets too: the one found must also be
// a connected stream).
std::mutex g_openLock;

using SocketSet = std::set<std::pair<int, ino_t>>;

// The process's open sockets (descriptor and inode).
SocketSet OpenSockets()
{
    SocketSet sockets;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return sockets;
    const int own = ::dirfd(dir);
    while (dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        // By its path, not its descriptor: another thread may close the descriptor
        // meanwhile, and what the path names then is simply gone.
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            sockets.emplace(int(fd), st.st_ino);
    }
    ::closedir(dir);
    return sockets;
}

int Port(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
    return -1;
}

int LocalPort(int fd)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    return ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0 ? Port(address) : -1;
}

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

// The socket of a session just opened: a connected stream socket that was not open
// before, connected to the server the connection string names (its port, or the local
// socket for "localhost"). When several appeared, the server names the client port of
// the session.
int FindSessionSocket(const SocketSet &before, soci::session &session, const std::string &connectionString)
{
    const std::string server = Value(connectionString, "SERVER");
    const bool local = server.empty() || server == "localhost";
    const std::string portText = Value(connectionString, "PORT");
    const int port = portText.empty() ? 3306 : std::atoi(portText.c_str());
    std::vector<int> found;
    for (const auto &socket : OpenSockets()) {
        if (before.count(socket))
            continue;
        int type = 0;
        socklen_t length = sizeof type;
        sockaddr_storage peer {};
        socklen_t peerLength = sizeof peer;
        if (::getsockopt(socket.first, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM ||
            ::getpeername(socket.first, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
            continue;
        if (peer.ss_family == AF_UNIX ? local : Port(peer) == port)
            found.push_back(socket.first);
    }
    if (found.size() == 1)
        return found.front();
    if (found.empty())
        return -1;
    try {
        std::string host;
        session << "SELECT HOST FROM information_schema.PROCESSLIST WHERE ID=CONNECTION_ID()", soci::into(host);
        const std::size_t colon = host.rfind(':');
        if (colon == std::string::npos)
            return -1;
        const int port = std::atoi(host.c_str() + colon + 1);
        int match = -1;
        for (int fd : found)
            if (LocalPort(fd) == port) {
                if (match >= 0)
                    return -1;
                match = fd;
            }
        return match;
    } catch (const std::exception &) {
        return -1;
    }
}

// The bytes a connection's socket has received so far (TCP); -1 for a socket without
// this count (a local socket). What it sent says nothing: a paused server's system
// still acknowledges it.
long long Traffic(int fd)
{
    tcp_info info {};
    socklen_t length = sizeof info;
    if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return -1;
    return (long long)info.tcpi_bytes_received;
}

// Bytes that arrived and wait to be read: the caller is busy with an answer, not
// waiting for one.
bool Unread(int fd)
{
    int unread = 0;
    return fd >= 0 && ::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0;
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

TNetTcpServiceForm::~TNetTcpServiceForm()
{
    StopKeeper();
    for (TZoxQuery *query : m_queries)
        query->SetConnection(nullptr);
    m_queries.clear();
    m_prepared.clear();
    try {
        c_pZoxConnection.reset();
    } catch (...) {
    }
}

int TNetTcpServiceForm::ConnectDatabase()
{
    DropSession();
    m_suspect = false;
    m_breakerOpen = false;
    {
        std::lock_guard<std::mutex> lock(m_keeperLock);
        m_probing = false;
    }
    Opened opened = Open();
    if (!opened.session) {
        WriteLog("zoxdb: connect failed: %s", opened.error.c_str());
        return -1;
    }
    Install(std::move(opened));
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

TNetTcpServiceForm::Opened TNetTcpServiceForm::Open() const
{
    Opened opened;
    std::lock_guard<std::mutex> lock(g_openLock);
    SocketSet before;
    if (m_limitMs > 0)
        before = OpenSockets();
    const std::string connectionString = DriverConnectionString();
    if (!ServerTakesConnection(connectionString, opened.error))
        return opened;
    try {
        // No login prompt: the driver must fail instead of asking for the account.
        soci::connection_parameters parameters(*soci::factory_odbc(), connectionString);
        parameters.set_option(soci::odbc_option_driver_complete, "0");
        auto session = std::make_unique<soci::session>();
        session->open(parameters);
        opened.session = std::move(session);
    } catch (const std::exception &e) {
        opened.error = e.what();
        return opened;
    }
    if (m_limitMs > 0)
        opened.socket = FindSessionSocket(before, *opened.session, m_connectionString);
    return opened;
}

void TNetTcpServiceForm::Install(Opened opened)
{
    c_pZoxConnection = std::move(opened.session);
    if (m_limitMs > 0 && opened.socket < 0)
        m_linkLog.Note("socket", "zoxdb: socket of the connection not found, statements limited by the driver only.");
    std::lock_guard<std::mutex> lock(m_keeperLock);
    m_socket = opened.socket;
}

void TNetTcpServiceForm::DropSession()
{
    m_prepared.clear();
    {
        // The watchdog never shuts a socket down after the session closed it.
        std::lock_guard<std::mutex> lock(m_keeperLock);
        m_socket = -1;
    }
    try {
        c_pZoxConnection.reset();
    } catch (...) {
    }
}

void TNetTcpServiceForm::SetStatementLimit(int ms)
{
    StopKeeper();
    m_limitMs = ms > 0 ? ms : 0;
    if (m_limitMs > 0)
        StartKeeper();
}

bool TNetTcpServiceForm::HasWatchdog() const
{
    std::lock_guard<std::mutex> lock(m_keeperLock);
    return m_limitMs > 0 && m_socket >= 0;
}

void TNetTcpServiceForm::BeginStatements()
{
    if (m_limitMs <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_keeperLock);
        m_timedOut = false;
        m_armed = true;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_limitMs);
        m_traffic = Traffic(m_socket);
    }
    m_keeperWake.notify_one();
}

bool TNetTcpServiceForm::EndStatements()
{
    if (m_limitMs <= 0)
        return false;
    bool timedOut = false;
    {
        std::lock_guard<std::mutex> lock(m_keeperLock);
        m_armed = false;
        timedOut = m_timedOut.exchange(false);
    }
    if (timedOut)
        OpenBreaker();
    return timedOut;
}

void TNetTcpServiceForm::OpenBreaker()
{
    if (!m_breakerOpen) {
        m_breakerOpen = true;
        m_linkLog.Note("breaker", "zoxdb: no answer within %d ms, statements fail until the database answers again.",
                       m_limitMs);
    }
    m_lost = true;
    m_suspect = true;
    DropSession();
    {
        std::lock_guard<std::mutex> lock(m_keeperLock);
        m_probing = true;
        m_nextProbe = std::chrono::steady_clock::now();
    }
    m_keeperWake.notify_one();
}

void TNetTcpServiceForm::NoAnswerElsewhere()
{
    if (m_limitMs > 0 && m_opened)
        OpenBreaker();
}

bool TNetTcpServiceForm::TakeProbed()
{
    Opened opened;
    {
        std::lock_guard<std::mutex> lock(m_keeperLock);
        if (!m_probed.session)
            return false;
        opened = std::move(m_probed);
        m_probed = Opened();
    }
    DropSession();
    Install(std::move(opened));
    m_breakerOpen = false;
    m_suspect = false;
    if (m_lost) {
        m_lost = false;
        WriteLog("zoxdb: reconnected.");
    }
    return true;
}

void TNetTcpServiceForm::StartKeeper()
{
    std::lock_guard<std::mutex> lock(m_keeperLock);
    m_keeperStop = false;
    m_keeper = std::thread([this] { KeeperLoop(); });
}

void TNetTcpServiceForm::StopKeeper()
{
    {
        std::lock_guard<std::mutex> lock(m_keeperLock);
        m_keeperStop = true;
    }
    m_keeperWake.notify_one();
    if (m_keeper.joinable())
        m_keeper.join();
    std::lock_guard<std::mutex> lock(m_keeperLock);
    m_probed = Opened();
    m_probing = false;
    m_connectWanted = false;
}

void TNetTcpServiceForm::KeeperLoop()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(m_keeperLock);
    while (!m_keeperStop) {
        const auto now = Clock::now();
        if (m_armed && now >= m_deadline) {
            // A server that still sends (a long result) or whose answer waits to be
            // read (a busy thread) answers: the operation gets another period.
            const long long traffic = Traffic(m_socket);
            if (Unread(m_socket) || (traffic >= 0 && traffic != m_traffic)) {
                m_traffic = traffic;
                m_deadline = now + std::chrono::milliseconds(m_limitMs);
                continue;
            }
            // Silence for a whole period: the operation's wait on the socket ends now.
            m_armed = false;
            m_timedOut = true;
            if (m_socket >= 0)
                ::shutdown(m_socket, SHUT_RDWR);
            continue;
        }
        const bool probeDue = m_probing && now >= m_nextProbe;
        if ((m_connectWanted || probeDue) && !m_probed.session) {
            m_connectWanted = false;
            m_connecting = true;
            lock.unlock();
            Opened opened = Open();
            if (opened.session) {
                // The server answers a statement, not only the handshake.
                try {
                    int one = 0;
                    *opened.session << "SELECT 1", soci::into(one);
                } catch (const std::exception &e) {
                    opened.error = e.what();
                    try {
                        opened.session.reset();
                    } catch (...) {
                    }
                }
            }
            lock.lock();
            m_connecting = false;
            ++m_connectRound;
            if (opened.session) {
                m_probed = std::move(opened);
                m_probing = false;
            } else {
                m_connectError = opened.error;
                m_nextProbe = Clock::now() + std::chrono::milliseconds(kProbeIntervalMs);
            }
            m_connectDone.notify_all();
            continue;
        }
        auto until = Clock::time_point::max();
        if (m_armed)
            until = std::min(until, m_deadline);
        if (m_probing && !m_probed.session)
            until = std::min(until, m_nextProbe);
        if (until == Clock::time_point::max())
            m_keeperWake.wait(lock);
        else
            m_keeperWake.wait_until(lock, until);
    }
}
int TNetTcpServiceForm::AttachQuery(TZoxQuery *query)
{
    if (!query || !m_opened)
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

bool TNetTcpServiceForm::IsOpen() const
{
    return c_pZoxConnection != nullptr;
}

bool TNetTcpServiceForm::LinkAlive()
{
    if (!c_pZoxConnection)
        return false;
    TZoxStatementScope scope(*this);
    bool alive = false;
    try {
        int one = 0;
        *c_pZoxConnection << "SELECT 1", soci::into(one);
        alive = one == 1;
    } catch (const std::exception &) {
    }
    if (scope.End())
        return false;
    return alive;
}

soci::session *TNetTcpServiceForm::AcquireSession()
{
    if (!m_opened)
        return nullptr;
    if (m_limitMs > 0 && !TakeProbed() && m_breakerOpen)
        return nullptr; // at once: the probe tells when the server answers again
    if (m_suspect || !c_pZoxConnection) {
        if (!LinkAlive()) {
            if (m_breakerOpen)
                return nullptr;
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
    if (m_limitMs <= 0) {
        Opened opened = Open();
        if (!opened.session) {
            m_linkLog.NoteLine("zoxdb: reconnect failed: %s", opened.error.c_str());
            return -1;
        }
        Install(std::move(opened));
        return 0;
    }
    // The connect runs on the keeper's thread; this thread waits for it at most the
    // statement limit, and a connect that takes longer opens the breaker.
    std::unique_lock<std::mutex> lock(m_keeperLock);
    if (!m_probed.session) {
        const unsigned round = m_connectRound;
        if (!m_connecting)
            m_connectWanted = true;
        m_keeperWake.notify_one();
        const bool done = m_connectDone.wait_for(lock, std::chrono::milliseconds(m_limitMs), [&] {
            return m_connectRound != round || m_probed.session != nullptr;
        });
        if (!done) {
            lock.unlock();
            m_linkLog.NoteLine("zoxdb: reconnect failed: no answer within %d ms", m_limitMs);
            OpenBreaker();
            return -1;
        }
        if (!m_probed.session) {
            const std::string error = m_connectError;
            lock.unlock();
            m_linkLog.NoteLine("zoxdb: reconnect failed: %s", error.c_str());
            return -1;
        }
    }
    Opened opened = std::move(m_probed);
    m_probed = Opened();
    lock.unlock();
    Install(std::move(opened));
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
        // Its statements run on the window's thread.
        g_pNetTcpServiceForm->SetStatementLimit(TNetTcpServiceForm::kWindowStatementLimitMs);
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
