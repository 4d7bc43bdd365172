#pragma once
// Fakes of what the dispatch sessions and lines reach: the link (recording what is
// sent), the media layer, the cache, the tiles, line timers on a clock the test
// advances, the windows of the incoming-call handling, what the quick actions' enable
// tests ask of the console, and the media layer and dialogs of video forwarding.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "dispatch/DispatchLineTable.h"
#include "dispatch/DispatchSession.h"
#include "dispatch/IncomingSignalling.h"
#include "dispatch/QuickActions.h"
#include "dispatch/VideoForwarding.h"
#include "dispatch/VideoPushAlerts.h"

namespace zoxtest {

struct FakeMediaSetup {
    bool create = true;
    uint16_t audioPort = 4000;
    uint16_t videoPort = 5000;
    int startResult = 0;
    int talkBurstResult = 0;
    uint64_t videoId = 77;
};

// The video shares made between fake media, as (sharing id, shared id, added).
struct FakeShare {
    uint64_t sharing;
    uint64_t shared;
    bool added;
    bool operator==(const FakeShare &) const = default;
};

class FakeMedia : public IDispatchMedia {
public:
    FakeMedia(const FakeMediaSetup &setup, int &starts, int &released, std::vector<uint8_t> *bursts = nullptr)
        : m_setup(setup), m_starts(starts), m_released(released), m_bursts(bursts)
    {
    }
    ~FakeMedia() override { ++m_released; }
    uint16_t LocalAudioPort() const override { return m_setup.audioPort; }
    uint16_t LocalVideoPort() const override { return m_setup.videoPort; }
    int Start() override
    {
        ++m_starts;
        return m_setup.startResult;
    }
    int SendTalkBurst(uint8_t subtype) override
    {
        if (!m_bursts || m_setup.talkBurstResult != 0)
            return -1;
        m_bursts->push_back(subtype);
        return 0;
    }
    uint64_t VideoSessionId() const override { return m_setup.videoId; }
    int SetKeepAspectRatio(int keep) override
    {
        if (!keeps)
            return -1;
        keeps->push_back(keep);
        return 0;
    }
    int AddVideoShare(IDispatchMedia &other) override { return Share(other, true); }
    int RemoveVideoShare(IDispatchMedia &other) override { return Share(other, false); }

    std::vector<FakeShare> *shares = nullptr;
    std::vector<int> *keeps = nullptr;

private:
    int Share(IDispatchMedia &other, bool added)
    {
        if (!shares)
            return -1;
        shares->push_back({VideoSessionId(), other.VideoSessionId(), added});
        return 0;
    }

    FakeMediaSetup m_setup;
    int &m_starts;
    int &m_released;
    std::vector<uint8_t> *m_bursts;
};

class FakeSessionHost : public IDispatchSessionHost {
public:
    static constexpr uint32_t kOwnId = 0x0A0B0C0D;

    int SendUdp(const uint8_t *data, std::size_t length) override
    {
        sent.emplace_back(data, data + length);
        return sendResult < 0 ? sendResult : (sendResult == 0 ? 0 : int(length));
    }
    CSessionInstancePool &InstancePool() override { return pool; }
    uint32_t OwnUserId() const override { return kOwnId; }
    uint32_t LocalIp() const override { return inet_addr("10.1.2.3"); }
    std::unique_ptr<IDispatchMedia> CreateMedia(CDispatchSession &) override
    {
        ++mediaAsked;
        if (!media.create)
            return nullptr;
        FakeMediaSetup setup = media;
        if (nextVideoId != 0)
            setup.videoId = nextVideoId++;
        auto m = std::make_unique<FakeMedia>(setup, mediaStarts, mediaReleased, &talkBursts);
        m->shares = &shares;
        m->keeps = &keeps;
        return m;
    }
    bool GetSystemUser(const std::string &number, ST_ZOX_SYSTEM_USER &user) override
    {
        sentAtUserRead.push_back(sent.size());
        auto it = users.find(number);
        if (it == users.end())
            return false;
        user = it->second;
        return true;
    }
    void StartRingBack() override { ++ringBacks; }
    std::string SelectedUserNumber() const override { return selected; }
    void HideLocalPreview() override { ++previewHidden; }
    void RemoveConferenceVideoShare(CDispatchSession &) override { ++sharesRemoved; }

    void AddUser(const std::string &number, const std::string &name, uint32_t callState = 0,
                 const std::string &callRef = "")
    {
        ST_ZOX_SYSTEM_USER u;
        u.userNumber = number;
        u.displayName = name;
        u.callState = callState;
        u.callRef = callRef;
        users[number] = u;
    }

    CSessionInstancePool pool;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<std::size_t> sentAtUserRead; // datagrams sent when each cache read of a user began
    int sendResult = 1; // 1: the whole datagram; 0 or below: that result
    FakeMediaSetup media;
    uint64_t nextVideoId = 0; // not 0: each media gets the next id (else media.videoId)
    std::vector<FakeShare> shares;
    std::vector<int> keeps; // keep-aspect settings given to the media
    int mediaAsked = 0; // media managers asked for, made or not
    int mediaStarts = 0;
    int mediaReleased = 0;
    std::vector<uint8_t> talkBursts; // talk-burst subtypes sent on any call's media
    std::map<std::string, ST_ZOX_SYSTEM_USER> users;
    int ringBacks = 0;
    std::string selected;
    int previewHidden = 0;
    int sharesRemoved = 0;
};

class FakeTile : public IDispatchTile {
public:
    void SetState(int s) override { states.push_back(s); }
    std::string GetUserNumber() const override { return number; }
    void Click() override { ++clicks; }
    void Deselect() override { ++deselects; }
    uintptr_t GetHandle() const override { return handle; }
    void SetUser(const std::string &name, const std::string &num, int type) override
    {
        userName = name;
        userNumber = num;
        userType = type;
    }
    void SetService(int s) override { service = s; }
    void SetVideoKarCallback(const void *data, int (*callback)(const void *, int)) override
    {
        karData = data;
        kar = callback;
    }
    std::string number;
    std::vector<int> states;
    int clicks = 0;
    int deselects = 0;
    uintptr_t handle = 0;
    std::string userName = "unset", userNumber;
    int userType = -1;
    int service = -1;
    const void *karData = nullptr;
    int (*kar)(const void *, int) = nullptr;
};

// Line timers on a manual clock: Advance(ms) fires every timer whose period has run out,
// in time order; a repeating timer fires again each period until stopped.
class ManualClock {
public:
    class Timer : public ILineTimer {
    public:
        Timer(ManualClock &clock, std::function<void()> fire) : m_clock(clock), m_fire(std::move(fire)) {}
        ~Timer() override { m_clock.Forget(this); }
        void Start(int periodMs) override
        {
            m_period = periodMs;
            m_due = m_clock.now + periodMs;
            m_active = true;
        }
        void Stop() override { m_active = false; }
        bool IsActive() const override { return m_active; }
        int Period() const override { return m_period; }

    private:
        friend class ManualClock;
        ManualClock &m_clock;
        std::function<void()> m_fire;
        int m_period = 0;
        int64_t m_due = 0;
        bool m_active = false;
    };

    std::unique_ptr<ILineTimer> Make(std::function<void()> fire)
    {
        auto t = std::make_unique<Timer>(*this, std::move(fire));
        m_timers.push_back(t.get());
        return t;
    }

    void Advance(int64_t ms)
    {
        const int64_t end = now + ms;
        for (;;) {
            Timer *next = nullptr;
            for (Timer *t : m_timers)
                if (t->m_active && t->m_due <= end && (!next || t->m_due < next->m_due))
                    next = t;
            if (!next)
                break;
            now = next->m_due;
            next->m_due += std::max(1, next->m_period);
            next->m_fire();
        }
        now = end;
    }

    int64_t now = 0;

private:
    void Forget(Timer *t) { m_timers.erase(std::remove(m_timers.begin(), m_timers.end(), t), m_timers.end()); }
    std::vector<Timer *> m_timers;
};

class FakeLineHost : public IDispatchLineHost {
public:
    std::unique_ptr<ILineTimer> CreateLineTimer(std::function<void()> onTimeout) override
    {
        return clock.Make(std::move(onTimeout));
    }
    void StopRingIn() override { ++ringInStops; }
    void StopRingBack() override { ++ringBackStops; }
    void OnCallLineStateChanged(int32_t o, int32_t n) override { progress.push_back({o, n}); }
    void ClearDispatchStatus() override { ++statusCleared; }
    void UpdateOperateButtons() override { ++buttonRefreshes; }
    void OperateButtonsStale() override { ++buttonsStale; }
    void ReleaseVideoConfAudio() override { ++confAudioReleases; }
    bool IsLineUser(const std::string &line, const std::string &ref) const override
    {
        return lineUsers.count(line + "/" + ref) != 0;
    }
    bool IsVideoEnabled() const override { return videoEnabled; }

    ManualClock clock;
    int ringInStops = 0;
    int ringBackStops = 0;
    std::vector<std::pair<int, int>> progress;
    int statusCleared = 0;
    int buttonRefreshes = 0;
    int buttonsStale = 0;
    int confAudioReleases = 0;
    std::set<std::string> lineUsers;
    bool videoEnabled = true;
};

// What the incoming-call handling asks of the console, answered from fields; and, once
// Follow has tied it to the handling, the windows' side recorded from its events. The
// alert opens and stays open (as the window's does) until the test answers it with
// CIncomingSignalling::OnCallAlertAnswer or the handling dismisses it; onAlert runs
// when it opens.
class FakeIncomingCallHost : public IIncomingCallHost {
public:
    FakeIncomingCallHost(CDispatchLineTable &lines, IDispatchSessionHost &sessions) : lines(lines), sessions(sessions)
    {
    }
    CDispatchLineTable &Lines() override { return lines; }
    IDispatchSessionHost &SessionHost() override { return sessions; }
    IDispatchTile *GetFreeVideoWindow() override { return freeTile; }
    bool IsVideoEnabled() const override { return videoEnabled; }
    void SetupVideoConfAudio() override { ++confAudioSetups; }
    void HangupVideoCalls() override { ++videoHangups; }

    // Records the handling's events from now on.
    void Follow(CIncomingSignalling &handling)
    {
        CIncomingSignalling *h = &handling;
        QObject::connect(h, &CIncomingSignalling::callAlertOpened, h,
                         [this](int32_t callId, const std::string &number, int32_t kind) {
                             alerts.push_back({callId, number, kind});
                             alertVisible = true;
                             alertId = callId;
                             dismissed = false;
                             if (onAlert)
                                 onAlert(callId);
                         });
        QObject::connect(h, &CIncomingSignalling::callAlertDismissed, h, [this](int32_t callId) {
            if (alertVisible && alertId == callId) {
                dismissed = true;
                alertVisible = false;
            }
        });
        QObject::connect(h, &CIncomingSignalling::ringInStarted, h, [this] { ++ringIns; });
        QObject::connect(h, &CIncomingSignalling::ringInStopped, h, [this] { ++ringInStops; });
        QObject::connect(h, &CIncomingSignalling::callStatusShown, h,
                         [this](int32_t kind, const std::string &object) { status = {kind, object}; });
        QObject::connect(h, &CIncomingSignalling::operateButtonsStale, h, [this] { ++buttonRefreshes; });
        QObject::connect(h, &CIncomingSignalling::completeSoundRequested, h, [this] { ++completeSounds; });
        QObject::connect(h, &CIncomingSignalling::vpAlertAdded, h,
                         [this](const std::string &n, const std::string &name, uint32_t source, uint32_t dest) {
                             vpAlerts.push_back(n);
                             vpAlertName = name;
                             vpAlertIds = {source, dest};
                         });
        QObject::connect(h, &CIncomingSignalling::vpAlertRemoved, h,
                         [this](const std::string &n) { std::erase(vpAlerts, n); });
        QObject::connect(h, &CIncomingSignalling::speakerTextChanged, h, [this](const std::string &t) { speaker = t; });
        QObject::connect(h, &CIncomingSignalling::mapSpeakerSet, h, [this](const std::string &n) { mapSpeaker = n; });
        QObject::connect(h, &CIncomingSignalling::mapSpeakerUnset, h, [this] { mapSpeaker = "<none>"; });
    }

    // The alert closes with the dispatcher's answer (the window does this when it closes).
    void CloseAlert() { alertVisible = false; }

    struct Alert {
        int32_t id;
        std::string number;
        int32_t kind;
    };
    CDispatchLineTable &lines;
    IDispatchSessionHost &sessions;
    bool alertVisible = false;
    int32_t alertId = 0;
    bool dismissed = false;
    std::function<void(int32_t callId)> onAlert;
    std::vector<Alert> alerts;
    int ringIns = 0, ringInStops = 0, confAudioSetups = 0, videoHangups = 0, completeSounds = 0;
    int buttonRefreshes = 0;
    IDispatchTile *freeTile = nullptr;
    std::pair<int32_t, std::string> status;
    bool videoEnabled = true;
    std::vector<std::string> vpAlerts; // the alerts the window shows
    std::pair<uint32_t, uint32_t> vpAlertIds {};
    std::string vpAlertName; // the user's name the last alert carries
    std::string speaker;
    std::string mapSpeaker;
};

// What a video-push alert asks of the console, recorded: the uploads it starts (number,
// name, instance) and the stop notices it sends; an upload answers startResult.
class FakeVpAlertActions : public IVpAlertActions {
public:
    int StartVideoUpload(const std::string &number, const std::string &name, int32_t instance) override
    {
        starts.emplace_back(number, name, instance);
        return startResult;
    }
    void SendStopVpNotify(uint32_t source, uint32_t dest, const std::string &number) override
    {
        stops.emplace_back(source, dest, number);
    }
    int startResult = 0;
    std::vector<std::tuple<std::string, std::string, int32_t>> starts;
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> stops;
};

// What the quick actions' enable tests ask of the console, answered from fields; the
// RTSP preview that plays is "type/number".
class FakeQuickHost : public zox::quick::IQuickActionHost {
public:
    bool IsVideoEnabled() const override { return video; }
    uint8_t OwnPriority() const override { return priority; }
    bool IsBridgeReady() const override { return bridge; }
    bool HasRtspClient() const override { return rtsp; }
    bool IsRtspPlaying(int type, const std::string &number) const override
    {
        return playing == std::to_string(type) + "/" + number;
    }
    bool IsCallProgressShownInPanel() const override { return progressShown; }

    bool video = true;
    uint8_t priority = 5;
    bool bridge = true;
    bool rtsp = true;
    std::string playing;
    bool progressShown = false;
};

// A media manager of the fake forwarding world is the number of its video session.
inline tmedia_session_mgr_t *FakeMediaMgr(uint64_t id)
{
    return reinterpret_cast<tmedia_session_mgr_t *>(uintptr_t(id));
}
inline uint64_t FakeMediaId(tmedia_session_mgr_t *m) { return uint64_t(reinterpret_cast<uintptr_t>(m)); }

// The media layer and dialogs of video forwarding: the forwards kept per source, each
// add ("+id") and remove ("-id") recorded; one camera (type 2, number "5", session
// kCameraId) while cameraRuns. The dialogs record what they show, run whileOpen (the
// world changing while the dispatcher picks), tick the rows named in `tick` (the others
// keep their preset) or choose pushChoice, and answer ok.
class FakeForwardHost : public IVideoForwardHost {
public:
    static constexpr uint64_t kCameraId = 900;

    FakeForwardHost(CDispatchLineTable &lines, IDispatchSessionHost &sessions) : lines(lines), sessions(sessions) {}
    CDispatchLineTable &Lines() override { return lines; }
    IDispatchSessionHost &SessionHost() override { return sessions; }
    MediaSessionRef RtspMediaSession(int type, const std::string &number) override
    {
        // A fake manager is a tag, not an object: nothing to hold.
        if (type != 2 || number != "5" || !cameraRuns)
            return {};
        return MediaSessionRef(FakeMediaMgr(kCameraId), [](tmedia_session_mgr_t *) {});
    }
    tmedia_session_mgr_t *CallMediaSession(const CDispatchSession &s) override
    {
        return FakeMediaMgr(s.GetMediaSessionId());
    }
    int AddVideoForward(tmedia_session_mgr_t *src, tmedia_session_mgr_t *dst) override
    {
        calls.push_back("+" + std::to_string(FakeMediaId(dst)));
        if (failForwards)
            return -1;
        forwards[FakeMediaId(src)].insert(FakeMediaId(dst));
        return 0;
    }
    int RemoveVideoForward(tmedia_session_mgr_t *src, tmedia_session_mgr_t *dst) override
    {
        calls.push_back("-" + std::to_string(FakeMediaId(dst)));
        return forwards[FakeMediaId(src)].erase(FakeMediaId(dst)) == 1 ? 0 : -1;
    }
    int GetVideoForwardSid(tmedia_session_mgr_t *src, uint64_t *ids, int capacity) override
    {
        int n = 0;
        for (uint64_t id : forwards[FakeMediaId(src)])
            if (n < capacity)
                ids[n++] = id;
        return n;
    }
    bool PickForwardUsers(ST_VECT_USER_SELECT &list) override
    {
        shownList = list;
        ++dialogs;
        if (whileOpen)
            whileOpen();
        for (auto &item : list)
            item.checked = tick.count(item.text) ? tick[item.text] : item.preset;
        return ok;
    }
    bool PickPushTargets(const std::string &uploader, std::vector<std::string> &chosen) override
    {
        excluded = uploader;
        ++dialogs;
        if (whileOpen)
            whileOpen();
        chosen = pushChoice;
        return ok;
    }

    CDispatchLineTable &lines;
    IDispatchSessionHost &sessions;
    bool cameraRuns = true;
    bool failForwards = false;
    std::map<uint64_t, std::set<uint64_t>> forwards;
    std::vector<std::string> calls;
    // The dialogs: what they were shown and what the dispatcher does in them.
    ST_VECT_USER_SELECT shownList;
    std::string excluded;
    int dialogs = 0;
    std::map<std::string, bool> tick;
    std::vector<std::string> pushChoice;
    bool ok = true;
    std::function<void()> whileOpen;
};

} // namespace zoxtest
