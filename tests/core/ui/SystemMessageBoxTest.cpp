// The system message boxes (the start's error box and the login's question) speak the
// build's language: Qt's own button captions are English.
#include "tests/console/ui/UiTestApp.h"

#include "core/Edition.h"
#include "core/ui/SystemMessageBox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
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

} // namespace
