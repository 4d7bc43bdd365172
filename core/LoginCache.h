#pragma once
// The server-data cache operations the login session uses, as an interface: the real
// cache implements it through an adapter, the tests through an in-memory fake.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/ZoxCacheRecords.h"

class ILoginCache {
public:
    virtual ~ILoginCache() = default;
    virtual int ClearAll() = 0;
    // Starts the clearing of ClearAll behind the caller, who goes on (the registration
    // pause); the next ClearAll then waits for it, and clears itself what it could not
    // clear. This one does nothing: ClearAll does it all.
    virtual void BeginClearAll() {}
    virtual int InsertSystemLine(const ST_ZOX_SYSTEM_LINE &line) = 0;
    // The lines one by one, each result as InsertSystemLine gives it (this one calls
    // it for each; the real cache writes them in one transaction).
    virtual std::vector<int> InsertSystemLines(const std::vector<ST_ZOX_SYSTEM_LINE> &lines)
    {
        std::vector<int> results;
        for (const ST_ZOX_SYSTEM_LINE &line : lines)
            results.push_back(InsertSystemLine(line));
        return results;
    }
    virtual int GetSystemLines(std::vector<ST_ZOX_SYSTEM_LINE> &lines) = 0;
    virtual int InsertSystemGroup(const ST_ZOX_SYSTEM_GROUP &group) = 0;
    virtual int InsertSystemUsers(std::vector<ST_ZOX_SYSTEM_USER> users) = 0;
    virtual int InsertGroupMembers(std::vector<ST_ZOX_GROUP_MEMBER> members) = 0;
    // Drops the memberships of these users; 0, or -1 when that failed.
    virtual int DeleteGroupMembersOf(const std::vector<std::string> &numbers) = 0;
    // The list download written behind: groups, users, the memberships of users listed
    // again (dropped first) and memberships in one transaction; 0, or -1 when nothing
    // of it was stored.
    virtual int WriteListBatch(const std::vector<ST_ZOX_SYSTEM_GROUP> &groups,
                               const std::vector<ST_ZOX_SYSTEM_USER> &users, const std::vector<std::string> &relisted,
                               const std::vector<ST_ZOX_GROUP_MEMBER> &members) = 0;
    // The same batch written behind the caller: `done` is called on the caller's thread
    // with 0 once the batch is stored, or -1 once it was refused (also on a connection
    // opened again), batches in the order given. This one writes at once and calls
    // `done` before it returns; a failed write is tried a second time (a lost connection
    // opens itself again at the next statement; the writes replace rows of the same
    // key, so running one twice stores the same rows).
    virtual void WriteListBatchBehind(ST_ZOX_LIST_BATCH batch, std::function<void(int)> done)
    {
        const auto write = [&] { return WriteListBatch(batch.groups, batch.users, batch.relisted, batch.members); };
        done(write() == 0 || write() == 0 ? 0 : -1);
    }
    // 0 found, -2 not found, -1 failed.
    virtual int GetSystemUser(const std::string &number, ST_ZOX_SYSTEM_USER &user) = 0;
    virtual int UpdateUserState(const ST_ZOX_SYSTEM_USER &user) = 0;
    // UpdateUserState, then `done` with its result, where the cache decides when: this
    // one at once; a cache that commits the states of a slice of notices together calls
    // it once the state's commit is decided (0 committed, or kept while the database is
    // away; -1 refused), and before the replies of those notices go out.
    virtual void UpdateUserStateThen(const ST_ZOX_SYSTEM_USER &user, std::function<void(int)> done)
    {
        const int rc = UpdateUserState(user);
        done(rc);
    }
};
