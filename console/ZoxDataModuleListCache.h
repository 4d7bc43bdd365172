/*
 * Adapts TZoxDataModule to the IMainListCache interface, so the main window's list code reads the
 * server-data cache only through that interface.
 */
#pragma once
// The main window's view of the server-data cache, answered by a TZoxDataModule.
#include "console/MainListCache.h"

class TZoxDataModule;

// Holds no data of its own; every override is a one-line forward to the module.
class TZoxDataModuleListCache : public IMainListCache {
public:
    // Only a reference is kept, so the module must outlive this object.
    explicit TZoxDataModuleListCache(TZoxDataModule &module) : m_module(module) {}

    int GetSystemGroups(std::vector<ST_ZOX_SYSTEM_GROUP> &groups) override;
    int GetSystemUsers(std::vector<ST_ZOX_SYSTEM_USER> &users) override;
    int GetGroupMembers(uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &users) override;
    int GetCompanyUsers(int companyId, std::vector<ST_ZOX_SYSTEM_USER> &users) override;
    int GetUsersByCallRef(const std::string &callRef, std::vector<ST_ZOX_SYSTEM_USER> &users) override;
    int GetShownUsers(std::vector<ST_ZOX_SYSTEM_USER> &users) override;
    int GetShownMembers(uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &users) override;
    // The source-based calls serve the paged user list; the others read whole lists or single
    // records.
    int CountShownRows(zox::mainwnd::UserListSource source, uint32_t groupId) override;
    int GetShownRows(zox::mainwnd::UserListSource source, uint32_t groupId, int offset, int limit,
                     std::vector<ST_ZOX_SYSTEM_USER> &users) override;
    int FindShownRow(zox::mainwnd::UserListSource source, uint32_t groupId, const std::string &number,
                     int &position, int &userType) override;
    int OpenShownRows(zox::mainwnd::UserListSource source, uint32_t groupId, int limit,
                      std::vector<ST_ZOX_SYSTEM_USER> &users) override;
    int GetRtspCameras(std::vector<ST_ZOX_RTSP_CAMERA> &cameras) override;
    int GetRtspCamera(const std::string &cid, ST_ZOX_RTSP_CAMERA &camera) override;
    int GetSystemUser(const std::string &number, ST_ZOX_SYSTEM_USER &user) override;
    int GetUapVoipUser(const std::string &number, ST_ZOX_UAP_VOIPUSER &user) override;
    int GetUserStates(const std::vector<std::string> &numbers, std::vector<ST_ZOX_SYSTEM_USER> &users) override;
    int GetUapVoipUsers(const std::vector<std::string> &numbers, std::vector<ST_ZOX_UAP_VOIPUSER> &users) override;
    int UpdateCameraStatus(const std::string &cid, int status) override;
    bool CountWxNewMessages() override;
    bool CountWxUnreadMessages() override;

private:
    // Bound at construction and never reseated.
    TZoxDataModule &m_module;
};
