#pragma once
// The console's video engines, window-free and owned by the console's core: the RTSP
// client (camera and vehicle previews, recording, the vehicles' sound, the cameras'
// online checks), the forwarding of a tile's video to users, the tiles' record tool
// for calls and uploads, and the conference audio channel of video calls. The windows
// call these commands; the two pickers of the Forward tool are the only answers asked
// of a window. User-interface thread only.
#include <QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dispatch/DispatchLineTable.h"
#include "dispatch/DispatchSession.h"
#include "dispatch/UserSelectItem.h"

class IMainListCache;
class IVideoTile;
struct tmedia_session_mgr_t;

// The Forward tool's two modal pickers: the forwarding targets' check list and the
// push-target dialog (the uploader left out). True on OK.
class IVideoPickers {
public:
    virtual ~IVideoPickers() = default;
    virtual bool PickForwardUsers(ST_VECT_USER_SELECT &list) = 0;
    virtual bool PickPushTargets(const std::string &uploader, std::vector<std::string> &chosen) = 0;
};

class CConsoleVideo : public QObject {
    Q_OBJECT
public:
    CConsoleVideo(CDispatchLineTable &lines, IDispatchSessionHost &sessions, IVideoPickers &pickers,
                  QObject *parent = nullptr);
    ~CConsoleVideo() override;

    // --- The RTSP client ---
    // Started once, when the login completes: true when the client runs. Without one
    // the console runs without video preview. `starter` replaces the real start.
    bool CreateRtspClient();
    void SetRtspClientStarter(std::function<bool()> starter) { m_starter = std::move(starter); }
    bool HasRtspClient() const { return m_hasRtspClient; }
    bool RtspStartFailed() const { return m_startFailed; }
    // Where the cameras' online verdicts are stored (the lists' cache; null: dropped).
    void SetCameraStateCache(IMainListCache *cache) { m_cameraCache = cache; }
    // A preview of a vehicle (1) or camera (2) in a tile: false without the client or
    // when the client refused it.
    bool PlayVideo(int userType, const std::string &number, IVideoTile *tile);
    void StopRtspVideo(int userType, const std::string &number);
    void ToggleRtspRecord(int userType, const std::string &number);
    // 0: toggled; -1 without the client.
    int ToggleRtspAudio(int userType, const std::string &number, IVideoTile *tile);

    // --- Forwarding (service 0 upload, 1 video call, 2 RTSP preview) ---
    void OnForwardVideo(int userType, const std::string &number, int service);
    void BuildForwardUserList(tmedia_session_mgr_t *source, ST_VECT_USER_SELECT &list);
    void ForwardUserVideo(const std::string &number);

    // --- The record tool of calls and uploads (lineKind 4 upload, 2 video call) ---
    void ToggleSessionRecord(const std::string &number, int lineKind);

    // --- The conference audio channel of video calls ---
    void SetupVideoConfAudio();
    void ReleaseVideoConfAudio();
    void AddConfVideoShare(CDispatchSession *session);
    void RemoveConfVideoShare(CDispatchSession *session);

protected:
    // The cameras' online verdicts, posted by the RTSP client's checks.
    void customEvent(QEvent *event) override;

private:
    class ForwardHost;

    CDispatchLineTable &m_lines;
    IDispatchSessionHost &m_sessions;
    IVideoPickers &m_pickers;
    IMainListCache *m_cameraCache = nullptr;
    std::function<bool()> m_starter;
    bool m_hasRtspClient = false;
    bool m_startFailed = false;
    bool m_ownsClient = false; // started here (not by a replacing starter): stopped here
};
