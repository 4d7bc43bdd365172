/*
 * Test double for the host that the call operations reach through ICallOperationsHost. Tests
 * preset its public fields: groups, members, tiles, the picked user, existing files and whether
 * the bridge is ready. The host keeps what the operations ask of it: previews played, programs
 * started and deferred actions. Follow() must be called before the operation under test; after
 * that, each signal overwrites or appends to the matching result field. Deferred actions sit in
 * `later` until the test invokes them.
 */
#pragma once
// The call operations' host for tests: the lines and link of the test, a selection, a
// cache of groups and members, tiles, the bridge, the user picker, the chat program's
// files, and a timer the test fires by hand. Follow() records what the operations tell
// the windows (their signals) into the same fields the tests read.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QObject>

#include "dispatch/CallOperations.h"
#include "tests/support/DispatchFakes.h"

namespace zoxtest {

// The host holds references to the line table and the session host, so both must outlive it.
class FakeOpsHost : public ICallOperationsHost {
public:
    FakeOpsHost(CDispatchLineTable &lines, FakeSessionHost &sessions) : lines(lines), sessions(sessions) {}

    CDispatchLineTable &Lines() override { return lines; }
    IDispatchSessionHost &SessionHost() override { return sessions; }
    const ST_ZOX_CURRENT_SELECTION &Selection() const override { return selection; }
    std::string OwnNumber() const override { return "8001"; }
    int GetSystemGroups(std::vector<ST_ZOX_SYSTEM_GROUP> &out) override
    {
        out = groups;
        return 0;
    }
    // An unknown id adds an empty entry through operator[], so the result is an empty list that
    // still returns 0.
    int GetGroupMembers(uint32_t id, std::vector<ST_ZOX_SYSTEM_USER> &out) override
    {
        out = members[id];
        return 0;
    }
    // Searches every group's list, so a user filed under two groups with callRef "7" and a nonzero
    // callState is returned twice. Users whose callState is 0 never match.
    int GetUsersByCallRef(const std::string &ref, std::vector<ST_ZOX_SYSTEM_USER> &out) override
    {
        out.clear();
        for (const auto &[id, list] : members)
            for (const auto &u : list)
                if (u.callRef == ref && u.callState != 0)
                    out.push_back(u);
        return 0;
    }
    // Returns the first tile that has no state yet or whose latest state is kTileFree, so a tile
    // set busy and then free again counts as free. Returns nullptr when every tile is taken.
    IDispatchTile *GetFreeVideoWindow() override
    {
        for (auto &t : tiles)
            if (t->states.empty() || t->states.back() == kTileFree)
                return t.get();
        return nullptr;
    }
    bool IsBridgeReady() const override { return bridgeReady; }
    // PlayVideo(2, "5") records "2/5" and always reports success.
    bool PlayVideo(int type, const std::string &number) override
    {
        previews.push_back(std::to_string(type) + "/" + number);
        return true;
    }
    // Succeeds only when picked.userNumber is non-empty, so the default `picked` behaves like a
    // cancelled picker.
    bool PickUserToAdd(std::string &number, std::string &name) override
    {
        number = picked.userNumber;
        name = picked.displayName;
        return !number.empty();
    }
    bool FileExists(const std::string &path) const override { return files.count(path) != 0; }
    // Keeps only the first argument: ("chat", {"a", "b"}) records "chat a", while no arguments
    // leave "chat " with a trailing space.
    bool StartProgram(const std::string &path, const std::vector<std::string> &args) override
    {
        started.push_back(path + " " + (args.empty() ? "" : args[0]));
        return true;
    }
    std::string WorkingDirectory() const override { return "/opt/zox"; }
    // The action is never run here, and the delay is only stored. The test calls later[i].second()
    // itself, in any order it chooses.
    void RunLater(int ms, std::function<void()> action) override { later.push_back({ms, std::move(action)}); }

    // Records the operations' signals while they live.
    void Follow(CCallOperations &ops)
    {
        // Each connection uses ops as its context, so recording stops when ops is destroyed. The
        // status is flattened as "kind|object|speakerText".
        QObject::connect(&ops, &CCallOperations::dispatchStatusShown, &ops,
                         [this](int32_t kind, const std::string &object, const std::string &speakerText) {
                             status = std::to_string(kind) + "|" + object + "|" + speakerText;
                         });
        QObject::connect(&ops, &CCallOperations::speakerTextChanged, &ops,
                         [this](const std::string &t) { speaker = t; });
        QObject::connect(&ops, &CCallOperations::operateButtonsStale, &ops, [this] { ++buttonRefreshes; });
        QObject::connect(&ops, &CCallOperations::chatRequested, &ops,
                         [this](int32_t kind, int32_t groupId, const std::string &number) {
                             chats.push_back(std::to_string(kind) + "/" + std::to_string(groupId) + "/" + number);
                         });
        QObject::connect(&ops, &CCallOperations::addToMenuShown, &ops,
                         [this](const std::vector<ST_ZOX_ADDTO_ITEM> &items) { menus.push_back(items); });
        // Opening the panel resets its mode to 0 and starts its text list with "Calling ...".
        // Later status changes append after that text.
        QObject::connect(&ops, &CCallOperations::callProgressShown, &ops, [this](const std::string &number) {
            panelExists = panelShown = true;
            panelNumber = number;
            panelTexts.push_back("Calling ...");
            panelMode = 0;
        });
        QObject::connect(&ops, &CCallOperations::callProgressStatusChanged, &ops,
                         [this](const std::string &text, int32_t mode) {
                             panelTexts.push_back(text);
                             if (mode >= 0) // below 0: the button stays as it is
                                 panelMode = mode;
                         });
        // Hiding keeps panelExists and panelNumber, so a test can tell a panel that was shown and
        // then hidden from one that was never shown.
        QObject::connect(&ops, &CCallOperations::callProgressHidden, &ops, [this] { panelShown = false; });
    }

    CDispatchLineTable &lines;
    FakeSessionHost &sessions;
    ST_ZOX_CURRENT_SELECTION selection;
    std::vector<ST_ZOX_SYSTEM_GROUP> groups;
    std::map<uint32_t, std::vector<ST_ZOX_SYSTEM_USER>> members;
    // The host owns the tiles, and GetFreeVideoWindow hands out raw pointers into them.
    std::vector<std::unique_ptr<FakeTile>> tiles;
    bool bridgeReady = true;
    ST_ZOX_SYSTEM_USER picked;
    std::set<std::string> files;
    std::vector<std::pair<int, std::function<void()>>> later;
    std::vector<std::string> previews;
    std::vector<std::string> started;

    // What the operations told.
    std::string status, speaker;
    int buttonRefreshes = 0;
    std::vector<std::string> chats;
    std::vector<std::vector<ST_ZOX_ADDTO_ITEM>> menus;
    bool panelExists = false, panelShown = false;
    std::string panelNumber;
    std::vector<std::string> panelTexts;
    // Stays -1 until the progress panel opens or a status change arrives with a mode of 0 or more.
    int panelMode = -1;
};

} // namespace zoxtest
