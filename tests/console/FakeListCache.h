/*
 * Serves the main window's cache reads from plain vectors and maps that a test fills in, so the
 * list rules can be tested without server data. The list reads clear their output, count
 * themselves in reads, and return -1 while fail is set. Rows with priority 4 stay out of every
 * list read but can still be fetched one by one. The single-row lookups return -2 when no row
 * matches. The counters, lastStateNumbers and lastPage let a test check how often a rule read and
 * with which arguments, and MakeUser and MakeCamera build the rows.
 */
#pragma once
// An in-memory stand-in for the server-data cache reads of the main window, for the
// rules' tests. Rows are kept in the cache's order; fail makes every read fail.
#include "console/MainListCache.h"

#include <algorithm>
#include <map>
#include <utility>

class FakeListCache : public IMainListCache {
public:
    std::vector<ST_ZOX_SYSTEM_GROUP> groups;
    std::vector<ST_ZOX_SYSTEM_USER> users;                 // priority 4 rows are hidden from lists
    // Only the numbers are kept here; GetGroupMembers takes the rows from users, so a number with
    // no row in users yields nothing.
    std::map<uint32_t, std::vector<std::string>> members;  // group id -> numbers
    std::vector<ST_ZOX_RTSP_CAMERA> cameras;
    std::map<std::string, ST_ZOX_UAP_VOIPUSER> uap;
    bool fail = false;
    // Counts most reads; GetUapVoipUser, GetUapVoipUsers, GetShownRows and UpdateCameraStatus
    // never add to it.
    int reads = 0;
    int stateReads = 0;   // reads of the shown users' states
    int tipReads = 0;     // reads of platform tips
    std::vector<std::string> lastStateNumbers;  // numbers of the last state read
    int pageReads = 0;                          // page reads of a list read in pages
    bool failPages = false;                     // page reads fail (counts still answer)
    std::pair<int, int> lastPage;               // offset and limit of the last one

    // Returns a pointer into users, so a test can change a row in place; the pointer is invalid
    // once users is cleared or grows.
    ST_ZOX_SYSTEM_USER *User(const std::string &number)
    {
        for (auto &u : users)
            if (u.userNumber == number)
                return &u;
        return nullptr;
    }

    int GetSystemGroups(std::vector<ST_ZOX_SYSTEM_GROUP> &out) override
    {
        out.clear();
        ++reads;
        if (fail)
            return -1;
        out = groups;
        return 0;
    }
    int GetSystemUsers(std::vector<ST_ZOX_SYSTEM_USER> &out) override
    {
        out.clear();
        ++reads;
        if (fail)
            return -1;
        // A row with priority 4 is left out, while GetSystemUser still finds it by number.
        for (const auto &u : users)
            if (u.priority != 4)
                out.push_back(u);
        return 0;
    }
    int GetGroupMembers(uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &out) override
    {
        out.clear();
        ++reads;
        if (fail)
            return -1;
        auto it = members.find(groupId);
        // A group with no entry in members is a successful read with an empty list, not a failure.
        if (it == members.end())
            return 0;
        // The result follows the order of users, not the order of the numbers stored for the
        // group.
        for (const auto &u : users)
            if (u.priority != 4 && std::find(it->second.begin(), it->second.end(), u.userNumber) != it->second.end())
                out.push_back(u);
        return 0;
    }
    int GetUsersByCallRef(const std::string &callRef, std::vector<ST_ZOX_SYSTEM_USER> &out) override
    {
        out.clear();
        ++reads;
        if (fail)
            return -1;
        // A user counts as in the call only while its callState is nonzero, so a row whose call
        // has ended drops out even if callRef still matches.
        for (const auto &u : users)
            if (u.callRef == callRef && u.callState != 0)
                out.push_back(u);
        return 0;
    }
    // The company id is ignored: every visible row with userType 1 is returned.
    int GetCompanyUsers(int, std::vector<ST_ZOX_SYSTEM_USER> &out) override
    {
        out.clear();
        ++reads;
        if (fail)
            return -1;
        for (const auto &u : users)
            if (u.userType == 1 && u.priority != 4)
                out.push_back(u);
        return 0;
    }
    int GetShownRows(zox::mainwnd::UserListSource source, uint32_t groupId, int offset, int limit,
                     std::vector<ST_ZOX_SYSTEM_USER> &out) override
    {
        // The page and its bounds are recorded before anything else, so a test can check them even
        // when failPages makes the read fail.
        ++pageReads;
        lastPage = {offset, limit};
        if (failPages) {
            out.clear();
            return -1;
        }
        // The rows themselves come from the base class's own GetShownRows; this override adds no
        // count to reads.
        return IMainListCache::GetShownRows(source, groupId, offset, limit, out);
    }
    int GetRtspCameras(std::vector<ST_ZOX_RTSP_CAMERA> &out) override
    {
        out.clear();
        ++reads;
        if (fail)
            return -1;
        out = cameras;
        return 0;
    }
    // Cameras are matched by the decimal text of cid, so "5" finds cid 5. The output is only
    // written when a camera is found.
    int GetRtspCamera(const std::string &cid, ST_ZOX_RTSP_CAMERA &camera) override
    {
        ++reads;
        if (fail)
            return -1;
        for (const auto &c : cameras)
            if (std::to_string(c.cid) == cid) {
                camera = c;
                return 0;
            }
        return -2;
    }
    int GetSystemUser(const std::string &number, ST_ZOX_SYSTEM_USER &user) override
    {
        ++reads;
        if (fail)
            return -1;
        if (ST_ZOX_SYSTEM_USER *u = User(number)) {
            user = *u;
            return 0;
        }
        return -2;
    }
    // Not counted in reads, and fail is checked before the lookup.
    int GetUapVoipUser(const std::string &number, ST_ZOX_UAP_VOIPUSER &user) override
    {
        if (fail)
            return -1;
        auto it = uap.find(number);
        if (it == uap.end())
            return -2;
        user = it->second;
        return 0;
    }
    // The numbers are recorded before fail is checked. The result follows the order of numbers,
    // and unknown numbers are skipped without an error.
    int GetUserStates(const std::vector<std::string> &numbers, std::vector<ST_ZOX_SYSTEM_USER> &out) override
    {
        out.clear();
        ++reads;
        ++stateReads;
        lastStateNumbers = numbers;
        if (fail)
            return -1;
        for (const std::string &n : numbers)
            if (ST_ZOX_SYSTEM_USER *u = User(n))
                out.push_back(*u);
        return 0;
    }
    int GetUapVoipUsers(const std::vector<std::string> &numbers, std::vector<ST_ZOX_UAP_VOIPUSER> &out) override
    {
        out.clear();
        ++tipReads;
        if (fail)
            return -1;
        for (const std::string &n : numbers) {
            auto it = uap.find(n);
            if (it != uap.end()) {
                out.push_back(it->second);
                // Each copy is stamped with the number it was asked for, whatever the stored row
                // held.
                out.back().VoipNum = n;
            }
        }
        return 0;
    }
    // Returns 0 whether or not a camera matched, and fail has no effect here.
    int UpdateCameraStatus(const std::string &cid, int status) override
    {
        for (auto &c : cameras)
            if (std::to_string(c.cid) == cid) {
                c.status = status;
                return 0;
            }
        return 0;
    }
    bool CountWxNewMessages() override { return false; }
    bool CountWxUnreadMessages() override { return false; }
};

// The default priority 2 keeps the row visible in list reads, and the default type 0 makes it
// neither a vehicle nor a company user.
inline ST_ZOX_SYSTEM_USER MakeUser(const std::string &number, const std::string &name, uint8_t reg, uint32_t call = 0,
                                   uint32_t vp = 0, uint8_t type = 0, uint8_t priority = 2)
{
    ST_ZOX_SYSTEM_USER u;
    u.userNumber = number;
    u.displayName = name;
    u.regState = reg;
    u.callState = call;
    u.vpState = vp;
    u.userType = type;
    u.priority = priority;
    return u;
}

inline ST_ZOX_RTSP_CAMERA MakeCamera(uint32_t cid, const std::string &name, int status, int enabled)
{
    ST_ZOX_RTSP_CAMERA c;
    c.cid = cid;
    c.cname = name;
    c.status = status;
    c.enabled = enabled;
    return c;
}
