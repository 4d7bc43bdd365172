#pragma once
// The one query object of the server-data cache's data module. Its statements run as
// jobs on the worker of the connection it is attached to (TNetTcpServiceForm::AttachQuery);
// the module's hooks say what each job does first and what the module learns afterwards.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class TNetTcpServiceForm;
namespace soci { class session; }

// What a job does on its session before its own statement (the data module writes its
// kept user states there, so that every statement sees them). It owns what it writes and
// keeps what came of it; the module reads that on its own thread once the job has ended.
class TZoxJobPrelude {
public:
    virtual ~TZoxJobPrelude() = default;
    // On the connection's worker; an exception fails the job.
    virtual void Run(soci::session &session, TNetTcpServiceForm &connection) = 0;
};

// A job that ended after its caller had stopped waiting (the breaker opened): what it
// did, for the module to learn on its own thread.
struct ST_ZOX_LATE_OUTCOME {
    std::string operation;
    int result = -1;   // the operation's result as its caller would have had it
    bool write = false; // the operation writes (a late read is dropped)
    std::shared_ptr<TZoxJobPrelude> prelude;
};

// Where late jobs leave their outcomes: filled on the worker's thread, taken on the
// module's. The notifier (any thread) asks the module's thread to take them.
class TZoxLateOutcomes {
public:
    void Add(ST_ZOX_LATE_OUTCOME outcome)
    {
        std::function<void()> notify;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_outcomes.push_back(std::move(outcome));
            notify = m_notify;
        }
        if (notify)
            notify();
    }
    std::vector<ST_ZOX_LATE_OUTCOME> Take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<ST_ZOX_LATE_OUTCOME> taken;
        taken.swap(m_outcomes);
        return taken;
    }
    bool Empty() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_outcomes.empty();
    }
    void SetNotifier(std::function<void()> notify)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_notify = std::move(notify);
    }

private:
    mutable std::mutex m_lock;
    std::vector<ST_ZOX_LATE_OUTCOME> m_outcomes;
    std::function<void()> m_notify;
};

// How much of the kept states a job writes first: none, all (a long backlog a slice at
// a time) or one slice.
enum class EN_ZOX_PRELUDE { None, Auto, Slice };

// A connection that is freed first detaches its queries, whose statements then fail.
class TZoxQuery {
public:
    TZoxQuery() = default;
    ~TZoxQuery();
    TZoxQuery(const TZoxQuery &) = delete;
    TZoxQuery &operator=(const TZoxQuery &) = delete;

    TNetTcpServiceForm *Connection() const { return m_connection; }
    // Called by the connection only.
    void SetConnection(TNetTcpServiceForm *connection) { m_connection = connection; }

    // Makes, on the query's thread, the prelude of the next job (nullptr for none).
    using MakePrelude = std::function<std::shared_ptr<TZoxJobPrelude>(EN_ZOX_PRELUDE)>;
    void SetMakePrelude(MakePrelude make) { m_makePrelude = std::move(make); }
    const MakePrelude &PreludeMaker() const { return m_makePrelude; }
    // Takes, on the query's thread, what a prelude did in a job that was waited for.
    void SetAfterPrelude(std::function<void(TZoxJobPrelude &)> after) { m_afterPrelude = std::move(after); }
    const std::function<void(TZoxJobPrelude &)> &AfterPrelude() const { return m_afterPrelude; }
    // Runs before each job (the data module lands the commit of its state writer and
    // the outcomes of late jobs there); false fails the statement at once and opens the
    // connection's breaker (the wait for another thread's commit passed its deadline).
    void SetBeforeSession(std::function<bool()> hook) { m_beforeSession = std::move(hook); }
    const std::function<bool()> &BeforeSession() const { return m_beforeSession; }
    // Where the query's late jobs report.
    const std::shared_ptr<TZoxLateOutcomes> &LateOutcomes() const { return m_late; }

private:
    TNetTcpServiceForm *m_connection = nullptr;
    MakePrelude m_makePrelude;
    std::function<void(TZoxJobPrelude &)> m_afterPrelude;
    std::function<bool()> m_beforeSession;
    std::shared_ptr<TZoxLateOutcomes> m_late = std::make_shared<TZoxLateOutcomes>();
};
