/*
 * Implements the dispatch cache-read interface over public vectors and maps that a test fills
 * through Add and AddGroup and then reads back through the overridden getters. Every group read
 * and count goes through the private Members template, which walks users in insertion order, keeps
 * the group's numbers that pass a predicate, and sorts them by number. Availability is one rule,
 * IsAvailable, shared by the flat and per-group reads. Reads return -1 while fail is set,
 * GetSystemUser returns -2 for an unknown number, and counts return -1 or the matched size.
 */
#pragma once
// An in-memory stand-in for the server-data cache reads of the quick actions and the
// user pickers. Rows are kept in the cache's order; `fail` makes every read fail (-1).
#include "dispatch/DispatchCacheReads.h"

#include <algorithm>
#include <map>

namespace zoxtest {

class FakeDispatchReads : public IDispatchCacheReads {
public:
    // Returned whole, in insertion order, by GetSystemGroups.
    std::vector<ST_ZOX_SYSTEM_GROUP> groups;
    std::vector<ST_ZOX_SYSTEM_USER> users;
    // Numbers with no matching entry in users are silently dropped by Members, so a group can list
    // members that never show up.
    std::map<uint32_t, std::vector<std::string>> members; // group id -> numbers
    bool fail = false;
    // Only the key's presence is checked, so any entry, even one mapped to false, makes that
    // group's member reads and counts return -1.
    std::map<uint32_t, bool> failMembersOf;                // these groups' member reads fail

    // With Add's defaults (regState 1, callState 0, priority 2) a user is available; regState 0 or
    // 3, priority 4 or any nonzero callState removes it.
    static bool IsAvailable(const ST_ZOX_SYSTEM_USER &u)
    {
        return u.priority != 4 && u.regState != 0 && u.regState != 3 && u.callState == 0;
    }

    ST_ZOX_SYSTEM_USER &Add(const std::string &number, const std::string &name, uint8_t regState = 1,
                            uint32_t callState = 0, uint8_t userType = 0, uint8_t priority = 2)
    {
        ST_ZOX_SYSTEM_USER u;
        u.userNumber = number;
        u.displayName = name;
        u.regState = regState;
        u.callState = callState;
        u.userType = userType;
        u.priority = priority;
        users.push_back(u);
        return users.back();
    }
    ST_ZOX_SYSTEM_USER *User(const std::string &number)
    {
        for (auto &u : users)
            if (u.userNumber == number)
                return &u;
        return nullptr;
    }
    // The group number is the decimal id, so id 7 gets "7"; a repeated id appends a second group
    // row while members keeps only the latest list.
    void AddGroup(uint32_t id, const std::string &name, std::vector<std::string> numbers)
    {
        ST_ZOX_SYSTEM_GROUP g;
        g.groupId = id;
        g.groupName = name;
        g.groupNumber = std::to_string(id);
        groups.push_back(g);
        members[id] = std::move(numbers);
    }

    int GetSystemGroups(std::vector<ST_ZOX_SYSTEM_GROUP> &out) override
    {
        out.clear();
        if (fail)
            return -1;
        out = groups;
        return 0;
    }
    // Unlike the other reads, this leaves user untouched on failure.
    int GetSystemUser(const std::string &number, ST_ZOX_SYSTEM_USER &user) override
    {
        if (fail)
            return -1;
        const ST_ZOX_SYSTEM_USER *u = User(number);
        if (!u)
            return -2;
        user = *u;
        return 0;
    }
    int GetGroupMembers(uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &out) override
    {
        return Members(groupId, out, [](const ST_ZOX_SYSTEM_USER &) { return true; });
    }
    // Only users in a call match, so an idle user that still carries the ref is left out.
    int GetUsersByCallRef(const std::string &callRef, std::vector<ST_ZOX_SYSTEM_USER> &out) override
    {
        out.clear();
        if (fail)
            return -1;
        for (const auto &u : users)
            if (u.callRef == callRef && u.callState != 0)
                out.push_back(u);
        return 0;
    }
    // Distinct refs in first-seen order: busy users on "r1", "r1" and "r2" give {"r1", "r2"}; an
    // empty ref is never reported.
    int GetBusyCallRefs(std::vector<std::string> &out) override
    {
        out.clear();
        if (fail)
            return -1;
        for (const auto &u : users)
            if (u.callState != 0 && !u.callRef.empty() && std::find(out.begin(), out.end(), u.callRef) == out.end())
                out.push_back(u.callRef);
        return 0;
    }
    int GetAvailableUsers(std::vector<ST_ZOX_SYSTEM_USER> &out) override
    {
        out.clear();
        if (fail)
            return -1;
        for (const auto &u : users)
            if (IsAvailable(u))
                out.push_back(u);
        std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.userNumber < b.userNumber; });
        return 0;
    }
    int GetGroupAvailableMembers(uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &out) override
    {
        return Members(groupId, out, IsAvailable);
    }
    // Returning -1 rather than 0 lets a test tell a failed read from an empty result.
    int CountAvailableUsers() override
    {
        std::vector<ST_ZOX_SYSTEM_USER> out;
        return GetAvailableUsers(out) < 0 ? -1 : int(out.size());
    }
    int CountGroupAvailableMembers(uint32_t groupId) override
    {
        std::vector<ST_ZOX_SYSTEM_USER> out;
        return Members(groupId, out, IsAvailable) < 0 ? -1 : int(out.size());
    }
    int CountGroupAvailableMembersByType(uint32_t groupId, int userType) override
    {
        std::vector<ST_ZOX_SYSTEM_USER> out;
        const int rc = Members(groupId, out, [&](const ST_ZOX_SYSTEM_USER &u) {
            return IsAvailable(u) && u.userType == userType;
        });
        return rc < 0 ? -1 : int(out.size());
    }
    int CountGroupMembersByType(uint32_t groupId, int userType) override
    {
        std::vector<ST_ZOX_SYSTEM_USER> out;
        const int rc = Members(groupId, out, [&](const ST_ZOX_SYSTEM_USER &u) { return u.userType == userType; });
        return rc < 0 ? -1 : int(out.size());
    }

private:
    template <typename Pred>
    int Members(uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &out, Pred keep)
    {
        // Clearing first means a failed or unknown-group read never leaves rows from an earlier
        // call.
        out.clear();
        if (fail || failMembersOf.count(groupId))
            return -1;
        auto it = members.find(groupId);
        // A group id with no member list is not an error: it reads as an empty group with result
        // 0.
        if (it == members.end())
            return 0;
        for (const auto &u : users)
            if (std::find(it->second.begin(), it->second.end(), u.userNumber) != it->second.end() && keep(u))
                out.push_back(u);
        std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.userNumber < b.userNumber; });
        return 0;
    }
};

} // namespace zoxtest
