/*
 * Tests the video popup form against two fakes that write into one shared call list. FakeSource
 * plays into and moves between tiles the way a session would, and records each play, move, stop
 * and detach. FakeOwner hands out a free wall tile and closes the popup on request. Each test
 * opens a popup for "Gate", number "5", type 2, and checks the order of calls and which tile is
 * left driven. The fixture holds the form through a QPointer, so Gone can check, after posted
 * deletes have run, that closing deleted it.
 */
#include "video/ui/VideoPopupForm.h"

#include "tests/support/UiApp.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Plays into the given tile like a session would (starting, then playing).
class FakeSource : public IPopupVideoSource {
public:
    // Also written by FakeOwner through its calls pointer, so one list shows the order of source
    // and owner reports together.
    std::vector<std::string> calls;
    // A nonzero result leaves driven unchanged, like a play or move that failed.
    int playResult = 0;
    int moveResult = 0;
    // The tile a session is playing into: set by a successful play, handed on by a successful
    // move, and cleared only by a detach of that same tile.
    IVideoTile *driven = nullptr;

    int PlayVideo(int type, const std::string &number, IVideoTile *tile) override
    {
        calls.push_back("play " + std::to_string(type) + " " + number);
        if (playResult == 0) {
            driven = tile;
            tile->SetState(ZOX_VIDEOWND_STARTING);
        }
        return playResult;
    }
    int MoveVideo(int type, const std::string &number, IVideoTile *tile) override
    {
        calls.push_back("move " + std::to_string(type) + " " + number);
        // Clone copies the playing tile's state before the old tile is freed, so in the accept
        // test the wall tile ends up STARTING.
        if (moveResult == 0 && driven) {
            tile->Clone(driven);
            driven->SetState(ZOX_VIDEOWND_FREE);
            driven = tile;
        }
        return moveResult;
    }
    void StopVideo(int type, const std::string &number) override
    {
        calls.push_back("stop " + std::to_string(type) + " " + number);
    }
    void DetachTile(int, const std::string &, IVideoTile *tile) override
    {
        // A tile the source never drove gets no "detach", so a failed play closes with no detach
        // in the list.
        if (tile == driven) {
            calls.push_back("detach");
            driven = nullptr;
        }
    }
};

class FakeOwner : public IVideoPopupOwner, public CVideoWndHandler {
public:
    std::unique_ptr<QWidget> wall = std::make_unique<QWidget>();
    TVideoWndCtrl *freeTile = nullptr;
    std::vector<std::string> *calls = nullptr;

    // Null means the wall is full, and accepting then stops the preview.
    TVideoWndCtrl *GetFreeVideoWindow() override { return freeTile; }
    void CloseVideoPopup(TVideoPopupForm *popup) override
    {
        // Logged before the close, so "detach", which the close causes, follows "closePopup" in
        // the list.
        calls->push_back("closePopup");
        popup->close();
    }
    void OnVideoWindowSelected(QWidget *, bool) override {}
    void SetSingleVideoWindow(QWidget *, bool) override {}
    void AutoShowTopBar(QWidget *) override {}
    void SwapVideoWindows(QWidget *, QWidget *) override {}
    void StopVideoUploadOfWindow(const std::string &, const std::string &) override {}
    void HangupVideoWindow(const std::string &, const std::string &) override {}
    void StopRtspVideo(int, const std::string &) override {}
    void OnForwardVideo(int, const std::string &, int) override {}
    void ToggleSessionRecord(const std::string &, int) override {}
    void ToggleRtspRecord(int, const std::string &) override {}
    int ToggleRtspAudio(int, const std::string &, TVideoWndCtrl *) override { return -1; }
};

class VideoPopupFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zoxtest::uiApp(); }
    void SetUp() override
    {
        owner.calls = &source.calls;
        popup = new TVideoPopupForm(nullptr, &owner, "Gate", "5", 2, &source);
        popup->show();
    }
    void TearDown() override
    {
        // Deleting through data() is harmless when the form already deleted itself. Flushing
        // deferred deletes keeps any form from living on into the next test.
        delete popup.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void Gone()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(popup.isNull());
    }

    FakeSource source;
    FakeOwner owner;
    QPointer<TVideoPopupForm> popup;
};

TEST_F(VideoPopupFormTest, LooksAsDesigned)
{
    EXPECT_EQ(popup->size(), QSize(642, 394));
    EXPECT_EQ(popup->windowTitle(), QStringLiteral("Video pop ups"));
    EXPECT_EQ(popup->c_pPanelTitle->geometry(), QRect(0, 0, 642, 30));
    EXPECT_EQ(popup->c_pPanelVideo->geometry(), QRect(0, 30, 642, 364));
    // The name gets two leading spaces as padding.
    EXPECT_EQ(popup->c_pLabelTitle->text(), QStringLiteral("  Gate"));
    EXPECT_EQ(popup->c_pImageClose->geometry(), QRect(612, 0, 30, 30));
    EXPECT_EQ(popup->c_pImageAccept->geometry(), QRect(582, 0, 30, 30));
    // The title panel's colour with a line of RGB(0, 45, 62) along its bottom edge.
    const QImage title = popup->c_pPanelTitle->grab().toImage();
    // Rows 10 and 28 still show the panel colour. Row 29, at x 300 and at x 1, is the bottom line.
    EXPECT_EQ(title.pixelColor(300, 10), QColor(46, 46, 56));
    EXPECT_EQ(title.pixelColor(300, 28), QColor(46, 46, 56));
    EXPECT_EQ(title.pixelColor(300, 29), QColor(0, 45, 62));
    EXPECT_EQ(title.pixelColor(1, 29), QColor(0, 45, 62));
}

TEST_F(VideoPopupFormTest, TitleShowsTheNameAsWritten)
{
    // A camera or user name is shown as written, never taken for markup.
    delete popup.data();
    popup = new TVideoPopupForm(nullptr, &owner, "<b>Gate</b> &amp;", "5", 2, &source);
    QLabel *title = popup->c_pLabelTitle;
    // Making the label selectable lets selectedText show the characters it actually displays.
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    title->setSelection(0, int(title->text().size()));
    EXPECT_EQ(title->selectedText(), QStringLiteral("  <b>Gate</b> &amp;"));
}

TEST_F(VideoPopupFormTest, EveryWayOfClosingStopsThePreviewAndLeavesTheList)
{
    struct Case {
        const char *how;
        std::vector<std::string> calls;
    };
    // All three ways end the same way. The third accepts with freeTile null, so there is no tile
    // to move into.
    const std::vector<Case> cases = {
        {"close picture", {"play 2 5", "stop 2 5", "closePopup", "detach"}},
        {"window manager", {"play 2 5", "stop 2 5", "closePopup", "detach"}},
        {"accept, wall full", {"play 2 5", "stop 2 5", "closePopup", "detach"}},
    };
    for (const auto &c : cases) {
        // Starts each case from a fresh popup and source.
        TearDown();
        source = FakeSource();
        SetUp();
        ASSERT_EQ(popup->StartPreview(), 0);
        const std::string how = c.how;
        if (how == "close picture")
            popup->OnImageCloseClick();
        else if (how == "window manager")
            popup->close();
        else
            popup->OnImageAcceptClick();
        EXPECT_EQ(source.calls, c.calls) << c.how;
        EXPECT_EQ(source.driven, nullptr) << c.how; // no session keeps a freed tile
        Gone();
    }
}

TEST_F(VideoPopupFormTest, AcceptMovesThePreviewIntoAFreeWallTile)
{
    // Parented to the wall, whose unique_ptr deletes it.
    owner.freeTile = new TVideoWndCtrl(owner.wall.get(), &owner);
    ASSERT_EQ(popup->StartPreview(), 0);
    // The accept picture stays hidden until a timer tick comes after a started preview.
    EXPECT_TRUE(popup->c_pImageAccept->isHidden());
    popup->OnTimerOut();
    EXPECT_FALSE(popup->c_pImageAccept->isHidden());
    popup->OnImageAcceptClick();
    // Neither "stop" nor "detach" appears: the session now drives the wall tile.
    EXPECT_EQ(source.calls, (std::vector<std::string>{"play 2 5", "move 2 5", "closePopup"}));
    EXPECT_EQ(source.driven, owner.freeTile);
    EXPECT_EQ(owner.freeTile->GetState(), ZOX_VIDEOWND_STARTING);
    Gone();
}

TEST_F(VideoPopupFormTest, FailuresAndAnEndedPreview)
{
    // a failed move stops the preview instead of leaving it running unseen
    owner.freeTile = new TVideoWndCtrl(owner.wall.get(), &owner);
    source.moveResult = -1;
    ASSERT_EQ(popup->StartPreview(), 0);
    popup->OnImageAcceptClick();
    // Since the move failed, the form stops the preview and closes with its own tile detached.
    EXPECT_EQ(source.calls, (std::vector<std::string>{"play 2 5", "move 2 5", "stop 2 5", "closePopup", "detach"}));
    Gone();

    // a preview that never started offers only the close picture
    source = FakeSource();
    source.playResult = -3;
    SetUp();
    EXPECT_EQ(popup->StartPreview(), -3);
    popup->OnTimerOut();
    EXPECT_TRUE(popup->c_pImageAccept->isHidden());
    popup->OnImageAcceptClick();
    // A failed play leaves driven null, so there is no "detach".
    EXPECT_EQ(source.calls, (std::vector<std::string>{"play 2 5", "stop 2 5", "closePopup"}));
    Gone();
}

} // namespace
