// The windows around a single call: the incoming-call alert (caller, kind, countdown,
// answer, decline, dismissal, Enter), the call confirmation, the dial pad's checks and
// keys, and the progress panel's button modes and messages.
#include "UiTestApp.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "console/ui/Callalertdialog.h"
#include "console/ui/Callconfirmdlg.h"
#include "console/ui/Callprogressfrm.h"
#include "console/ui/Dialpanelfrm.h"
#include "console/ui/TDialBtnCtrl.h"
#include "core/Edition.h"
#include "host/MessageNumbers.h"
#include "host/WindowMessage.h"

namespace {

// Records the window messages posted to it.
class MessageSink : public QObject {
public:
    // Events that CWindowMessage::From does not turn into a window message are ignored, so only
    // posted window messages reach `messages`.
    void customEvent(QEvent *e) override
    {
        if (const CWindowMessage *m = CWindowMessage::From(e))
            messages.push_back(m->message);
    }
    std::vector<uint32_t> Take()
    {
        // Delivers the events still queued for this sink first, so a message posted just before
        // Take is counted even without an event loop running.
        QCoreApplication::sendPostedEvents(this);
        // Copies, then clears, so each call returns only the messages that arrived since the
        // previous one.
        auto out = messages;
        messages.clear();
        return out;
    }
    std::vector<uint32_t> messages;
};

// The wording of this build.
std::string T(const char *english, const char *chinese) { return zox::edition::kChinese ? chinese : english; }

// Runs `act` on the alert once its modal loop runs; the alert's result.
int RunAlert(TCallAlertForm &alert, std::function<void()> act)
{
    // A zero timeout fires only once exec() below is running its event loop, so `act` sees the
    // alert shown and modal. With the alert as context, the callback is dropped if the alert is
    // destroyed first.
    QTimer::singleShot(0, &alert, std::move(act));
    return alert.exec();
}

// A known number shows as "name (number)" and an unknown one as the bare number. Kinds 1, 2 and 3
// give the voice, video and PTT titles, and kind 0 falls back to the voice title.
TEST(CallAlert, CallerAndKind)
{
    UiApp();
    TCallAlertForm alert(nullptr);
    alert.SetNameLookup([](const std::string &n) { return n == "3001" ? std::string("Driver One") : std::string(); });
    struct Case {
        const char *number;
        int kind;
        const char *content;
        std::string title;
    };
    const Case cases[] = {
        {"3001", 1, "Driver One (3001)", T("Voice Call", "语音通话")},
        {"3999", 2, "3999", T("Video Call", "视频通话")},
        {"3001", 3, "Driver One (3001)", T("PTT Call", "语音对讲")},
        {"3001", 0, "Driver One (3001)", T("Voice Call", "语音通话")},
    };
    // One alert serves every case: each ShowCall replaces the previous caller, title and call id.
    for (const Case &c : cases) {
        alert.ShowCall(7, c.number, c.kind);
        EXPECT_EQ(alert.c_pLabelContent->text().toStdString(), c.content);
        EXPECT_EQ(alert.c_pLabelTitle->text().toStdString(), c.title);
        EXPECT_EQ(alert.GetCallId(), 7);
    }
}

TEST(CallAlert, CountdownDeclinesAfterThirtyTicks)
{
    UiApp();
    TCallAlertForm alert(nullptr);
    int ticks = 0;
    const int result = RunAlert(alert, [&] {
        alert.ShowCall(33, "3001", 1);
        EXPECT_EQ(alert.c_pLabelReject->text().toStdString(), T("Decline(30)", "拒绝(30)"));
        // Twenty-one ticks take the countdown from 30 to 9, which is shown zero-padded as "09".
        for (; ticks < 21; ++ticks)
            alert.OnTimerOut();
        EXPECT_EQ(alert.c_pLabelReject->text().toStdString(), T("Decline(09)", "拒绝(09)"));
        // Ticks until the alert hides itself. The cap of 40 keeps the loop finite if it never
        // does.
        while (alert.isVisible() && ticks < 40) {
            alert.OnTimerOut();
            ++ticks;
        }
    });
    // The alert closes on exactly the 30th tick, with result 2, the same result as a decline, and
    // its timer stopped.
    EXPECT_EQ(result, 2);
    EXPECT_EQ(ticks, 30);
    EXPECT_FALSE(alert.c_pTimer->isActive());
    // A second call starts again at 30.
    alert.ShowCall(34, "3001", 1);
    EXPECT_EQ(alert.GetCountdown(), 30);
    EXPECT_TRUE(alert.c_pTimer->isActive());
    // Closes the alert so that the running timer does not outlive the test.
    alert.Dismiss();
}

TEST(CallAlert, EndingsAndTheirResults)
{
    UiApp();
    struct Case {
        const char *what;
        std::function<void(TCallAlertForm &)> act;
        int result;
    };
    // Each ending is run on a freshly shown call. Answering ends with result 1, and declining or
    // dismissing ends with result 2.
    const std::vector<Case> cases = {
        {"Enter answers", [](TCallAlertForm &a) { QTest::keyClick(&a, Qt::Key_Return); }, 1},
        {"Answer button", [](TCallAlertForm &a) { QTest::mouseClick(a.c_pPanelAccept, Qt::LeftButton); }, 1},
        {"Decline button", [](TCallAlertForm &a) { QTest::mouseClick(a.c_PanelReject, Qt::LeftButton); }, 2},
        {"Dismiss", [](TCallAlertForm &a) { a.Dismiss(); }, 2},
        {"Decline pressed and let go off the button does nothing, then answer",
         [](TCallAlertForm &a) {
             QTest::mousePress(a.c_PanelReject, Qt::LeftButton, {}, QPoint(20, 20));
             // Released at x=200, which is outside the 150-pixel-wide decline panel, so the press
             // is not taken as a click.
             QTest::mouseRelease(a.c_PanelReject, Qt::LeftButton, {}, QPoint(200, 20));
             EXPECT_TRUE(a.isVisible());
             QTest::mouseClick(a.c_pPanelAccept, Qt::LeftButton);
         },
         1},
        {"Esc does nothing, then decline",
         [](TCallAlertForm &a) {
             // Unlike a plain QDialog, where Escape rejects, the alert stays open.
             QTest::keyClick(&a, Qt::Key_Escape);
             EXPECT_TRUE(a.isVisible());
             a.OnCtrlRejectClick();
         },
         2},
    };
    TCallAlertForm alert(nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        alert.ShowCall(40, "3001", 1);
        EXPECT_EQ(RunAlert(alert, [&] { c.act(alert); }), c.result);
        // Every ending, whichever way, must stop the countdown timer.
        EXPECT_FALSE(alert.c_pTimer->isActive());
    }
}

TEST(CallConfirm, CentresTheNumberAndAnswers)
{
    UiApp();
    for (const char *number : {"7", "123456789012345"}) {
        TCallConfirmForm confirm(nullptr, number);
        const QLabel *l = confirm.c_pLabelContent;
        EXPECT_EQ(l->text().toStdString(), number);
        // Compares the left margin with the right margin of a 240-pixel width, allowing one pixel
        // for odd remainders. It is checked both for one digit and for fifteen.
        EXPECT_LE(std::abs(l->x() - (240 - l->x() - l->width())), 1) << number;
    }
    TCallConfirmForm a(nullptr, "3001");
    QTimer::singleShot(0, &a, [&] { QTest::keyClick(&a, Qt::Key_Return); });
    // Return in the confirmation accepts with 1, and the cancel panel ends it with 2.
    EXPECT_EQ(a.exec(), 1);
    TCallConfirmForm b(nullptr, "3001");
    QTimer::singleShot(0, &b, [&] { QTest::mouseClick(b.c_PanelCancel, Qt::LeftButton); });
    EXPECT_EQ(b.exec(), 2);
}

// The coloured buttons of the alert and the confirmation: where they are, their
// captions, their colours, and the deeper colour while the pointer is over them.
TEST(CallDialogs, ButtonPanelsFollowThePointer)
{
    UiApp();
    TCallAlertForm alert(nullptr);
    TCallConfirmForm confirm(nullptr, "3001");
    // Each hover colour is a deeper shade of the same hue as its resting colour.
    const QColor red(0xFF, 0x61, 0x59), redHover(0xFF, 0x3E, 0x33);
    const QColor green(0x6F, 0xDD, 0x81), greenHover(0x37, 0xD0, 0x52);
    struct Case {
        const char *what;
        QFrame *panel;
        QLabel *caption;
        QRect geometry;
        std::string text;
        QColor colour, hover;
    };
    // The alert's two panels share a row 299 pixels wide: decline covers x 0 to 149 and answer
    // covers x 150 to 298.
    const Case cases[] = {
        {"alert decline", alert.c_PanelReject, alert.c_pLabelReject, QRect(0, 80, 150, 40), T("Decline", "拒绝"), red,
         redHover},
        {"alert answer", alert.c_pPanelAccept, alert.c_pLabelAccept, QRect(150, 80, 149, 40), T("Answer", "接受"),
         green, greenHover},
        {"confirm cancel", confirm.c_PanelCancel, confirm.c_pLabelCancel, QRect(0, 60, 120, 40), T("Cancel", "取消"),
         red, redHover},
        {"confirm call", confirm.c_pPanelCall, confirm.c_pLabelCall, QRect(120, 60, 120, 40), T("Call", "呼叫"), green,
         greenHover},
    };
    // Samples pixel (2,2) of a grab of the panel alone, which is inside its fill and clear of the
    // caption.
    auto colour = [](QFrame *panel) { return panel->grab().toImage().pixelColor(2, 2); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.panel->geometry(), c.geometry);
        EXPECT_EQ(c.caption->text().toStdString(), c.text);
        // Polishing first applies the style, so the palette read below holds the caption's styled
        // colour.
        c.caption->ensurePolished();
        EXPECT_EQ(c.caption->palette().color(QPalette::WindowText), QColor(Qt::white));
        EXPECT_EQ(colour(c.panel), c.colour);
        // The colour must follow the pointer both ways: deeper on entry and back to the resting
        // colour on leaving.
        SendEnter(c.panel);
        EXPECT_EQ(colour(c.panel), c.hover);
        SendLeave(c.panel);
        EXPECT_EQ(colour(c.panel), c.colour);
    }
}

// The faces, sizes and colours of the four windows' texts (the Chinese-language build's
// are checked with its dialogs).
TEST(CallDialogs, TextFaces)
{
    // Compile-time check: the Chinese-language build skips this test.
    if constexpr (zox::edition::kChinese)
        return;
    UiApp();
    TCallAlertForm alert(nullptr);
    TCallConfirmForm confirm(nullptr, "3001");
    MessageSink owner;
    TCallProgressForm progress(&owner);
    TDialPanelForm pad(&owner);
    const QColor white(Qt::white), inactiveCaptionText(0x43, 0x4E, 0x54), grayText(0x6D, 0x6D, 0x6D);
    struct Face {
        const char *what;
        QWidget *text;
        int pixels;
        bool bold;
        QColor colour;
    };
    const Face faces[] = {
        {"alert title", alert.c_pLabelTitle, 15, false, inactiveCaptionText},
        {"alert caller", alert.c_pLabelContent, 13, false, grayText},
        {"alert decline", alert.c_pLabelReject, 15, false, white},
        {"alert answer", alert.c_pLabelAccept, 15, false, white},
        {"confirm number", confirm.c_pLabelContent, 14, true, inactiveCaptionText},
        {"confirm cancel", confirm.c_pLabelCancel, 14, true, white},
        {"confirm call", confirm.c_pLabelCall, 14, true, white},
        {"progress number", progress.c_pLabelNumber, 16, true, white},
        {"progress status", progress.c_pLabelStatus, 12, false, white},
        {"dial pad number", pad.c_pEditNumber, 19, false, white},
    };
    for (const Face &f : faces) {
        SCOPED_TRACE(f.what);
        f.text->ensurePolished();
        EXPECT_EQ(f.text->font().family(), "Arial");
        EXPECT_EQ(f.text->font().pixelSize(), f.pixels);
        EXPECT_EQ(f.text->font().bold(), f.bold);
        // Uses the widget's own foreground role, because the dial pad's line edit draws its text
        // with a different palette role from the labels.
        EXPECT_EQ(f.text->palette().color(f.text->foregroundRole()), f.colour);
    }
}

TEST(DialPad, KeysChecksAndDial)
{
    UiApp();
    MessageSink owner;
    std::vector<std::string> tips;
    TDialPanelForm pad(&owner);
    pad.SetMessageSink([&](const std::string &t) { tips.push_back(t); });
    QWidget panel;
    pad.ShowInPanel(&panel);
    EXPECT_TRUE(pad.IsShownInPanel());

    // Deleting from an empty number is allowed and leaves it empty.
    TDialPanelForm::DeleteDigit(&pad, ""); // empty: nothing
    EXPECT_EQ(pad.GetNumber(), "");
    // i % 10 yields 0 to 9 and then 0 to 4: fifteen digits, the longest number the pad accepts.
    for (int i = 0; i < 15; ++i)
        TDialPanelForm::AppendDigit(&pad, std::to_string(i % 10));
    EXPECT_EQ(pad.GetNumber(), "012345678901234");
    // A sixteenth digit is refused, the number stays as it was, and exactly one too-long tip is
    // reported.
    TDialPanelForm::AppendDigit(&pad, "5");
    EXPECT_EQ(pad.GetNumber(), "012345678901234");
    EXPECT_EQ(tips, std::vector<std::string>{T("The phone number you entered is too long.", "对不起，您输入的号码已达最大长度。")});
    TDialPanelForm::DeleteDigit(&pad, "");
    // Deleting removes only the last digit, the trailing "4".
    EXPECT_EQ(pad.GetNumber(), "01234567890123");

    struct Case {
        const char *text;
        std::string tip; // empty: dialled
    };
    // Spaces alone count as no number, and any letter makes the number incorrect. Surrounding
    // spaces are trimmed before dialling, so " 3001 " dials "3001".
    const Case cases[] = {
        {"   ", T("Please enter correct phone number.", "对不起，请先输入您要拨打的号码。")},
        {"12a4b", T("The phone number you entered is incorrect.", "对不起，您输入的号码中含有非法字符。")},
        {" 3001 ", ""},
    };
    for (const Case &c : cases) {
        tips.clear();
        pad.c_pEditNumber->setText(c.text);
        TDialPanelForm::Dial(&pad, "");
        if (!c.tip.empty()) {
            EXPECT_EQ(tips, std::vector<std::string>{c.tip}) << c.text;
            // A refused number posts nothing to the owner, and only the tip is shown.
            EXPECT_TRUE(owner.Take().empty()) << c.text;
        } else {
            EXPECT_TRUE(tips.empty());
            // A valid number posts exactly one dial message, and the edit keeps the trimmed
            // number.
            EXPECT_EQ(owner.Take(), std::vector<uint32_t>{WM_DIALPAD_DIAL});
            EXPECT_EQ(pad.GetNumber(), "3001");
        }
    }
    // Enter in the edit dials like the call key.
    pad.c_pEditNumber->setText("3002");
    QTest::keyClick(pad.c_pEditNumber, Qt::Key_Return);
    EXPECT_EQ(owner.Take(), std::vector<uint32_t>{WM_DIALPAD_DIAL});
    // The contacts book that does not open.
    tips.clear();
    // This is the only tip collected here, because `tips` was emptied just before.
    pad.OnImageContactClick();
    EXPECT_EQ(tips, std::vector<std::string>{T("Fail to open address book.", "打开通讯录数据文件失败！")});
    pad.HideFromPanel();
    EXPECT_FALSE(pad.IsShownInPanel());
}

// The pad as designed: the edit, the contacts picture and the twelve keys, three a
// row in the order 1 to 9, call, 0, delete, each running its own function.
TEST(DialPad, LayoutAndKeys)
{
    UiApp();
    MessageSink owner;
    QWidget panel; // goes after the pad, which leaves it first
    TDialPanelForm pad(&owner);
    // The same 226 x 222 size as the progress window's frame in the tests below.
    panel.resize(226, 222);
    pad.ShowInPanel(&panel);
    panel.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(pad.c_pEditNumber->geometry(), QRect(5, 5, 185, 28));
    EXPECT_EQ(pad.c_pEditNumber->maxLength(), 15);
    // The contacts picture starts 4 pixels after the edit's right end (5 + 185 = 190).
    EXPECT_EQ(pad.c_pImageContact->geometry(), QRect(194, 5, 28, 28));
    EXPECT_TRUE(Shows(pad.c_pImageContact, "IMG_WX_BTN_CONTACT_NORMAL"));
    // The keys start 5 pixels below the 28-pixel edit (5 + 28 + 5 = 38).
    EXPECT_EQ(pad.c_pFlowPanel->pos(), QPoint(5, 38));
    EXPECT_EQ(pad.c_pFlowPanel->width(), 217);

    struct Key {
        const char *picture;
        const char *text;
    };
    const Key keys[] = {
        {"IMG_DIAL_PAD_NUM1", "1"}, {"IMG_DIAL_PAD_NUM2", "2"}, {"IMG_DIAL_PAD_NUM3", "3"}, {"IMG_DIAL_PAD_NUM4", "4"},
        {"IMG_DIAL_PAD_NUM5", "5"}, {"IMG_DIAL_PAD_NUM6", "6"}, {"IMG_DIAL_PAD_NUM7", "7"}, {"IMG_DIAL_PAD_NUM8", "8"},
        {"IMG_DIAL_PAD_NUM9", "9"}, {"IMG_DIAL_PAD_CALL", ""},  {"IMG_DIAL_PAD_NUM0", "0"}, {"IMG_DIAL_PAD_DEL", ""},
    };
    // Relies on findChildren returning direct children in creation order, which must be the
    // table's order.
    const QList<TDialBtnCtrl *> found = pad.c_pFlowPanel->findChildren<TDialBtnCtrl *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(found.size(), 12);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(keys[i].picture);
        EXPECT_EQ(found[i]->Key(), keys[i].text);
        EXPECT_TRUE(Shows(found[i]->Picture(), keys[i].picture));
        // A 72 x 45 grid of three per row: key 9 (call) is at (0, 135) and key 11 (delete) at
        // (144, 135).
        EXPECT_EQ(found[i]->geometry(), QRect(72 * (i % 3), 45 * (i / 3), 72, 45));
    }
    // Digits append, delete takes the last one, call dials.
    for (int i : {0, 10, 8, 8})
        QTest::mouseClick(found[i], Qt::LeftButton);
    EXPECT_EQ(pad.GetNumber(), "1099");
    QTest::mouseClick(found[11], Qt::LeftButton);
    EXPECT_EQ(pad.GetNumber(), "109");
    // Digit and delete keys post nothing, and only the call key posts.
    EXPECT_TRUE(owner.Take().empty());
    QTest::mouseClick(found[9], Qt::LeftButton);
    EXPECT_EQ(owner.Take(), std::vector<uint32_t>{WM_DIALPAD_DIAL});
    // Dialling from the call key leaves the number in the edit.
    EXPECT_EQ(pad.GetNumber(), "109");
}

TEST(CallProgress, ButtonModesPostTheirMessages)
{
    UiApp();
    MessageSink owner;
    TCallProgressForm progress(&owner);
    progress.SetNumber("3001");
    progress.SetStatusText("Calling ...");
    EXPECT_EQ(progress.GetNumber(), "3001");
    EXPECT_EQ(progress.c_pLabelStatus->text().toStdString(), "Calling ...");
    // The mode decides both the message a click posts and the picture shown. Mode 1 redials with
    // the call picture.
    progress.SetButtonMode(1);
    progress.OnImageButtonClick();
    EXPECT_EQ(owner.Take(), std::vector<uint32_t>{WM_CALLPROGRESS_REDIAL});
    EXPECT_TRUE(Shows(progress.c_pImageButton, "IMG_BTN_CALL_NORMAL"));
    // Mode 0 hangs up and shows the hang-up picture.
    progress.SetButtonMode(0);
    progress.OnImageButtonClick();
    EXPECT_EQ(owner.Take(), std::vector<uint32_t>{WM_CALLPROGRESS_HANGUP});
    EXPECT_TRUE(Shows(progress.c_pImageButton, "IMG_BTN_HUNGUP_NORMAL"));
    EXPECT_TRUE(Shows(progress.c_pImageClose, "IMG_BTN_CLOSE_NORMAL"));
    // The close picture posts its own message, whatever the mode.
    progress.OnImageCloseClick();
    EXPECT_EQ(owner.Take(), std::vector<uint32_t>{WM_CALLPROGRESS_CLOSE});
}

// The title framed in black all round, the centre panel on the left, right and bottom
// only; the close picture keeps its whole 24 x 24 without a frame of its own.
TEST(CallProgress, PanelsAndTheirFrames)
{
    UiApp();
    MessageSink owner;
    TCallProgressForm progress(&owner);
    progress.show();
    const QImage shot = progress.grab().toImage();
    const QColor black(Qt::black), title(0x2B, 0x31, 0x3D), centre(0x3F, 0x3F, 0x3F);
    struct Pixel {
        const char *what;
        QPoint at;
        QColor colour;
    };
    // The window is 226 x 222. The title's frame runs along rows 0 and 25, and the centre's frame
    // along column 0, column 225 and row 221. Row 26, the centre's top, has no frame.
    const Pixel pixels[] = {
        {"title top edge", {100, 0}, black},         {"title bottom edge", {100, 25}, black},
        {"title left edge", {0, 12}, black},         {"title inside", {100, 12}, title},
        {"centre top, unframed", {100, 26}, centre}, {"centre left edge", {0, 100}, black},
        {"centre right edge", {225, 100}, black},    {"centre bottom edge", {100, 221}, black},
        {"centre inside", {1, 100}, centre},         {"centre inside right", {224, 220}, centre},
    };
    for (const Pixel &p : pixels)
        EXPECT_EQ(shot.pixelColor(p.at), p.colour) << p.what;
    // The close picture is placed inside the title's frame: 201 + 24 ends at column 224, before
    // the frame at 225.
    EXPECT_EQ(progress.c_pImageClose->geometry(), QRect(201, 1, 24, 24));
    EXPECT_EQ(progress.c_pImageClose->contentsRect(), QRect(0, 0, 24, 24)) << "no frame around the close picture";
    EXPECT_EQ(progress.c_pLabelNumber->contentsRect(), QRect(0, 0, 224, 36));
    // The round button lies on the centre panel, 131 pixels below its top.
    EXPECT_EQ(progress.c_pImageButton->parentWidget(), progress.c_pPanelCenter);
    // The button is 85 pixels from the left and 131 below the centre panel's top at row 26, so at
    // (85, 157) in the window.
    EXPECT_EQ(progress.c_pImageButton->mapTo(&progress, QPoint(0, 0)), QPoint(85, 26 + 131));
}

// The number sits on the bottom of its 36-pixel label, the progress text at the top of
// its 30-pixel label under it: the first row of the status text's ink is a few pixels
// below the label's top, not half the label lower.
TEST(CallProgress, StatusTextAtTheTopOfItsLabel)
{
    UiApp();
    MessageSink owner;
    TCallProgressForm progress(&owner);
    progress.SetNumber("3001");
    progress.SetStatusText("Calling ...");
    progress.show();
    const QImage shot = progress.grab().toImage();
    const QColor centre(0x3F, 0x3F, 0x3F);
    // Scans columns 2 to 223, clear of the side frames. Any pixel that differs from the centre's
    // fill counts as ink, and -1 means no ink was found in the rows.
    auto firstInkRow = [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = 2; x < 224; ++x)
                if (shot.pixelColor(x, y) != centre)
                    return y;
        return -1;
    };
    auto lastInkRow = [&](int top, int bottom) {
        for (int y = bottom - 1; y >= top; --y)
            for (int x = 2; x < 224; ++x)
                if (shot.pixelColor(x, y) != centre)
                    return y;
        return -1;
    };
    // The status label starts right below the 36-pixel number label, at row 62.
    const int statusTop = 26 + 36;
    const int statusInk = firstInkRow(statusTop, statusTop + 30);
    ASSERT_GE(statusInk, statusTop) << "no status text drawn";
    // The status text's first ink must be within 5 rows of its label's top, so the text is not
    // vertically centred.
    EXPECT_LE(statusInk - statusTop, 5);
    const int numberInk = lastInkRow(26, 26 + 36);
    ASSERT_GE(numberInk, 26) << "no number drawn";
    // The number's last ink must be within 8 rows of the bottom of its label, row 61, so at row 54
    // or lower.
    EXPECT_GE(numberInk, 26 + 36 - 8);
}

} // namespace
