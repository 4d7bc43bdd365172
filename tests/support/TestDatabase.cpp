/*
 * Gives tests real MariaDB databases. The fixture's server comes from its connection file;
 * ScratchDatabase creates a uniquely named database on it, loads the schema and drops it at the
 * end; PrivateMariaDb runs its own server through the shell script in a temporary folder. Every
 * helper opens a short-lived soci session with the driver's prompting turned off. HeldTableLock is
 * the exception: it keeps one session open so its LOCK TABLES lasts until Unlock.
 */
#include "tests/support/TestDatabase.h"

#include <sys/stat.h>

#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace zoxtest {

namespace {

std::string ReadTrimmed(const fs::path &file)
{
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    // Only the first line is read, and trailing CR, LF and blanks are trimmed; a missing file
    // gives "".
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string Script()
{
    return std::string(ZOX_SOURCE_DIR) + "/scripts/mariadb-private.sh";
}

// The script's own messages go to LOG (appended), so that a failure can say why.
int RunScript(const std::string &args, const fs::path &log)
{
    // stdin comes from /dev/null so the script cannot wait for input; the return value is
    // system()'s status, and 0 means success.
    std::string cmd = "bash '" + Script() + "' " + args + " >>'" + log.string() + "' 2>&1 </dev/null";
    return std::system(cmd.c_str());
}

std::string Tail(const fs::path &file, std::size_t max)
{
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps the last max bytes: a 1000-byte log with max 600 yields bytes 400 to 999.
    return text.size() > max ? text.substr(text.size() - max) : text;
}

// As the console connects: the driver never opens a dialog of its own (on a display
// it would try one for a refused connection and report that instead of the refusal).
soci::connection_parameters NoPrompt(const std::string &connectionString)
{
    soci::connection_parameters p(*soci::factory_odbc(), connectionString);
    p.set_option(soci::odbc_option_driver_complete, "0");
    return p;
}

} // namespace

std::string FixtureConnectionString()
{
    fs::path file = fs::path(ZOX_BINARY_DIR) / "test-db" / "connection.txt";
    std::string text = ReadTrimmed(file);
    if (text.empty())
        throw std::runtime_error("no test database: " + file.string() + " is missing (ctest fixture zox_db)");
    return text;
}

std::string WithDatabase(const std::string &connectionString, const std::string &database)
{
    const std::string key = "DATABASE=";
    std::size_t at = connectionString.find(key);
    // With no DATABASE= key, the key is appended; otherwise only its value is replaced:
    // "UID=u;DATABASE=zox_client;PWD=p;" with "db1" gives "UID=u;DATABASE=db1;PWD=p;".
    if (at == std::string::npos)
        return connectionString + "DATABASE=" + database + ";";
    std::size_t end = connectionString.find(';', at);
    // When DATABASE= is the last key and has no ';', one is added: "UID=u;DATABASE=x" gives
    // "UID=u;DATABASE=db1;".
    return connectionString.substr(0, at + key.size()) + database +
           (end == std::string::npos ? std::string(";") : connectionString.substr(end));
}

void LoadSchema(const std::string &connectionString)
{
    std::ifstream in(std::string(ZOX_SOURCE_DIR) + "/db/zox_client.sql");
    if (!in)
        throw std::runtime_error("db/zox_client.sql not found");
    soci::session s(NoPrompt(connectionString));
    std::string line, statement;
    while (std::getline(in, line)) {
        // Lines starting with "--" are dropped; other lines accumulate until one ends in ';'
        // (trailing blanks ignored), and the gathered text is then sent as one statement.
        if (line.rfind("--", 0) == 0)
            continue;
        statement += line + "\n";
        std::size_t last = line.find_last_not_of(" \t\r");
        if (last != std::string::npos && line[last] == ';') {
            s << statement;
            statement.clear();
        }
    }
}

void ExecSql(const std::string &connectionString, const std::string &sql)
{
    soci::session s(NoPrompt(connectionString));
    s << sql;
}

long long QueryNumber(const std::string &connectionString, const std::string &sql)
{
    soci::session s(NoPrompt(connectionString));
    long long n = -1;
    soci::indicator ind = soci::i_ok;
    s << sql, soci::into(n, ind);
    // Yields -1 when the query returns no row or a NULL value.
    return (s.got_data() && ind == soci::i_ok) ? n : -1;
}

std::string ServerSocketPath(const std::string &connectionString)
{
    try {
        soci::session s(NoPrompt(connectionString));
        std::string path;
        soci::indicator ind = soci::i_null;
        s << "SELECT @@socket", soci::into(path, ind);
        struct stat st {};
        // Empty when the value is NULL, the path does not exist, or it is not a socket, for
        // example a server on another machine.
        if (ind != soci::i_ok || ::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
            return {};
        return path;
    } catch (const std::exception &) {
        return {};
    }
}

int KillOtherConnections(const std::string &connectionString)
{
    soci::session s(NoPrompt(connectionString));
    // Sized 100, so soci fetches at most 100 ids and shrinks the vector to the rows actually
    // returned.
    std::vector<long long> ids(100);
    // Only the connections to this test's own database: the fixture's server is shared
    // by the tests that run beside it, each on a scratch database of its own.
    s << "SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND USER = SUBSTRING_INDEX(CURRENT_USER(), '@', 1)"
         " AND DB = DATABASE() AND COMMAND <> 'Killed'",
        soci::into(ids);
    int n = 0;
    for (long long id : ids) {
        // A connection that ends between the SELECT and the KILL throws; only successful kills are
        // counted.
        try {
            s << "KILL CONNECTION " + std::to_string(id);
            ++n;
        } catch (const std::exception &) {
            // ended meanwhile
        }
    }
    return n;
}

ScratchDatabase::ScratchDatabase() : ScratchDatabase(FixtureConnectionString()) {}

ScratchDatabase::ScratchDatabase(const std::string &serverConnectionString) : m_server(serverConnectionString)
{
    // Process id, a per-process counter and a random part keep names distinct across parallel
    // processes and within one process, for example "zox_t_4242_0_12345".
    static std::atomic<int> counter{0};
    std::random_device rd;
    m_name = "zox_t_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
             std::to_string(rd() % 100000);
    {
        soci::session s(NoPrompt(m_server));
        s << "CREATE DATABASE " + m_name + " CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci";
    }
    m_connectionString = WithDatabase(m_server, m_name);
    LoadSchema(m_connectionString);
}

ScratchDatabase::~ScratchDatabase()
{
    // Errors are swallowed so the destructor never throws.
    try {
        soci::session s(NoPrompt(m_server));
        s << "DROP DATABASE IF EXISTS " + m_name;
    } catch (...) {
    }
}

void ScratchDatabase::exec(const std::string &sql) const
{
    soci::session s(NoPrompt(m_connectionString));
    s << sql;
}

long long ScratchDatabase::count(const std::string &sql) const
{
    soci::session s(NoPrompt(m_connectionString));
    long long n = -1;
    // There is no indicator here; when no row comes back, n stays -1.
    s << sql, soci::into(n);
    return n;
}

PrivateMariaDb::PrivateMariaDb(bool fullDurability) : m_fullDurability(fullDurability)
{
    std::string tmpl = (fs::temp_directory_path() / "zoxdb-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_dir = tmpl;
    // A loaded machine can make a first start fail (a port taken meanwhile, a slow
    // install); a fresh start is tried again before the test gives up.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (start())
            return;
        // Clearing the port makes the next attempt a fresh start again, because start() treats an
        // empty port as the first start.
        m_port.clear();
    }
    throw std::runtime_error("private MariaDB did not start in " + m_dir.string() + ": " +
                             Tail(m_dir / "script.log", 600) + " | " + Tail(m_dir / "error.log", 600));
}

PrivateMariaDb::~PrivateMariaDb()
{
    stop();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

bool PrivateMariaDb::start()
{
    // Fresh data at the first start only; a restart keeps the data and the port.
    const bool first = m_port.empty();
    const std::string test = m_fullDurability ? "" : " --test";
    // First start: "start '<dir>' --fresh --test"; a restart on port 3307: "start '<dir>' 3307
    // --test". --test is left out with full durability.
    if (RunScript("start '" + m_dir.string() + "' " + (first ? "--fresh" + test : m_port + test), m_dir / "script.log") != 0)
        return false;
    // The script writes the chosen port and the connection string into the folder; an empty
    // connection string counts as a failed start.
    m_port = ReadTrimmed(m_dir / "port");
    m_connectionString = ReadTrimmed(m_dir / "connection.txt");
    return !m_connectionString.empty();
}

int PrivateMariaDb::pid() const
{
    // A missing or empty pid file reads as "", which atoi turns into 0.
    return std::atoi(ReadTrimmed(m_dir / "mariadbd.pid").c_str());
}

bool PrivateMariaDb::stop()
{
    return RunScript("stop '" + m_dir.string() + "'", m_dir / "script.log") == 0;
}

} // namespace zoxtest

namespace zoxtest {

// The lock belongs to this session, so it holds exactly as long as the session stays open.
HeldTableLock::HeldTableLock(const std::string &connectionString, const std::string &tables)
    : m_session(std::make_unique<soci::session>(NoPrompt(connectionString)))
{
    *m_session << ("LOCK TABLES " + tables);
}

HeldTableLock::~HeldTableLock() { Unlock(); }

void HeldTableLock::Unlock()
{
    if (m_session)
        *m_session << "UNLOCK TABLES";
    // Resetting closes the connection, so a second Unlock, or the destructor after Unlock, does
    // nothing.
    m_session.reset();
}

} // namespace zoxtest
