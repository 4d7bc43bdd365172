#pragma once
// The quick actions of the operate bar: one table, one row per action (its id, the kind
// of selection it belongs to, its caption, the test that enables it and the operation it
// runs); the operate bar is built from the table and the enable tests read it. Beside it
// the tests of the four task buttons and the reachability check the contacts book makes
// before it dials. The tests read the current selection, the dispatch lines, the
// server-data cache and a few flags of the console; they change nothing. User-interface
// thread only.
#include "core/EditionText.h"
#include "dispatch/DispatchCacheReads.h"
#include "dispatch/DispatchLineTable.h"
#include "dispatch/DispatchSelection.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class CCallOperations;

namespace zox::quick {

class CQuickActions;

// One quick action. The visible test is the enable test for "Join...", none (always
// visible) for every other row; the bar itself shows the actions of the selection's kind
// and does not consult it.
struct ST_ZOX_QUICK_ACTION {
    const char *id;                          // stable name, e.g. "user.hangup"
    int kind;                                // kSelectGroup or kSelectUser
    EN_ZOX_TEXT caption;
    bool (CQuickActions::*enabled)() const;  // the enable test
    void (*operation)(CCallOperations &);    // what a click runs
    bool (CQuickActions::*visible)() const = nullptr;
};

// The table in bar order: the group actions, then the user actions.
std::span<const ST_ZOX_QUICK_ACTION> QuickActionTable();
// The row with this id; null when there is none.
const ST_ZOX_QUICK_ACTION *FindQuickAction(std::string_view id);

// The task buttons of the dispatch control panel, left to right.
enum EN_ZOX_TASK_BUTTON : int { kTaskChat = 0, kTaskEndCalls, kTaskSpeak, kTaskDial, kTaskButtonCount };

// Uploads that may run at once.
inline constexpr int kMaxUploadLines = 16;

// What the tests need from the window beyond the selection, the lines and the cache.
class IQuickActionHost {
public:
    virtual ~IQuickActionHost() = default;
    virtual bool IsVideoEnabled() const = 0;             // Video/VideoEnabled
    virtual uint8_t OwnPriority() const = 0;             // the console's priority level
    virtual bool IsBridgeReady() const = 0;              // the messaging bridge has its peer
    virtual bool HasRtspClient() const = 0;
    virtual bool IsRtspPlaying(int userType, const std::string &number) const = 0;
    virtual bool IsCallProgressShownInPanel() const = 0; // false without a call progress window
};

class CQuickActions {
public:
    CQuickActions(const ST_ZOX_CURRENT_SELECTION &selection, const CDispatchLineTable &lines, IQuickActionHost &host)
        : m_sel(selection), m_lines(lines), m_host(host)
    {
    }

    // The server-data cache (null: none; the tests that need it then fail).
    void SetCache(IDispatchCacheReads *cache)
    {
        if (cache != m_cache)
            m_group.reset();
        m_cache = cache;
    }

    // One refresh of the bar: while it lives, the group tests share one read of the cache
    // (the selected group's rows, GetGroupActionRows), made when the first test needs
    // it. Outside a refresh each test reads for itself.
    class Refresh {
    public:
        explicit Refresh(const CQuickActions &rules) : m_rules(rules) { m_rules.m_refreshing = true; }
        ~Refresh()
        {
            m_rules.m_refreshing = false;
            m_rules.m_group.reset();
        }
        Refresh(const Refresh &) = delete;
        Refresh &operator=(const Refresh &) = delete;

    private:
        const CQuickActions &m_rules;
    };

    // The enable and visible tests of a row, or of the row with this id (false for an
    // unknown id).
    bool IsEnabled(const ST_ZOX_QUICK_ACTION &action) const;
    bool IsVisible(const ST_ZOX_QUICK_ACTION &action) const;
    bool IsEnabled(std::string_view id) const;
    bool IsVisible(std::string_view id) const;
    // The enable test of a task button; false out of range.
    bool IsTaskEnabled(int index) const;

    // Group actions.
    bool CanPushGroupVideo() const;
    bool CanStopGroupVideo() const;
    bool CanStartGroupPtt() const;
    bool CanJoinGroupPtt() const;
    bool CanReleaseGroupPtt() const;
    bool CanStartGroupConference() const;
    bool CanReleaseConference() const;
    bool CanAddUserToGroupCall() const;
    bool CanChatWithGroup() const;
    // User actions.
    bool CanPushUserVideo() const;
    bool CanStopUserVideo() const;
    bool CanStartUserPttCall() const;
    bool CanStartUserVoiceCall() const;
    bool CanStartUserVideoCall() const;
    bool CanHangupUser() const;
    bool CanBargeIntoUser() const;
    bool CanJoinUserToCall() const;
    bool CanKillTerminal() const;
    bool CanReviveTerminal() const;
    bool IsRtspPreviewAction() const;
    bool CanChatWithUser() const;
    // Task buttons.
    bool CanEndCalls() const;
    bool CanSpeak() const;
    bool CanShowDialPad() const;

    // Whether the contacts book may dial this number now.
    bool IsUserReachable(const std::string &number) const;

private:
    bool IsTargetRegistered() const;
    bool IsDispatchOrVehicle() const;
    bool IsNoCall() const;
    std::string GroupKey() const;
    int CountUploadLines() const;
    // The conference line: the first busy voice line whose session is a voice conference.
    const ST_ZOX_DISPATCH_LINE_INFO *ConferenceLine() const;
    bool IsSessionMemberOfKind(const std::string &number, int32_t kind) const;
    bool IsFirstMemberOfUpload(const std::string &number) const;
    bool AnyGroupMemberInGroupPtt() const;

    // The selected group's rows as the cache gave them for the group tests.
    struct GroupView {
        uint32_t groupId = 0;
        int rc = -1;                             // -1: the read failed
        std::vector<ST_ZOX_SYSTEM_USER> members; // GetGroupMembers
        bool groupCallRuns = false;              // GetUsersByCallRef (the group key) has a user
        bool anyAvailable = false;               // CountAvailableUsers above 0
        int availableMembers = 0;                // CountGroupAvailableMembers
        int availableDispatchMembers = 0;        // CountGroupAvailableMembersByType (0)
        int dispatchMembers = 0;                 // CountGroupMembersByType (0)
    };
    // Read with the cache once per refresh (or per test outside one); null without a cache.
    const GroupView *Group() const;

    const ST_ZOX_CURRENT_SELECTION &m_sel;
    const CDispatchLineTable &m_lines;
    IQuickActionHost &m_host;
    IDispatchCacheReads *m_cache = nullptr;
    mutable bool m_refreshing = false;
    mutable std::unique_ptr<GroupView> m_group; // of the running refresh
};

} // namespace zox::quick
