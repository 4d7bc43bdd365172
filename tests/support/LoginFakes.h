#pragma once
// Fakes around the login session: a host that records what the session does to the
// windows, timers and the link, an in-memory cache, and platform links.
#include "core/LoginCache.h"
#include "core/LoginEnvironment.h"
#include "core/LoginHost.h"
#include "core/LoginSession.h"
#include "core/protocol/MessageCodes.h"
#include "core/SessionIdentity.h"
#include "tests/support/FakeLoginServer.h"

#include <QObject>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zoxtest {

class FakeCache : public ILoginCache {
public:
    std::vector<ST_ZOX_SYSTEM_LINE> lines;
    std::map<std::string, ST_ZOX_SYSTEM_USER> users;
    std::map<uint32_t, ST_ZOX_SYSTEM_GROUP> groups;
    std::vector<ST_ZOX_GROUP_MEMBER> members;
    int clears = 0, updates = 0, userInserts = 0, groupInserts = 0, batches = 0;
    bool failUserInsert = false, failGroupInsert = false;

    int ClearAll() override
    {
        ++clears;
        lines.clear();
        users.clear();
        groups.clear();
        members.clear();
        return 0;
    }
    int InsertSystemLine(const ST_ZOX_SYSTEM_LINE &line) override
    {
        for (auto &l : lines)
            if (l.lineName == line.lineName)
                return -1;
        lines.push_back(line);
        return 0;
    }
    int GetSystemLines(std::vector<ST_ZOX_SYSTEM_LINE> &out) override
    {
        out = lines;
        std::sort(out.begin(), out.end(), [](auto &a, auto &b) { return a.lineName < b.lineName; });
        for (auto &l : out) {
            l.status = 0;
            l.regState = 0;
            l.callState = 0;
            l.callRef.clear();
        }
        return 0;
    }
    int InsertSystemGroup(const ST_ZOX_SYSTEM_GROUP &g) override
    {
        ++groupInserts;
        groups[g.groupId] = g; // as the real cache: the later row of a key wins
        return 0;
    }
    int InsertSystemUsers(std::vector<ST_ZOX_SYSTEM_USER> page) override
    {
        ++userInserts;
        if (failUserInsert)
            return -1;
        for (auto &u : page) {
            // as the real cache: the later row of a number wins, its userType is kept
            const uint8_t type = users.count(u.userNumber) ? users[u.userNumber].userType : 0;
            users[u.userNumber] = u;
            users[u.userNumber].userType = type;
        }
        return 0;
    }
    int InsertGroupMembers(std::vector<ST_ZOX_GROUP_MEMBER> page) override
    {
        for (auto &m : page)
            if (std::none_of(members.begin(), members.end(), [&](const ST_ZOX_GROUP_MEMBER &k) {
                    return k.groupId == m.groupId && k.userNumber == m.userNumber;
                }))
                members.push_back(m);
        return 0;
    }
    int DeleteGroupMembersOf(const std::vector<std::string> &numbers) override
    {
        for (const std::string &n : numbers)
            members.erase(std::remove_if(members.begin(), members.end(),
                                         [&](const ST_ZOX_GROUP_MEMBER &m) { return m.userNumber == n; }),
                          members.end());
        return 0;
    }
    // As the real cache: one transaction, all of it or nothing.
    int WriteListBatch(const std::vector<ST_ZOX_SYSTEM_GROUP> &g, const std::vector<ST_ZOX_SYSTEM_USER> &u,
                       const std::vector<std::string> &relisted, const std::vector<ST_ZOX_GROUP_MEMBER> &m) override
    {
        ++batches;
        if ((failUserInsert && !u.empty()) || (failGroupInsert && !g.empty()))
            return -1;
        for (const auto &group : g)
            InsertSystemGroup(group);
        if (!u.empty())
            InsertSystemUsers(u);
        DeleteGroupMembersOf(relisted);
        if (!m.empty())
            InsertGroupMembers(m);
        return 0;
    }
    // With holdBatches, the batches handed over wait (in order) until ReleaseBatch.
    void WriteListBatchBehind(ST_ZOX_LIST_BATCH batch, std::function<void(int)> done) override
    {
        if (!holdBatches) {
            ILoginCache::WriteListBatchBehind(std::move(batch), std::move(done));
            return;
        }
        heldBatches.push_back([this, batch = std::move(batch), done = std::move(done)] {
            ILoginCache::WriteListBatchBehind(batch, done);
        });
    }
    // Writes the oldest held batch and answers it; false when none is held.
    bool ReleaseBatch()
    {
        if (heldBatches.empty())
            return false;
        auto next = std::move(heldBatches.front());
        heldBatches.erase(heldBatches.begin());
        next();
        return true;
    }
    bool holdBatches = false;
    std::vector<std::function<void()>> heldBatches;
    int GetSystemUser(const std::string &number, ST_ZOX_SYSTEM_USER &user) override
    {
        auto it = users.find(number);
        if (it == users.end())
            return -2;
        user = it->second;
        return 0;
    }
    int UpdateUserState(const ST_ZOX_SYSTEM_USER &user) override
    {
        ++updates;
        auto it = users.find(user.userNumber);
        if (it == users.end())
            return -1;
        it->second.regState = user.regState;
        it->second.callState = user.callState;
        it->second.vpState = user.vpState;
        it->second.dcFlag = user.dcFlag;
        it->second.callRef = user.callRef;
        return 0;
    }
};

class FakeLink : public ILoginPlatformLink {
public:
    explicit FakeLink(std::vector<std::string> &journal, std::string name) : m_journal(journal), m_name(name) {}
    bool fetched = false;
    int syncs = 0, starts = 0, polls = 0, stops = 0;
    // What SyncToDatabase answers, call by call (then 0): 1 = written behind.
    std::vector<int> syncResults;
    bool IsFetched() const override { return fetched; }
    void StopSync() override { ++stops; }
    int StartSync() override
    {
        ++starts;
        m_journal.push_back(m_name + ".start");
        return 0;
    }
    int SyncToDatabase() override
    {
        ++syncs;
        m_journal.push_back(m_name + ".sync");
        return syncs <= int(syncResults.size()) ? syncResults[std::size_t(syncs - 1)] : 0;
    }
    int PollDeviceStatus() override
    {
        ++polls;
        return 0;
    }

private:
    std::vector<std::string> &m_journal;
    std::string m_name;
};

// The one test double of the login session's surroundings: its environment (link,
// timers, pause, platform links), the login window's two fields (ILoginHost), and a
// recorder of the session's events. Watch(session) binds it to a session. Tests and
// benchmarks that need the real link, real pauses or real timers set the hooks (send,
// sleep, onStartTimer / onStopTimer).
class FakeHost : public ILoginEnvironment, public ILoginHost {
public:
    // Answers the session's fields and records its events (for as long as this lives).
    void Watch(CLoginSession &session)
    {
        session.SetHost(this);
        QObject::connect(&session, &CLoginSession::fieldsEnabled, m_context.get(), [this](bool e) { fieldsEnabled = e; });
        QObject::connect(&session, &CLoginSession::loginButtonEnabled, m_context.get(),
                         [this](bool e) { loginEnabled = e; });
        QObject::connect(&session, &CLoginSession::cancelButtonEnabled, m_context.get(),
                         [this](bool e) { cancelEnabled = e; });
        QObject::connect(&session, &CLoginSession::loginWindowShown, m_context.get(), [this](bool v) { loginShown = v; });
        QObject::connect(&session, &CLoginSession::loginWindowClosing, m_context.get(), [this] {
            closed = true;
            journal.push_back("close");
        });
        QObject::connect(&session, &CLoginSession::errorReported, m_context.get(), [this](const std::string &text) {
            boxes.push_back(text);
            journal.push_back("box");
        });
        QObject::connect(&session, &CLoginSession::splashShown, m_context.get(), [this](bool v) { splashShown = v; });
        QObject::connect(&session, &CLoginSession::splashTextChanged, m_context.get(),
                         [this](const std::string &t) { splashTexts.push_back(t); });
        QObject::connect(&session, &CLoginSession::mainWindowHidden, m_context.get(), [this] {
            mainShown = false;
            journal.push_back("hideMain");
        });
        QObject::connect(&session, &CLoginSession::mainWindowTornDown, m_context.get(), [this] { mainTornDown = true; });
        QObject::connect(&session, &CLoginSession::mainWindowStarted, m_context.get(), [this] {
            mainShown = true;
            journal.push_back("startMain");
        });
        QObject::connect(&session, &CLoginSession::userLeftLine, m_context.get(),
                         [this](const std::string &n, uint8_t reg, const std::string &ref, uint32_t call) {
                             removedFromLine.push_back(n + "/" + std::to_string(reg) + "/" + ref + "/" +
                                                       std::to_string(call));
                         });
        QObject::connect(&session, &CLoginSession::userSessionEvent, m_context.get(), [this](const ST_ZOX_SYSTEM_USER &u) {
            ++sessionEventCount;
            if (keepSessionEvents)
                sessionEvents.push_back(u);
        });
    }

    std::vector<Bytes> sent;
    int timerPeriod[kLoginTimerCount] = {0, 0, 0, 0};
    bool timerOn[kLoginTimerCount] = {false, false, false, false};
    std::string account = "8001", password = "1234";
    bool fieldsEnabled = true, loginEnabled = true, cancelEnabled = true;
    bool loginShown = true, splashShown = false, closed = false, mainShown = false, mainTornDown = false;
    std::vector<std::string> splashTexts;
    std::vector<std::string> boxes;
    std::vector<std::string> journal;
    int sendResult = 0; // 0: the datagram's length
    std::vector<std::string> removedFromLine;
    std::vector<ST_ZOX_SYSTEM_USER> sessionEvents;
    bool keepSessionEvents = true; // false: only counted (storms of notices)
    uint64_t sessionEventCount = 0;
    FakeLink *uap = nullptr, *cms = nullptr;
    // When set: the link instead of recording, the pause, the timers.
    std::function<int(const uint8_t *, std::size_t)> send;
    // When set: the notices' replies (as the console's NetSendUdpReply, gathered per slice).
    std::function<void(const uint8_t *, std::size_t, const char *, const char *)> sendReply;
    std::function<void(int ms)> sleep;
    std::function<void(EN_ZOX_LOGIN_TIMER, int periodMs)> onStartTimer;
    std::function<void(EN_ZOX_LOGIN_TIMER)> onStopTimer;

    int SendUdp(const uint8_t *d, std::size_t n) override
    {
        if (send)
            return send(d, n);
        sent.emplace_back(d, d + n);
        return sendResult != 0 ? sendResult : int(n);
    }
    void SendUdpReply(const uint8_t *d, std::size_t n, const char *sentLine, const char *failedLine) override
    {
        if (sendReply)
            sendReply(d, n, sentLine, failedLine);
        else
            ILoginEnvironment::SendUdpReply(d, n, sentLine, failedLine);
    }
    void StartTimer(EN_ZOX_LOGIN_TIMER t, int ms) override
    {
        timerPeriod[int(t)] = ms;
        timerOn[int(t)] = ms > 0;
        if (onStartTimer)
            onStartTimer(t, ms);
    }
    void StopTimer(EN_ZOX_LOGIN_TIMER t) override
    {
        timerOn[int(t)] = false;
        if (onStopTimer)
            onStopTimer(t);
    }
    void SleepMs(int ms) override
    {
        if (sleep)
            sleep(ms);
    }
    std::string GetAccountField() const override { return account; }
    std::string GetPasswordField() const override { return password; }
    ILoginPlatformLink *UapLink() override { return uap; }
    ILoginPlatformLink *CmsLink() override { return cms; }

    bool On(EN_ZOX_LOGIN_TIMER t) const { return timerOn[int(t)]; }
    int Period(EN_ZOX_LOGIN_TIMER t) const { return timerPeriod[int(t)]; }

private:
    // The recorders' connections end with the host, or when a fresh host is assigned
    // over it (then the next Watch binds the next session).
    std::shared_ptr<QObject> m_context = std::make_shared<QObject>();
};

// Codes and fields of what the console sent.
inline uint32_t Code(const Bytes &b) { return b.size() >= 8 ? CFakeLoginServer::GetU32(b.data() + 4) : 0; }
inline uint32_t Seq(const Bytes &b) { return CFakeLoginServer::GetU32(b.data() + 8); }
inline uint32_t RegisterType(const Bytes &b) { return CFakeLoginServer::GetU32(b.data() + 32); }

} // namespace zoxtest
