// What the camera's replies say: the DESCRIBE reply's description (the media, their
// codecs, parameter sets and controls), the SETUP reply's transport and the PLAY
// reply's RTP-Info.
#include "video/RtspSession.h"
#include "medialib/Sdp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Strips spaces and tabs only at both ends, and an all-blank text gives empty: " a b\t" gives "a
// b".
std::string TrimSdpBlanks(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The value of "name=" inside an fmtp text, up to the next ';' (trimmed), or empty.
std::string FmtpValue(const std::string &fmtp, const char *name)
{
    std::string key = std::string(name) + "=";
    size_t p = 0;
    while ((p = fmtp.find(key, p)) != std::string::npos) {
        // A match counts only at the start or after ';' or ' '. So in "xsprop-sps=A; sprop-sps=B"
        // the value for sprop-sps is "B".
        if (p == 0 || fmtp[p - 1] == ';' || fmtp[p - 1] == ' ') {
            size_t b = p + key.size();
            size_t e = fmtp.find(';', b);
            return TrimSdpBlanks(fmtp.substr(b, e == std::string::npos ? std::string::npos : e - b));
        }
        p += key.size();
    }
    return {};
}

} // namespace

// Turns a DESCRIBE reply into the event the state machine acts on. The first 401 gives the
// challenge event; a later 401 or any other status except 200 fails. A 200 must carry an SDP body
// holding the wanted media before the media manager is created.
int CRtspSession::DescribeReply(const trtsp_message_t *m)
{
    // A null message gives status 0 and so the failed event; the message's fields are read only
    // after a 200.
    int status = m ? m->status : 0;
    if (status == 401)
        return ++m_describe401 == 1 ? ZOX_RTSP_EV_DESCRIBE_CHALLENGE : ZOX_RTSP_EV_DESCRIBE_FAILED;
    if (status != 200)
        return ZOX_RTSP_EV_DESCRIBE_FAILED;
    if (m->content.empty() || !m->has_content_type) {
        SessionLog("rtsp-session[%s]:: describe resp without content.", Id());
        SetFailure("describe resp without content");
        return ZOX_RTSP_EV_DESCRIBE_FAILED;
    }
    if (strcasecmp(m->content_type.c_str(), "application/sdp") != 0) {
        SessionLog("rtsp-session[%s]:: describe resp without sdp.", Id());
        SetFailure("describe resp without sdp");
        return ZOX_RTSP_EV_DESCRIBE_FAILED;
    }
    size_t end = m->content.find("\r\n\r\n");
    // The text is cut after the first blank line but keeps its last CRLF: "v=0\r\na=x\r\n\r\nmore"
    // is parsed as "v=0\r\na=x\r\n".
    std::string text = end == std::string::npos ? m->content : m->content.substr(0, end + 2);
    tsdp_message_t *sdp = tsdp_message_parse(text.data(), text.size());
    if (!sdp) {
        SessionLog("rtsp-session[%s]:: parse describe sdp failed.", Id());
        SetFailure("parse describe sdp failed");
        return ZOX_RTSP_EV_DESCRIBE_FAILED;
    }
    // Each kind is parsed only when it is wanted. The helpers fill the codecs, controls and
    // parameter sets that the later steps use.
    bool audio = (m_mediaKinds & 2) && ParseAudioMedia(sdp);
    bool video = (m_mediaKinds & 4) && ParseVideoMedia(sdp);
    tsk_object_unref(sdp);
    if (!audio && !video) {
        SessionLog("rtsp-session[%s]:: no describe sdp got.", Id());
        SetFailure("no describe sdp got");
        return ZOX_RTSP_EV_DESCRIBE_FAILED;
    }
    // Video is required when it is wanted, but audio may be missing. With kinds 6, video alone
    // goes on, while audio alone fails here.
    if ((m_mediaKinds & 4) && !video) {
        SessionLog("rtsp-session[%s]:: no describe video sdp got.", Id());
        SetFailure("no describe video sdp got");
        return ZOX_RTSP_EV_DESCRIBE_FAILED;
    }
    m_audioChannel = 0;
    // These are the default interleaved channels: audio 0, and video 2 when both kinds play
    // (otherwise 0). A SETUP reply's interleaved value replaces them.
    m_videoChannel = audio && video ? 2 : 0;
    if (const int rc = CreateMediaSession(); rc != 0) {
        SetFailure("the media session could not be created (" + std::to_string(rc) + ")");
        return ZOX_RTSP_EV_DESCRIBE_FAILED;
    }
    return ZOX_RTSP_EV_DESCRIBE_OK;
}

// Resets the codec to its default and clears the control and the parameter sets, then reads the
// first video media. "H265" in rtpmap selects the H.265 value. Returns false when the control is
// missing or empty.
bool CRtspSession::ParseVideoMedia(tsdp_message_t *sdp)
{
    const tsdp_header_M_t *m = tsdp_message_find_media(sdp, "video");
    if (!m)
        return false;
    m_videoCodec = 0x100000;
    m_videoControl.clear();
    m_sps.clear();
    m_pps.clear();
    m_vps.clear();
    if (const char *rtpmap = tsdp_header_M_findA(m, "rtpmap")) {
        SessionLog("rtsp-session[%s]:: rtpmap=%s", Id(), rtpmap);
        if (std::strstr(rtpmap, "H265"))
            m_videoCodec = 0x8000000;
    }
    if (const char *fmtpText = tsdp_header_M_findA(m, "fmtp")) {
        SessionLog("rtsp-session[%s]:: fmtp=%s", Id(), fmtpText);
        std::string fmtp = fmtpText;
        size_t at = fmtp.find("sprop-parameter-sets");
        if (at != std::string::npos) {
            size_t eq = fmtp.find('=', at);
            // sprop-parameter-sets gives SPS before the first comma and PPS after it, up to ';'.
            // "=AAA,BBB;x=1" gives "AAA" and "BBB", and "=A,B,C" gives PPS "B,C". Without a comma,
            // both stay empty.
            size_t comma = eq == std::string::npos ? eq : fmtp.find(',', eq + 1);
            if (eq != std::string::npos && comma != std::string::npos) {
                m_sps = TrimSdpBlanks(fmtp.substr(eq + 1, comma - eq - 1));
                size_t semi = fmtp.find(';', comma + 1);
                m_pps = TrimSdpBlanks(fmtp.substr(comma + 1, semi == std::string::npos ? std::string::npos : semi - comma - 1));
            }
        }
        if (m_videoCodec == 0x8000000) {
            // H.265 gives its three parameter sets one by one.
            m_vps = FmtpValue(fmtp, "sprop-vps");
            m_sps = FmtpValue(fmtp, "sprop-sps");
            m_pps = FmtpValue(fmtp, "sprop-pps");
        }
    }
    const char *control = tsdp_header_M_findA(m, "control");
    if (!control || !*control)
        return false;
    m_videoControl = control;
    SessionLog("rtsp-session[%s]:: video control=%s", Id(), control);
    return true;
}

// Payload format 8 picks codec value 32 without reading rtpmap; otherwise an rtpmap naming AMR
// picks 1. Any other audio, or a missing control, returns false.
bool CRtspSession::ParseAudioMedia(tsdp_message_t *sdp)
{
    const tsdp_header_M_t *m = tsdp_message_find_media(sdp, "audio");
    if (!m)
        return false;
    m_audioCodec = 0;
    if (tsdp_header_M_have_fmt(m, "8")) {
        m_audioCodec = 32;
    } else if (const char *rtpmap = tsdp_header_M_findA(m, "rtpmap")) {
        std::string text = rtpmap;
        for (char &c : text)
            if (c == '/')
                c = ' ';
        int pt = 0, rate = 0, channels = 0;
        char name[64] = {};
        // With slashes turned into spaces, "97 AMR/8000/1" scans as 97, AMR, 8000, 1 (n=4), and
        // "97 AMR/8000" gives n=3.
        int n = std::sscanf(text.c_str(), "%d %63s %d %d", &pt, name, &rate, &channels);
        // With or without the channel count, an AMR map selects AMR.
        if ((n == 4 || n == 3) && strcasecmp(name, "AMR") == 0)
            m_audioCodec = 1;
    }
    if (m_audioCodec == 0)
        return false;
    const char *control = tsdp_header_M_findA(m, "control");
    if (!control || !*control)
        return false;
    m_audioControl = control;
    SessionLog("rtsp-session[%s]:: audio control=%s", Id(), control);
    return true;
}

// Reads the SETUP reply for the video or the audio stream. A 200 records the connection, the
// Session id, the server port and the interleaved channel. The reply fails without a Session id,
// or without a server port when not interleaved, and names the most precise reason it finds.
int CRtspSession::SetupReply(const trtsp_message_t *m, bool video)
{
    int ok = video ? ZOX_RTSP_EV_SETUP_VIDEO_OK : ZOX_RTSP_EV_SETUP_AUDIO_OK;
    int fail = video ? ZOX_RTSP_EV_SETUP_VIDEO_FAILED : ZOX_RTSP_EV_SETUP_AUDIO_FAILED;
    if (!m)
        return fail;
    if (m->status != 200)
        return fail; // the reason is the status (MatchResponse)
    // Set before the checks below, so a 200 that is then rejected still leaves m_setUp true.
    m_setUp = true;
    m_setupConnection = trtsp_session_connection(m_session);
    // An absent or empty Session keeps the id from an earlier SETUP.
    if (m->has_session && !m->session.empty())
        m_sessionId = m->session;
    uint16_t &serverPort = video ? m_videoServerPort : m_audioServerPort;
    uint16_t &channel = video ? m_videoChannel : m_audioChannel;
    if (m->has_transport) {
        const trtsp_transport_t &t = m->transport;
        SessionLog("rtsp-session[%s]:: %s/%s; %s; server_port: %u-%u; interleaved: %u-%u", Id(), t.protocol.c_str(),
                 t.profile.c_str(), t.cast.c_str(), t.server_port[0], t.server_port[1], t.interleaved[0], t.interleaved[1]);
        serverPort = t.server_port[0];
        channel = t.interleaved[0];
        // The reply's lower transport decides the transport: TCP switches to interleaved (1), UDP
        // to 0, and any other value leaves it unchanged.
        if (strcasecmp(t.lower.c_str(), "TCP") == 0)
            m_transport = 1;
        else if (strcasecmp(t.lower.c_str(), "UDP") == 0)
            m_transport = 0;
    }
    std::string problem;
    if (m_sessionId.empty())
        problem = "SETUP reply without a Session";
    else if (m_transport != 1 && serverPort == 0) {
        // The reasons go from least to most specific: no Transport header, one the parser flagged,
        // one it could not read, or one without a server_port.
        const bool named = std::any_of(m->headers.begin(), m->headers.end(),
                                       [](const auto &h) { return strcasecmp(h.first.c_str(), "Transport") == 0; });
        if (!named)
            problem = "SETUP reply without a Transport";
        else if (!m->transport.problem.empty())
            problem = "SETUP reply with " + m->transport.problem;
        else if (!m->has_transport)
            problem = "SETUP reply with a Transport that cannot be read";
        else
            problem = "SETUP reply without a server_port";
    }
    if (problem.empty())
        return ok;
    SessionLog("rtsp-session[%s]:: %s.", Id(), problem.c_str());
    SetFailure(problem);
    return fail;
}

// The first sequence number of each stream from the PLAY reply's RTP-Info
// ("url=...;seq=N;rtptime=T, url=...").
void CRtspSession::TakeRtpInfo(const trtsp_message_t *m)
{
    // Both are reset first, so a stream that this reply does not list gets no seqnum-base.
    m_videoSeq = m_audioSeq = -1;
    if (!m)
        return;
    const std::string *info = nullptr;
    // When several RTP-Info headers are present, the last one is used.
    for (const auto &h : m->headers)
        if (strcasecmp(h.first.c_str(), "RTP-Info") == 0)
            info = &h.second;
    if (!info)
        return;
    size_t from = 0;
    while (from < info->size()) {
        size_t end = info->find(',', from);
        std::string item = info->substr(from, end == std::string::npos ? std::string::npos : end - from);
        from = end == std::string::npos ? info->size() : end + 1;
        size_t u = item.find("url=");
        size_t q = item.find("seq=");
        if (u == std::string::npos || q == std::string::npos)
            continue;
        // The url runs to the first ';' after "url=", or to the end of the item.
        std::string url = item.substr(u + 4, item.find(';', u) == std::string::npos ? std::string::npos : item.find(';', u) - u - 4);
        char *stop = nullptr;
        long seq = std::strtol(item.c_str() + q + 4, &stop, 10);
        // An item whose seq is not a number or lies outside 0..65535 is skipped.
        if (stop == item.c_str() + q + 4 || seq < 0 || seq > 65535)
            continue;
        auto endsWith = [&](const std::string &control) {
            return !control.empty() && url.size() >= control.size() &&
                   url.compare(url.size() - control.size(), control.size(), control) == 0;
        };
        if (endsWith(m_videoControl))
            m_videoSeq = int(seq);
        else if (endsWith(m_audioControl))
            m_audioSeq = int(seq);
    }
}
