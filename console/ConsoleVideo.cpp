/*
 * Implements the console's video engine over the line table, the session host and the views'
 * pickers it was given. The RTSP commands are thin calls to the global RTSP client, checked
 * against whether it runs. Forwarding, the record tool and conference audio build short-lived
 * helpers on each call (CVideoForwarding with a ForwardHost adapter, CVideoConfAudio) over the
 * same shared references. ForwardHost lets the forwarding logic reach those references, the RTSP
 * client's sessions and the media layer's forwarding functions. Camera-state messages posted to
 * this object are stored in the camera cache.
 */
#include "console/ConsoleVideo.h"

#include "console/MainListCache.h"
#include "core/MediaLibrary.h"
#include "core/SessionIdentity.h"
#include "dispatch/SessionMedia.h"
#include "dispatch/VideoConfAudio.h"
#include "dispatch/VideoForwarding.h"
#include "host/MessageNumbers.h"
#include "host/WindowMessage.h"
#include "video/RtspClient.h"

namespace {

tmedia_session_mgr_t *ManagerOf(const CDispatchSession &session)
{
    // A session manager of another type gives null, and then no media manager.
    auto *media = dynamic_cast<CSessionMedia *>(session.GetSessionMgr());
    return media ? media->Manager() : nullptr;
}

} // namespace

// The forwarding decisions' view of the engines and the media layer.
class CConsoleVideo::ForwardHost : public IVideoForwardHost {
public:
    explicit ForwardHost(CConsoleVideo &video) : m_video(video) {}
    CDispatchLineTable &Lines() override { return m_video.m_lines; }
    IDispatchSessionHost &SessionHost() override { return m_video.m_sessions; }
    MediaSessionRef RtspMediaSession(int userType, const std::string &number) override
    {
        // Needs the client started through this engine as well as the global one; otherwise it
        // returns an empty reference.
        return m_video.m_hasRtspClient && g_pRtspClient ? g_pRtspClient->GetMediaSession(userType, number)
                                                        : MediaSessionRef();
    }
    tmedia_session_mgr_t *CallMediaSession(const CDispatchSession &session) override { return ManagerOf(session); }
    int AddVideoForward(tmedia_session_mgr_t *source, tmedia_session_mgr_t *target) override
    {
        // The :: qualifier calls the media layer's global function, not this override of the same
        // name.
        return ::AddVideoForward(source, target);
    }
    int RemoveVideoForward(tmedia_session_mgr_t *source, tmedia_session_mgr_t *target) override
    {
        return ::RemoveVideoForward(source, target);
    }
    int GetVideoForwardSid(tmedia_session_mgr_t *source, uint64_t *ids, int capacity) override
    {
        return ::GetVideoForwardSid(source, ids, capacity);
    }
    bool PickForwardUsers(ST_VECT_USER_SELECT &list) override { return m_video.m_pickers.PickForwardUsers(list); }
    bool PickPushTargets(const std::string &uploader, std::vector<std::string> &chosen) override
    {
        return m_video.m_pickers.PickPushTargets(uploader, chosen);
    }

private:
    CConsoleVideo &m_video;
};

CConsoleVideo::CConsoleVideo(CDispatchLineTable &lines, IDispatchSessionHost &sessions, IVideoPickers &pickers,
                             QObject *parent)
    : QObject(parent), m_lines(lines), m_sessions(sessions), m_pickers(pickers)
{
}

// The client started here goes with the engines: its sessions, threads and pipelines
// are given back before the lines and views they draw into.
CConsoleVideo::~CConsoleVideo()
{
    // Only a client started by the real start is stopped; one from a replacing starter is left to
    // whoever supplied it.
    if (m_ownsClient)
        StopRtspClient();
}

bool CConsoleVideo::CreateRtspClient()
{
    // Calling again after a success returns true without a restart; after a failure it tries
    // again.
    if (m_hasRtspClient)
        return true;
    // Ownership is decided before starting: a replacing starter means the client is not owned
    // here.
    m_ownsClient = !m_starter;
    m_hasRtspClient = m_starter ? m_starter() : StartRtspClient(this);
    // A failed start owns nothing, so the destructor will not stop it. With a starter returning
    // false: no client, not owned, start failed.
    m_ownsClient = m_ownsClient && m_hasRtspClient;
    m_startFailed = !m_hasRtspClient;
    return m_hasRtspClient;
}

void CConsoleVideo::customEvent(QEvent *event)
{
    const CWindowMessage *m = CWindowMessage::From(event);
    if (!m || m->message != WM_CAMERA_STATE) {
        QObject::customEvent(event);
        return;
    }
    // A camera check's verdict: stored now, shown by the lists' next refresh.
    if (m_cameraCache)
        m_cameraCache->UpdateCameraStatus(std::to_string(static_cast<uint32_t>(m->wParam)),
                                          static_cast<int>(m->lParam));
}

bool CConsoleVideo::PlayVideo(int userType, const std::string &number, IVideoTile *tile)
{
    // A null tile fails before the client is asked; the client accepts the preview with a 0
    // return.
    return tile && g_pRtspClient && g_pRtspClient->PlayVideo(userType, number, tile) == 0;
}

void CConsoleVideo::StopRtspVideo(int userType, const std::string &number)
{
    if (g_pRtspClient)
        g_pRtspClient->StopVideo(userType, number);
}

void CConsoleVideo::ToggleRtspRecord(int userType, const std::string &number)
{
    if (m_hasRtspClient && g_pRtspClient)
        g_pRtspClient->ToggleRecord(userType, number);
}

int CConsoleVideo::ToggleRtspAudio(int userType, const std::string &number, IVideoTile *tile)
{
    if (!m_hasRtspClient || !g_pRtspClient)
        return -1;
    return g_pRtspClient->ToggleVehicleAudio(userType, number, tile);
}

void CConsoleVideo::OnForwardVideo(int userType, const std::string &number, int service)
{
    // The host and the forwarding object live only for this call, and no forwarding state is kept
    // between calls.
    ForwardHost host(*this);
    CVideoForwarding(host).OnForwardVideo(userType, number, service);
}

void CConsoleVideo::BuildForwardUserList(tmedia_session_mgr_t *source, ST_VECT_USER_SELECT &list)
{
    ForwardHost host(*this);
    CVideoForwarding(host).BuildForwardUserList(source, list);
}

void CConsoleVideo::ForwardUserVideo(const std::string &number)
{
    ForwardHost host(*this);
    CVideoForwarding(host).ForwardUserVideo(number);
}

void CConsoleVideo::ToggleSessionRecord(const std::string &number, int lineKind)
{
    if (number.empty())
        return;
    // Any other line kind finds no line, so nothing is toggled.
    ST_ZOX_DISPATCH_LINE_INFO *line = lineKind == kMediaVideoUpload ? m_lines.FindVideoUploadLine(number)
                                      : lineKind == kMediaVideoCall ? m_lines.FindVideoCallLine(number)
                                                                    : nullptr;
    if (line && line->session)
        line->session->ToggleRecord(number);
}

// The own number is read again on each setup.
void CConsoleVideo::SetupVideoConfAudio() { CVideoConfAudio(m_lines, m_sessions).Setup(g_strOwnNumber.Get()); }

void CConsoleVideo::ReleaseVideoConfAudio() { CVideoConfAudio(m_lines, m_sessions).Release(); }

void CConsoleVideo::AddConfVideoShare(CDispatchSession *session)
{
    // A null session is ignored.
    if (session)
        CVideoConfAudio(m_lines, m_sessions).AddShare(*session);
}

void CConsoleVideo::RemoveConfVideoShare(CDispatchSession *session)
{
    if (session)
        CVideoConfAudio(m_lines, m_sessions).RemoveShare(*session);
}
