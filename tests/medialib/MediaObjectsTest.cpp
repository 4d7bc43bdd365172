// What a media session creates in GStreamer is given back when it is released: no
// object, and no reference of ours, keeps anything alive (a console runs for days and
// opens a session for every call and preview).
#include "tests/support/GstObjectsFollowed.h"
#include "tests/support/MediaTestSupport.h"
#include "medialib/MediaLaunch.h"
#include "tests/support/TempDir.h"

#include <string>

using namespace mediatest;
using zoxtest::describe;
using zoxtest::leftAliveBy;

namespace {

// Adds nothing to MediaFixture; the tests below only need the grouping name.
class MediaObjects : public MediaFixture {};

} // namespace

// Everything the call creates, its recording included, happens inside the body handed to
// leftAliveBy, and the test expects that to report nothing; describe(alive) lists whatever stayed,
// so a failure names the objects.
TEST_F(MediaObjects, AVideoCallBothWaysRecordedLeavesNothingAlive)
{
    // Created outside the body, so the directory and its handling are not part of what leftAliveBy
    // follows.
    zoxtest::TempDir dir;
    // Counts runs of the body so each run records to its own file: the first writes call1.264, a
    // second would write call2.264.
    int rounds = 0;
    const auto alive = leftAliveBy([&] {
        const std::string file = (dir / ("call" + std::to_string(++rounds) + ".264")).string();
        // The guards release both sessions when the body ends, also when an ASSERT below returns
        // from the lambda early.
        MgrGuard a(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 4, 4, 1));
        MgrGuard b(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 4, 4, 1));
        connect(a, b, kMediaVideo);
        ASSERT_EQ(StartMediaSession(a), 0);
        ASSERT_EQ(StartMediaSession(b), 0);
        // Recording only starts once both sides decode, at least 10 frames each, so it begins on a
        // running stream.
        ASSERT_TRUE(waitFor([&] { return framesDecoded(a) >= 10 && framesDecoded(b) >= 10; }, 8000));
        ASSERT_EQ(tmedia_session_mgr_start_record(b, file.c_str()), 0);
        // A baseline, so the next wait needs 30 frames decoded after recording started, not frames
        // from before.
        const int64_t start = framesDecoded(b);
        ASSERT_TRUE(waitFor([&] { return framesDecoded(b) >= start + 30; }, 8000));
        // Recording is stopped while b still exists, before the guards release the sessions.
        ASSERT_EQ(tmedia_session_mgr_stop_record(b), 0);
    });
    EXPECT_TRUE(alive.empty()) << describe(alive);
}

// Frames reach the viewer only through the forward, since source and target are not connected to
// each other.
TEST_F(MediaObjects, AForwardedVideoLeavesNothingAlive)
{
    // camera -> source (receives) ==forward==> target (sends) -> viewer
    const auto alive = leftAliveBy([&] {
        MgrGuard camera(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 4, 0, 1));
        MgrGuard source(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
        MgrGuard target(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
        MgrGuard viewer(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
        connect(camera, source, kMediaVideo);
        connect(target, viewer, kMediaVideo);
        // An ASSERT inside the loop returns from the whole body, and the guards still release all
        // four sessions.
        for (tmedia_session_mgr_t *m : {camera.m, source.m, target.m, viewer.m})
            ASSERT_EQ(StartMediaSession(m), 0);
        // The forward is only added once source is already decoding what the camera sends.
        ASSERT_TRUE(waitFor([&] { return framesDecoded(source) >= 3; }));
        ASSERT_EQ(AddVideoForward(source, target), 0);
        ASSERT_TRUE(waitFor([&] { return framesDecoded(viewer) >= 10; }, 8000)) << framesDecoded(viewer);
        // The forward is removed while both of its sessions are still alive.
        ASSERT_EQ(RemoveVideoForward(source, target), 0);
    });
    EXPECT_TRUE(alive.empty()) << describe(alive);
}

TEST_F(MediaObjects, AnAudioCallBothWaysLeavesNothingAlive)
{
    const auto alive = leftAliveBy([&] {
        MgrGuard a(CreateMediaSession(kMediaAudio, ip("127.0.0.1"), 2, 2, 1));
        // Each side has its own address, and connect is given both, so the packets go between two
        // distinct endpoints.
        MgrGuard b(CreateMediaSession(kMediaAudio, ip("127.0.0.2"), 2, 2, 1));
        // Both sides are set to PCMA, so they agree on the codec before they connect.
        ASSERT_EQ(SetMediaCodecs(a, kMediaAudio, tmedia_codec_id_pcma), 0);
        ASSERT_EQ(SetMediaCodecs(b, kMediaAudio, tmedia_codec_id_pcma), 0);
        connect(a, b, kMediaAudio, "127.0.0.1", "127.0.0.2");
        ASSERT_EQ(StartMediaSession(a), 0);
        ASSERT_EQ(StartMediaSession(b), 0);
        // Audio progress is measured in RTP packets received, at least 50 in each direction.
        ASSERT_TRUE(waitFor([&] {
            return stats(a, kMediaAudio).rtpPacketsReceived >= 50 && stats(b, kMediaAudio).rtpPacketsReceived >= 50;
        }));
    });
    EXPECT_TRUE(alive.empty()) << describe(alive);
}

TEST_F(MediaObjects, ReceivedH265RecordedLeavesNothingAlive)
{
    zoxtest::TempDir dir;
    int rounds = 0;
    const auto alive = leftAliveBy([&] {
        const std::string file = (dir / ("camera" + std::to_string(++rounds) + ".265")).string();
        // Only a receiving session here; the pictures come from a GStreamer pipeline outside the
        // session.
        MgrGuard rx(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
        ASSERT_EQ(SetMediaCodecs(rx, kMediaVideo, tmedia_codec_id_h265), 0);
        ASSERT_EQ(StartMediaSession(rx), 0);
        std::string err;
        // The pipeline sends to the port the session reports once it has started, so the session
        // must be started before this launch string is built.
        MediaLaunch *sender = MediaLaunchStart(
            "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=25/1"
            " ! x265enc tune=zerolatency speed-preset=ultrafast key-int-max=10 ! rtph265pay pt=98 config-interval=-1"
            " ! udpsink host=127.0.0.1 port=" + std::to_string(localPort(rx, kMediaVideo)),
            &err);
        ASSERT_TRUE(sender) << err;
        // EXPECT rather than ASSERT from here on, so a failure still reaches MediaLaunchStop and
        // the sender ends inside the body.
        EXPECT_TRUE(waitFor([&] { return framesDecoded(rx) >= 5; }, 8000)) << framesDecoded(rx);
        EXPECT_EQ(tmedia_session_mgr_start_record(rx, file.c_str()), 0);
        const int64_t start = framesDecoded(rx);
        EXPECT_TRUE(waitFor([&] { return framesDecoded(rx) >= start + 20; }, 8000));
        // Its result is not checked.
        tmedia_session_mgr_stop_record(rx);
        MediaLaunchStop(sender);
    });
    EXPECT_TRUE(alive.empty()) << describe(alive);
}


TEST_F(MediaObjects, ReceivedH264WithSetsFromTheDescriptionLeavesNothingAlive)
{
    // A sender that keeps its parameter sets out of band, as many cameras do: the
    // session is given them as a stream description would (they reach the
    // depayloader's configuration), then decodes.
    const auto alive = leftAliveBy([&] {
        std::string err;
        // The sink starts at port 9 and is pointed at the session only once the session holds the
        // sets.
        MediaLaunch *sender = MediaLaunchStart(
            "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=25/1"
            " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 option-string=repeat-headers=0"
            " ! video/x-h264,stream-format=avc"
            " ! rtph264pay name=pay pt=96 config-interval=0 ! udpsink name=out host=127.0.0.1 port=9",
            &err);
        ASSERT_TRUE(sender) << err;
        std::string caps;
        // Polls until the payloader's src pad has caps; the assignment inside the lambda keeps the
        // last caps read for the code below.
        EXPECT_TRUE(waitFor([&] { return !(caps = MediaLaunchPadCaps(sender, "pay", "src")).empty(); }));
        std::string sps, pps;
        // spropSets takes the sequence and picture sets from the caps; without them the test fails
        // with the caps in the message.
        if (spropSets(caps, sps, pps)) {
            MgrGuard rx(CreateMediaSession(kMediaVideo, ip("127.0.0.1"), 0, 4, 1));
            EXPECT_EQ(StartMediaSession(rx), 0);
            // The sets are given before the sink is pointed at the session, so its first packets
            // already find them in place.
            EXPECT_EQ(tmedia_session_mgr_set_str(rx, kMediaVideo, tmedia_ppt_session, "sps", sps.c_str()), 0);
            EXPECT_EQ(tmedia_session_mgr_set_str(rx, kMediaVideo, tmedia_ppt_session, "pps", pps.c_str()), 0);
            EXPECT_TRUE(MediaLaunchSetInt(sender, "out", "port", localPort(rx, kMediaVideo)));
            // Well past the first pictures: many packets have gone through the session.
            EXPECT_TRUE(waitFor([&] { return framesDecoded(rx) >= 50; })) << framesDecoded(rx);
        } else {
            ADD_FAILURE() << caps;
        }
        // Reached from both branches, so the sender is stopped whether or not the sets were found.
        MediaLaunchStop(sender);
    });
    EXPECT_TRUE(alive.empty()) << describe(alive);
}
