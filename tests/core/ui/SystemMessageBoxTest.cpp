// The system message boxes (the start's error box and the login's question) speak the
// build's language: Qt's own button captions are English.
#include "tests/console/ui/UiTestApp.h"

#include "core/Edition.h"
#include "core/ui/SystemMessageBox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString Caption(QMessageBox &box, QMessageBox::StandardButton which)
{
    QAbstractButton *b = box.button(which);
    return b ? b->text().remove(QLatin1Char('&')) : QStringLiteral("<none>");
}

TEST(SystemMessageBox, ButtonsFollowTheEdition)
{
    UiApp();
    const QString ok = zox::edition::kChinese ? QString::fromUtf8("确定") : QStringLiteral("OK");
    const QString cancel = zox::edition::kChinese ? QString::fromUtf8("取消") : QStringLiteral("Cancel");

    auto error = MakeSystemMessageBox(nullptr, EN_ZOX_MSGBOX::Error, "Error", "General/Title: too long");
    EXPECT_EQ(error->icon(), QMessageBox::Critical);
    EXPECT_EQ(Caption(*error, QMessageBox::Ok), ok);
    EXPECT_EQ(error->button(QMessageBox::Cancel), nullptr);
    EXPECT_EQ(error->text(), "General/Title: too long");

    auto question = MakeSystemMessageBox(nullptr, EN_ZOX_MSGBOX::Question, "Confirmation", "Cancel?");
    EXPECT_EQ(Caption(*question, QMessageBox::Ok), ok);
    EXPECT_EQ(Caption(*question, QMessageBox::Cancel), cancel);
    EXPECT_EQ(static_cast<QAbstractButton *>(question->defaultButton()), question->button(QMessageBox::Ok));
}

// A text with '<' or '&' is shown as it is, never read as markup.
TEST(SystemMessageBox, TextIsPlain)
{
    UiApp();
    for (EN_ZOX_MSGBOX kind : {EN_ZOX_MSGBOX::Error, EN_ZOX_MSGBOX::Question}) {
        auto box = MakeSystemMessageBox(nullptr, kind, "Error", "<b>8001</b> & co");
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->text(), "<b>8001</b> & co");
    }
}

// The opened box answers 2 (Cancel) when the window system closes the question, as Esc
// does; the error box has only its OK to answer.
TEST(SystemMessageBox, ClosedByTheWindowSystem)
{
    UiApp();
    struct Case {
        EN_ZOX_MSGBOX kind;
        bool escape;
        int answer;
    } cases[] = {
        {EN_ZOX_MSGBOX::Question, false, kMsgBoxCancel},
        {EN_ZOX_MSGBOX::Question, true, kMsgBoxCancel},
        {EN_ZOX_MSGBOX::Error, false, kMsgBoxOk},
    };
    for (const Case &c : cases) {
        int answer = 0;
        OpenSystemMessageBox(nullptr, c.kind, "Confirmation", "Cancel?", [&](int r) { answer = r; });
        QMessageBox *box = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
                box = b;
        ASSERT_NE(box, nullptr);
        if (c.escape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->close();
        EXPECT_EQ(answer, c.answer) << int(c.kind) << c.escape;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
