// The data module's user states written behind: the kept states, the hook that writes
// them before every statement, and the state writer that commits them on its own thread.
#include "core/ZoxDataModule.h"

#include "core/ZoxDataModuleStatements.h"

#include <malloc.h>
#include <set>

// ---------------------------------------------------------------------------------
// User states written behind

namespace {
// Whether a refused write met a database that still answers (it refuses something of
// the write) or one that is away.
bool StillAnswers(soci::session &s)
{
    try {
        int one = 0;
        s << "SELECT 1", soci::into(one);
        return one == 1;
    } catch (const std::exception &) {
        return false;
    }
}

// Writes `count` states from `it` (`get` gives each one's record) with one statement per
// chunk of at most maxRows (each size prepared once per connection), for at most
// budgetMs (all when below 0): the number written. Throws what a statement throws.
template <class It, class Get>
std::size_t WriteStateChunks(TNetTcpServiceForm &connection, soci::session &s, It it, std::size_t count, int budgetMs,
                             std::size_t maxRows, Get &&get, unsigned *sizesUsed = nullptr)
{
    const auto start = std::chrono::steady_clock::now();
    std::size_t written = 0, left = count;
    int sizeIndex = 0;
    while (kStateChunkSizes[sizeIndex] > maxRows && kStateChunkSizes[sizeIndex] > 1)
        ++sizeIndex;
    while (left > 0) {
        if (budgetMs >= 0 && written > 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(budgetMs))
            break;
        while (kStateChunkSizes[sizeIndex] > left)
            ++sizeIndex;
        const std::size_t n = kStateChunkSizes[sizeIndex];
        PreparedStates *p = connection.Prepared<PreparedStates>(kPreparedStates + sizeIndex);
        if (!p) {
            auto made = std::make_unique<PreparedStates>(s, n);
            p = made.get();
            connection.KeepPrepared(kPreparedStates + sizeIndex, std::move(made));
        }
        for (std::size_t i = 0; i < n; ++i, ++it)
            p->Set(i, get(*it));
        if (sizesUsed)
            *sizesUsed |= 1u << sizeIndex;
        p->st.execute(true);
        left -= n;
        written += n;
    }
    return written;
}

// One state in a statement of its own (committed alone).
void WriteOneState(TNetTcpServiceForm &connection, soci::session &s, const ST_ZOX_SYSTEM_USER &state)
{
    const ST_ZOX_SYSTEM_USER *one = &state;
    WriteStateChunks(connection, s, &one, 1, -1, 1, [](const ST_ZOX_SYSTEM_USER *u) -> const ST_ZOX_SYSTEM_USER & {
        return *u;
    });
}

const ST_ZOX_SYSTEM_USER &SameUser(const ST_ZOX_SYSTEM_USER &u)
{
    return u;
}

// Whether a kept state is still the one a job wrote (a later notice replaces it).
bool SameKeptState(const ST_ZOX_SYSTEM_USER &a, const ST_ZOX_SYSTEM_USER &b)
{
    return a.regState == b.regState && a.callState == b.callState && a.vpState == b.vpState && a.dcFlag == b.dcFlag &&
           a.callRef == b.callRef && a.displayName == b.displayName && a.userType == b.userType;
}

// The server's reason, without the long statement and its values.
std::string RefusalReason(std::string reason)
{
    const std::size_t statement = reason.find(" while executing");
    if (statement != std::string::npos)
        reason.erase(statement);
    if (reason.size() > 300)
        reason.erase(300);
    return reason;
}

// A long backlog is copied into a job a part at a time: a slice writes no more.
constexpr std::size_t kKeptStatesPerJob = 4096;

// The writer closes a statement of many rows that this many of its commits in a row did
// not run: at a notice's pace of one commit per state that is a few seconds after a
// burst; in a flood every commit runs the large sizes and nothing is closed.
constexpr uint64_t kWriterIdleCommits = 32;

// The module's own connection writes states of many rows only for the backlog an
// outage left; once that is written, its statements of many rows are closed, and the
// pages they and the backlog took are given back to the system. Kept, each would hold
// the driver's buffers for all its parameters (some 0.6 MiB for the sizes up to 64
// rows) as long as the connection lives, for an outage that may never come again.
void ForgetBacklogStatements(TNetTcpServiceForm &connection)
{
    for (std::size_t i = 0; i < std::size(kStateChunkSizes); ++i)
        if (kStateChunkSizes[i] > 1)
            connection.ForgetPrepared(kPreparedStates + int(i));
    ::malloc_trim(0);
}
} // namespace

// The kept states a job writes first, in one transaction, on the worker: copies of the
// states, and what came of them.
class TZoxDataModule::KeptStatesWrite : public TZoxJobPrelude {
public:
    std::vector<ST_ZOX_SYSTEM_USER> states; // sorted by number
    int budgetMs = -1;
    std::size_t written = 0; // the first `written` states, committed together
    bool oneByOne = false;   // the transaction was refused: each state tried on its own
    std::vector<std::string> writtenOne, refused;
    std::string reason; // of the first refusal
    bool away = false;  // the database went away: what was not decided stays kept
    bool wholeBacklog = false; // the job holds every state kept when it was made

    void Run(soci::session &s, TNetTcpServiceForm &connection) override
    {
        if (states.empty())
            return;
        try {
            soci::transaction tr(s);
            written = WriteStateChunks(connection, s, states.begin(), states.size(), budgetMs, kModuleStateChunkRows,
                                       SameUser);
            tr.commit();
            if (wholeBacklog && written == states.size())
                ForgetBacklogStatements(connection);
            return;
        } catch (const std::exception &e) {
            written = 0;
            // Still connected: the database refuses something of this transaction; each
            // state is tried once on its own, and those it refuses again are dropped (and
            // logged), never retried forever.
            if (!StillAnswers(s)) {
                away = true;
                throw;
            }
            reason = e.what();
        }
        // A refusal of the whole transaction may stand for one value the database will
        // never take, or for a moment's conflict (a deadlock): each state is tried once
        // on its own (committed alone), and only those refused again are dropped.
        oneByOne = true;
        for (const ST_ZOX_SYSTEM_USER &state : states) {
            try {
                WriteOneState(connection, s, state);
                writtenOne.push_back(state.userNumber);
            } catch (const std::exception &e) {
                if (!StillAnswers(s)) {
                    away = true;
                    throw;
                }
                if (refused.empty())
                    reason = e.what();
                refused.push_back(state.userNumber);
            }
        }
        if (wholeBacklog)
            ForgetBacklogStatements(connection);
    }
};

std::shared_ptr<TZoxJobPrelude> TZoxDataModule::MakeKeptStatesWrite(EN_ZOX_PRELUDE how)
{
    if (m_keptStates.empty())
        return nullptr;
    auto write = std::make_shared<KeptStatesWrite>();
    write->budgetMs = how == EN_ZOX_PRELUDE::Auto && m_keptStates.size() <= kHookRows ? -1 : kFlushSliceMs;
    const std::size_t n = write->budgetMs < 0 ? m_keptStates.size() : std::min(m_keptStates.size(), kKeptStatesPerJob);
    write->wholeBacklog = n == m_keptStates.size();
    write->states.reserve(n);
    auto it = m_keptStates.begin();
    for (std::size_t i = 0; i < n; ++i, ++it) {
        write->states.push_back(it->second);
        write->states.back().userNumber = it->first;
    }
    return write;
}

void TZoxDataModule::TakeKeptStatesWrite(TZoxJobPrelude &prelude, bool late)
{
    auto &write = static_cast<KeptStatesWrite &>(prelude);
    // What the job decided leaves the kept states, unless a later state of the user was
    // kept meanwhile (a job that ended late): that one is still to be written.
    const auto forget = [&](const ST_ZOX_SYSTEM_USER &state) {
        auto it = m_keptStates.find(state.userNumber);
        if (it != m_keptStates.end() && (!late || SameKeptState(it->second, state)))
            m_keptStates.erase(it);
    };
    std::vector<std::string> written;
    if (!write.oneByOne) {
        written.reserve(write.written);
        for (std::size_t i = 0; i < write.written && i < write.states.size(); ++i) {
            written.push_back(write.states[i].userNumber);
            forget(write.states[i]);
        }
        if (m_writtenListener && !written.empty())
            m_writtenListener(written, {});
    } else {
        std::set<std::string> decided(write.writtenOne.begin(), write.writtenOne.end());
        decided.insert(write.refused.begin(), write.refused.end());
        for (const ST_ZOX_SYSTEM_USER &state : write.states)
            if (decided.count(state.userNumber))
                forget(state);
        if (m_writtenListener && (!write.writtenOne.empty() || !write.refused.empty()))
            m_writtenListener(write.writtenOne, write.refused);
        if (!write.refused.empty()) {
            WriteLog("zoxdb: %zu user states refused by the database and dropped: %s", write.refused.size(),
                     RefusalReason(write.reason).c_str());
            m_rowsKnown = false; // the rows in memory hold states the table does not
        }
    }
    if (write.away) {
        if (!m_keptStates.empty()) {
            m_keptAfterFailure = true;
            m_stateLog.Note("kept", "zoxdb: %zu user states kept until the database is back.", m_keptStates.size());
        }
        return;
    }
    NoteKeptStatesLeft();
}

void TZoxDataModule::LandLateOutcomes()
{
    for (ST_ZOX_LATE_OUTCOME &outcome : c_pAdoQuery.LateOutcomes()->Take()) {
        if (outcome.prelude)
            TakeKeptStatesWrite(*outcome.prelude, true);
        if (!outcome.write)
            continue;
        // The call failed when its wait ended; what it did is told now, so that whatever
        // depended on it can be done again or confirmed.
        WriteLog("zoxdb: %s ended after its time limit: %s.", outcome.operation.c_str(),
                 outcome.result == 0 ? "committed" : "failed");
        if (outcome.result == 0)
            m_rowsKnown = false; // the rows in memory did not take it: read again when next needed
        if (m_lateListener)
            m_lateListener(outcome.operation, outcome.result);
    }
}

void TZoxDataModule::SetLateWritesNotifier(std::function<void()> notify)
{
    c_pAdoQuery.LateOutcomes()->SetNotifier(std::move(notify));
}

void TZoxDataModule::NoteKeptStatesLeft()
{
    if (!m_keptStates.empty())
        return;
    if (m_keptAfterFailure) {
        m_keptAfterFailure = false;
        WriteLog("zoxdb: user states kept while the database was away are written.");
    }
    KeptStatesWritten();
}

void TZoxDataModule::KeptStatesWritten()
{
    if (m_inFlightJob != 0)
        return; // its landing tells
    std::vector<std::function<void()>> done;
    done.swap(m_whenWritten);
    for (auto &f : done)
        if (f)
            f();
}

void TZoxDataModule::WhenKeptStatesWritten(std::function<void()> done)
{
    if (m_keptStates.empty() && m_inFlightJob == 0) {
        if (done)
            done();
        return;
    }
    m_whenWritten.push_back(std::move(done));
}

void TZoxDataModule::NoteKept()
{
    if (m_keptListener)
        m_keptListener();
}

// ---------------------------------------------------------------------------------
// The state writer

bool TZoxDataModule::StartStateWriter()
{
    if (m_writerConnectionString.empty())
        return false;
    if (m_stateWriter.Running())
        return true;
    // Room for the commit on its way and the open before it.
    if (!m_stateWriter.Start({"zox-statewriter", 2, 1, 1}, [this](auto &batch) {
            for (StateJob &job : batch)
                RunStateJob(job);
        }))
        return false;
    m_stateWriter.Push(StateJob()); // no states: the connection is opened
    return true;
}

void TZoxDataModule::StatesLate()
{
    if (TNetTcpServiceForm *connection = c_pAdoQuery.Connection())
        connection->NoAnswerElsewhere();
    if (m_inFlightJob == 0 || m_inFlightKeptAgain || m_inFlightForgotten)
        return;
    // No statement of the module runs before the commit lands (each first waits for it),
    // so the states kept again are never written beside it.
    m_inFlightKeptAgain = true;
    for (const ST_ZOX_SYSTEM_USER &u : m_inFlight)
        m_keptStates.try_emplace(u.userNumber, u);
    if (!m_keptStates.empty()) {
        m_keptAfterFailure = true;
        m_stateLog.Note("kept", "zoxdb: %zu user states kept until the database is back.", m_keptStates.size());
    }
}

int TZoxDataModule::LandingDeadlineMs() const
{
    return LandingWaitMs(m_writerLimitMs);
}

int TZoxDataModule::LandingLeftMs()
{
    const int deadline = LandingDeadlineMs();
    std::lock_guard<std::mutex> lock(m_landingLock);
    if (m_inFlightJob == 0 || m_landingReady || m_begunJob != m_inFlightJob)
        return deadline;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_begunAt);
    return int(std::max<long long>(0, deadline - spent.count()));
}

uint64_t TZoxDataModule::CommitKeptStatesBehind(std::size_t max)
{
    if (m_inFlightJob != 0 || m_keptStates.empty() || max == 0 || !StartStateWriter())
        return 0;
    StateJob job;
    job.id = m_lastJob + 1;
    const auto end = std::next(m_keptStates.begin(), std::ptrdiff_t(std::min(max, m_keptStates.size())));
    for (auto it = m_keptStates.begin(); it != end; ++it)
        job.states.push_back(it->second); // the map's order: sorted by number
    std::vector<ST_ZOX_SYSTEM_USER> inFlight = job.states;
    // One commit on its way at a time: the push is refused only by a writer that stopped.
    if (!m_stateWriter.Push(std::move(job)))
        return 0;
    m_keptStates.erase(m_keptStates.begin(), end);
    m_inFlight = std::move(inFlight);
    m_inFlightJob = m_lastJob = m_lastJob + 1;
    m_inFlightForgotten = false;
    return m_inFlightJob;
}

bool TZoxDataModule::IsInFlight(const std::string &number) const
{
    const auto before = [](const ST_ZOX_SYSTEM_USER &u, const std::string &n) { return u.userNumber < n; };
    const auto it = std::lower_bound(m_inFlight.begin(), m_inFlight.end(), number, before);
    return it != m_inFlight.end() && it->userNumber == number;
}

void TZoxDataModule::SetStatesLandedNotifier(std::function<void()> notify)
{
    std::lock_guard<std::mutex> lock(m_landingLock);
    m_landedNotify = std::move(notify);
}

void TZoxDataModule::RunStateJob(StateJob &job)
{
    // The writer's thread: its connection is opened with the first commit (and again
    // while its first open fails); afterwards it opens itself again after a loss.
    StateOutcome outcome;
    if (!m_writerConnection) {
        m_writerConnection = std::make_unique<TNetTcpServiceForm>(m_writerConnectionString);
        m_writerConnection->SetStatementLimit(m_writerLimitMs);
    }
    if (!m_writerOpened)
        m_writerOpened = m_writerConnection->ConnectDatabase() == 0;
    if (job.id == 0)
        return; // the open alone
    {
        // The commit's deadline counts from here, after the open.
        std::lock_guard<std::mutex> lock(m_landingLock);
        m_begunJob = job.id;
        m_begunAt = std::chrono::steady_clock::now();
    }
    m_landingBegun.notify_all();
    if (m_writerOpened) {
        outcome = CommitStatesOn(*m_writerConnection, job.states);
        ForgetIdleWriterStatements(outcome.sizesUsed);
    } else
        outcome.landed.away = true;
    outcome.landed.job = job.id;
    std::function<void()> notify;
    {
        std::lock_guard<std::mutex> lock(m_landingLock);
        m_landing = std::move(outcome);
        m_landingReady = true;
        notify = m_landedNotify;
    }
    m_landingBegun.notify_all();
    if (notify)
        notify();
}

void TZoxDataModule::ForgetIdleWriterStatements(unsigned sizesUsed)
{
    static_assert(std::size(kStateChunkSizes) <= sizeof m_writerSizeLastUsed / sizeof m_writerSizeLastUsed[0]);
    ++m_writerCommits;
    bool closed = false;
    for (std::size_t i = 0; i < std::size(kStateChunkSizes); ++i) {
        if (sizesUsed & (1u << i))
            m_writerSizeLastUsed[i] = m_writerCommits;
        else if (kStateChunkSizes[i] > 1 && m_writerSizeLastUsed[i] != 0 &&
                 m_writerCommits - m_writerSizeLastUsed[i] >= kWriterIdleCommits) {
            m_writerConnection->ForgetPrepared(kPreparedStates + int(i));
            m_writerSizeLastUsed[i] = 0;
            closed = true;
        }
    }
    if (closed)
        ::malloc_trim(0); // the pages the statements and their burst took go back
}

TZoxDataModule::StateOutcome TZoxDataModule::CommitStatesOn(TNetTcpServiceForm &connection,
                                                            const std::vector<ST_ZOX_SYSTEM_USER> &states)
{
    StateOutcome out;
    soci::session *s = connection.AcquireSession();
    if (!s) {
        out.landed.away = true;
        return out;
    }
    try {
        soci::transaction tr(*s);
        WriteStateChunks(
            connection, *s, states.begin(), states.size(), -1, kStateChunkSizes[0],
            [](const ST_ZOX_SYSTEM_USER &u) -> const ST_ZOX_SYSTEM_USER & { return u; }, &out.sizesUsed);
        tr.commit();
        for (const ST_ZOX_SYSTEM_USER &u : states)
            out.landed.written.push_back(u.userNumber);
    } catch (const std::exception &e) {
        // As on the module's own connection: a database that still answers refuses
        // something of the transaction, and each state is tried once on its own; one
        // that is away keeps them all.
        if (!StillAnswers(*s)) {
            connection.StatementFailed("FlushUserStates", e);
            out.landed.away = true;
        } else {
            out.reason = e.what();
            for (const ST_ZOX_SYSTEM_USER &u : states) {
                try {
                    WriteOneState(connection, *s, u);
                    out.landed.written.push_back(u.userNumber);
                } catch (const std::exception &one) {
                    if (!StillAnswers(*s)) {
                        connection.StatementFailed("FlushUserStates", one);
                        out.landed.away = true; // the states not decided stay kept
                        break;
                    }
                    if (out.landed.refused.empty())
                        out.reason = one.what();
                    out.landed.refused.push_back(u.userNumber);
                }
            }
        }
    }
    return out;
}

bool TZoxDataModule::LandKeptStates(int waitMs)
{
    if (m_inFlightJob == 0)
        return true;
    StateOutcome outcome;
    {
        std::unique_lock<std::mutex> lock(m_landingLock);
        if (!m_landingReady) {
            if (waitMs <= 0)
                return false;
            // The writer may still be opening its connection (its first commit): that
            // has its own time limit, and the commit's wait counts from its start.
            const auto begun = [this] {
                return m_landingReady || m_begunJob == m_inFlightJob || !m_stateWriter.Running();
            };
            if (!m_landingBegun.wait_for(lock, std::chrono::milliseconds(WriterOpenWaitMs(m_writerLimitMs)), begun))
                return false;
            const auto left = std::chrono::milliseconds(waitMs) -
                              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                    m_begunAt);
            const bool ready = m_landingReady;
            lock.unlock();
            if (!ready && !m_stateWriter.WaitUntilHandled(std::max(left, std::chrono::milliseconds(0))))
                return false;
            lock.lock();
        }
        if (m_landingReady) {
            outcome = std::move(m_landing);
            m_landing = StateOutcome();
            m_landingReady = false;
        } else {
            // The writer stopped without it: what it carried stays kept.
            outcome.landed.job = m_inFlightJob;
            outcome.landed.away = true;
        }
    }
    StatesLanded(std::move(outcome));
    return true;
}

void TZoxDataModule::StatesLanded(StateOutcome outcome)
{
    ST_STATES_LANDED &landed = outcome.landed;
    std::vector<ST_ZOX_SYSTEM_USER> states;
    states.swap(m_inFlight);
    m_inFlightJob = 0;
    const bool forgotten = m_inFlightForgotten, keptAgain = m_inFlightKeptAgain;
    m_inFlightForgotten = m_inFlightKeptAgain = false;
    if (keptAgain) {
        // Kept again when it was late: what it decided leaves the kept states, unless a
        // later state of the user replaced it meanwhile.
        std::set<std::string> decided(landed.written.begin(), landed.written.end());
        decided.insert(landed.refused.begin(), landed.refused.end());
        for (const ST_ZOX_SYSTEM_USER &u : states) {
            auto it = m_keptStates.find(u.userNumber);
            if (decided.count(u.userNumber) && it != m_keptStates.end() && SameKeptState(it->second, u))
                m_keptStates.erase(it);
        }
    } else if (landed.away && !forgotten) {
        // What was not decided is kept again, unless a later state of the user is kept
        // meanwhile (it wins, as a later notice does).
        std::set<std::string> decided(landed.written.begin(), landed.written.end());
        decided.insert(landed.refused.begin(), landed.refused.end());
        for (ST_ZOX_SYSTEM_USER &u : states)
            if (!decided.count(u.userNumber))
                m_keptStates.try_emplace(u.userNumber, std::move(u));
        if (!m_keptStates.empty()) {
            m_keptAfterFailure = true;
            m_stateLog.Note("kept", "zoxdb: %zu user states kept until the database is back.", m_keptStates.size());
        }
    }
    if (!landed.refused.empty()) {
        WriteLog("zoxdb: %zu user states refused by the database and dropped: %s", landed.refused.size(),
                 RefusalReason(outcome.reason).c_str());
        m_rowsKnown = false; // the rows in memory hold states the table does not
    }
    if (m_landedListener)
        m_landedListener(landed);
    NoteKeptStatesLeft();
}

int TZoxDataModule::LoadUserRows()
{
    std::vector<ST_ZOX_SYSTEM_USER> rows;
    const int rc = ReadUsers(c_pAdoQuery, "LoadUserRows", "SELECT " + UserColumns("") + " FROM zox_system_user",
                             true, rows);
    if (rc != 0)
        return rc;
    m_userRows.clear();
    m_callingRows.clear();
    m_userRows.reserve(rows.size());
    for (ST_ZOX_SYSTEM_USER &row : rows) {
        std::string key = row.userNumber;
        const auto written = m_userRows.insert_or_assign(std::move(key), std::move(row)).first;
        NoteCallState(written->first, written->second);
    }
    m_rowsKnown = true;
    return 0;
}

void TZoxDataModule::NoteCallState(const std::string &number, const ST_ZOX_SYSTEM_USER &row)
{
    if (row.callState != 0)
        m_callingRows.insert(number);
    else
        m_callingRows.erase(number);
}

int TZoxDataModule::GetUserRow(const std::string &number, ST_ZOX_SYSTEM_USER &user)
{
    if (!m_rowsKnown && LoadUserRows() != 0)
        return -1;
    auto it = m_userRows.find(number);
    if (it == m_userRows.end())
        return -2;
    user = it->second;
    user.userNumber = number;
    return 0;
}

void TZoxDataModule::QueueUserState(const ST_ZOX_SYSTEM_USER &user)
{
    auto row = m_userRows.find(user.userNumber);
    if (row != m_userRows.end()) {
        TakeStateColumns(row->second, user);
        NoteCallState(row->first, row->second);
        // The write takes the whole row as memory holds it (its name and type too).
        ST_ZOX_SYSTEM_USER kept = row->second;
        kept.userNumber = user.userNumber;
        m_keptStates.insert_or_assign(user.userNumber, std::move(kept));
    } else {
        m_keptStates.insert_or_assign(user.userNumber, user);
    }
    NoteKept();
}

void TZoxDataModule::QueueUserRow(const ST_ZOX_SYSTEM_USER &user)
{
    auto row = m_userRows.find(user.userNumber);
    if (row != m_userRows.end()) {
        row->second.displayName = user.displayName;
        row->second.userType = user.userType;
    }
    QueueUserState(user);
}

int TZoxDataModule::FlushUserStates()
{
    while (!m_keptStates.empty()) {
        const std::size_t before = m_keptStates.size();
        if (FlushUserStateSlice() < 0 || m_keptStates.size() >= before)
            return m_keptStates.empty() ? 0 : -1;
    }
    return 0;
}

int TZoxDataModule::FlushUserStateSlice()
{
    if (m_keptStates.empty())
        return 0;
    // The job's prelude writes a slice; the job has nothing else to do.
    const int rc = RunOnQuery(c_pAdoQuery, "FlushUserStates", [](soci::session &) { return 0; },
                              EN_ZOX_JOB_KIND::Write, EN_ZOX_PRELUDE::Slice);
    return rc != 0 ? -1 : int(std::min<std::size_t>(m_keptStates.size(), INT_MAX));
}
