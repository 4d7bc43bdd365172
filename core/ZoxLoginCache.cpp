#include "core/ZoxLoginCache.h"

#include "core/Log.h"
#include "core/NetTcpServiceForm.h"
#include "core/ZoxDataModule.h"
#include "core/net/NetFacade.h"
#include "host/SanitizerHandover.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <unordered_set>

TZoxDataModule *g_pZoxDataModule = nullptr;

CZoxLoginCache::CZoxLoginCache(TNetTcpServiceForm *connection)
    : m_module(connection ? std::make_unique<TZoxDataModule>(connection) : std::make_unique<TZoxDataModule>()),
      m_listConnectionString(connection ? connection->ConnectionString() : ZoxConnectionString())
{
    g_pZoxDataModule = m_module.get();
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    QObject::connect(&m_retry, &QTimer::timeout, &m_context, [this] { RunFlushSlice(); });
    m_gather.setSingleShot(true);
    m_gather.setInterval(kGatherMs);
    QObject::connect(&m_gather, &QTimer::timeout, &m_context, [this] { RunFlushSlice(); });
    // States kept by anyone (the platform links too) are written soon.
    m_module->SetKeptStatesListener([this] { ScheduleFlush(); });
    m_module->SetStatesWrittenListener(
        [this](const std::vector<std::string> &written, const std::vector<std::string> &refused) {
            NoteWritten(written, refused);
        });
    m_module->SetStatesLandedListener([this](const TZoxDataModule::ST_STATES_LANDED &landed) { NoteLanded(landed); });
    m_late.setSingleShot(true);
    m_late.setInterval(m_module->LandingDeadlineMs());
    QObject::connect(&m_late, &QTimer::timeout, &m_context, [this] { OnStatesLate(); });
    // The writer's thread asks this thread to land each commit.
    m_module->SetStatesLandedNotifier([this] {
        ZOX_POST_ORDERED();
        QMetaObject::invokeMethod(&m_context, [this] { OnStatesLanded(); }, Qt::QueuedConnection);
    });
    // A write of the module that ended after its call had stopped waiting tells its real
    // outcome on this thread (the kept states it wrote are no longer kept, say).
    m_module->SetLateWritesNotifier([this] {
        ZOX_POST_ORDERED();
        QMetaObject::invokeMethod(&m_context, [this] { m_module->LandLateOutcomes(); }, Qt::QueuedConnection);
    });
    m_module->StartStateWriter();
    NetSetReplyGate(this);
}

CZoxLoginCache::~CZoxLoginCache()
{
    if (NetReplyGate() == this)
        NetSetReplyGate(nullptr);
    // Steps and replies still waiting belong to notices of a session that ends with the
    // cache.
    m_waiters.clear();
    m_releases.clear();
    m_late.stop();
    m_module->StopStateWriter();
    m_module->SetStatesLandedNotifier({});
    m_module->SetLateWritesNotifier({});
    m_module->SetStatesLandedListener({});
    StopListWriter();
    m_retry.stop();
    m_module->SetKeptStatesListener({});
    m_module->SetStatesWrittenListener({});
    m_module->FlushUserStates();
    if (g_pZoxDataModule == m_module.get())
        g_pZoxDataModule = nullptr;
}

int CZoxLoginCache::Flush()
{
    return m_module->FlushUserStates();
}

int CZoxLoginCache::FlushSlice()
{
    return m_module->FlushUserStateSlice();
}

void CZoxLoginCache::ScheduleFlush()
{
    // While the database is away the retry timer asks, and while a commit is on its way
    // its landing starts the next; until then nothing is queued, so a storm of notices
    // does not knock at a closed door for every pass.
    if (m_retry.isActive() || m_gather.isActive() || m_module->StatesInFlight())
        return;
    m_gather.start();
}

void CZoxLoginCache::RunFlushSlice()
{
    m_gather.stop();
    if (m_module->StatesInFlight() && !m_late.isActive()) {
        // A commit late beyond its deadline is still on its way: the outage goes on.
        m_retry.start();
        RunWaiters(true);
        return;
    }
    CommitOrKeep();
}

bool CZoxLoginCache::CommitOrKeep()
{
    CommitBehind();
    if (m_module->StatesInFlight() || m_module->KeptUserStates() == 0)
        return true;
    // Nothing could be handed over (the writer cannot take it): the states stay kept,
    // and the notices are answered as during an outage.
    m_retry.start();
    RunWaiters(true);
    return false;
}

void CZoxLoginCache::CommitBehind()
{
    if (m_retry.isActive() || m_module->StatesInFlight())
        return;
    const uint64_t job = m_module->CommitKeptStatesBehind(m_commitRows);
    if (job == 0)
        return;
    m_gather.stop();
    m_late.start(m_module->LandingDeadlineMs());
    for (Waiter &w : m_waiters)
        if (w.job == 0 && w.result == kUndecided && m_module->IsInFlight(w.number))
            w.job = job;
}

void CZoxLoginCache::OnStatesLate()
{
    if (!m_module->StatesInFlight())
        return;
    // The deadline counts from the commit's start: a writer still opening its connection
    // (bounded by the driver's connect limit) has not begun it yet.
    const int left = m_module->LandingLeftMs();
    if (left > 0) {
        m_late.start(left);
        return;
    }
    m_commitRows = std::max(kFewestCommitRows, m_commitRows / 4);
    m_module->StatesLate();
    m_retry.start();
    RunWaiters(true);
}

void CZoxLoginCache::OnStatesLanded()
{
    // Landed here, or already by a statement of the module that waited for it.
    m_module->LandKeptStates(0);
    if (m_module->StatesInFlight())
        return; // landed by the next queued call
    m_late.stop();
    // The next commit starts before the steps of this one run: the writer never waits
    // for this thread's log lines and events. A commit that found the database away
    // starts the outage: the states kept meanwhile count as kept.
    if (CommitOrKeep())
        RunWaiters(m_retry.isActive());
}

void CZoxLoginCache::UpdateUserStateThen(const ST_ZOX_SYSTEM_USER &user, std::function<void(int)> done)
{
    m_waiters.push_back(Waiter{user.userNumber, std::move(done), ++m_waiterSeq});
    UpdateUserState(user);
}

void CZoxLoginCache::OpenThen(std::function<void()> release)
{
    m_releases.push_back(Release{m_waiterSeq, std::move(release)});
    // While the database is known to be away the retry timer asks; a slice's notices
    // are then answered as kept, without knocking at a closed door for every slice.
    if (m_retry.isActive()) {
        RunWaiters(true);
        return;
    }
    if (CommitOrKeep())
        RunWaiters(false);
}

void CZoxLoginCache::Open()
{
    // While the database is known to be away the retry timer asks; a slice's notices
    // are then answered as kept, without knocking at a closed door for every slice.
    if (!m_retry.isActive()) {
        m_gather.stop();
        // The commit on its way lands first (a statement of the module waits for it).
        int left = FlushSlice();
        const auto undecided = [this] {
            return std::any_of(m_waiters.begin(), m_waiters.end(),
                               [](const Waiter &w) { return w.result == kUndecided; });
        };
        // A backlog kept through an outage is written a slice at a time (the window's
        // thread is never held long); the notices whose states are still in it count as
        // kept, as during the outage.
        while (left > 0 && !m_module->KeptSinceOutage() && undecided())
            left = FlushSlice();
        if (left < 0)
            m_retry.start();
        else if (left > 0)
            ScheduleFlush();
    }
    RunWaiters(true);
}

void CZoxLoginCache::NoteWritten(const std::vector<std::string> &written, const std::vector<std::string> &refused)
{
    if (m_waiters.empty())
        return;
    const std::unordered_set<std::string> committed(written.begin(), written.end());
    const std::unordered_set<std::string> dropped(refused.begin(), refused.end());
    for (Waiter &w : m_waiters) {
        // A state on the writer's way is decided by its own commit.
        if (w.result != kUndecided || w.job != 0)
            continue;
        if (committed.count(w.number))
            w.result = 0;
        else if (dropped.count(w.number))
            w.result = -1;
    }
}

void CZoxLoginCache::NoteLanded(const TZoxDataModule::ST_STATES_LANDED &landed)
{
    const std::unordered_set<std::string> dropped(landed.refused.begin(), landed.refused.end());
    for (Waiter &w : m_waiters) {
        if (w.job != landed.job || w.result != kUndecided)
            continue;
        // Written, or kept again while the database is away (answered as kept, as
        // during an outage); refused on its own: failed.
        w.result = dropped.count(w.number) ? -1 : 0;
    }
    // A commit that wrote shows the database answers again, even one that landed after
    // its deadline opened the outage: the states kept meanwhile go with the next commit
    // at once, not at the retry timer's next turn.
    if (landed.away) {
        m_commitRows = std::max(kFewestCommitRows, m_commitRows / 4);
        m_retry.start();
    } else {
        m_commitRows = std::min(kCommitRows, m_commitRows * 2);
        m_retry.stop();
    }
}

void CZoxLoginCache::RunWaiters(bool keptCounts)
{
    // A step may keep new states (its event reaches the windows); those wait for their
    // own commit: only the steps that waited when this began run. A state neither kept
    // nor on its way (its rows were dropped, or a later state of the user was written)
    // is decided: kept counts.
    for (std::size_t n = m_waiters.size(); n > 0 && !m_waiters.empty(); --n) {
        Waiter &front = m_waiters.front();
        if (front.result == kUndecided && !keptCounts &&
            (front.job != 0 || m_module->IsKept(front.number)))
            break;
        const int rc = front.result == kUndecided ? 0 : front.result;
        std::function<void(int)> done = std::move(front.done);
        m_waiters.pop_front();
        if (done)
            done(rc);
    }
    RunReleases();
}

void CZoxLoginCache::RunReleases()
{
    while (!m_releases.empty() && (m_waiters.empty() || m_waiters.front().seq > m_releases.front().afterSeq)) {
        std::function<void()> release = std::move(m_releases.front().release);
        m_releases.pop_front();
        if (release)
            release();
    }
}

int CZoxLoginCache::ClearAll()
{
    // A batch of an earlier login still being written never lands after the clearing.
    WaitListWrites();
    if (m_clearBehind) {
        m_clearBehind = false;
        if (m_clearResult.load() == 0)
            return 0;
        // Not cleared there (no connection, a statement refused): cleared here.
    }
    return m_module->ClearAll();
}

void CZoxLoginCache::BeginClearAll()
{
    // The rows in memory go now: nothing kept for the old rows is written after them.
    m_module->ForgetUserRows();
    ListJob job;
    job.clear = true;
    m_clearResult.store(-1);
    m_clearBehind = true;
    QueueListJob(std::move(job));
}

void CZoxLoginCache::WriteListBatchBehind(ST_ZOX_LIST_BATCH batch, std::function<void(int)> done)
{
    ListJob job;
    job.batch = std::move(batch);
    job.done = std::move(done);
    QueueListJob(std::move(job));
}

void CZoxLoginCache::QueueListJob(ListJob job)
{
    if (!m_listWriter.Running() && !m_listWriter.Start({"zox-listwriter", kListJobsQueued, 1, 1},
                                                       [this](auto &jobs) { WriteListJob(jobs.front()); }))
        WriteLog("login: the list writer could not be started.");
    const bool clear = job.clear;
    if (m_listWriter.Push(std::move(job)))
        return;
    // More jobs than the login ever hands over at once: this one waits for the room of
    // those before it, so that the jobs keep their order and none is lost.
    if (m_listWriter.Running()) {
        WaitListWrites();
        if (m_listWriter.Push(std::move(job)))
            return;
    }
    // No writer: a clearing is done by ClearAll itself, a batch is answered as not stored
    // (nothing waits before it).
    WriteLog("login: a list %s could not be handed to the list writer.", clear ? "clearing" : "batch");
    if (clear) {
        m_clearBehind = false;
        return;
    }
    PostListAnswer(job, -1);
}

void CZoxLoginCache::WaitListWrites()
{
    // As long as the jobs take: a batch of an earlier login must not land after the
    // clearing that waits here (the writer's connection has the driver's time limits).
    while (!m_listWriter.WaitUntilHandled(std::chrono::seconds(60))) {
    }
}

void CZoxLoginCache::StopListWriter()
{
    // Jobs still waiting go: nobody waits for their answers any more.
    m_listWriter.Stop(EN_WORKER_STOP::Drop);
    m_listConnection.reset();
}

int CZoxLoginCache::WriteListJobOnce(const ListJob &job)
{
    if (!m_listConnection) {
        auto opened = std::make_unique<TNetTcpServiceForm>(m_listConnectionString);
        if (opened->ConnectDatabase() != 0)
            return -1;
        m_listConnection = std::move(opened);
    }
    return job.clear ? TZoxDataModule::ClearAllOn(*m_listConnection)
                     : TZoxDataModule::WriteListBatchOn(*m_listConnection, job.batch);
}

void CZoxLoginCache::WriteListJob(ListJob &job)
{
    // A lost connection opens itself again at the next statement; the writes replace
    // rows of the same key, so a batch written twice stores the same rows. A write that
    // throws was not stored: the job is answered all the same.
    int rc = -1;
    try {
        rc = WriteListJobOnce(job) == 0 || WriteListJobOnce(job) == 0 ? 0 : -1;
    } catch (const std::exception &e) {
        WriteLog("login: the list writer failed (%s).", e.what());
    }
    if (job.clear)
        m_clearResult.store(rc);
    else
        PostListAnswer(job, rc);
}

void CZoxLoginCache::PostListAnswer(ListJob &job, int rc)
{
    ZOX_POST_ORDERED();
    QMetaObject::invokeMethod(
        &m_context,
        [this, rc, users = std::move(job.batch.users), done = std::move(job.done)] {
            if (rc == 0)
                m_module->TakeListUsers(users);
            if (done)
                done(rc);
        },
        Qt::QueuedConnection);
}

int CZoxLoginCache::InsertSystemLine(const ST_ZOX_SYSTEM_LINE &line) { return m_module->InsertSystemLine(line); }

std::vector<int> CZoxLoginCache::InsertSystemLines(const std::vector<ST_ZOX_SYSTEM_LINE> &lines)
{
    return m_module->InsertSystemLines(lines);
}

int CZoxLoginCache::GetSystemLines(std::vector<ST_ZOX_SYSTEM_LINE> &lines) { return m_module->GetSystemLines(lines); }

int CZoxLoginCache::InsertSystemGroup(const ST_ZOX_SYSTEM_GROUP &group) { return m_module->InsertSystemGroup(group); }

int CZoxLoginCache::InsertSystemUsers(std::vector<ST_ZOX_SYSTEM_USER> users)
{
    return m_module->InsertSystemUsers(std::move(users));
}

int CZoxLoginCache::InsertGroupMembers(std::vector<ST_ZOX_GROUP_MEMBER> members)
{
    return m_module->InsertGroupMembers(std::move(members));
}

int CZoxLoginCache::DeleteGroupMembersOf(const std::vector<std::string> &numbers)
{
    return m_module->DeleteGroupMembersOf(numbers);
}

int CZoxLoginCache::WriteListBatch(const std::vector<ST_ZOX_SYSTEM_GROUP> &groups,
                                   const std::vector<ST_ZOX_SYSTEM_USER> &users, const std::vector<std::string> &relisted,
                                   const std::vector<ST_ZOX_GROUP_MEMBER> &members)
{
    return m_module->WriteListBatch(groups, users, relisted, members);
}

int CZoxLoginCache::GetSystemUser(const std::string &number, ST_ZOX_SYSTEM_USER &user)
{
    return m_module->GetUserRow(number, user);
}

int CZoxLoginCache::UpdateUserState(const ST_ZOX_SYSTEM_USER &user)
{
    m_module->QueueUserState(user);
    ScheduleFlush();
    return 0;
}
