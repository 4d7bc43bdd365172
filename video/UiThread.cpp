#include "video/UiThread.h"
#include "core/Log.h"
#include "host/SanitizerHandover.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <mutex>

namespace {
std::mutex g_posterLock;
std::function<void(UiTask)> g_poster;

// A task on its way to the user-interface thread. Qt hands posted events over under a
// lock of its own that the thread sanitizer cannot see; the event is marked when posted
// and when taken (as window messages are), so what the posting thread did before is
// known to be done when the task runs and when Qt frees the event.
class CUiTaskEvent : public QEvent {
public:
    explicit CUiTaskEvent(UiTask t) : QEvent(EventType()), task(std::move(t)) {}
    ~CUiTaskEvent() override { ZOX_HANDOVER_ACQUIRE(this); }
    static QEvent::Type EventType()
    {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    UiTask task;
};

// Runs the tasks; lives on the application's thread for the rest of the process.
class CUiTaskRunner : public QObject {
public:
    bool event(QEvent *e) override
    {
        ZOX_HANDOVER_ACQUIRE(e); // before anything of the event is read
        if (e->type() != CUiTaskEvent::EventType())
            return QObject::event(e);
        if (const UiTask &task = static_cast<CUiTaskEvent *>(e)->task)
            task();
        return true;
    }
};

QObject *taskRunner(QCoreApplication *app)
{
    static QObject *runner = [app] {
        auto *r = new CUiTaskRunner;
        r->moveToThread(app->thread());
        return r;
    }();
    return runner;
}
} // namespace

void SetUiPoster(std::function<void(UiTask)> poster)
{
    std::lock_guard<std::mutex> lk(g_posterLock);
    g_poster = std::move(poster);
}

void PostToUi(UiTask task)
{
    {
        std::lock_guard<std::mutex> lk(g_posterLock);
        if (g_poster) {
            g_poster(std::move(task));
            return;
        }
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        WriteLog("ui-post:: no application object, task dropped.");
        return;
    }
    auto *event = new CUiTaskEvent(std::move(task));
    ZOX_HANDOVER_RELEASE(event);
    ZOX_POST_ORDERED();
    QCoreApplication::postEvent(taskRunner(app), event);
}
