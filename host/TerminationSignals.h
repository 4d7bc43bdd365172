#pragma once
// The system asking the console to end: SIGTERM (the session or the machine shutting
// down, an administrator's kill), SIGHUP (its terminal or session gone) and SIGINT
// (Ctrl-C in its terminal). Without a handler each would end the process on the spot,
// so the server would see no logout and the log would not be closed. The handler only
// writes the signal's number into a pipe; the number reaches the callback on the
// thread that created the object, through its event loop. Each handler runs once: a
// second signal of the same kind ends the process as before, so a shut-down that hangs
// can still be ended.
#include <QObject>

#include <functional>

class QSocketNotifier;

class CTerminationSignals : public QObject {
public:
    explicit CTerminationSignals(std::function<void(int)> onSignal, QObject *parent = nullptr);
    // Gives the signals back to their default action and closes the pipe.
    ~CTerminationSignals() override;

    CTerminationSignals(const CTerminationSignals &) = delete;
    CTerminationSignals &operator=(const CTerminationSignals &) = delete;

    // False when the pipe or a handler could not be set up (the signals then keep
    // their default action).
    bool IsInstalled() const { return m_installed; }

private:
    void OnReadable();

    std::function<void(int)> m_onSignal;
    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
};
