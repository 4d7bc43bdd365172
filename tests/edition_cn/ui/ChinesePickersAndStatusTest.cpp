// The user pickers and the status bar of the Chinese-language build: titles, faces,
// the "All user" node, and the texts of the status panes.
#include "console/ui/Adduserfrm.h"
#include "console/ui/FontSetup.h"
#include "console/ui/Forwardvideofrm.h"
#include "console/ui/VpSelectUserfrm.h"
#include "tests/console/FakeListCache.h"
#include "dispatch/CallStatusText.h"
#include "tests/support/FakeDispatchReads.h"
#include "tests/support/UiApp.h"

#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

TEST(ChinesePickers, TitlesFacesAndAllUserNode)
{
    // The application object is obtained before any widget or font call, since Qt widgets need a
    // QApplication, and the face substitutions are installed before the forms below set their
    // fonts.
    zoxtest::uiApp();
    zox::skin::InstallFontSubstitutions();
    zoxtest::FakeDispatchReads cache;
    cache.Add("1001", "张三");
    TAddUserForm add(nullptr, &cache);
    EXPECT_EQ(add.c_pLabelTitle->text(), QString::fromUtf8("添加用户"));
    EXPECT_TRUE(add.c_pLabelTitle->font().bold());
    EXPECT_EQ(add.c_pLabelOK->text(), QString::fromUtf8("确定"));
    EXPECT_EQ(add.c_pLabelCancel->text(), QString::fromUtf8("取消"));
    EXPECT_EQ(add.c_pLabelOK->font().pixelSize(), 12);
    EXPECT_EQ(add.c_pImageClose->toolTip(), QString::fromUtf8("退出"));
    // ASSERT rather than EXPECT, because the next two lines read item 0 and its child 0 and would
    // dereference a null item if the tree were empty.
    ASSERT_EQ(add.c_pTreeViewUser->topLevelItemCount(), 1);
    EXPECT_EQ(add.c_pTreeViewUser->topLevelItem(0)->text(0), QString::fromUtf8("全体"));
    // Child items are written as name, space, number in parentheses: "张三" and "1001" give "张三
    // (1001)".
    EXPECT_EQ(add.c_pTreeViewUser->topLevelItem(0)->child(0)->text(0), QString::fromUtf8("张三 (1001)"));

    TForwardVideoForm forward(nullptr);
    EXPECT_EQ(forward.c_pLabelTitle->text(), QString::fromUtf8("选择用户"));
    EXPECT_EQ(forward.c_pLabelTitle->font().family(), QString::fromUtf8("宋体"));
    EXPECT_EQ(forward.c_pImageClose->toolTip(), QString::fromUtf8("退出"));

    // The push-target picker: every text of the form in Chinese, the title in "宋体",
    // the group drop-down in "Tahoma".
    FakeListCache lists;
    lists.users = {MakeUser("1001", "张三", 1)};
    TVpSelectUserForm push(nullptr, &lists);
    // The form's show handler runs before the checks, and the selected-users label checked below
    // is read only after that handler.
    push.OnFormShow();
    // A table pairs each label with its expected UTF-8 text so one loop checks all five.
    const struct {
        QLabel *label;
        const char *text;
    } rows[] = {{push.c_pLabelTitle, "选择用户"}, {push.c_pLabelAdd, "添加 >>"}, {push.c_pLabelRemove, "<< 删除"},
                {push.c_pLabelOk, "确定"},        {push.c_pLabelCancel, "取消"}};
    // Streaming r.text into the failure message names the row that failed.
    for (const auto &r : rows)
        EXPECT_EQ(r.label->text(), QString::fromUtf8(r.text)) << r.text;
    // Only the prefix is fixed here; whatever follows "选中用户：" is not checked.
    EXPECT_TRUE(push.c_pLabelUserSelected->text().startsWith(QString::fromUtf8("选中用户：")));
    EXPECT_EQ(push.c_pImageClose->toolTip(), QString::fromUtf8("退出"));
    EXPECT_EQ(push.c_pComboBoxGroup->toolTip(), QString::fromUtf8("选择群组"));
    EXPECT_EQ(push.c_pLabelTitle->font().family(), QString::fromUtf8("宋体"));
    EXPECT_EQ(push.c_pComboBoxGroup->font().family(), QStringLiteral("Tahoma"));
}

TEST(ChineseStatus, PanesAndObjects)
{
    using namespace zox::call;
    // Codes 1 and 3 are checked with empty second and third arguments, and only the status field
    // of the result is compared.
    EXPECT_EQ(DispatchStatusFor(1, "", "").status, "语音调度中...");
    EXPECT_EQ(DispatchStatusFor(3, "", "").status, "集群对讲中...");
    EXPECT_EQ(UserObjectText("张三"), "用户：张三");
    EXPECT_EQ(AdHocGroupObjectText(), "群组：临时群组");
    // Barging a user produces the same "用户：" wording as an ordinary user object.
    EXPECT_EQ(BargeUserObjectText("张三"), "用户：张三");
    EXPECT_EQ(OperationSpeakerText(EN_ZOX_OPERATION_TEXT::Monitoring), "监听中...");
}

} // namespace
