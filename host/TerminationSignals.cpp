#include "host/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The write end of the one installed object's pipe, read by the handler.
std::atomic<int> g_writeFd{-1};

extern "C" void OnTerminationSignal(int sig)
{
    const int saved = errno;
    const int fd = g_writeFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(sig);
        // A full pipe already holds a request to end; nothing more is needed.
        [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
    }
    errno = saved;
}

// The signals this process took over (one object at a time): a signal that was ignored
// when the console started (SIGHUP under nohup) stays ignored.
std::atomic<unsigned> g_taken{0};

void SetDefault()
{
    const unsigned taken = g_taken.exchange(0);
    for (int sig : kSignals)
        if (taken & (1u << sig))
            std::signal(sig, SIG_DFL);
}

} // namespace

CTerminationSignals::CTerminationSignals(std::function<void(int)> onSignal, QObject *parent)
    : QObject(parent), m_onSignal(std::move(onSignal))
{
    int expected = -1;
    if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    if (!g_writeFd.compare_exchange_strong(expected, m_pipe[1])) {
        // Another object already carries the signals.
        return;
    }
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    struct sigaction sa {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    bool ok = true;
    for (int sig : kSignals) {
        struct sigaction before {};
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        if (sigaction(sig, &sa, nullptr) == 0)
            g_taken.fetch_or(1u << sig);
        else
            ok = false;
    }
    if (!ok) {
        SetDefault();
        g_writeFd.store(-1);
        return;
    }
    m_installed = true;
}

CTerminationSignals::~CTerminationSignals()
{
    if (m_installed) {
        SetDefault();
        g_writeFd.store(-1);
    }
    delete m_notifier;
    for (int fd : m_pipe)
        if (fd >= 0)
            close(fd);
}

void CTerminationSignals::OnReadable()
{
    unsigned char bytes[16];
    const ssize_t n = read(m_pipe[0], bytes, sizeof bytes);
    for (ssize_t i = 0; i < n; ++i)
        if (m_onSignal)
            m_onSignal(bytes[i]);
}
