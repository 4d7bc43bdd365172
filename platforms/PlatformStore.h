#pragma once
// The platform links' writes into the server-data cache, on the link's own worker
// thread and its own connection to the database: a platform's list is written in one
// transaction of bound statements, many rows each, so that it is stored or refused as
// a whole and the window's thread never waits for it. The links write only their own
// tables here (the vehicle platform's companies and vehicles and their device states,
// the user platform's users); the dispatch users are changed on the window's thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TNetTcpServiceForm;
namespace soci { class session; }

class CPlatformStore {
public:
    // Rows bound to one statement at most.
    static constexpr std::size_t kRowsPerStatement = 2048;

    // An empty connection string means the console's (ZoxConnectionString()).
    explicit CPlatformStore(std::string connectionString);
    ~CPlatformStore();
    CPlatformStore(const CPlatformStore &) = delete;
    CPlatformStore &operator=(const CPlatformStore &) = delete;

    // Runs `write` in one transaction, connecting first when needed; a failure is tried
    // once more on a connection opened again. 0, or -1 when nothing of it was stored.
    int Write(const char *operation, const std::function<void(soci::session &)> &write);
    // As Write, for a list of rows. When the database refuses the list, `write` runs
    // once more with rowByRow set: it then writes each row with a statement of its own
    // through TryRow, and a row the database refuses (a text longer than its column,
    // bytes that are no UTF-8) is left out, as an insert of that row alone would be.
    int WriteRows(const char *operation, const std::function<void(soci::session &, bool rowByRow)> &write);
    // One row's statement of a row-by-row write: false when the database refused it
    // (the transaction goes on without it).
    static bool TryRow(const std::function<void()> &statement);
    // Takes the rows a row-by-row write left out (refused[i]) out of the list, keeping
    // the order of the others; returns how many were taken out.
    template <class Row> static std::size_t DropRefused(std::vector<Row> &rows, const std::vector<bool> &refused)
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i < refused.size() && refused[i])
                continue;
            if (kept != i)
                rows[kept] = std::move(rows[i]);
            ++kept;
        }
        const std::size_t dropped = rows.size() - kept;
        rows.resize(kept);
        return dropped;
    }
    // Closes the connection (the worker's end).
    void Close();

private:
    std::string m_connectionString;
    std::unique_ptr<TNetTcpServiceForm> m_connection;
};
