/*
 * Implements the RTSP client: a lock-guarded map of preview sessions keyed by owner type, media
 * kind and number, and a map of camera online checks used on the user-interface thread. Play calls
 * first look for a reusable session, else build a camera or vehicle session from the source and
 * register it. A terminating session's callback moves its entry from the map to an ended list on
 * the thread that ended it, and posts its destruction to the user-interface thread behind a weak
 * reference to m_alive. The destructor sets m_closing first, destroys sessions, then checks, then
 * stops the stack. StartRtspClient creates the single global client, starts it, then loads the
 * checks.
 */
#include "video/RtspClient.h"
#include "core/Log.h"
#include "core/ZoxDataModule.h"
#include "core/ZoxLoginCache.h"
#include "platforms/CmsDataModule.h"
#include "video/RtspSessions.h"
#include "video/UiThread.h"

#include <cstdio>

// Set by StartRtspClient only after a successful start and reset to null by StopRtspClient.
CRtspClient *g_pRtspClient = nullptr;

namespace {
// Each call returns -1 while the global module is null instead of dereferencing it; the vehicle
// call hands the possibly null link to VehicleRtspOf, which checks it.
class CacheSource : public IRtspClientSource {
public:
    int GetRtspCamera(const std::string &cid, ST_ZOX_RTSP_CAMERA &camera) override
    {
        return g_pZoxDataModule ? g_pZoxDataModule->GetRtspCamera(cid, camera) : -1;
    }
    int GetRtspCameras(std::vector<ST_ZOX_RTSP_CAMERA> &cameras) override
    {
        return g_pZoxDataModule ? g_pZoxDataModule->GetRtspCameras(cameras) : -1;
    }
    int GetDisplayName(const std::string &number, std::string &name) override
    {
        return g_pZoxDataModule ? g_pZoxDataModule->GetDisplayName(number, name) : -1;
    }
    int GetVehicleRtsp(const std::string &number, std::string &url, std::string &serverIp, uint16_t &serverPort) override
    {
        return VehicleRtspOf(g_pCMSDataModule, number, url, serverIp, serverPort);
    }
};

// The configured port text as a port number: decimal digits only, 1 to 65535.
bool PortOfText(const std::string &text, uint16_t &port)
{
    // The digit check rejects empty text, signs and spaces, and five digits cannot overflow stoul,
    // so stoul never throws here. Example: "554" gives 554, "65536" passes the length check but
    // fails the range check, "0" and "+80" are rejected.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long v = std::stoul(text);
    if (v == 0 || v > 65535)
        return false;
    port = static_cast<uint16_t>(v);
    return true;
}

// A camera session's number: the camera id in decimal.
bool ParseCameraId(const std::string &text, uint32_t &cid)
{
    // Ten digits fit in unsigned long long, so stoull cannot throw. "4294967295" is accepted;
    // "4294967296" is rejected at the range check instead of wrapping to 0.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long v = std::stoull(text);
    if (v > 0xFFFFFFFFull)
        return false;
    cid = static_cast<uint32_t>(v);
    return true;
}
} // namespace

// The outputs are written only at the end, after both lookups succeed, so on any failure the
// caller's url, serverIp and serverPort keep their previous values.
int VehicleRtspOf(TCMSDataModule *link, const std::string &number, std::string &url, std::string &serverIp,
                  uint16_t &serverPort)
{
    if (!link)
        return -1;
    std::string address;
    if (link->BuildRtspUrl(number, address) != 0)
        return -1;
    uint16_t port = 0;
    if (!PortOfText(link->GetMediaServerPort(), port)) {
        // A session towards port 0 (or a port cut to 16 bits) could never reach the server.
        WriteLog("rtsp-client: vehicle media server port [%s] is not a port number, cannot play video[%s]",
                 link->GetMediaServerPort().c_str(), number.c_str());
        return -1;
    }
    url = address;
    serverIp = link->GetMediaServerIp();
    serverPort = port;
    return 0;
}

IRtspClientSource *DefaultRtspClientSource()
{
    // A function-local static, built on the first call with thread-safe initialisation, lives
    // until program exit and so outlives every client holding its address.
    static CacheSource source;
    return &source;
}

// A registered session and what its terminated callback needs.
struct CRtspClient::Entry {
    // Lets the static terminated callback reach its client; key finds the entry again, and the
    // session is owned here.
    CRtspClient *client;
    std::string key;
    std::unique_ptr<CRtspSession> session;
};

// A null source falls back to the cache-backed default.
CRtspClient::CRtspClient(IRtspClientSource *source) : m_source(source ? source : DefaultRtspClientSource()) {}

// m_closing is set under the lock before the maps are swapped out, so a concurrent
// OnSessionTerminated returns at once. Sessions are then destroyed outside the lock, which
// OnSessionTerminated itself takes. m_alive is destroyed with the other members at the end,
// expiring the weak references of posted tasks.
CRtspClient::~CRtspClient()
{
    // The sessions end first, then the camera checks. A check that polls meanwhile
    // finds the session map empty (it is taken out under the lock) and posts through
    // members that live until the end of this destructor.
    std::map<std::string, std::unique_ptr<Entry>> sessions;
    std::vector<std::unique_ptr<Entry>> ended;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_closing = true;
        sessions.swap(m_sessions);
        ended.swap(m_ended);
    }
    for (auto &kv : sessions)
        kv.second->session.reset();
    sessions.clear();
    ended.clear();
    // The checks are destroyed after the sessions. While a check is still running it may call
    // IsPlaying or OnCameraState, and the members those use are still alive.
    m_pings.clear();
    if (m_stack) {
        trtsp_stack_stop(m_stack);
        tsk_object_unref(m_stack);
    }
}

int CRtspClient::Start()
{
    // The stack is created once; a second Start reuses it and only starts it again. If creation
    // fails, m_stack stays null and -1 is returned.
    if (!m_stack) {
        std::string ip = RtspClientIpText();
        m_stack = trtsp_stack_create(&CRtspClient::OnStackEvent, ip.c_str(), this);
        if (!m_stack) {
            WriteLog("rtsp-client: create rtsp stack exception!");
            return -1;
        }
    }
    int rc = trtsp_stack_start(m_stack);
    if (rc == 0)
        WriteLog("rtsp-client: rtsp stack start success.");
    else
        WriteLog("rtsp-client: start rtsp stack exception!");
    return rc;
}

int CRtspClient::LoadCameras()
{
    std::vector<ST_ZOX_RTSP_CAMERA> cameras;
    // A source failure returns -1 and adds nothing. Disabled cameras and cameras that already have
    // a check are skipped, so repeated calls only add new ones.
    if (m_source->GetRtspCameras(cameras) != 0)
        return -1;
    for (const ST_ZOX_RTSP_CAMERA &c : cameras)
        if (c.enabled != 0 && !FindPingSession(c.cid))
            AddPingSession(c);
    return 0;
}

int CRtspClient::AddCameraPingSessions() { return LoadCameras(); }

int CRtspClient::ReloadCamera(uint32_t cid)
{
    // Sixteen bytes hold the ten digits of the largest uint32 plus the terminator. For example,
    // cid 42 becomes "42", the same decimal text used as a camera's number.
    char text[16];
    std::snprintf(text, sizeof text, "%u", cid);
    ST_ZOX_RTSP_CAMERA row;
    if (m_source->GetRtspCamera(text, row) != 0)
        return -1;
    // Erasing destroys the old check before the new one is constructed; a disabled row leaves the
    // camera with no check at all.
    m_pings.erase(cid); // the old check ends before its successor starts
    if (row.enabled != 0)
        AddPingSession(row);
    return 0;
}

void CRtspClient::AddPingSession(const ST_ZOX_RTSP_CAMERA &camera)
{
    auto &slot = m_pings[camera.cid];
    slot.reset(); // a caller that adds twice replaces; never two checks of one camera
    slot = std::make_unique<CPingSession>(camera, this, m_pingTiming);
}

CPingSession *CRtspClient::FindPingSession(uint32_t cid)
{
    auto it = m_pings.find(cid);
    return it == m_pings.end() ? nullptr : it->second.get();
}

// Called from a check's stack or timer thread, so the verdict is posted to the window rather than
// handled here, with cid as wparam and online as lparam; it is dropped when no window is set.
void CRtspClient::OnCameraState(uint32_t cid, int online)
{
    if (m_stateWindow)
        PostWindowMessage(m_stateWindow, WM_CAMERA_STATE, cid, online);
}

std::string CRtspClient::MakeSessionKey(int ownerType, const std::string &number, int mediaKind)
{
    // Example: owner type 2, media kind 4 and number "17" give "##2@@4@@17##". A vehicle's video
    // and audio sessions therefore get distinct keys.
    return "##" + std::to_string(ownerType) + "@@" + std::to_string(mediaKind) + "@@" + number + "##";
}

// The pointer is read under the lock but used after it is released. A session that terminates
// meanwhile is only moved to m_ended and is destroyed later on the user-interface thread, so it
// stays valid for the rest of a user-interface call.
CRtspSession *CRtspClient::FindSession(int ownerType, const std::string &number, int mediaKind)
{
    std::lock_guard<std::mutex> lk(m_lock);
    auto it = m_sessions.find(MakeSessionKey(ownerType, number, mediaKind));
    return it == m_sessions.end() ? nullptr : it->second->session.get();
}

void CRtspClient::AddSession(int ownerType, const std::string &number, int mediaKind, CRtspSession *session)
{
    if (!session)
        return;
    // The Entry lives on the heap and is only ever moved as a unique_ptr, so the address given to
    // the callback stays stable for the entry's whole life.
    auto e = std::make_unique<Entry>();
    e->client = this;
    e->key = MakeSessionKey(ownerType, number, mediaKind);
    e->session.reset(session);
    session->SetTerminatedCallback(&CRtspClient::OnSessionTerminated, e.get());
    std::lock_guard<std::mutex> lk(m_lock);
    m_sessions[e->key] = std::move(e);
}

void CRtspClient::RemoveSession(int ownerType, const std::string &number, int mediaKind)
{
    std::unique_ptr<Entry> e;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        auto it = m_sessions.find(MakeSessionKey(ownerType, number, mediaKind));
        if (it == m_sessions.end())
            return;
        // Moved out under the lock so the lock is not held while the session is destroyed.
        e = std::move(it->second);
        m_sessions.erase(it);
    }
    e.reset(); // destroys the session outside the lock
}

size_t CRtspClient::SessionCount()
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_sessions.size();
}

int CRtspClient::OnSessionTerminated(const void *data)
{
    auto *entry = const_cast<Entry *>(static_cast<const Entry *>(data));
    CRtspClient *client = entry->client;
    // Once the lock is given back the client may be destroyed by its owner (the session
    // taken out of its map is no longer waited for): nothing of the client is read after
    // that but through this weak reference, taken under the lock.
    std::weak_ptr<int> alive;
    {
        std::lock_guard<std::mutex> lk(client->m_lock);
        if (client->m_closing)
            return 0;
        alive = client->m_alive;
        WriteLog("rtsp-client[%s]:: session terminated", entry->session->GetNumber().c_str());
        // Entries are compared by address, so a newer session registered under the same key is
        // left in the map.
        auto it = client->m_sessions.find(entry->key);
        if (it == client->m_sessions.end() || it->second.get() != entry)
            return 0; // removed already: its remover destroys it
        client->m_ended.push_back(std::move(it->second));
        client->m_sessions.erase(it);
    }
    // A camera that its preview could not reach shows offline at once; its check
    // brings it back with the next answer. (Were the client destroyed meanwhile, it
    // would destroy this session with itself, ending its threads, this one included,
    // only once this call has returned.)
    const CRtspSession &session = *entry->session;
    // cid is filled only when ParseCameraId succeeds, and unreachable needs all three tests. For
    // example, camera number "17" gives cid 17.
    uint32_t cid = 0;
    const bool unreachable = session.GetOwnerType() == kOwnerCamera && session.IsServerUnreachable() &&
                             ParseCameraId(session.GetNumber(), cid);
    if (unreachable)
        WriteLog("rtsp-client[%s]:: camera could not be reached, preview ended", session.GetNumber().c_str());
    // The session is inside its own state machine here: it is destroyed later, on the
    // user-interface thread.
    PostToUi([entry, alive, client, unreachable, cid] {
        if (alive.expired())
            return; // the client destroyed it
        client->DestroyEnded(entry);
        if (unreachable)
            if (CPingSession *ping = client->FindPingSession(cid))
                ping->OnPreviewUnreachable();
    });
    return 0;
}

void CRtspClient::DestroyEnded(const Entry *entry)
{
    // owned takes the entry out under the lock and destroys it when the function returns, after
    // the lock is released; an entry not found by address is left alone.
    std::unique_ptr<Entry> owned;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        auto it = std::find_if(m_ended.begin(), m_ended.end(), [&](const auto &e) { return e.get() == entry; });
        if (it == m_ended.end())
            return;
        owned = std::move(*it);
        m_ended.erase(it);
    }
}

int CRtspClient::OnStackEvent(const trtsp_event_t *e)
{
    if (!e)
        return 0;
    // Every event is only logged with its session id and answered with 0; this stack's events
    // drive no state here.
    unsigned long long sid = (unsigned long long)trtsp_session_get_id(e->session);
    switch (e->type) {
    case trtsp_event_message: WriteLog("rtsp-client: recv trtsp_event_message, sid=%llu", sid); break;
    case trtsp_event_auth_failed: WriteLog("rtsp-client: recv trtsp_event_auth_failed, sid=%llu", sid); break;
    case trtsp_event_closed: WriteLog("rtsp-client: recv trtsp_event_closed, sid=%llu", sid); break;
    case trtsp_event_transport_error:
        WriteLog("rtsp-client:recv trtsp_event_transport_error, sid=%llu (%s)", sid, e->reason.c_str());
        break;
    case trtsp_event_transport_closed: WriteLog("rtsp-client:recv trtsp_event_transport_closed, sid=%llu", sid); break;
    default: break;
    }
    return 0;
}

bool CRtspClient::IsPlaying(int ownerType, const std::string &number)
{
    std::lock_guard<std::mutex> lk(m_lock);
    // Only the video key counts, so a vehicle whose audio alone is playing reports false.
    auto it = m_sessions.find(MakeSessionKey(ownerType, number, kMediaVideo));
    return it != m_sessions.end() && it->second->session->IsPreviewing();
}

int CRtspClient::Register(int ownerType, const std::string &number, int mediaKind, CRtspSession *session,
                          IVideoTile *tile)
{
    // On failure the session is deleted here, so the caller must not use it after -1. On success
    // the map owns it, and StartPreview's result is returned.
    if (!session->HasStateTable()) {
        // A session that could not be built would stay registered and never end.
        WriteLog("rtsp-client[%s]:: session could not be created.", number.c_str());
        delete session;
        return -1;
    }
    AddSession(ownerType, number, mediaKind, session);
    return session->StartPreview(tile);
}

CRtspSession *CRtspClient::FindReusableSession(int ownerType, const std::string &number, int mediaKind)
{
    const Entry *ended;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        auto it = m_sessions.find(MakeSessionKey(ownerType, number, mediaKind));
        if (it == m_sessions.end())
            return nullptr;
        // A live session is handed back as is. Only a terminated one is moved to m_ended, with its
        // destruction posted through a weak reference to m_alive.
        if (it->second->session->GetState() != ZOX_RTSP_TERMINATED)
            return it->second->session.get();
        // Terminated, its end not reported yet: started again it would run on a session
        // about to be destroyed. It leaves now (its report then finds another entry or
        // none) and is destroyed on the user-interface thread.
        ended = it->second.get();
        m_ended.push_back(std::move(it->second));
        m_sessions.erase(it);
    }
    WriteLog("rtsp-client[%s]:: session terminated, a new one is created", number.c_str());
    PostToUi([this, ended, alive = std::weak_ptr<int>(m_alive)] {
        if (!alive.expired())
            DestroyEnded(ended);
    });
    return nullptr;
}

int CRtspClient::PlayVideo(int ownerType, const std::string &number, IVideoTile *tile)
{
    // A reusable session is restarted first; otherwise the owner type picks the builder, and any
    // other type gives -1.
    if (CRtspSession *s = FindReusableSession(ownerType, number, kMediaVideo))
        return s->StartPreview(tile);
    if (ownerType == kOwnerCamera)
        return PlayCamera(number, tile);
    if (ownerType == kOwnerVehicle)
        return PlayVehicleVideo(number, tile);
    return -1;
}

int CRtspClient::PlayCamera(const std::string &cid, IVideoTile *tile)
{
    ST_ZOX_RTSP_CAMERA row;
    if (m_source->GetRtspCamera(cid, row) != 0)
        return -1;
    return Register(kOwnerCamera, cid, kMediaVideo, new CCameraSession(row), tile);
}

int CRtspClient::PlayVehicle(const std::string &number, IVideoTile *tile, int mediaKind)
{
    std::string name, url, ip;
    uint16_t port = 0;
    // Both a non-empty display name and a non-empty URL are required before a session is built
    // with the given media kind.
    if (m_source->GetDisplayName(number, name) != 0 || name.empty())
        return -1;
    if (m_source->GetVehicleRtsp(number, url, ip, port) != 0 || url.empty())
        return -1;
    return Register(kOwnerVehicle, number, mediaKind, new CVehicleSession(number, name, url, ip, port, mediaKind), tile);
}

int CRtspClient::PlayVehicleVideo(const std::string &number, IVideoTile *tile)
{
    return PlayVehicle(number, tile, kMediaVideo);
}

int CRtspClient::PlayVehicleAudio(const std::string &number, IVideoTile *tile)
{
    return PlayVehicle(number, tile, kMediaAudio);
}

void CRtspClient::StopVideo(int ownerType, const std::string &number)
{
    // Both the video and the audio session of the number are stopped, whichever exist.
    if (CRtspSession *s = FindSession(ownerType, number, kMediaVideo))
        s->StopPreview();
    if (CRtspSession *s = FindSession(ownerType, number, kMediaAudio))
        s->StopPreview();
}

int CRtspClient::ToggleRecord(int ownerType, const std::string &number)
{
    CRtspSession *s = FindSession(ownerType, number, kMediaVideo);
    return s ? s->ToggleRecord() : -1;
}

int CRtspClient::ToggleVehicleAudio(int ownerType, const std::string &number, IVideoTile *tile)
{
    // Restarting only reuses a live audio session. With none, or only a terminated one, a new
    // vehicle audio session is built whatever ownerType is; a toggle itself returns 0.
    CRtspSession *s = FindReusableSession(ownerType, number, kMediaAudio);
    if (!s)
        return PlayVehicleAudio(number, tile);
    if (s->IsPreviewing())
        s->StopPreview();
    else
        s->StartPreview(tile);
    return 0;
}

int CRtspClient::MoveVideo(int ownerType, const std::string &number, IVideoTile *tile)
{
    CRtspSession *s = FindSession(ownerType, number, kMediaVideo);
    return s ? s->SetVideoWindow(tile) : -1;
}

void CRtspClient::DetachTile(int ownerType, const std::string &number, IVideoTile *tile)
{
    if (CRtspSession *s = FindSession(ownerType, number, kMediaVideo))
        s->DetachTile(tile);
    if (CRtspSession *s = FindSession(ownerType, number, kMediaAudio))
        s->DetachTile(tile);
}

MediaSessionRef CRtspClient::GetMediaSession(int ownerType, const std::string &number)
{
    std::lock_guard<std::mutex> lk(m_lock);
    auto it = m_sessions.find(MakeSessionKey(ownerType, number, kMediaVideo));
    // The reference is taken while the lock keeps the entry, and so its session, in the map.
    return it == m_sessions.end() ? MediaSessionRef() : it->second->session->ShareSessionManager();
}

bool StartRtspClient(WindowHandle stateWindow)
{
    // A second call keeps the running client. The window is set before LoadCameras so the checks'
    // first verdicts have a target; LoadCameras' result is not checked.
    if (g_pRtspClient)
        return true;
    auto *client = new CRtspClient();
    if (client->Start() != 0) {
        delete client;
        return false;
    }
    g_pRtspClient = client;
    client->SetCameraStateWindow(stateWindow);
    client->LoadCameras();
    return true;
}

void StopRtspClient()
{
    // Deleting null does nothing, so calling this twice or before a start is harmless.
    delete g_pRtspClient;
    g_pRtspClient = nullptr;
}
