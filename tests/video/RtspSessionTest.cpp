// The requests of an RTSP session as a camera or a vehicle's media server reads them,
// byte for byte, and what the session makes of the replies, against a server whose
// every reply the test writes.
#include "ScriptedRtspCamera.h"
#include "VideoTestSupport.h"
#include "core/MediaLibrary.h"
#include "tests/support/ConsoleEnv.h"
#include "video/RtspClient.h"
#include "video/RtspSessions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Test double for the client's lookups: a test fills cameras, vehicleUrl and vehiclePort before it
// starts a play, and the client reads them back through the three overrides.
class Source : public IRtspClientSource {
public:
    std::map<std::string, ST_ZOX_RTSP_CAMERA> cameras;
    std::string vehicleUrl;
    uint16_t vehiclePort = 0;
    // Looks the camera up by its id string and copies the stored entry out; an id that was never
    // added gives -1, and then camera is left untouched.
    int GetRtspCamera(const std::string &cid, ST_ZOX_RTSP_CAMERA &camera) override
    {
        auto it = cameras.find(cid);
        if (it == cameras.end())
            return -1;
        camera = it->second;
        return 0;
    }
    // Gives the same name for any id and never fails.
    int GetDisplayName(const std::string &, std::string &name) override
    {
        name = "Truck 7";
        return 0;
    }
    // Fills all three outputs on every call, but returns -1 while vehicleUrl is still empty, so a
    // vehicle request fails until a test points it at a scripted server.
    int GetVehicleRtsp(const std::string &, std::string &url, std::string &ip, uint16_t &port) override
    {
        url = vehicleUrl;
        ip = "127.0.0.1";
        port = vehiclePort;
        return vehicleUrl.empty() ? -1 : 0;
    }
};

// Builds a whole response that echoes the request's CSeq so the session can match it. Each header
// passed in must end with CRLF, because the blank line follows it directly. Content-Length is
// added only for a non-empty body. For example, status "200 OK" with no headers and no body gives
// "RTSP/1.0 200 OK\r\nCSeq: <n>\r\n\r\n".
std::string Reply(const std::string &request, const std::string &status, const std::string &headers = {},
                  const std::string &body = {})
{
    std::string r = "RTSP/1.0 " + status + "\r\nCSeq: " + ScriptedRtspCamera::CSeqOf(request) + "\r\n" + headers;
    if (!body.empty())
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

// A minimal description with one H264 video medium on payload 96 and control trackID=1, which the
// session appends to the camera URL as "<url>/trackID=1" in its SETUP.
const char *const kVideoSdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
                              "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n";

// A camera that answers every request with 200 and what the method needs.
std::string Healthy(const std::string &request)
{
    // DESCRIBE gets the video description, SETUP gets TCP interleaved channels 0-1 and session
    // 4711 with a timeout parameter, and OPTIONS gets a bare 200. Every other method (PLAY,
    // TEARDOWN, SET_PARAMETER) gets a 200 that echoes the session id.
    const std::string method = ScriptedRtspCamera::MethodOf(request);
    if (method == "DESCRIBE")
        return Reply(request, "200 OK", "Content-Type: application/sdp\r\n", kVideoSdp);
    if (method == "SETUP")
        return Reply(request, "200 OK", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 4711;timeout=60\r\n");
    return Reply(request, "200 OK", method == "OPTIONS" ? "" : "Session: 4711\r\n");
}

// Each test gets a fresh console environment, media library and started client; tile records what
// the client does with the display slot it was given.
class RtspWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both variables are set before InitMediaLibrary, so the library starts under them.
        setenv("ZOX_MEDIA_AUDIO", "none", 1);
        unsetenv("DISPLAY");
        // The environment comes before the media library and the client, and it goes last in
        // TearDown, because log reading and pumping go through it.
        env = std::make_unique<zoxtest::ConsoleEnv>("127.0.0.1", "127.0.0.2", "");
        ASSERT_TRUE(InitMediaLibrary());
        client = std::make_unique<CRtspClient>(&source);
        ASSERT_EQ(client->Start(), 0);
    }
    void TearDown() override
    {
        // The client goes first; the environment is kept alive for the pump that follows and for
        // the log.
        client.reset();
        zoxtest::PumpFor(50ms); // sessions handed over for destruction
        env.reset();
    }

    // Registers the scripted camera under id "17" with cid 17, which is why every log line reads
    // rtsp-session[17]. Transport 1 gives TCP interleaved and 0 gives UDP, as BuildTransport
    // shows; empty credentials mean no Authorization header is sent.
    void AddCamera(const ScriptedRtspCamera &camera, int transport, const std::string &user = {},
                   const std::string &password = {})
    {
        ST_ZOX_RTSP_CAMERA c;
        c.cid = 17;
        c.cname = "Gate";
        c.ip = "127.0.0.1";
        c.port = camera.Port();
        c.main_url = camera.Url();
        c.transport = transport;
        c.enabled = 1;
        c.username = user;
        c.password = password;
        source.cameras["17"] = c;
    }

    // Pumps until the camera has received at least n requests. It returns false on timeout, so the
    // ASSERT_TRUE around it fails the test rather than hanging.
    bool WaitRequests(ScriptedRtspCamera &camera, size_t n, std::chrono::milliseconds timeout = 5000ms)
    {
        return zoxtest::PumpUntil([&] { return camera.RequestCount() >= n; }, timeout);
    }
    // Ended means both that no session is left and that the tile is back at state 0, i.e. the
    // preview was torn down and the tile given back.
    bool WaitEnded(std::chrono::milliseconds timeout = 5000ms)
    {
        return zoxtest::PumpUntil([&] { return client->SessionCount() == 0 && tile.state == 0; }, timeout);
    }

    Source source;
    std::unique_ptr<zoxtest::ConsoleEnv> env;
    std::unique_ptr<CRtspClient> client;
    // The tests read state 2 as playing and 0 as released.
    FakeTile tile;
};

// The six requests of one preview, byte for byte: the first OPTIONS is refused with a challenge
// and sent again with Basic credentials, then DESCRIBE, SETUP, PLAY and, after StopVideo,
// TEARDOWN.
TEST_F(RtspWire, CameraPreviewSendsEachRequestAsItsServerReadsIt)
{
    const std::string basic = "Authorization: Basic YWRtaW46c2VjcmV0\r\n"; // admin:secret
    // index is the request's position in arrival order, so only the very first request is
    // challenged.
    ScriptedRtspCamera camera([&](const std::string &request, size_t index) {
        if (index == 0) // the first OPTIONS is challenged
            return Reply(request, "401 Unauthorized", "WWW-Authenticate: Basic realm=\"cam\"\r\n");
        return Healthy(request);
    });
    AddCamera(camera, 1, "admin", "secret");
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    // Five requests (OPTIONS twice, DESCRIBE, SETUP, PLAY) must arrive before the tile can play.
    ASSERT_TRUE(WaitRequests(camera, 5));
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return tile.state == 2; }, 5000ms));
    client->StopVideo(2, "17");
    ASSERT_TRUE(WaitEnded());
    // The TEARDOWN may reach the camera after the session has already ended, so it is waited for
    // separately.
    ASSERT_TRUE(WaitRequests(camera, 6));

    const std::string url = camera.Url();
    const std::string agent = "User-Agent: zox-client\r\n";
    // CSeq starts at 2 and counts every request, including the retried OPTIONS. Headers come in a
    // fixed order: CSeq, the method's own header, Authorization, User-Agent. The first OPTIONS
    // carries no Authorization because no challenge has been seen yet.
    const std::vector<std::string> expected = {
        "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 2\r\n" + agent + "\r\n",
        "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 3\r\n" + basic + agent + "\r\n",
        "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 4\r\nAccept: application/sdp\r\n" + basic + agent + "\r\n",
        "SETUP " + url + "/trackID=1 RTSP/1.0\r\nCSeq: 5\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n" + basic +
            agent + "\r\n",
        "PLAY " + url + " RTSP/1.0\r\nCSeq: 6\r\nSession: 4711\r\nRange: npt=0.000-\r\n" + basic + agent + "\r\n",
        "TEARDOWN " + url + " RTSP/1.0\r\nCSeq: 7\r\nSession: 4711\r\n" + basic + agent + "\r\n",
    };
    EXPECT_EQ(camera.Requests(), expected);

    // The log tells each step in order (a request's "sent" line and its reply's line
    // come from two threads: only the replies are ordered against the rest).
    zoxtest::PumpUntil([&] { return env->LogText().find("rtsp-session[17]:: destroy.") != std::string::npos; }, 2000ms);
    // The log is read once, after the destroy line or after 2 s; the loop below then fails with
    // the whole log if a step is missing.
    const std::string log = env->LogText();
    // Each line is searched from where the previous one was found, so the steps must appear in
    // this order.
    size_t at = 0;
    for (const char *line :
         {"rtsp-session[17]:: start preview ...", "rtsp-session[17]:: start rtsp stack success.",
          "rtsp-session[17]:: recv rtsp OPTIONS 401 Unauthorized.", "rtsp-session[17]:: recv rtsp OPTIONS 200 OK.",
          "rtsp-session[17]:: recv rtsp DESCRIBE 200 OK.", "rtsp-session[17]:: rtpmap=96 H264/90000",
          "rtsp-session[17]:: video control=trackID=1", "rtsp-session[17]:: recv rtsp SETUP 200 OK.",
          "rtsp-session[17]:: RTP/AVP; unicast; server_port: 0-0; interleaved: 0-1",
          "rtsp-session[17]:: recv rtsp PLAY 200 OK.", "rtsp-session[17]:: stop preview ...",
          "rtsp-session[17]:: send rtsp teardown message success.", "rtsp-session[17]:: rtsp session terminated.",
          "rtsp-session[17]:: stop rtsp stack.", "rtsp-client[17]:: session terminated", "rtsp-session[17]:: destroy."}) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing after the previous step: " << line << "\n" << log;
        at = found;
    }
    // Send lines are only checked for presence, since they are not ordered against the reply
    // lines.
    for (const char *sent : {"options", "describe", "setup", "play"})
        EXPECT_NE(log.find("rtsp-session[17]:: send rtsp " + std::string(sent) + " message success."), std::string::npos)
            << sent;
}

// A vehicle audio session: no OPTIONS retry and no credentials, the vehicle platform's User-Agent,
// and a SET_PARAMETER that opens the audio after PLAY.
TEST_F(RtspWire, VehicleAudioAsksForItsAudioWithTheAgentOfTheVehiclePlatform)
{
    // DESCRIBE answers with an audio-only description, so SETUP cannot use a video control.
    ScriptedRtspCamera server([](const std::string &request, size_t) {
        if (ScriptedRtspCamera::MethodOf(request) == "DESCRIBE")
            return Reply(request, "200 OK", "Content-Type: application/sdp\r\n",
                         "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=car\r\nt=0 0\r\nm=audio 0 RTP/AVP 8\r\n"
                         "a=control:trackID=2\r\n");
        return Healthy(request);
    });
    // With vehicleUrl set, GetVehicleRtsp succeeds and hands the client the scripted server's URL
    // and port.
    source.vehicleUrl = server.Url();
    source.vehiclePort = server.Port();
    ASSERT_EQ(client->ToggleVehicleAudio(1, "9001", &tile), 0);
    ASSERT_TRUE(WaitRequests(server, 5));
    client->StopVideo(1, "9001");
    // Only the session count is awaited here, not the tile state that WaitEnded also checks.
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return client->SessionCount() == 0; }, 5000ms));
    // The sixth request is the TEARDOWN, which can arrive after the session count drops.
    ASSERT_TRUE(WaitRequests(server, 6));

    // Every SETUP takes the video's values: the URL and "/" (no video control) and channels 0-1.
    const std::string url = server.Url();
    const std::string agent = "User-Agent: Trackvane (6.1.0.1 2012-06-14)\r\n";
    // The sequence is OPTIONS 2, DESCRIBE 3, SETUP 4 to "<url>/", PLAY 5, SET_PARAMETER 6 with
    // "OpenAudio: 1" and TEARDOWN 7, and none of them carries Authorization.
    const std::vector<std::string> expected = {
        "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 2\r\n" + agent + "\r\n",
        "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 3\r\nAccept: application/sdp\r\n" + agent + "\r\n",
        "SETUP " + url + "/ RTSP/1.0\r\nCSeq: 4\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n" + agent + "\r\n",
        "PLAY " + url + " RTSP/1.0\r\nCSeq: 5\r\nSession: 4711\r\nRange: npt=0.000-\r\n" + agent + "\r\n",
        "SET_PARAMETER " + url + " RTSP/1.0\r\nCSeq: 6\r\nSession: 4711\r\nOpenAudio: 1\r\n" + agent + "\r\n",
        "TEARDOWN " + url + " RTSP/1.0\r\nCSeq: 7\r\nSession: 4711\r\n" + agent + "\r\n",
    };
    EXPECT_EQ(server.Requests(), expected);
}

// Replies that end a preview before it plays: which requests went out (method and CSeq,
// and what the last one carries), and the tile is given back.
struct EndCase {
    const char *name;
    // 1 for TCP interleaved, 0 for UDP, as passed to AddCamera.
    int transport;
    // When true, the camera is added with the credentials admin and secret.
    bool credentials;
    const char *method;  // the method whose reply the case changes
    const char *reply;   // status line and headers of that reply (CSeq added)
    // Every request the camera received, each as "METHOD CSeq", in arrival order.
    std::vector<std::string> sent;
    // A substring the last request must contain, such as the Authorization of a retry or the
    // Session value of a TEARDOWN.
    const char *lastCarries;
    const char *logged = nullptr; // a line the session writes about the reply
};

class RtspWireEnd : public RtspWire, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RtspWireEnd, PreviewEndsAfterTheseRequests)
{
    const EndCase &c = GetParam();
    // Only the case's method gets the changed reply; every other request is answered as Healthy
    // would. The case text is split at its first CRLF into status and headers. Text without a CRLF
    // is all status, so "454 Session Not Found\r\n" gives that status and no headers. A case that
    // carries its own Content-Length and body puts them in the header part, and Reply adds its
    // closing CRLF after them.
    ScriptedRtspCamera camera([&](const std::string &request, size_t) {
        if (ScriptedRtspCamera::MethodOf(request) != c.method)
            return Healthy(request);
        const std::string text = c.reply;
        const size_t eol = text.find("\r\n");
        return Reply(request, text.substr(0, eol), eol == std::string::npos ? "" : text.substr(eol + 2));
    });
    // The credentials matter only for the challenge cases, where the retry must carry
    // Authorization.
    AddCamera(camera, c.transport, c.credentials ? "admin" : "", c.credentials ? "secret" : "");
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    ASSERT_TRUE(WaitEnded()) << env->LogText();
    // The last request may still be on its way to the camera when the preview ended.
    zoxtest::PumpUntil([&] { return camera.Requests().size() >= c.sent.size(); }, 3000ms);
    std::vector<std::string> sent;
    for (const std::string &r : camera.Requests())
        sent.push_back(ScriptedRtspCamera::MethodOf(r) + " " + ScriptedRtspCamera::CSeqOf(r));
    EXPECT_EQ(sent, c.sent) << env->LogText();
    ASSERT_FALSE(camera.Requests().empty());
    EXPECT_NE(camera.Requests().back().find(c.lastCarries), std::string::npos) << camera.Requests().back();
    if (c.logged) {
        EXPECT_NE(env->LogText().find(c.logged), std::string::npos) << env->LogText();
    }
}

// A second challenge ends the preview with no further retry, so OPTIONS 2 and 3 are all that go
// out. Once SETUP has been answered, any failure is followed by a TEARDOWN, and with
// setup_without_session it carries an empty Session value. Content-Length 45 is the four
// description lines: 5 + 26 + 7 + 7 bytes.
INSTANTIATE_TEST_SUITE_P(
    Replies, RtspWireEnd,
    ::testing::Values(
        EndCase{"options_challenged_twice", 1, true, "OPTIONS", "401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"c\"\r\n",
                {"OPTIONS 2", "OPTIONS 3"}, "Authorization: Basic YWRtaW46c2VjcmV0\r\n"},
        EndCase{"describe_challenged_twice", 1, true, "DESCRIBE",
                "401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"c\"\r\n", {"OPTIONS 2", "DESCRIBE 3", "DESCRIBE 4"},
                "Authorization: Basic YWRtaW46c2VjcmV0\r\n"},
        EndCase{"describe_not_sdp", 1, false, "DESCRIBE", "200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi",
                {"OPTIONS 2", "DESCRIBE 3"}, "Accept: application/sdp\r\n"},
        EndCase{"describe_sdp_without_media", 1, false, "DESCRIBE",
                "200 OK\r\nContent-Type: application/sdp\r\nContent-Length: 45\r\n\r\nv=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\n",
                {"OPTIONS 2", "DESCRIBE 3"}, "Accept: application/sdp\r\n", "rtsp-session[17]:: no describe sdp got."},
        EndCase{"describe_sdp_type_with_parameters", 1, false, "DESCRIBE",
                "200 OK\r\nContent-Type: application/sdp; charset=UTF-8\r\nContent-Length: 45\r\n\r\n"
                "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\n",
                {"OPTIONS 2", "DESCRIBE 3"}, "Accept: application/sdp\r\n", "rtsp-session[17]:: no describe sdp got."},
        EndCase{"describe_not_a_description", 1, false, "DESCRIBE",
                "200 OK\r\nContent-Type: application/sdp\r\nContent-Length: 16\r\n\r\nno description\r\n",
                {"OPTIONS 2", "DESCRIBE 3"}, "Accept: application/sdp\r\n", "rtsp-session[17]:: parse describe sdp failed."},
        EndCase{"setup_without_session", 1, false, "SETUP", "200 OK\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n",
                {"OPTIONS 2", "DESCRIBE 3", "SETUP 4", "TEARDOWN 5"}, "\r\nSession: \r\n"},
        EndCase{"udp_setup_without_server_port", 0, false, "SETUP",
                "200 OK\r\nTransport: RTP/AVP;unicast;client_port=5000-5001\r\nSession: 9\r\n",
                {"OPTIONS 2", "DESCRIBE 3", "SETUP 4", "TEARDOWN 5"}, "\r\nSession: 9\r\n"},
        EndCase{"play_refused", 1, false, "PLAY", "454 Session Not Found\r\n",
                {"OPTIONS 2", "DESCRIBE 3", "SETUP 4", "PLAY 5", "TEARDOWN 6"}, "\r\nSession: 4711\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// Replies that end a preview and what the log names as the reason: every failed
// preview says why, also when the server sent half a reply, binary data, or nothing.
struct ReasonCase {
    const char *name;
    int transport;
    const char *method; // the request whose reply the case writes
    // Unlike EndCase, the reply is taken raw: the test writes the status line, CSeq and blank line
    // itself.
    std::string reply;  // sent as it stands (kClose at its end: the connection closes after it)
    const char *reason; // the end of "preview failed: <reason>."
};

class RtspWireReason : public RtspWire, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(RtspWireReason, FailedPreviewLogsItsReason)
{
    const ReasonCase &c = GetParam();
    // Every "{cseq}" in the reply is replaced with the request's CSeq. The 6 in replace is the
    // placeholder's length.
    ScriptedRtspCamera camera([&](const std::string &request, size_t) {
        if (ScriptedRtspCamera::MethodOf(request) != c.method)
            return Healthy(request);
        std::string reply = c.reply;
        for (size_t at; (at = reply.find("{cseq}")) != std::string::npos;)
            reply.replace(at, 6, ScriptedRtspCamera::CSeqOf(request));
        return reply;
    });
    // No credentials are given, so a 401 would end these previews as well.
    AddCamera(camera, c.transport);
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    // Servers that stay silent are ended by the monitor, 10 s after the start.
    ASSERT_TRUE(WaitEnded(14000ms)) << env->LogText();
    const std::string expected = std::string("rtsp-session[17]:: preview failed: ") + c.reason + ".";
    EXPECT_NE(env->LogText().find(expected), std::string::npos) << "expected: " << expected << "\n" << env->LogText();
}

// Announces a 500-byte body, so a reply that carries only "v=0\r\n" counts as a short body of 5 of
// 500 bytes.
const std::string kSdpHead = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Type: application/sdp\r\nContent-Length: 500\r\n\r\n";

// "RTSP/1.0 20" is 11 bytes, which is the count the reasons report. The binary case passes its
// length explicitly so the string keeps its embedded zero byte. An empty reply leaves the server
// silent, and kClose alone closes the connection without an answer.
INSTANTIATE_TEST_SUITE_P(
    Replies, RtspWireReason,
    ::testing::Values(
        ReasonCase{"truncated_status_line_then_close", 1, "OPTIONS", "RTSP/1.0 20" + ScriptedRtspCamera::kClose,
                   "connection closed by the server inside an incomplete status line of 11 bytes"},
        ReasonCase{"truncated_status_line_then_silence", 1, "OPTIONS", "RTSP/1.0 20",
                   "no reply to OPTIONS within 10 s (received an incomplete status line of 11 bytes)"},
        ReasonCase{"binary_garbage", 1, "OPTIONS", std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03", 11),
                   "malformed data from the server: binary data instead of a status line"},
        ReasonCase{"short_body_then_close", 1, "DESCRIBE", kSdpHead + "v=0\r\n" + ScriptedRtspCamera::kClose,
                   "connection closed by the server inside a short body: 5 of 500 bytes"},
        ReasonCase{"short_body_then_silence", 1, "DESCRIBE", kSdpHead + "v=0\r\n",
                   "no reply to DESCRIBE within 10 s (received a short body: 5 of 500 bytes)"},
        ReasonCase{"silent_server", 1, "OPTIONS", "", "no reply to OPTIONS within 10 s"},
        ReasonCase{"closed_without_reply", 1, "DESCRIBE", ScriptedRtspCamera::kClose,
                   "connection closed by the server before it answered DESCRIBE"},
        ReasonCase{"error_status", 1, "PLAY", "RTSP/1.0 454 Session Not Found\r\nCSeq: {cseq}\r\n\r\n",
                   "PLAY answered 454 Session Not Found"},
        ReasonCase{"server_port_out_of_range", 0, "SETUP",
                   "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 9\r\n"
                   "Transport: RTP/AVP/UDP;unicast;client_port=5000-5001;server_port=70000-70001\r\n\r\n",
                   "SETUP reply with server_port 70000 out of range"},
        ReasonCase{"udp_setup_without_server_port", 0, "SETUP",
                   "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 9\r\nTransport: RTP/AVP/UDP;unicast;client_port=5000-5001\r\n\r\n",
                   "SETUP reply without a server_port"},
        ReasonCase{"setup_without_session", 1, "SETUP",
                   "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n",
                   "SETUP reply without a Session"},
        ReasonCase{"sdp_without_video", 1, "DESCRIBE",
                   "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Type: application/sdp\r\nContent-Length: 45\r\n\r\n"
                   "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\n",
                   "no describe sdp got"}),
    [](const auto &info) { return std::string(info.param.name); });

// A camera whose PLAY is answered but whose stream never brings a picture: the poll
// finds the decoded-frame count standing still, tears the session down and sets it up
// again from DESCRIBE on, while the tile keeps playing.
TEST_F(RtspWire, StalledStreamIsSetUpAgainWithTheTileKept)
{
    // The PLAY reply is held back until the timer periods have been shortened, so the session
    // cannot reach playing under its default periods.
    std::atomic<bool> shortened{false};
    ScriptedRtspCamera camera([&](const std::string &request, size_t) {
        if (ScriptedRtspCamera::MethodOf(request) == "PLAY")
            while (!shortened)
                std::this_thread::sleep_for(5ms);
        return Healthy(request);
    });
    AddCamera(camera, 1);
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    // The session is looked up with the same three arguments that the later checks and the key
    // tests use.
    CRtspSession *session = client->FindSession(2, "17", 4);
    ASSERT_NE(session, nullptr);
    session->SetTimerPeriods(10000, 300); // the poll, and with it "more than one period since the start"
    shortened = true;
    bool left = false;
    ASSERT_TRUE(zoxtest::PumpUntil(
        [&] {
            // left latches once the tile leaves state 2 after the first four requests, i.e. at any
            // moment during the second setup.
            left = left || (tile.state != 2 && camera.RequestCount() > 4);
            // Eight requests: the first four, then the TEARDOWN and the new DESCRIBE, SETUP and
            // PLAY.
            return camera.RequestCount() >= 8;
        },
        8000ms))
        << env->LogText();
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return session->GetState() == ZOX_RTSP_PLAYING; }, 3000ms)) << env->LogText();
    EXPECT_FALSE(left);
    EXPECT_EQ(tile.state, 2);
    // The same session object is kept: the setup is redone inside it, not in a new one.
    EXPECT_EQ(client->FindSession(2, "17", 4), session);
    std::vector<std::string> sent;
    const std::vector<std::string> requests = camera.Requests();
    // Only the first eight are compared, because further poll cycles may already have added more
    // requests.
    for (size_t i = 0; i < 8; ++i)
        sent.push_back(ScriptedRtspCamera::MethodOf(requests[i]) + " " + ScriptedRtspCamera::CSeqOf(requests[i]));
    EXPECT_EQ(sent, (std::vector<std::string>{"OPTIONS 2", "DESCRIBE 3", "SETUP 4", "PLAY 5", "TEARDOWN 6", "DESCRIBE 7",
                                              "SETUP 8", "PLAY 9"}))
        << env->LogText();
    client->StopVideo(2, "17");
    ASSERT_TRUE(WaitEnded()) << env->LogText();
}

// A SETUP reply whose Transport names no lower transport ("RTP/AVP;...") leaves the
// camera's transport as it is: over TCP the interleaved channels are enough to PLAY.
TEST_F(RtspWire, SetupReplyWithoutLowerTransportKeepsTheTransport)
{
    // The SETUP reply's Transport names no lower transport; the rest of the conversation stays
    // healthy.
    ScriptedRtspCamera camera([](const std::string &request, size_t) {
        if (ScriptedRtspCamera::MethodOf(request) == "SETUP")
            return Reply(request, "200 OK", "Transport: RTP/AVP;unicast;interleaved=0-1\r\nSession: 4711\r\n");
        return Healthy(request);
    });
    AddCamera(camera, 1);
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    ASSERT_TRUE(WaitRequests(camera, 4)) << env->LogText();
    // A PLAY as the fourth request shows that the SETUP reply was accepted.
    EXPECT_EQ(ScriptedRtspCamera::MethodOf(camera.Requests()[3]), "PLAY") << env->LogText();
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return tile.state == 2; }, 5000ms)) << env->LogText();
    client->StopVideo(2, "17");
    ASSERT_TRUE(WaitEnded()) << env->LogText();
}

// A DESCRIBE reply whose content goes on after a blank line (here with bytes that are
// no description) is read up to that blank line: the preview plays.
TEST_F(RtspWire, DescriptionIsReadUpToItsBlankLine)
{
    // Content-Length covers everything, the blank line and the nine trailing bytes included, so
    // the whole body arrives. The length 9 keeps the leading zero byte in the string.
    ScriptedRtspCamera camera([](const std::string &request, size_t) {
        if (ScriptedRtspCamera::MethodOf(request) == "DESCRIBE")
            return Reply(request, "200 OK", "Content-Type: application/sdp\r\n",
                         std::string(kVideoSdp) + "\r\n" + std::string("\0\x01padding", 9));
        return Healthy(request);
    });
    AddCamera(camera, 1);
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    ASSERT_TRUE(zoxtest::PumpUntil([&] { return tile.state == 2; }, 5000ms)) << env->LogText();
    client->StopVideo(2, "17");
    ASSERT_TRUE(WaitEnded()) << env->LogText();
}

// A Session value may carry blanks before its parameters ("4711 ;timeout=60"): the
// requests that follow carry the id alone.
TEST_F(RtspWire, SessionIdComesBackWithoutItsParameters)
{
    // Two blanks before the id and one before the semicolon test the trimming on both sides of it.
    ScriptedRtspCamera camera([](const std::string &request, size_t) {
        if (ScriptedRtspCamera::MethodOf(request) == "SETUP")
            return Reply(request, "200 OK",
                         "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession:  4711 ; timeout=60\r\n");
        return Healthy(request);
    });
    AddCamera(camera, 1);
    ASSERT_EQ(client->PlayVideo(2, "17", &tile), 0);
    ASSERT_TRUE(WaitRequests(camera, 4)) << env->LogText();
    client->StopVideo(2, "17");
    ASSERT_TRUE(WaitEnded()) << env->LogText();
    const std::vector<std::string> requests = camera.Requests();
    ASSERT_GE(requests.size(), 5u);
    // Index 3 is the PLAY and index 4 the TEARDOWN; both must carry the bare id.
    EXPECT_NE(requests[3].find("\r\nSession: 4711\r\n"), std::string::npos) << requests[3];
    EXPECT_NE(requests[4].find("\r\nSession: 4711\r\n"), std::string::npos) << requests[4];
}

} // namespace
