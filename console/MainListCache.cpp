/*
 * Gives IMainListCache default paging over its whole-list reads. ReadWhole fetches the full list
 * for the source, and each default then counts it, slices a page from it or searches it. A cache
 * that can read only part of a list overrides these. Counts report failure as -1; the other
 * defaults pass the cache's own code through, and FindShownRow gives -2 for a number not listed.
 */
#include "console/MainListCache.h"

#include <algorithm>

using zox::mainwnd::UserListSource;

namespace {
int ReadWhole(IMainListCache &cache, UserListSource source, uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    users.clear();
    switch (source) {
    case UserListSource::AllUsers:
        return cache.GetShownUsers(users);
    case UserListSource::GroupMembers:
        return cache.GetShownMembers(groupId, users);
    // Cameras, CompanyUsers and None have no rows here: an empty list and success.
    default:
        return 0;
    }
}
} // namespace

int IMainListCache::CountShownRows(UserListSource source, uint32_t groupId)
{
    std::vector<ST_ZOX_SYSTEM_USER> users;
    const int rc = ReadWhole(*this, source, groupId, users);
    return rc != 0 ? -1 : static_cast<int>(users.size());
}

int IMainListCache::GetShownRows(UserListSource source, uint32_t groupId, int offset, int limit,
                                 std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    std::vector<ST_ZOX_SYSTEM_USER> all;
    users.clear();
    const int rc = ReadWhole(*this, source, groupId, all);
    // A page outside the list is an empty result with the read's code: with 10 rows, offset 10
    // gives nothing, while offset 8 and limit 5 gives rows 8 and 9.
    if (rc != 0 || offset < 0 || limit <= 0 || static_cast<std::size_t>(offset) >= all.size())
        return rc;
    const std::size_t end = std::min(all.size(), static_cast<std::size_t>(offset) + static_cast<std::size_t>(limit));
    users.assign(std::make_move_iterator(all.begin() + offset), std::make_move_iterator(all.begin() + end));
    return 0;
}

int IMainListCache::OpenShownRows(UserListSource source, uint32_t groupId, int limit,
                                  std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    users.clear();
    const int count = CountShownRows(source, groupId);
    // An empty list or a failed count returns 0 or -1 with no rows read.
    if (count <= 0 || limit <= 0)
        return count;
    return GetShownRows(source, groupId, 0, std::min(limit, count), users) != 0 ? -1 : count;
}

int IMainListCache::FindShownRow(UserListSource source, uint32_t groupId, const std::string &number, int &position,
                                 int &userType)
{
    std::vector<ST_ZOX_SYSTEM_USER> all;
    const int rc = ReadWhole(*this, source, groupId, all);
    if (rc != 0)
        return rc;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].userNumber == number) {
            position = static_cast<int>(i);
            userType = all[i].userType;
            return 0;
        }
    return -2;
}
