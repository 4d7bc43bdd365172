/*
 * Writes into the database over a connection that the store opens on first use and keeps between
 * calls. Write runs the caller's statements in one transaction, with two attempts. WriteRows falls
 * back from batched statements to a row-by-row pass when the batch is refused.
 */
#include "platforms/PlatformStore.h"

#include "core/Log.h"
#include "core/NetTcpServiceForm.h"

#include <soci/soci.h>

CPlatformStore::CPlatformStore(std::string connectionString) : m_connectionString(std::move(connectionString)) {}

CPlatformStore::~CPlatformStore() = default;

void CPlatformStore::Close()
{
    m_connection.reset();
}

int CPlatformStore::Write(const char *operation, const std::function<void(soci::session &)> &write)
{
    // A failed connect, a missing session or a statement that throws moves on to the second pass;
    // -1 comes only after both passes fail.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_connection) {
            auto connection = std::make_unique<TNetTcpServiceForm>(m_connectionString.empty() ? ZoxConnectionString()
                                                                                              : m_connectionString);
            if (connection->ConnectDatabase() != 0) {
                WriteLog("platform-store:: %s: no connection to the database.", operation);
                continue;
            }
            m_connection = std::move(connection);
        }
        soci::session *s = m_connection->AcquireSession();
        if (!s)
            continue;
        try {
            // The transaction rolls back when write throws before commit, so a failed attempt
            // keeps none of its statements.
            soci::transaction tr(*s);
            write(*s);
            tr.commit();
            return 0;
        } catch (const std::exception &e) {
            m_connection->StatementFailed(operation, e);
        }
    }
    return -1;
}

int CPlatformStore::WriteRows(const char *operation, const std::function<void(soci::session &, bool rowByRow)> &write)
{
    if (Write(operation, [&](soci::session &s) { write(s, false); }) == 0)
        return 0;
    // The row-by-row pass runs in fresh transactions of its own, so it starts from nothing the
    // refused batch wrote.
    return Write(operation, [&](soci::session &s) { write(s, true); });
}

bool CPlatformStore::TryRow(const std::function<void()> &statement)
{
    try {
        statement();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}
