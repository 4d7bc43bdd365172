// The camera dialogs on the offscreen screen: their layout and defaults, the messages
// for bad entries (the dialog stays open with the entries as typed), adding, editing
// and the clicks that end them.
#include "UiTestApp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include "console/ui/Camerafrm.h"
#include "tests/support/CameraFakes.h"
#include "core/EditionText.h"

#include <map>
#include <vector>

namespace {

using zoxtest::FakeCameraStore;

// Runs `act` once the dialog's modal loop runs; the dialog's result.
int RunDialog(QDialog &dialog, std::function<void()> act)
{
    // The zero-delay timer is parented to the dialog, so `act` fires only after exec() below has
    // entered the modal loop, and an action that ends the dialog is what lets exec() return.
    QTimer::singleShot(0, &dialog, std::move(act));
    // The tests expect 1 after an Ok that saves, and 2 after Cancel, Close or Ok on an unchanged
    // edit.
    return dialog.exec();
}

void Click(QLabel *picture)
{
    // Press and release both land on the widget's centre, for example (30, 12) on the 60 x 24 Ok
    // picture. The press carries the left button as both the button and the held buttons.
    const QPoint c(picture->width() / 2, picture->height() / 2);
    SendMouse(picture, QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton);
    SendMouse(picture, QEvent::MouseButtonRelease, c);
}

void Type(TCameraFormBase &f, const char *name, const char *url, const char *user = "", const char *password = "")
{
    // All four fields are overwritten, so the empty defaults for user and password clear whatever
    // the form held before.
    f.c_pEditCameraName->setText(QString::fromUtf8(name));
    f.c_pEditRtspUrl->setText(QString::fromUtf8(url));
    f.c_pEditUsername->setText(QString::fromUtf8(user));
    f.c_pEditPassword->setText(QString::fromUtf8(password));
}

} // namespace

TEST(CameraForms, LayoutAndDefaults)
{
    UiApp();
    FakeCameraStore store;
    TAddCameraForm add(nullptr, &store);
    // These are exact sizes and rectangles, so any change to the layout must update them here too.
    EXPECT_EQ(add.size(), QSize(480, 300));
    EXPECT_TRUE(add.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(add.c_pLabelTitle->text(), ZoxQText(EN_ZOX_TEXT::CameraAddTitle));
    EXPECT_EQ(add.c_pComboTransport->count(), 2);
    EXPECT_EQ(add.c_pComboTransport->currentText(), "UDP");
    EXPECT_EQ(add.c_pComboTransport->itemText(1), "TCP");
    EXPECT_TRUE(add.c_pCheckBoxEnabled->isChecked());
    EXPECT_TRUE(add.c_pCheckBoxDispatcher->isHidden());
    EXPECT_EQ(add.c_pEditPassword->echoMode(), QLineEdit::Password);
    // Three typed characters show as three asterisks, which proves the echo mode really masks the
    // text.
    add.c_pEditPassword->setText("pw!"); // masked with '*'
    EXPECT_EQ(add.c_pEditPassword->displayText(), "***");
    EXPECT_EQ(add.c_pEditRtspUrl->geometry(), QRect(100, 45, 360, 21));
    EXPECT_EQ(add.c_pImageOk->geometry(), QRect(327, 7, 60, 24));
    EXPECT_EQ(add.c_pLabelOK->text(), ZoxQText(EN_ZOX_TEXT::Ok));
    EXPECT_EQ(add.c_pLabelCancel->text(), ZoxQText(EN_ZOX_TEXT::Cancel));
    // Tab moves from the name straight to the URL.
    EXPECT_EQ(add.c_pEditCameraName->nextInFocusChain(), add.c_pEditRtspUrl);

    // Only cid is set, and a form built from this row must still carry the edit title instead of
    // the add title.
    ST_ZOX_RTSP_CAMERA row;
    row.cid = 4;
    TEditCameraForm edit(nullptr, row, &store);
    EXPECT_EQ(edit.c_pLabelTitle->text(), ZoxQText(EN_ZOX_TEXT::CameraEditTitle));
}

TEST(CameraForms, BadEntriesShowTheirMessageAndKeepTheDialogOpen)
{
    UiApp();
    FakeCameraStore store;
    struct Case {
        const char *name, *url;
        EN_ZOX_TEXT message;
    };
    // There is one entry per rule. A name of only spaces counts as missing. The URL must name its
    // host by a dotted IPv4 address, so a hostname fails. Its port must be in range, so 99999
    // fails. Every part of the address must be at most 255, so 300 fails.
    const Case cases[] = {
        {"   ", "rtsp://192.168.1.64/s", EN_ZOX_TEXT::CameraNameMissing},
        {"Gate", "rtsp://gate.example/s", EN_ZOX_TEXT::CameraUrlInvalid},
        {"Gate", "rtsp://192.168.1.64:99999/s", EN_ZOX_TEXT::CameraUrlInvalid},
        {"Gate", "rtsp://300.1.1.1/s", EN_ZOX_TEXT::CameraUrlInvalid},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh form, so no tip or text carries over. They all share one store,
        // whose write count is checked after the loop.
        TAddCameraForm form(nullptr, &store);
        std::vector<std::string> tips;
        form.ShowTip = [&](const std::string &t) { tips.push_back(t); };
        bool stillOpen = false;
        const int result = RunDialog(form, [&] {
            Type(form, c.name, c.url);
            Click(form.c_pImageOk);
            // Visibility is read straight after the Ok click and before Cancel ends the loop, so
            // it records whether the bad entry kept the dialog open.
            stillOpen = form.isVisible();
            form.OnImageCancelClick();
        });
        EXPECT_TRUE(stillOpen) << c.url;
        // The 2 comes from the explicit cancel in the action, not from Ok.
        EXPECT_EQ(result, 2);
        // Each bad entry gives exactly one tip, the message for its rule.
        EXPECT_EQ(tips, (std::vector<std::string>{ZoxText(c.message)})) << c.name << " " << c.url;
        EXPECT_EQ(form.c_pEditRtspUrl->text(), QString::fromUtf8(c.url)); // as typed
    }
    EXPECT_EQ(store.writes, 0);

    // A failed insert is reported too.
    store.failWrite = true;
    TAddCameraForm form(nullptr, &store);
    std::vector<std::string> tips;
    form.ShowTip = [&](const std::string &t) { tips.push_back(t); };
    Type(form, "Gate", "rtsp://192.168.1.64/s");
    EXPECT_FALSE(form.Validate());
    EXPECT_EQ(tips, (std::vector<std::string>{ZoxText(EN_ZOX_TEXT::CameraInsertError)}));
}

TEST(CameraForms, AddStoresTheCameraAndEndsWithOk)
{
    UiApp();
    FakeCameraStore store;
    TAddCameraForm form(nullptr, &store);
    // Every entry here is valid, so any tip at all fails the test.
    form.ShowTip = [](const std::string &t) { ADD_FAILURE() << t; };
    const int result = RunDialog(form, [&] {
        Type(form, " North Gate ", "rtsp://192.168.1.64:8554/live", "admin", "pa'ss");
        form.c_pComboTransport->setCurrentIndex(1);
        Click(form.c_pLabelOK); // the caption clicks like its picture
    });
    EXPECT_EQ(result, 1);
    ASSERT_EQ(store.cameras.size(), 1u);
    const ST_ZOX_RTSP_CAMERA &c = store.cameras.begin()->second;
    EXPECT_EQ(c.cname, "North Gate");
    EXPECT_EQ(c.ip, "192.168.1.64");
    EXPECT_EQ(c.port, 8554);
    EXPECT_EQ(c.auth, 1);
    EXPECT_EQ(c.password, "pa'ss");
    EXPECT_EQ(c.transport, 1);
    EXPECT_EQ(c.enabled, 1);
}

TEST(CameraForms, EditLoadsTheRowAndEndsByWhatChanged)
{
    UiApp();
    FakeCameraStore store;
    ST_ZOX_RTSP_CAMERA row;
    row.cid = 17;
    row.cname = "Gate";
    row.main_url = "rtsp://192.168.1.64/stream1";
    row.ip = "192.168.1.64";
    row.port = 554;
    row.transport = 1;
    row.enabled = 0;
    row.username = "kept-out";
    row.password = "hidden";
    store.cameras[17] = row;

    // The form copies the row into its fields: transport 1 shows as TCP, and enabled 0 leaves the
    // box unchecked.
    TEditCameraForm form(nullptr, row, &store);
    EXPECT_EQ(form.c_pEditCameraName->text(), "Gate");
    EXPECT_EQ(form.c_pEditRtspUrl->text(), "rtsp://192.168.1.64/stream1");
    EXPECT_TRUE(form.c_pEditUsername->text().isEmpty()); // authentication is off
    EXPECT_EQ(form.c_pComboTransport->currentText(), "TCP");
    EXPECT_FALSE(form.c_pCheckBoxEnabled->isChecked());

    // Unchanged: closes like Cancel, nothing written.
    EXPECT_EQ(RunDialog(form, [&] { Click(form.c_pImageOk); }), 2);
    // Ok on the unchanged row ended with 2 and wrote nothing.
    EXPECT_EQ(store.writes, 0);

    // Esc does not close it; a bad URL keeps it open; a change saves and ends with 1.
    std::vector<std::string> tips;
    form.ShowTip = [&](const std::string &t) { tips.push_back(t); };
    const int result = RunDialog(form, [&] {
        // Esc goes first. If it had closed the dialog, the check after the bad Ok returns early,
        // and the result shows that Esc ended it.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&form, &esc);
        // Port 0 is rejected like an out-of-range port: one tip, and the dialog stays open.
        form.c_pEditRtspUrl->setText("rtsp://192.168.1.65:0/s");
        Click(form.c_pImageOk);
        if (!form.isVisible())
            return;
        form.c_pEditRtspUrl->setText("rtsp://192.168.1.65:10554/s");
        Click(form.c_pImageOk);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(tips, (std::vector<std::string>{ZoxText(EN_ZOX_TEXT::CameraUrlInvalid)}));
    // The second Ok saves the new port into the same row. cid 17 is kept and exactly one write is
    // counted.
    EXPECT_EQ(store.cameras[17].port, 10554);
    EXPECT_EQ(store.cameras[17].cid, 17u);
    EXPECT_EQ(store.writes, 1);

    // The same form runs twice more, and Close and Cancel each end with 2 and add no write.
    EXPECT_EQ(RunDialog(form, [&] { Click(form.c_pImageClose); }), 2);
    EXPECT_EQ(RunDialog(form, [&] { Click(form.c_pImageCancel); }), 2);
    EXPECT_EQ(store.writes, 1);
}
