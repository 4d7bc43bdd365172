// The message tip, the confirmation and the splash window, offscreen.
#include "core/SplashDots.h"
#include "console/ui/Confirmfrm.h"
#include "console/ui/Msgtipfrm.h"
#include "core/ui/Splashfrm.h"
#include "core/ui/SystemMessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/support/UiApp.h"
#include "UiTestApp.h"

#include <QFrame>
#include <array>

namespace {

// Every test calls App() before it builds a widget, because Qt widgets need the shared
// QApplication that zoxtest::uiApp() hands back.
QApplication &App() { return zoxtest::uiApp(); }

// Runs the dialog modally and answers it with `act` once it shows; the dialog's result.
int RunModal(QDialog &dialog, std::function<void()> act)
{
    // The application must exist before the timers below are queued and before exec() starts its
    // event loop.
    App();
    // A zero-delay timer runs `act` only once exec() below has shown the dialog and is looping.
    // The dialog is the timer's context, so a timer whose dialog is already gone never fires. The
    // nested 2000 ms timer ends a dialog that `act` left open with -1, so a broken answer fails
    // the test's expectation instead of blocking it.
    QTimer::singleShot(0, &dialog, [&] {
        act();
        // Whatever happened, never hang.
        QTimer::singleShot(2000, &dialog, [&] {
            if (dialog.isVisible())
                dialog.done(-1);
        });
    });
    // exec() returns the code passed to done(), for example 1 for OK, 2 for close or Cancel, or -1
    // from the watchdog above.
    return dialog.exec();
}

// Clicking at the centre of the widget's own rect keeps both the press and the release inside it.
void Click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

// Esc must leave the tip open while Return answers 1. The same test also pins the "Information"
// title, the fixed 300 x 150 size and the frameless window.
TEST(MsgTipForm, EnterAnswersOkEscDoesNothing)
{
    App();
    TMsgTipForm form(nullptr, "Saved.");
    bool openAfterEsc = false;
    const int r = RunModal(form, [&] {
        QTest::keyClick(&form, Qt::Key_Escape);
        // Visibility is read between the two keys, because after Return the dialog is already
        // closed and the reading would say nothing about Esc.
        openAfterEsc = form.isVisible();
        QTest::keyClick(&form, Qt::Key_Return);
    });
    EXPECT_TRUE(openAfterEsc);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(form.c_pLabelTitle->text(), "Information");
    EXPECT_EQ(form.size(), QSize(300, 150));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
}

// Each block builds a fresh form, since a form answered once is closed. The close picture answers
// 2 and the OK picture answers 1.
TEST(MsgTipForm, ButtonsAndCaptionLabel)
{
    App();
    {
        TMsgTipForm form(nullptr, "x");
        EXPECT_EQ(RunModal(form, [&] { Click(form.c_pImageClose); }), 2);
    }
    {
        TMsgTipForm form(nullptr, "x");
        EXPECT_EQ(RunModal(form, [&] { Click(form.c_pImageOk); }), 1);
    }
    {
        TMsgTipForm form(nullptr, "x");
        // The -1 start value, which no picture state uses, makes a read that never ran fail the
        // check against 1 (normal). So holding the caption must leave the OK picture in its normal
        // state.
        int stateWhilePressed = -1;
        const int r = RunModal(form, [&] {
            // Pointing at and pressing the caption changes no picture; its click answers OK.
            QTest::mousePress(form.c_pLabelOK, Qt::LeftButton, {}, form.c_pLabelOK->rect().center());
            stateWhilePressed = form.GetImageCtrlStatus(form.c_pImageOk);
            QTest::mouseRelease(form.c_pLabelOK, Qt::LeftButton, {}, form.c_pLabelOK->rect().center());
        });
        EXPECT_EQ(r, 1);
        EXPECT_EQ(stateWhilePressed, 1);
    }
}

// States here are 0 disabled, 1 normal, 2 focused and 3 pressed, the order of the picture sets in
// BoxesAsDesigned. The pointer walks the OK picture from normal to focused on enter, to pressed on
// press, and back to normal on leave.
TEST(MsgTipForm, PicturesFollowThePointer)
{
    App();
    TMsgTipForm form(nullptr, "x");
    QLabel *ok = form.c_pImageOk;
    EXPECT_EQ(form.GetImageCtrlStatus(ok), 1);
    // There is no real pointer offscreen, so the enter event is built and sent by hand; its
    // position only needs to fall inside the 60 x 24 picture.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(ok, &enter);
    EXPECT_EQ(form.GetImageCtrlStatus(ok), 2);
    QTest::mousePress(ok, Qt::LeftButton);
    EXPECT_EQ(form.GetImageCtrlStatus(ok), 3);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(ok, &leave);
    EXPECT_EQ(form.GetImageCtrlStatus(ok), 1);
    // A release after leaving keeps the picture as it is.
    form.SetImageCtrlStatus(ok, 1);
    // (500, 500) lies outside both the picture and the 300 x 150 form, so this exercises only a
    // release that happens away from the picture.
    QTest::mouseRelease(ok, Qt::LeftButton, {}, QPoint(500, 500));
    EXPECT_EQ(form.GetImageCtrlStatus(ok), 1);
    // A disabled picture keeps its stored state.
    ok->setEnabled(false);
    // While the picture is disabled the request for state 2 has no effect and the stored 1 stays.
    // A null label reads as -1, the same answer an unknown label gets.
    form.SetImageCtrlStatus(ok, 2);
    EXPECT_EQ(form.GetImageCtrlStatus(ok), 1);
    EXPECT_EQ(form.GetImageCtrlStatus(nullptr), -1);
}

TEST(MsgTipForm, LongTextWrapsEmptyTextShowsEmpty)
{
    App();
    // 400 letters with no space, plus " end", cannot fit on one line. The message label must wrap
    // and keep its fixed 280 x 58 size instead of growing.
    const std::string text(400, 'w');
    TMsgTipForm form(nullptr, text + " end");
    EXPECT_TRUE(form.c_pLabelMsg->wordWrap());
    EXPECT_EQ(form.c_pLabelMsg->size(), QSize(280, 58));
    // Unlike the confirmation, whose empty text becomes a default question, an empty tip shows
    // nothing.
    TMsgTipForm empty(nullptr, "");
    EXPECT_TRUE(empty.c_pLabelMsg->text().isEmpty());
}

TEST(ConfirmForm, DefaultQuestionAndAnswers)
{
    App();
    {
        // An empty text makes the confirmation show its default delete question under the title
        // "Confirm".
        TConfirmForm form(nullptr, "");
        EXPECT_EQ(form.c_pLabelMsg->text(), "Are you sure you want to delete it?");
        EXPECT_EQ(form.c_pLabelTitle->text(), "Confirm");
        EXPECT_EQ(RunModal(form, [&] { Click(form.c_pImageCancel); }), 2);
    }
    {
        TConfirmForm form(nullptr, "Delete camera North?");
        EXPECT_EQ(form.c_pLabelMsg->text(), "Delete camera North?");
        // The Cancel caption answers 2 just as the Cancel picture does, so a click on the caption
        // reaches the picture's action.
        EXPECT_EQ(RunModal(form, [&] { Click(form.c_pLabelCancel); }), 2);
    }
    {
        TConfirmForm form(nullptr, "");
        // Key_Enter is the keypad key, separate from the Key_Return used on the tip; the
        // confirmation answers 1 to it.
        EXPECT_EQ(RunModal(form, [&] { QTest::keyClick(&form, Qt::Key_Enter); }), 1);
    }
    {
        TConfirmForm form(nullptr, "");
        EXPECT_EQ(RunModal(form, [&] { Click(form.c_pImageClose); }), 2);
    }
}

// A close by the window system answers 2 (no, for the callers that ask), as the close
// picture does; Esc still leaves either box open.
TEST(SkinDialogs, WindowSystemCloseAnswersTwo)
{
    App();
    TMsgTipForm tip(nullptr, "Delete contact Bob?");
    TConfirmForm confirm(nullptr, "");
    // Both forms are cast to their TSkinDialog base so the braced list has one element type and
    // the loop serves both.
    for (TSkinDialog *form : {static_cast<TSkinDialog *>(&tip), static_cast<TSkinDialog *>(&confirm)}) {
        bool openAfterEsc = false;
        const int r = RunModal(*form, [&] {
            QTest::keyClick(form, Qt::Key_Escape);
            openAfterEsc = form->isVisible();
            // close() asks the window to close through its close event rather than calling done();
            // the result is expected to be 2.
            form->close();
        });
        // The object name tells the two forms apart in a failure message.
        EXPECT_TRUE(openAfterEsc) << form->objectName().toStdString();
        EXPECT_EQ(r, 2) << form->objectName().toStdString();
    }
}

// A text with '<' or '&' is shown as it is, never read as markup.
TEST(SkinDialogs, TextIsPlain)
{
    App();
    // The text mixes tags, a line break tag and a bare '&'. Each label must be set to PlainText
    // and must hand back the exact bytes it was given.
    const std::string text = "Camera <b>North</b> & <br>South";
    TMsgTipForm tip(nullptr, text);
    TConfirmForm confirm(nullptr, text);
    for (QLabel *label : {tip.c_pLabelMsg, confirm.c_pLabelMsg}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text().toStdString(), text);
    }
    TSplashForm splash;
    // For the splash only the format is checked, after a status that is not "Logging in" and so
    // starts no dots.
    splash.SetStatus("<i>x</i>");
    EXPECT_EQ(splash.c_pLabelStatus->textFormat(), Qt::PlainText);
}

// The two boxes as their forms describe them: the title, the close picture's hint, where
// each picture button lies with its caption, the picture each shows in each state, the
// place of the message, and the colours of the three panels.
TEST(SkinDialogs, BoxesAsDesigned)
{
    App();
    TMsgTipForm tip(nullptr, "Saved.");
    TConfirmForm confirm(nullptr, "");
    using Set = std::array<const char *, 4>;
    // Each set is indexed by state from 0 to 3. Slots 0 and 1 both name the normal picture, so a
    // disabled button looks like a normal one.
    const Set close = {"IMG_BTN_CLOSE_NORMAL", "IMG_BTN_CLOSE_NORMAL", "IMG_BTN_CLOSE_FOCUSED",
                       "IMG_BTN_CLOSE_PRESSED"};
    const Set green = {"IMG_BTN_GREEN_NORMAL", "IMG_BTN_GREEN_NORMAL", "IMG_BTN_GREEN_FOCUSED",
                       "IMG_BTN_GREEN_PRESSED"};
    const Set gray = {"IMG_BTN_GRAY_NORMAL", "IMG_BTN_GRAY_NORMAL", "IMG_BTN_GRAY_FOCUSED", "IMG_BTN_GRAY_PRESSED"};
    // Only the five fields in this table differ between the two boxes; every other check in the
    // loop holds for both.
    const struct {
        TSkinDialog *form;
        const char *title;
        int titleWidth;
        bool bold;
        const char *closeHint;
        QPoint message;
    } frames[] = {{&tip, "Information", 75, false, "Close", QPoint(10, 11)},
                  {&confirm, "Confirm", 65, true, "Exit", QPoint(20, 33)}};
    for (const auto &fr : frames) {
        SCOPED_TRACE(fr.title);
        TSkinDialog &f = *fr.form;
        EXPECT_EQ(f.c_pLabelTitle->text(), fr.title);
        EXPECT_EQ(f.c_pLabelTitle->geometry(), QRect(0, 0, fr.titleWidth, 30));
        EXPECT_EQ(f.c_pLabelTitle->font().bold(), fr.bold);
        EXPECT_EQ(f.c_pLabelTitle->font().pixelSize(), 13);
        EXPECT_EQ(f.c_pImageClose->toolTip(), fr.closeHint);
        EXPECT_EQ(f.c_pImageClose->geometry(), QRect(270, 0, 30, 30));
        // The three panels stack from y 0 to 30, 30 to 110 and 110 to 150, filling the 300 x 150
        // form without gaps.
        EXPECT_EQ(f.c_pPanelTitle->geometry(), QRect(0, 0, 300, 30));
        EXPECT_EQ(f.c_pPanelMiddle->geometry(), QRect(0, 30, 300, 80));
        EXPECT_EQ(f.c_pPanelBottom->geometry(), QRect(0, 110, 300, 40));
        EXPECT_EQ(f.c_pLabelMsg->parentWidget(), f.c_pPanelMiddle);
        EXPECT_EQ(f.c_pLabelMsg->pos(), fr.message);
        EXPECT_EQ(f.font().pixelSize(), 11);
        // The form is shown before grab() so its panels are painted. (150, 15) lies in the title
        // panel, (5, 70) in the middle one and (5, 140) in the bottom one, and the middle and
        // bottom panels share one colour.
        f.show();
        const QImage shot = f.grab().toImage();
        f.hide();
        EXPECT_EQ(shot.pixelColor(150, 15), QColor(0x00, 0x2D, 0x3E));
        EXPECT_EQ(shot.pixelColor(5, 70), QColor(0x34, 0x3D, 0x41));
        EXPECT_EQ(shot.pixelColor(5, 140), QColor(0x34, 0x3D, 0x41));
    }
    // Only the tip wraps its message; the confirmation keeps its message on one line.
    EXPECT_TRUE(tip.c_pLabelMsg->wordWrap());
    EXPECT_FALSE(confirm.c_pLabelMsg->wordWrap());

    // Each row gives a picture, its rect, the caption laid over it at the same rect under the same
    // parent (if there is one), and its four state pictures.
    const struct {
        const char *what;
        TSkinDialog *form;
        QLabel *picture;
        QRect where;
        QLabel *caption;
        const char *captionText;
        Set pictures;
    } buttons[] = {
        {"tip close", &tip, tip.c_pImageClose, QRect(270, 0, 30, 30), nullptr, nullptr, close},
        {"tip OK", &tip, tip.c_pImageOk, QRect(228, 9, 60, 24), tip.c_pLabelOK, "Ok", green},
        {"confirm close", &confirm, confirm.c_pImageClose, QRect(270, 0, 30, 30), nullptr, nullptr, close},
        {"confirm OK", &confirm, confirm.c_pImageOk, QRect(157, 7, 60, 24), confirm.c_pLabelOK, "Ok", green},
        {"confirm Cancel", &confirm, confirm.c_pImageCancel, QRect(229, 7, 60, 24), confirm.c_pLabelCancel, "Cancel",
         gray},
    };
    for (const auto &b : buttons) {
        SCOPED_TRACE(b.what);
        EXPECT_EQ(b.picture->geometry(), b.where);
        EXPECT_EQ(b.form->GetImageCtrlStatus(b.picture), 1);
        EXPECT_TRUE(Shows(b.picture, b.pictures[1]));
        if (b.caption) {
            EXPECT_EQ(b.caption->parentWidget(), b.picture->parentWidget());
            EXPECT_EQ(b.caption->geometry(), b.where);
            EXPECT_EQ(b.caption->text(), b.captionText);
        }
        // Every state from 0 to 3 is set and its picture checked. Resetting to 1 afterwards leaves
        // each form in the state it was built with.
        for (int s = 0; s < 4; ++s) {
            b.form->SetImageCtrlStatus(b.picture, s);
            EXPECT_TRUE(Shows(b.picture, b.pictures[s])) << b.pictures[s];
        }
        b.form->SetImageCtrlStatus(b.picture, 1);
    }
}

// The splash as its form describes it: the artwork over a 30-pixel status bar whose
// designed caption waits at (180, 10) in bold 11-pixel grey text; no dots yet.
TEST(SplashForm, AsDesigned)
{
    App();
    TSplashForm splash;
    // 482 x 130 is the 482 x 100 artwork plus the 30-pixel status bar below it.
    EXPECT_EQ(splash.size(), QSize(482, 130));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(splash.c_pImageSplash->geometry(), QRect(0, 0, 482, 100));
    EXPECT_TRUE(splash.c_pImageSplash->hasScaledContents());
    EXPECT_EQ(splash.c_pPanelBottom->geometry(), QRect(0, 100, 482, 30));
    EXPECT_EQ(splash.c_pLabelStatus->parentWidget(), splash.c_pPanelBottom);
    EXPECT_EQ(splash.c_pLabelStatus->pos(), QPoint(180, 10));
    EXPECT_EQ(splash.c_pLabelStatus->text(), "Connecting ...");
    EXPECT_TRUE(splash.c_pLabelStatus->font().bold());
    EXPECT_EQ(splash.c_pLabelStatus->font().pixelSize(), 11);
    // The designed caption "Connecting ..." is not a status: GetStatus() stays empty and no dot
    // timer runs until SetStatus is called.
    EXPECT_TRUE(splash.GetStatus().empty());
    EXPECT_FALSE(splash.c_pProgTimer->isActive());
    splash.show();
    const QImage shot = splash.grab().toImage();
    splash.hide();
    // The status bar runs from the button face at its top to silver at its bottom (the
    // gradient's first and last lines lie within a step of its ends).
    auto grey = [&](int y) { return shot.pixelColor(5, y).green(); };
    EXPECT_NEAR(grey(100), 0xF0, 2);
    EXPECT_NEAR(grey(129), 0xC0, 2);
    EXPECT_EQ(shot.pixelColor(5, 115).red(), shot.pixelColor(5, 115).blue());
}

TEST(SplashForm, DotsOnlyWhileLoggingIn)
{
    App();
    // The dot step is set before the splash is built, and it is not reset when a new animation
    // starts. The trace runs 5 dots, then 6, then none, and after a restart 1.
    SetSplashDotStep(5);
    TSplashForm splash;
    splash.SetStatus("Logging in");
    EXPECT_TRUE(splash.c_pProgTimer->isActive());
    // The timer's interval is 500 ms, but the test calls OnProgTimerOut() directly instead of
    // waiting for it.
    EXPECT_EQ(splash.c_pProgTimer->interval(), 500);
    EXPECT_EQ(splash.c_pLabelStatus->text(), "Logging in");
    splash.OnProgTimerOut();
    EXPECT_EQ(splash.c_pLabelStatus->text(), "Logging in . . . . .");
    splash.OnProgTimerOut();
    EXPECT_EQ(splash.c_pLabelStatus->text(), "Logging in . . . . . .");
    splash.OnProgTimerOut();
    EXPECT_EQ(splash.c_pLabelStatus->text(), "Logging in ");
    splash.SetStatus("Loading user data ...");
    EXPECT_FALSE(splash.c_pProgTimer->isActive());
    EXPECT_EQ(splash.c_pLabelStatus->text(), "Loading user data ...");
    splash.SetStatus("logging in");
    // A lower-case "logging in" starts no dots, so the status must match with its capital L.
    EXPECT_FALSE(splash.c_pProgTimer->isActive());
    // The step is not reset by a new animation.
    splash.SetStatus("Logging in");
    splash.OnProgTimerOut();
    EXPECT_EQ(splash.c_pLabelStatus->text(), "Logging in .");
}

TEST(SplashForm, EscAsksBeforeCancelling)
{
    App();
    TSplashForm splash;
    int cancels = 0;
    splash.SetCancelAction([&] { ++cancels; });
    QString asked;
    int answer = kMsgBoxCancel;
    // The hook replaces the system message box and returns the previous one, which is put back at
    // the end so later tests get the real box. It answers with whatever `answer` holds at the time
    // of the call.
    auto old = SetSystemMessageBoxHook([&](QWidget *, EN_ZOX_MSGBOX kind, const QString &caption, const QString &text) {
        EXPECT_EQ(kind, EN_ZOX_MSGBOX::Question);
        EXPECT_EQ(caption, "Confirmation");
        asked = text;
        return answer;
    });
    // The first Esc is answered with Cancel, so it asks the question but runs no cancel action.
    // The second Esc is answered with OK and runs the action once.
    QTest::keyClick(&splash, Qt::Key_Escape);
    EXPECT_EQ(asked, "Logging in. Are you sure you want to cancel?");
    EXPECT_EQ(cancels, 0);
    answer = kMsgBoxOk;
    QTest::keyClick(&splash, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    // A key other than Esc runs no cancel.
    QTest::keyClick(&splash, Qt::Key_A);
    EXPECT_EQ(cancels, 1);
    SetSystemMessageBoxHook(old);
}

} // namespace
