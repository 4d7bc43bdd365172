#include "video/ui/VideoWndCtrl.h"

#include "tests/support/UiApp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records every report of a tile as one line.
class RecordingHandler : public CVideoWndHandler {
public:
    std::vector<std::string> calls;
    int audioResult = 0;

    void OnVideoWindowSelected(QWidget *, bool byUser) override
    {
        calls.push_back(std::string("selected ") + (byUser ? "user" : "code"));
    }
    void SetSingleVideoWindow(QWidget *, bool on) override { calls.push_back(std::string("single ") + (on ? "on" : "off")); }
    void AutoShowTopBar(QWidget *) override {}
    void SwapVideoWindows(QWidget *, QWidget *) override { calls.push_back("swap"); }
    void StopVideoUploadOfWindow(const std::string &number, const std::string &name) override
    {
        calls.push_back("stopUpload " + number + " " + name);
    }
    void HangupVideoWindow(const std::string &number, const std::string &name) override
    {
        calls.push_back("hangup " + number + " " + name);
    }
    void StopRtspVideo(int type, const std::string &number) override
    {
        calls.push_back("stopRtsp " + std::to_string(type) + " " + number);
    }
    void OnForwardVideo(int type, const std::string &number, int service) override
    {
        calls.push_back("forward " + std::to_string(type) + " " + number + " " + std::to_string(service));
    }
    void ToggleSessionRecord(const std::string &number, int kind) override
    {
        calls.push_back("record " + number + " " + std::to_string(kind));
    }
    void ToggleRtspRecord(int type, const std::string &number) override
    {
        calls.push_back("rtspRecord " + std::to_string(type) + " " + number);
    }
    int ToggleRtspAudio(int type, const std::string &number, TVideoWndCtrl *) override
    {
        calls.push_back("audio " + std::to_string(type) + " " + number);
        return audioResult;
    }
};

int g_karCalls = 0;
int g_lastKeep = -1;
int RecordKar(const void *, int keep)
{
    ++g_karCalls;
    g_lastKeep = keep;
    return 0;
}

class VideoWndCtrlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zoxtest::uiApp(); }
    void SetUp() override
    {
        owner = std::make_unique<QWidget>();
        owner->resize(800, 600);
        tile = new TVideoWndCtrl(owner.get(), &handler);
        tile->setGeometry(0, 0, 402, 330); // host panel 400 x 300 under the 28-pixel title bar
        owner->show();
    }
    void Play(EN_ZOX_VIDEOWND_SERVICE service, const std::string &name = "Gate", const std::string &number = "1005",
              int type = 2)
    {
        tile->SetState(ZOX_VIDEOWND_STARTING);
        tile->SetUser(name, number, type);
        tile->SetService(service);
        tile->SetState(ZOX_VIDEOWND_PLAYING);
    }
    bool Shown(TVideoWndCtrl::Tool t) const { return tile->ToolButton(t)->isVisibleTo(tile->TitleBar()); }

    RecordingHandler handler;
    std::unique_ptr<QWidget> owner;
    TVideoWndCtrl *tile = nullptr;
    int dummy = 0;
};

TEST_F(VideoWndCtrlTest, ToolsAndReportsPerService)
{
    struct Case {
        EN_ZOX_VIDEOWND_SERVICE service;
        bool soundEnabled;
        const char *stopCaption;
        bool soundShown;
        std::vector<std::string> reports; // Stop, Forward, Record, Sound
    };
    const std::vector<Case> cases = {
        {ZOX_VIDEOWND_UPLOAD, false, "Stop    ", false,
         {"stopUpload 1005 Gate", "forward 2 1005 0", "record 1005 4"}},
        {ZOX_VIDEOWND_CALL, false, "Hangup ", false, {"hangup 1005 Gate", "forward 2 1005 1", "record 1005 2"}},
        {ZOX_VIDEOWND_CALL, true, "Hangup ", true, {"hangup 1005 Gate", "forward 2 1005 1", "record 1005 2"}},
        {ZOX_VIDEOWND_RTSP, true, "Stop    ", true,
         {"stopRtsp 2 1005", "forward 2 1005 2", "rtspRecord 2 1005", "audio 2 1005"}},
    };
    for (const auto &c : cases) {
        SetUp();
        tile->resize(502, 330); // room for the title and five tools with their captions
        EXPECT_FALSE(Shown(TVideoWndCtrl::ToolStop));
        EXPECT_TRUE(tile->TitleLabel()->text().isEmpty());
        tile->SetSoundEnable(c.soundEnabled);
        Play(c.service);
        EXPECT_EQ(tile->Title(), "Gate");
        EXPECT_EQ(tile->ToolButton(TVideoWndCtrl::ToolStop)->text().toStdString(), c.stopCaption);
        for (auto t : {TVideoWndCtrl::ToolStop, TVideoWndCtrl::ToolForward, TVideoWndCtrl::ToolStretch,
                       TVideoWndCtrl::ToolRecord})
            EXPECT_TRUE(Shown(t)) << t;
        EXPECT_FALSE(Shown(TVideoWndCtrl::ToolMaximize));
        EXPECT_EQ(Shown(TVideoWndCtrl::ToolSound), c.soundShown);
        handler.calls.clear();
        tile->ToolButton(TVideoWndCtrl::ToolStop)->click();
        tile->ToolButton(TVideoWndCtrl::ToolForward)->click();
        tile->ToolButton(TVideoWndCtrl::ToolRecord)->click();
        tile->OnBtnSoundClick();
        EXPECT_EQ(handler.calls, c.reports) << c.service;
        // tools stand right-aligned, one pixel apart
        const int right = tile->TitleBar()->width() - 1;
        EXPECT_EQ(tile->ToolButton(TVideoWndCtrl::ToolStop)->x(), right - 75);
        EXPECT_EQ(tile->ToolButton(TVideoWndCtrl::ToolForward)->x(), right - 75 - 1 - 80);
        EXPECT_EQ(tile->ToolIcon(TVideoWndCtrl::ToolForward)->x(), right - 75 - 1 - 80 + 7);
    }
}

TEST_F(VideoWndCtrlTest, TitleNumberAndLeavingPlay)
{
    tile->SetSoundEnable(true);
    tile->SetState(ZOX_VIDEOWND_STARTING);
    tile->SetUser("", "1005", 1);
    EXPECT_EQ(tile->GetUserNumber(), "");
    tile->SetService(ZOX_VIDEOWND_RTSP);
    tile->SetState(ZOX_VIDEOWND_PLAYING);
    EXPECT_EQ(tile->Title(), "1005");
    EXPECT_EQ(tile->GetUserNumber(), "1005");
    tile->SetSoundOpen(true);
    tile->SetRecording(true);
    EXPECT_EQ(tile->ToolIconName(TVideoWndCtrl::ToolSound), "IMG_BTN_VOLUME_NORMAL");
    EXPECT_EQ(tile->ToolIconName(TVideoWndCtrl::ToolRecord), "IMG_BTN_RECORD_STARTED");

    tile->SetState(ZOX_VIDEOWND_FREE);
    EXPECT_TRUE(tile->Title().isEmpty());
    EXPECT_TRUE(tile->TitleLabel()->text().isEmpty());
    for (int t = 0; t < TVideoWndCtrl::ToolCount; ++t)
        EXPECT_FALSE(Shown(TVideoWndCtrl::Tool(t))) << t;
    EXPECT_FALSE(tile->IsSoundEnabled());
    EXPECT_FALSE(tile->IsSoundOpen()); // the next video starts muted
    EXPECT_TRUE(tile->IsRecording());  // only the recorder changes this
    EXPECT_FALSE(tile->IsUsed());
}

TEST_F(VideoWndCtrlTest, ALongTitleEndsBeforeTheTools)
{
    struct Case {
        int width;
        const char *name;
        bool whole;
    };
    // Too long for a 400-pixel bar even with the tools given way.
    const std::string longName = "GTCPonly-UDP camera at the north gate of the depot, beside the harbour entrance";
    const std::vector<Case> cases = {
        {402, "Gate", true},
        {402, longName.c_str(), false},
        {1602, longName.c_str(), true},
        {330, longName.c_str(), false}, // hardly any room: an ellipsis at most
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " " + c.name);
        SetUp();
        tile->resize(c.width, 330);
        Play(ZOX_VIDEOWND_RTSP, c.name);
        const QString shown = tile->TitleLabel()->text();
        EXPECT_EQ(shown == QString::fromUtf8(c.name), c.whole) << shown.toStdString();
        if (!c.whole && !shown.isEmpty()) {
            // Cut in the middle: what follows the ellipsis is the name's end.
            const int cut = shown.indexOf(QChar(0x2026));
            EXPECT_GE(cut, 0) << shown.toStdString();
            EXPECT_TRUE(QString::fromUtf8(c.name).endsWith(shown.mid(cut + 1))) << shown.toStdString();
        }
        const QLabel *title = tile->TitleLabel();
        int leftmost = tile->TitleBar()->width();
        for (int t = 0; t < TVideoWndCtrl::ToolCount; ++t)
            if (Shown(TVideoWndCtrl::Tool(t)))
                leftmost = std::min(leftmost, tile->ToolIcon(TVideoWndCtrl::Tool(t))->x() - 7);
        EXPECT_LE(title->x() + title->fontMetrics().horizontalAdvance(shown), leftmost);
    }
    // Widening the tile shows the whole name again.
    tile->resize(1602, 330);
    EXPECT_EQ(tile->TitleLabel()->text(), QString::fromStdString(longName));
}

TEST_F(VideoWndCtrlTest, ToolsGiveWayToTheTitleOnANarrowBar)
{
    using T = TVideoWndCtrl;
    // The tools in the order they keep their place: the leftmost give way first.
    const std::vector<T::Tool> order = {T::ToolStop, T::ToolForward, T::ToolStretch, T::ToolRecord, T::ToolSound};
    struct Case {
        int width;
        bool sound;
        bool compact;    // pictures without captions
        int fewest, most; // how many tools of `order` show
        bool wholeTitle;
    };
    const std::vector<Case> cases = {
        {402, false, false, 4, 4, true},
        {402, true, true, 5, 5, true},
        {240, false, true, 4, 4, true}, // a tile of the 16-tile layout
        {140, false, true, 1, 3, true},
        {60, false, true, 1, 1, false}, // Stop stays, whatever the room
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.sound ? " with sound" : ""));
        SetUp();
        tile->resize(c.width, 330);
        tile->SetSoundEnable(c.sound);
        Play(ZOX_VIDEOWND_RTSP, "Camera 12");
        EXPECT_EQ(tile->AreToolsCompact(), c.compact);
        int shown = 0;
        while (shown < int(order.size()) && Shown(order[shown]))
            ++shown;
        for (std::size_t k = shown; k < order.size(); ++k)
            EXPECT_FALSE(Shown(order[k])) << order[k] << " shows, a tool before it gave way";
        EXPECT_GE(shown, c.fewest);
        EXPECT_LE(shown, c.most);
        // The title stays whole where the bar has room for it; the tools stand right
        // of it, side by side, each picture on its button; a tool without its caption
        // tells it when pointed at.
        const QLabel *title = tile->TitleLabel();
        if (c.wholeTitle) {
            EXPECT_EQ(title->text(), "Camera 12");
        }
        int left = tile->TitleBar()->width();
        for (int t = 0; t < T::ToolCount; ++t) {
            if (!Shown(T::Tool(t)))
                continue;
            const QRect b = tile->ToolButton(T::Tool(t))->geometry();
            EXPECT_LE(b.right(), left - 1) << t;
            EXPECT_TRUE(b.contains(tile->ToolIcon(T::Tool(t))->geometry())) << t;
            EXPECT_EQ(tile->ToolButton(T::Tool(t))->text().isEmpty(), c.compact) << t;
            if (c.compact) {
                EXPECT_FALSE(tile->ToolButton(T::Tool(t))->toolTip().isEmpty()) << t;
            }
            left = b.left();
        }
        EXPECT_LE(title->x() + title->fontMetrics().horizontalAdvance(title->text()), left);
        // The tools that gave way come back, with their captions, when the tile widens.
        tile->resize(502, 330);
        EXPECT_FALSE(tile->AreToolsCompact());
        for (std::size_t k = 0; k < order.size(); ++k)
            EXPECT_EQ(Shown(order[k]), k < 4 || c.sound) << order[k];
        EXPECT_EQ(tile->ToolButton(T::ToolRecord)->text().trimmed(), "Record");
    }
}

// Names of one site share their start: on a narrow bar the tools give way before the
// name, and a name that still does not fit is cut in its middle, so that its end - what
// tells two cameras apart - stays shown, also while the preview reconnects.
TEST_F(VideoWndCtrlTest, NamesThatShareTheirStartStayApartOnANarrowBar)
{
    struct Case {
        int width;
        bool reconnecting;
    };
    for (const Case c : {Case{240, false}, Case{240, true}, Case{150, false}, Case{120, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + (c.reconnecting ? " reconnecting" : ""));
        std::vector<QString> shown;
        for (const char *name : {"Harbour North Entrance 15", "Harbour North Entrance 16"}) {
            SetUp();
            tile->resize(c.width, 330);
            Play(ZOX_VIDEOWND_RTSP, name, "17", 2);
            tile->SetReconnecting(c.reconnecting);
            const QString text = tile->TitleLabel()->text();
            const QString end = QString::fromUtf8(name).right(2) + (c.reconnecting ? " (reconnecting...)" : "");
            EXPECT_TRUE(text.endsWith(end)) << text.toStdString();
            EXPECT_TRUE(Shown(TVideoWndCtrl::ToolStop));
            int left = tile->TitleBar()->width();
            for (int t = 0; t < TVideoWndCtrl::ToolCount; ++t)
                if (Shown(TVideoWndCtrl::Tool(t)))
                    left = std::min(left, tile->ToolButton(TVideoWndCtrl::Tool(t))->x());
            EXPECT_LE(tile->TitleLabel()->x() + tile->TitleLabel()->fontMetrics().horizontalAdvance(text), left);
            shown.push_back(text);
        }
        EXPECT_NE(shown[0], shown[1]);
    }
}

TEST_F(VideoWndCtrlTest, SoundToolFlipsOnlyWhenTheOwnerToggled)
{
    tile->SetSoundEnable(true);
    Play(ZOX_VIDEOWND_RTSP);
    handler.audioResult = -1;
    tile->ToolButton(TVideoWndCtrl::ToolSound)->click();
    EXPECT_FALSE(tile->IsSoundOpen());
    handler.audioResult = 0;
    tile->ToolButton(TVideoWndCtrl::ToolSound)->click();
    EXPECT_TRUE(tile->IsSoundOpen());
    EXPECT_EQ(tile->ToolIconName(TVideoWndCtrl::ToolSound), "IMG_BTN_VOLUME_NORMAL");
}

TEST_F(VideoWndCtrlTest, LetterboxFollowsTheDecodedSize)
{
    ASSERT_EQ(tile->HostPanel()->size(), QSize(400, 300));
    Play(ZOX_VIDEOWND_RTSP);
    tile->SetVideoKarCallback(&dummy, &RecordKar);
    if (tile->IsStretch()) {
        g_karCalls = 0;
        tile->ToolButton(TVideoWndCtrl::ToolStretch)->click();
        EXPECT_EQ(g_karCalls, 1);
        EXPECT_EQ(g_lastKeep, 1);
    }
    ASSERT_FALSE(tile->IsStretch());
    tile->SetVideoSize(1280, 720);
    EXPECT_EQ(tile->VideoPanel()->geometry(), QRect(0, 37, 400, 225));
    tile->SetVideoSize(0, 720); // not decoded yet: ignored, no division by zero
    tile->SetVideoSize(1280, 0);
    EXPECT_EQ(tile->VideoPanel()->geometry(), QRect(0, 37, 400, 225));
    tile->resize(642, 510); // host 640 x 480
    tile->SetVideoSize(720, 576);
    EXPECT_EQ(tile->VideoPanel()->geometry(), QRect(20, 0, 600, 480));

    tile->ToolButton(TVideoWndCtrl::ToolStretch)->click();
    EXPECT_EQ(g_lastKeep, 0);
    EXPECT_EQ(tile->VideoPanel()->geometry(), QRect(0, 0, 640, 480));
    tile->SetVideoSize(1280, 720); // stretching: the panel stays whole
    EXPECT_EQ(tile->VideoPanel()->geometry(), QRect(0, 0, 640, 480));
    // Keeping the aspect again letterboxes at once, by the size decoded meanwhile.
    tile->ToolButton(TVideoWndCtrl::ToolStretch)->click();
    EXPECT_EQ(g_lastKeep, 1);
    EXPECT_EQ(tile->VideoPanel()->geometry(), QRect(0, 60, 640, 360));
    // A video that ends leaves the panel whole for the next one.
    tile->SetState(ZOX_VIDEOWND_FREE);
    EXPECT_EQ(tile->VideoPanel()->geometry(), QRect(0, 0, 640, 480));
}

TEST_F(VideoWndCtrlTest, SelectionDoubleClickAndDrop)
{
    // The frame as drawn, left edge: its pixels from x = 0, then the host panel.
    auto frame = [&](int pixels) {
        const QImage img = tile->grab().toImage();
        std::vector<QColor> out;
        for (int x = 0; x < pixels; ++x)
            out.push_back(img.pixelColor(x, 100));
        return out;
    };
    const QColor tileColour(0, 12, 17), yellow(255, 255, 0), dim(38, 48, 53);
    tile->OnClickHandler(nullptr);
    tile->OnClickHandler(tile->HostPanel()); // already selected: nothing
    EXPECT_EQ(handler.calls, std::vector<std::string>{"selected code"});
    EXPECT_TRUE(tile->IsBorderBold());
    EXPECT_EQ(frame(3), (std::vector<QColor>{yellow, yellow, tileColour})); // a bold frame, two pixels
    EXPECT_EQ(tile->HostPanel()->geometry(), QRect(2, 30, 398, 298));
    tile->SetSelected(false);
    EXPECT_EQ(tile->FlatColor(), dim);
    EXPECT_EQ(frame(2), (std::vector<QColor>{dim, tileColour}));
    EXPECT_EQ(tile->HostPanel()->geometry(), QRect(1, 29, 400, 300));
    tile->OnClickHandler(tile->VideoPanel());
    EXPECT_EQ(handler.calls.back(), "selected user");

    tile->OnDblClickHandler();
    EXPECT_EQ(handler.calls.back(), "single on");
    EXPECT_EQ(tile->ToolButton(TVideoWndCtrl::ToolMaximize)->text(), "Restore ");
    tile->OnDblClickHandler();
    EXPECT_EQ(handler.calls.back(), "single off");

    auto *other = new TVideoWndCtrl(owner.get(), &handler);
    QWidget stranger;
    EXPECT_TRUE(tile->OnDragOverHandler(other->VideoPanel()));
    EXPECT_FALSE(tile->OnDragOverHandler(&stranger));
    handler.calls.clear();
    tile->OnDragDropHandler(tile);
    tile->OnDragDropHandler(&stranger);
    EXPECT_TRUE(handler.calls.empty());
    tile->OnDragDropHandler(other);
    EXPECT_EQ(handler.calls, std::vector<std::string>{"swap"});

    tile->SetWndClickEnabled(false);
    tile->SetSelected(false);
    handler.calls.clear();
    tile->OnClickHandler(nullptr);
    tile->OnDblClickHandler();
    EXPECT_TRUE(handler.calls.empty());
}

TEST_F(VideoWndCtrlTest, CloneTakesOverAPlayingTile)
{
    tile->SetSoundEnable(true);
    Play(ZOX_VIDEOWND_RTSP, "Gate", "7", 1); // a vehicle, with its audio
    tile->SetVideoKarCallback(&dummy, &RecordKar);
    tile->SetRecording(true);
    tile->SetSoundOpen(true);
    tile->OnClickHandler(nullptr);
    auto *fresh = new TVideoWndCtrl(owner.get(), &handler);
    fresh->setGeometry(tile->geometry());
    fresh->show();
    const QColor before = fresh->FlatColor();
    fresh->Clone(nullptr);
    EXPECT_FALSE(fresh->IsUsed());
    fresh->Clone(tile);
    EXPECT_EQ(fresh->GetState(), ZOX_VIDEOWND_PLAYING);
    EXPECT_EQ(fresh->GetService(), ZOX_VIDEOWND_RTSP);
    EXPECT_EQ(fresh->GetUserNumber(), "7");
    EXPECT_TRUE(fresh->IsSelected());
    EXPECT_EQ(fresh->FlatColor(), before);
    EXPECT_EQ(fresh->ToolIconName(TVideoWndCtrl::ToolRecord), "IMG_BTN_RECORD_STARTED");
    // The vehicle's audio keeps its tool, showing that it plays.
    EXPECT_TRUE(fresh->ToolButton(TVideoWndCtrl::ToolSound)->isVisibleTo(fresh->TitleBar()));
    EXPECT_TRUE(fresh->IsSoundOpen());
    EXPECT_EQ(fresh->ToolIconName(TVideoWndCtrl::ToolSound), "IMG_BTN_VOLUME_NORMAL");
    // Something to render into on a real display only.
    EXPECT_EQ(fresh->GetHandle() != 0, !zoxtest::Offscreen());
}

// A preview that lost its stream keeps its tile, its camera and its tools; the title
// says that it reconnects until the picture is back, and a tile that is freed forgets it.
TEST_F(VideoWndCtrlTest, ReconnectingShowsInTheTitleWithTheToolsKept)
{
    tile->SetReconnecting(true); // a free tile has no title to change
    Play(ZOX_VIDEOWND_RTSP, "Gate", "17", 2);
    EXPECT_EQ(tile->Title(), "Gate");
    tile->SetReconnecting(true);
    EXPECT_EQ(tile->Title(), "Gate (reconnecting...)");
    EXPECT_EQ(tile->GetUserNumber(), "17");
    EXPECT_TRUE(Shown(TVideoWndCtrl::ToolStop));
    auto *fresh = new TVideoWndCtrl(owner.get(), &handler);
    fresh->Clone(tile);
    EXPECT_EQ(fresh->Title(), "Gate (reconnecting...)");
    tile->SetReconnecting(false);
    EXPECT_EQ(tile->Title(), "Gate");
    tile->SetReconnecting(true);
    tile->SetState(ZOX_VIDEOWND_FREE);
    EXPECT_FALSE(tile->IsReconnecting());
    Play(ZOX_VIDEOWND_RTSP, "Gate", "17", 2);
    EXPECT_EQ(tile->Title(), "Gate");
}

} // namespace
