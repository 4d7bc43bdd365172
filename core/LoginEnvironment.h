#pragma once
// What the login session uses that is neither its own nor a window's: the dispatch link,
// its four timers, the registration pause and the two platform links. The login core
// (core/LoginCore.h) gives the real ones; the tests give a fake.
#include <cstddef>
#include <cstdint>

enum class EN_ZOX_LOGIN_TIMER { Login = 0, Retry = 1, Heartbeat = 2, CmsPoll = 3 };
inline constexpr int kLoginTimerCount = 4;

// A platform link as the login's platform steps see it.
class ILoginPlatformLink {
public:
    virtual ~ILoginPlatformLink() = default;
    // The link has received its list and can store it at once.
    virtual bool IsFetched() const = 0;
    // Asks the worker for the list unless it was fetched; the answer comes back later
    // as the link's ready message to the login core.
    virtual int StartSync() = 0;
    // Has the received list reach the cache for this login: 0 when it is there, 1 when
    // it is being written behind (the link's ready message follows once it is).
    virtual int SyncToDatabase() = 0;
    // The login ended: a fetch under way stops (a later login asks again).
    virtual void StopSync() {}
    // The vehicle link only: asks for the device states.
    virtual int PollDeviceStatus() { return 0; }
    // The vehicle link only: writes the received device states into the cache.
    virtual int ApplyDeviceStatus() { return 0; }
};

class ILoginEnvironment {
public:
    virtual ~ILoginEnvironment() = default;

    // The dispatch link: bytes sent, or 0 or below on failure.
    virtual int SendUdp(const uint8_t *data, std::size_t length) = 0;
    // A reply to a notice: the link may send it together with the other replies of the
    // datagrams handled in the same slice. sentLine or failedLine (text literals) is
    // written to the log once its result is known. Here: sent at once.
    virtual void SendUdpReply(const uint8_t *data, std::size_t length, const char *sentLine, const char *failedLine);

    // Timers repeat until stopped; a period of 0 or below never fires.
    virtual void StartTimer(EN_ZOX_LOGIN_TIMER timer, int periodMs) = 0;
    virtual void StopTimer(EN_ZOX_LOGIN_TIMER timer) = 0;
    // Blocks the calling thread.
    virtual void SleepMs(int ms) = 0;

    // The platform links; null when the link does not exist.
    virtual ILoginPlatformLink *UapLink() = 0;
    virtual ILoginPlatformLink *CmsLink() = 0;
};
