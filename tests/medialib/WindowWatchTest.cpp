// The window watch on a real X display (its ctest entry runs under xvfb-run; without a
// display the case skips): a window sink that does not look for its window's events
// itself draws its last picture again when the window is uncovered, and centres it in
// the window's new size after a resize; a followed window is blank from the moment it
// is resized.
#include "medialib/WindowWatch.h"

#include <gst/gst.h>
#include <gst/video/videooverlay.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kBlue = 0x0000ff;
constexpr uint32_t kBlack = 0x000000; // a followed window's background

class WindowWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *d = std::getenv("DISPLAY");
        if (!d || !*d)
            GTEST_SKIP() << "needs an X display (xvfb-run)";
        if (!conn_)
            conn_ = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(conn_));
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        ASSERT_EQ(screen->root_depth, 24);
        win_ = xcb_generate_id(conn_);
        // Contents kept on a resize, as the toolkit's windows do: a smaller window is
        // not uncovered anywhere.
        const uint32_t values[] = {kBlue, XCB_GRAVITY_NORTH_WEST};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win_, screen->root, 0, 0, 400, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_BIT_GRAVITY,
                          values);
        xcb_map_window(conn_, win_);
        // The window exists on the display before the watch asks for it on its own
        // connection: the display may serve the watch's request before it reads ours.
        free(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, win_), nullptr));
        gst_init(nullptr, nullptr);
    }

    void TearDown() override
    {
        if (pipeline_) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
        }
        if (conn_ && win_) {
            xcb_destroy_window(conn_, win_);
            xcb_flush(conn_);
        }
    }

    // One red picture (100x50 unless told) drawn into the window by a sink watched as the
    // console's are.
    void DrawOnePicture(int width = 100, int height = 50)
    {
        const std::string line = "videotestsrc num-buffers=1 pattern=red ! video/x-raw,width=" + std::to_string(width) +
                                 ",height=" + std::to_string(height) +
                                 " ! videoconvert ! ximagesink name=sink sync=false handle-events=false "
                                 "handle-expose=false";
        pipeline_ = gst_parse_launch(line.c_str(), nullptr);
        ASSERT_NE(pipeline_, nullptr);
        GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), win_);
        medialib::WatchSinkWindow(sink, win_);
        gst_object_unref(sink);
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
        GstBus *bus = gst_element_get_bus(pipeline_);
        GstMessage *m = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(GST_MESSAGE_TYPE(m), GST_MESSAGE_EOS);
        gst_message_unref(m);
        gst_object_unref(bus);
    }

    void Unwatch()
    {
        GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
        medialib::UnwatchSink(sink);
        gst_object_unref(sink);
    }

    uint32_t Pixel(int x, int y)
    {
        xcb_get_image_reply_t *r = xcb_get_image_reply(
            conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, win_, int16_t(x), int16_t(y), 1, 1, ~0u), nullptr);
        if (!r)
            return 0xdeadbeef;
        uint32_t p = 0;
        if (xcb_get_image_data_length(r) >= 4)
            std::memcpy(&p, xcb_get_image_data(r), 4);
        free(r);
        return p & 0xffffff;
    }

    bool PixelBecomes(int x, int y, uint32_t colour, std::chrono::milliseconds within = 2s)
    {
        const auto end = std::chrono::steady_clock::now() + within;
        do {
            if (Pixel(x, y) == colour)
                return true;
            std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    // The window painted in its background, as another window leaving it would.
    void Uncover()
    {
        xcb_clear_area(conn_, 1, win_, 0, 0, 0, 0);
        xcb_flush(conn_);
    }

    // One connection for all the cases, kept to the end of the process: the display
    // hands a new connection the ids of the one closed before it, so a case's window
    // would have the id of the last case's, and the watch forgets a destroyed window
    // only when its thread reads the news (a case asking at once would get the old
    // window's size, and its own window would not be followed).
    static inline xcb_connection_t *conn_ = nullptr;
    xcb_window_t win_ = 0;
    GstElement *pipeline_ = nullptr;
};

constexpr uint32_t kRed = 0xff0000;

TEST_F(WindowWatch, AnUncoveredOrResizedWindowGetsItsLastPictureBackCentred)
{
    // The 100x50 picture in the middle of the 400x200 window.
    DrawOnePicture();
    ASSERT_TRUE(PixelBecomes(200, 100, kRed)) << "the picture was not drawn";

    Uncover();
    ASSERT_EQ(Pixel(200, 100), kBlack) << "the window was not painted over";
    EXPECT_TRUE(PixelBecomes(200, 100, kRed)) << "the uncovered window was not drawn again";

    // Made smaller, the window is blanked: the sink learns the new size from the watch
    // and draws the picture in the middle of 200x100.
    ASSERT_NE(Pixel(100, 50), kRed);
    const uint32_t size[] = {200, 100};
    xcb_configure_window(conn_, win_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_flush(conn_);
    EXPECT_TRUE(PixelBecomes(100, 50, kRed)) << "not drawn in the middle of the smaller window";

    // Let go, the sink is no longer told: the window keeps its background.
    Unwatch();
    Uncover();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Pixel(100, 50), kBlack);
}

// The toolkit's windows keep their contents on a resize (as the fixture's does): once
// followed, the window is blanked by the display itself as it is resized, before the
// watch or a sink has had its turn (kept, the last picture would show cropped until
// then). Asked on the connection that resized it, the display answers after the resize.
TEST_F(WindowWatch, AFollowedWindowIsBlankFromTheMomentItIsResized)
{
    int width = 0, height = 0;
    ASSERT_TRUE(medialib::WindowSize(win_, width, height)); // followed from now on
    const xcb_gcontext_t gc = xcb_generate_id(conn_);
    const uint32_t red[] = {kRed};
    xcb_create_gc(conn_, gc, win_, XCB_GC_FOREGROUND, red);
    const xcb_rectangle_t all{0, 0, 400, 200};
    xcb_poly_fill_rectangle(conn_, win_, gc, 1, &all);
    xcb_free_gc(conn_, gc);
    ASSERT_EQ(Pixel(10, 10), kRed);

    const uint32_t size[] = {200, 100};
    xcb_configure_window(conn_, win_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    EXPECT_EQ(Pixel(10, 10), kBlack) << "the old contents show in the resized window";
    EXPECT_EQ(Pixel(199, 99), kBlack);
}

// A picture scaled to the window (as the console's previews are) no longer fits it once
// the window is resized: the window turns black instead of showing it cropped, and
// only a picture of the new size is let through to the sink.
TEST_F(WindowWatch, APictureMadeForTheOldSizeIsNotShownInTheResizedWindow)
{
    int width = 0, height = 0;
    ASSERT_TRUE(medialib::WindowSize(win_, width, height));
    ASSERT_EQ(width, 400);
    ASSERT_EQ(height, 200);
    DrawOnePicture(400, 200);
    ASSERT_TRUE(PixelBecomes(10, 10, kRed)) << "the picture was not drawn";
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
    EXPECT_TRUE(medialib::PictureFitsWindow(sink, 400, 200));

    const uint32_t size[] = {200, 100};
    xcb_configure_window(conn_, win_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_flush(conn_);
    EXPECT_TRUE(PixelBecomes(10, 10, kBlack)) << "the old picture still shows in the resized window";
    EXPECT_TRUE(PixelBecomes(100, 50, kBlack));
    EXPECT_FALSE(medialib::PictureFitsWindow(sink, 400, 200));
    EXPECT_TRUE(medialib::PictureFitsWindow(sink, 200, 100));
    gst_object_unref(sink);
    Unwatch();
}

// A window id of 0 (no window yet) or one wider than the display's 32 bits names no
// window: its size is not asked of the display, and a sink given it is not held (a
// wider id cut to 32 bits would be another, real window).
TEST_F(WindowWatch, AnIdThatNamesNoWindowIsNeitherAskedNorWatched)
{
    GstElement *sink = gst_element_factory_make("ximagesink", nullptr);
    ASSERT_NE(sink, nullptr);
    gst_object_ref_sink(sink);
    int realWidth = 0, realHeight = 0;
    ASSERT_TRUE(medialib::WindowSize(win_, realWidth, realHeight));
    for (const uintptr_t window : {uintptr_t(0), (uintptr_t(1) << 32) + win_}) {
        SCOPED_TRACE(window);
        int width = -1, height = -1;
        EXPECT_FALSE(medialib::WindowSize(window, width, height));
        EXPECT_EQ(width, -1);
        EXPECT_EQ(height, -1);
        medialib::WatchSinkWindow(sink, window);
        EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(sink), 1) << "the watch holds a sink of no window";
    }
    medialib::UnwatchSink(sink); // not watched: nothing to let go
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(sink), 1);
    gst_object_unref(sink);
}

} // namespace
