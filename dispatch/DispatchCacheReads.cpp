/*
 * Builds the group-action rows out of three separate cache reads for any reader without a combined
 * query of its own, and passes every read of TZoxDataModuleDispatchReads straight on to the data
 * module, with the module's results and codes unchanged.
 */
#include "dispatch/DispatchCacheReads.h"

#include "core/ZoxDataModule.h"

#include <algorithm>
#include <map>

int IDispatchCacheReads::GetGroupActionRows(uint32_t groupId, const std::string &callRef,
                                            std::vector<ST_ZOX_GROUP_ACTION_ROW> &rows)
{
    // The rows are emptied first, so a failed read leaves the caller with no rows at all.
    rows.clear();
    std::vector<ST_ZOX_SYSTEM_USER> members, inCall, available;
    // Any one of the three reads failing gives -1, and nothing is built from the others.
    if (GetGroupMembers(groupId, members) < 0 || GetUsersByCallRef(callRef, inCall) < 0 ||
        GetAvailableUsers(available) < 0)
        return -1;
    // Keyed by number, so each user comes out once and the rows are ordered by number string, not
    // in cache order.
    std::map<std::string, ST_ZOX_GROUP_ACTION_ROW> byNumber;
    for (const ST_ZOX_SYSTEM_USER &u : members)
        byNumber[u.userNumber] = ST_ZOX_GROUP_ACTION_ROW {u, true};
    for (const ST_ZOX_SYSTEM_USER &u : inCall)
        byNumber.try_emplace(u.userNumber, ST_ZOX_GROUP_ACTION_ROW {u, false});
    if (!available.empty())
        byNumber.try_emplace(available.front().userNumber, ST_ZOX_GROUP_ACTION_ROW {available.front(), false});
    for (auto &[number, row] : byNumber)
        rows.push_back(std::move(row));
    return 0;
}

// Each forwarder returns the module's code as it is: a count or 0 for lists, -1 on a failed query,
// -2 for no row on a single read.
int TZoxDataModuleDispatchReads::GetSystemGroups(std::vector<ST_ZOX_SYSTEM_GROUP> &groups)
{
    return m_module.GetSystemGroups(groups);
}
int TZoxDataModuleDispatchReads::GetSystemUser(const std::string &number, ST_ZOX_SYSTEM_USER &user)
{
    return m_module.GetSystemUser(number, user);
}
int TZoxDataModuleDispatchReads::GetGroupMembers(uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    return m_module.GetGroupMembers(groupId, users);
}
int TZoxDataModuleDispatchReads::GetUsersByCallRef(const std::string &callRef, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    return m_module.GetUsersByCallRef(callRef, users);
}
int TZoxDataModuleDispatchReads::GetBusyCallRefs(std::vector<std::string> &callRefs)
{
    return m_module.GetBusyCallRefs(callRefs);
}
int TZoxDataModuleDispatchReads::GetAvailableUsers(std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    return m_module.GetAvailableUsers(users);
}
int TZoxDataModuleDispatchReads::GetGroupAvailableMembers(uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    return m_module.GetGroupAvailableMembers(groupId, users);
}
int TZoxDataModuleDispatchReads::CountAvailableUsers() { return m_module.CountAvailableUsers(); }
int TZoxDataModuleDispatchReads::CountGroupAvailableMembers(uint32_t groupId)
{
    return m_module.CountGroupAvailableMembers(groupId);
}
int TZoxDataModuleDispatchReads::CountGroupAvailableMembersByType(uint32_t groupId, int userType)
{
    return m_module.CountGroupAvailableMembersByType(groupId, userType);
}
int TZoxDataModuleDispatchReads::CountGroupMembersByType(uint32_t groupId, int userType)
{
    return m_module.CountGroupMembersByType(groupId, userType);
}
int TZoxDataModuleDispatchReads::GetGroupActionRows(uint32_t groupId, const std::string &callRef,
                                                    std::vector<ST_ZOX_GROUP_ACTION_ROW> &rows)
{
    return m_module.GetGroupActionRows(groupId, callRef, rows);
}
