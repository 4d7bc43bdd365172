// Rules of an RTSP session that need no server: the CSeq ring and how a reply is
// matched, the SETUP URL and transport, and what a DESCRIBE reply's description selects.
#include "medialib/Sdp.h"
#include "tests/support/ConsoleEnv.h"
#include "video/RtspClient.h"
#include "video/RtspSessions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// cid 17 makes the log lines read rtsp-session[17]. transport defaults to 0, the UDP form.
ST_ZOX_RTSP_CAMERA Camera(const std::string &url, int transport = 0)
{
    ST_ZOX_RTSP_CAMERA c;
    c.cid = 17;
    c.cname = "Gate";
    c.ip = "127.0.0.1";
    c.port = 554;
    c.main_url = url;
    c.transport = transport;
    return c;
}

// The first CSeq is 2. Taking a CSeq removes it, so 3 is gone after one take. The next five
// requests get CSeq 4 to 8, which fill the five slots and push 2 out. A CSeq that was never
// issued, such as 99, gives an empty method.
TEST(RtspSessionRules, CSeqRingKeepsTheLastFiveRequests)
{
    CCameraSession s(Camera("rtsp://127.0.0.1/live"));
    EXPECT_EQ(s.NextCSeq("OPTIONS"), "2");
    EXPECT_EQ(s.NextCSeq("DESCRIBE"), "3");
    EXPECT_EQ(s.TakeCSeqMethod(3), "DESCRIBE");
    EXPECT_EQ(s.TakeCSeqMethod(3), ""); // taken once only
    for (const char *m : {"SETUP", "PLAY", "SET_PARAMETER", "TEARDOWN", "OPTIONS"})
        s.NextCSeq(m);
    // CSeq 2 has fallen out of the five newest; 4..8 are still known.
    EXPECT_EQ(s.TakeCSeqMethod(2), "");
    EXPECT_EQ(s.TakeCSeqMethod(4), "SETUP");
    EXPECT_EQ(s.TakeCSeqMethod(8), "OPTIONS");
    EXPECT_EQ(s.TakeCSeqMethod(99), "");
}

// A trailing "?" on the URL is dropped before the "/" is added. A control that already starts with
// the URL is used as it stands. Any other control is appended, even a full URL that points to
// another host. UDP asks for client ports 0-1.
TEST(RtspSessionRules, SetupUrlAndTransport)
{
    struct Row {
        const char *url, *control, *expected;
    } rows[] = {
        {"rtsp://10.0.0.5/live", "track1", "rtsp://10.0.0.5/live/track1"},
        {"rtsp://10.0.0.5/live?", "track1", "rtsp://10.0.0.5/live/track1"},
        {"rtsp://10.0.0.5/live", "rtsp://10.0.0.5/live/trackID=0", "rtsp://10.0.0.5/live/trackID=0"},
        {"rtsp://10.0.0.5/live", "rtsp://10.0.0.9/other", "rtsp://10.0.0.5/live/rtsp://10.0.0.9/other"},
    };
    for (const Row &r : rows) {
        CCameraSession s(Camera(r.url));
        s.SetVideoControlForTest(r.control);
        EXPECT_EQ(s.BuildSetupUrl(), r.expected) << r.url << " + " << r.control;
    }
    CCameraSession tcp(Camera("rtsp://10.0.0.5/live", 1));
    EXPECT_EQ(tcp.BuildTransport(), "RTP/AVP/TCP;unicast;interleaved=0-1");
    CCameraSession udp(Camera("rtsp://10.0.0.5/live", 0));
    EXPECT_EQ(udp.BuildTransport(), "RTP/AVP;unicast;client_port=0-1");
}

struct VideoCase {
    const char *name;
    // Appended to a fixed session header to form the whole description.
    std::string media; // the m= line and its attributes
    bool found;
    int64_t codec;
    // The expected parameter sets and control; the empty string when none is expected.
    const char *sps, *pps, *vps, *control;
};

class RtspVideoDescription : public ::testing::TestWithParam<VideoCase> {};

TEST_P(RtspVideoDescription, Selects)
{
    const VideoCase &c = GetParam();
    std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\n" + c.media;
    // A null result means the text is no description, so the test stops there.
    tsdp_message_t *m = tsdp_message_parse(sdp.data(), sdp.size());
    ASSERT_NE(m, nullptr);
    CCameraSession s(Camera("rtsp://127.0.0.1/live"));
    EXPECT_EQ(s.ParseVideoMedia(m), c.found);
    if (c.found) {
        EXPECT_EQ(s.GetVideoCodec(), c.codec);
        EXPECT_EQ(s.GetSps(), c.sps);
        EXPECT_EQ(s.GetPps(), c.pps);
        EXPECT_EQ(s.GetVps(), c.vps);
        EXPECT_EQ(s.GetVideoControl(), c.control);
    }
    // Releases the parsed description.
    tsk_object_unref(m);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, RtspVideoDescription,
    ::testing::Values(
        VideoCase{"h264_with_parameter_sets",
                  "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                  "a=fmtp:96 packetization-mode=1;sprop-parameter-sets= Z0LAHtkA , aM4G4g== ;profile-level-id=42C01E\r\n"
                  "a=control:track1\r\n",
                  true, 0x100000, "Z0LAHtkA", "aM4G4g==", "", "track1"},
        VideoCase{"parameter_sets_without_comma_taken_as_none",
                  "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 sprop-parameter-sets=Z0LAHtkA\r\n"
                  "a=control:track1\r\n",
                  true, 0x100000, "", "", "", "track1"},
        VideoCase{"h265_with_its_three_sets",
                  "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\n"
                  "a=fmtp:96 sprop-vps=QAEMAf//;sprop-sps=QgEBAWA=;sprop-pps=RAHBcrA=\r\na=control:stream=0\r\n",
                  true, 0x8000000, "QgEBAWA=", "RAHBcrA=", "QAEMAf//", "stream=0"},
        VideoCase{"other_video_map_stays_h264", "m=video 0 RTP/AVP 97\r\na=rtpmap:97 MP4V-ES/90000\r\na=control:v\r\n", true,
                  0x100000, "", "", "", "v"},
        VideoCase{"without_control_not_found", "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n", false, 0, "", "", "",
                  ""},
        VideoCase{"audio_only_not_found", "m=audio 0 RTP/AVP 8\r\na=control:a\r\n", false, 0, "", "", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// How a reply finds the request it answers: by its CSeq among the last five requests,
// else by the method of the request that the stack sent with that CSeq; a reply that
// is neither found nor a response is logged and dropped.
TEST(RtspSessionRules, ReplyIsMatchedByItsCSeqElseByTheMethodItsEventCarries)
{
    // Exposes the protected MatchResponse for calling from the test.
    struct Probe : CCameraSession {
        using CCameraSession::CCameraSession;
        using CRtspSession::MatchResponse;
    };
    struct Row {
        const char *name;
        int kind;
        bool hasCseq;
        uint32_t cseq;
        const char *eventMethod;
        const char *method; // matched; null: dropped
        const char *logged;
    } rows[] = {
        {"newest", trtsp_message_response, true, 7, "", "PLAY", "rtsp-session[17]:: recv rtsp PLAY 200 OK."},
        {"ring before the event", trtsp_message_response, true, 4, "OPTIONS", "SETUP",
         "rtsp-session[17]:: recv rtsp SETUP 200 OK."},
        {"fallen out of the ring", trtsp_message_response, true, 2, "OPTIONS", "OPTIONS",
         "rtsp-session[17]:: recv rtsp OPTIONS 200 OK."},
        {"unknown everywhere", trtsp_message_response, true, 99, "", nullptr,
         "rtsp-session[17]:: failed to match rtsp response without method!"},
        {"without CSeq", trtsp_message_response, false, 0, "OPTIONS", nullptr,
         "rtsp-session[17]:: failed to match rtsp response without cseq!"},
        {"a request", trtsp_message_request, true, 7, "", nullptr,
         "rtsp-session[17]:: not respone rtsp request wiht method(GET_PARAMETER)!"},
    };
    // Shared across the rows; before marks where each row's log starts.
    zoxtest::ConsoleEnv env;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Probe s(Camera("rtsp://127.0.0.1/live"));
        // Six requests give CSeq 2 to 7. The five-slot ring keeps 3 to 7, so CSeq 4 is found in
        // the ring even though the event says OPTIONS, while CSeq 2 falls back to the event's
        // method.
        for (const char *m : {"OPTIONS", "DESCRIBE", "SETUP", "SETUP", "SETUP", "PLAY"}) // CSeq 2..7
            s.NextCSeq(m);
        trtsp_message_t m;
        m.kind = r.kind;
        m.status = 200;
        m.reason = "OK";
        // Only the request row has a method; it is what the drop message names.
        m.method = r.kind == trtsp_message_request ? "GET_PARAMETER" : "";
        m.has_cseq = r.hasCseq;
        m.cseq = r.cseq;
        trtsp_event_t e;
        e.type = trtsp_event_message;
        e.method = r.eventMethod;
        e.message = &m;
        // Log text from earlier rows is skipped, so each row is checked only against its own
        // lines.
        const size_t before = env.LogText().size();
        std::string method;
        EXPECT_EQ(s.MatchResponse(&e, method), r.method != nullptr);
        if (r.method) {
            EXPECT_EQ(method, r.method);
        }
        EXPECT_NE(env.LogText().find(r.logged, before), std::string::npos) << env.LogText().substr(before);
    }
}

// Format 8 sets its codec whatever the rtpmap says. A dynamic format is read from its rtpmap, and
// lower-case amr with only a rate is still recognised. PCMU is not selected. Without a control the
// medium is not found, yet the codec from format 8 is already set.
TEST(RtspSessionRules, AudioDescriptionSelectsTheCodec)
{
    struct Row {
        const char *media;
        bool found;
        int64_t codec;
    } rows[] = {
        {"m=audio 0 RTP/AVP 8\r\na=rtpmap:96 AMR/8000/1\r\na=control:a\r\n", true, 32}, // format 8 wins
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 AMR/8000/1\r\na=control:a\r\n", true, 1},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 amr/8000\r\na=control:a\r\n", true, 1}, // three items: AMR too
        {"m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:a\r\n", false, 0},
        {"m=audio 0 RTP/AVP 8\r\n", false, 32}, // no control
    };
    for (const Row &r : rows) {
        std::string sdp = std::string("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=a\r\nt=0 0\r\n") + r.media;
        tsdp_message_t *m = tsdp_message_parse(sdp.data(), sdp.size());
        ASSERT_NE(m, nullptr) << r.media;
        CVehicleSession s("501", "Bus", "rtsp://127.0.0.1/a", "127.0.0.1", 554, 2);
        EXPECT_EQ(s.ParseAudioMedia(m), r.found) << r.media;
        EXPECT_EQ(s.GetAudioCodec(), r.codec) << r.media;
        tsk_object_unref(m);
    }
}

TEST(RtspSessionRules, SessionKeys)
{
    // The key puts the first argument, then the third, then the id, between "##" and "@@"
    // separators; the arguments (2, "17", 4) give "##2@@4@@17##".
    EXPECT_EQ(CRtspClient::MakeSessionKey(2, "17", 4), "##2@@4@@17##");
    EXPECT_EQ(CRtspClient::MakeSessionKey(1, "501", 2), "##1@@2@@501##");
}

// Texts that are no description are refused; a description without media is read
// and simply has no medium to find.
TEST(RtspSessionRules, MalformedDescriptionsAreRefused)
{
    // Empty text, text that does not open with v=, and text with an embedded zero byte are
    // refused. A leading blank line is accepted.
    struct Row {
        std::string text;
        bool description;
    } rows[] = {
        {"", false},
        {"hello", false},
        {"hello\r\nm=video 0 RTP/AVP 96\r\n", false},
        {std::string("v=0\r\n\0x", 7), false},
        {"v=0\r\ns=no media\r\n", true},
        {"v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\n", true},
        {"\r\nv=0\r\ns=cam\r\nm=video 0 RTP/AVP 96\r\n", true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        tsdp_message_t *m = tsdp_message_parse(r.text.data(), r.text.size());
        EXPECT_EQ(m != nullptr, r.description);
        // A text accepted without any "m=" line yields neither a video nor an audio medium.
        if (m && r.text.find("m=") == std::string::npos) {
            EXPECT_EQ(tsdp_message_find_media(m, "video"), nullptr);
            EXPECT_EQ(tsdp_message_find_media(m, "audio"), nullptr);
        }
        tsk_object_unref(m);
    }
}

} // namespace
