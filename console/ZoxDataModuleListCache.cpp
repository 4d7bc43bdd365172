/*
 * Answers each main-window cache request by calling the same-named read on the wrapped
 * TZoxDataModule and returning its result unchanged. The calls that take a UserListSource choose
 * between the module's all-users and group-members variants, passing groupId only to the latter.
 * Any other source gets a fixed answer without the module being called.
 */
#include "console/ZoxDataModuleListCache.h"

#include "core/ZoxDataModule.h"

int TZoxDataModuleListCache::GetSystemGroups(std::vector<ST_ZOX_SYSTEM_GROUP> &groups)
{
    return m_module.GetSystemGroups(groups);
}
int TZoxDataModuleListCache::GetSystemUsers(std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    return m_module.GetSystemUsers(users);
}
int TZoxDataModuleListCache::GetGroupMembers(uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    return m_module.GetGroupMembers(groupId, users);
}
int TZoxDataModuleListCache::GetCompanyUsers(int companyId, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    return m_module.GetCompanyUsers(companyId, users);
}
int TZoxDataModuleListCache::GetUsersByCallRef(const std::string &callRef, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    return m_module.GetUsersByCallRef(callRef, users);
}
int TZoxDataModuleListCache::GetShownUsers(std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    return m_module.GetShownUsers(users);
}
int TZoxDataModuleListCache::GetShownMembers(uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    return m_module.GetShownMembers(groupId, users);
}
// Other sources count as zero rows.
int TZoxDataModuleListCache::CountShownRows(zox::mainwnd::UserListSource source, uint32_t groupId)
{
    switch (source) {
    case zox::mainwnd::UserListSource::AllUsers:
        return m_module.CountShownUsers();
    case zox::mainwnd::UserListSource::GroupMembers:
        return m_module.CountShownMembers(groupId);
    default:
        return 0;
    }
}
// offset and limit are passed straight through, so rows [from, to) are asked for as offset from
// and limit to - from; an unknown source clears the output and reports success with no rows.
int TZoxDataModuleListCache::GetShownRows(zox::mainwnd::UserListSource source, uint32_t groupId, int offset,
                                          int limit, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    switch (source) {
    case zox::mainwnd::UserListSource::AllUsers:
        return m_module.GetShownUsersPage(offset, limit, users);
    case zox::mainwnd::UserListSource::GroupMembers:
        return m_module.GetShownMembersPage(groupId, offset, limit, users);
    default:
        users.clear();
        return 0;
    }
}
// Counts the list and reads its first limit rows in one module call; CUserListModel::Open takes
// the returned value as the list's length.
int TZoxDataModuleListCache::OpenShownRows(zox::mainwnd::UserListSource source, uint32_t groupId, int limit,
                                           std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    switch (source) {
    case zox::mainwnd::UserListSource::AllUsers:
        return m_module.OpenShownUsers(limit, users);
    case zox::mainwnd::UserListSource::GroupMembers:
        return m_module.OpenShownMembers(groupId, limit, users);
    default:
        users.clear();
        return 0;
    }
}
// An unknown source returns -2 and leaves position and userType untouched; Find treats any
// non-zero result as not found.
int TZoxDataModuleListCache::FindShownRow(zox::mainwnd::UserListSource source, uint32_t groupId,
                                          const std::string &number, int &position, int &userType)
{
    switch (source) {
    case zox::mainwnd::UserListSource::AllUsers:
        return m_module.FindShownUser(number, position, userType);
    case zox::mainwnd::UserListSource::GroupMembers:
        return m_module.FindShownMember(groupId, number, position, userType);
    default:
        return -2;
    }
}
int TZoxDataModuleListCache::GetRtspCameras(std::vector<ST_ZOX_RTSP_CAMERA> &cameras)
{
    return m_module.GetRtspCameras(cameras);
}
int TZoxDataModuleListCache::GetRtspCamera(const std::string &cid, ST_ZOX_RTSP_CAMERA &camera)
{
    return m_module.GetRtspCamera(cid, camera);
}
int TZoxDataModuleListCache::GetSystemUser(const std::string &number, ST_ZOX_SYSTEM_USER &user)
{
    return m_module.GetSystemUser(number, user);
}
int TZoxDataModuleListCache::GetUapVoipUser(const std::string &number, ST_ZOX_UAP_VOIPUSER &user)
{
    return m_module.GetUapVoipUser(number, user);
}
// All numbers go to the module in one request; the caller matches the reply to rows by number.
int TZoxDataModuleListCache::GetUserStates(const std::vector<std::string> &numbers,
                                           std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    return m_module.GetUserStates(numbers, users);
}
int TZoxDataModuleListCache::GetUapVoipUsers(const std::vector<std::string> &numbers,
                                             std::vector<ST_ZOX_UAP_VOIPUSER> &users)
{
    return m_module.GetUapVoipUsers(numbers, users);
}
int TZoxDataModuleListCache::UpdateCameraStatus(const std::string &cid, int status)
{
    return m_module.UpdateCameraStatus(cid, status);
}
// Both message checks hand back the module's answer as is.
bool TZoxDataModuleListCache::CountWxNewMessages() { return m_module.CountWxNewMessages(); }
bool TZoxDataModuleListCache::CountWxUnreadMessages() { return m_module.CountWxUnreadMessages(); }
