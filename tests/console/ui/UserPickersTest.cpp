// The two user pickers: the forwarding check list (rows in, ticks back out) and the
// add-user tree (available users by group, one user picked, numbers kept with the
// nodes); their endings and results.
#include "UiTestApp.h"

#include "console/ui/Adduserfrm.h"
#include "console/ui/Forwardvideofrm.h"
#include "core/Edition.h"
#include "core/EditionText.h"
#include "tests/support/FakeDispatchReads.h"

#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Runs `act` once the dialog's modal loop runs; the dialog's result (-1 when it was
// still open after five seconds).
int RunModal(QDialog &dialog, std::function<void()> act)
{
    // Posted with zero delay, act runs only once exec() has started the dialog's loop.
    QTimer::singleShot(0, &dialog, std::move(act));
    // Parented to the dialog, this timer ends a dialog still open after five seconds with -1 so a
    // failing act cannot hang the run.
    QTimer::singleShot(5000, &dialog, [&] {
        if (dialog.isVisible())
            dialog.done(-1);
    });
    return dialog.exec();
}

// Ticks or unticks a row the way the dispatcher does: the row is made current and Space
// toggles its box.
void Toggle(QListWidget *list, int row)
{
    list->setCurrentRow(row);
    // Space on the viewport toggles the current row's check box.
    QTest::keyClick(list->viewport(), Qt::Key_Space);
}

// Sets checked to the opposite of preset, so a list that took its ticks from checked instead of
// preset would fail.
ST_VECT_USER_SELECT Rows(std::initializer_list<std::pair<const char *, bool>> rows)
{
    ST_VECT_USER_SELECT out;
    for (const auto &[text, preset] : rows) {
        ST_USER_SELECT_ITEM i;
        i.text = text;
        i.preset = preset;
        i.checked = !preset; // must not leak into the list
        out.push_back(i);
    }
    return out;
}

TEST(ForwardVideoForm, TicksComeBackWithThePresetsUnchanged)
{
    UiApp();
    TForwardVideoForm form(nullptr);
    EXPECT_EQ(form.c_pCheckListUser->count(), 0);
    EXPECT_EQ(form.size(), QSize(325, 452));
    // Only the preset row starts ticked, though the other rows carry checked true.
    form.SetUsers(Rows({{"Alice (1001)", false}, {"Bob (1002)", true}, {"1003", false}}));
    ASSERT_EQ(form.c_pCheckListUser->count(), 3);
    EXPECT_EQ(form.c_pCheckListUser->item(1)->text(), "Bob (1002)");
    EXPECT_EQ(form.c_pCheckListUser->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.c_pCheckListUser->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(form.c_pCheckListUser->item(2)->checkState(), Qt::Unchecked);

    EXPECT_EQ(RunModal(form,
                       [&] {
                           // Unticks the preset Bob and ticks 1003.
                           Toggle(form.c_pCheckListUser, 1);
                           Toggle(form.c_pCheckListUser, 2);
                           // The shown text is not what is read back.
                           form.c_pCheckListUser->item(2)->setText("edited");
                           // The OK picture ends the dialog with 1.
                           QTest::mouseClick(form.c_pImageOk, Qt::LeftButton);
                       }),
              1);
    // Prefilled with a stale row: GetUsers must replace the vector, giving exactly 3 rows.
    ST_VECT_USER_SELECT back = Rows({{"stale", true}});
    form.GetUsers(back);
    ASSERT_EQ(back.size(), 3u);
    // preset comes back as given and checked from the ticks: Bob keeps preset true with checked
    // false, 1003 gets checked true, and texts are the originals rather than "edited".
    const bool preset[] = {false, true, false};
    const bool checked[] = {false, false, true};
    const char *texts[] = {"Alice (1001)", "Bob (1002)", "1003"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].text, texts[i]) << i;
        EXPECT_EQ(back[i].preset, preset[i]) << i;
        EXPECT_EQ(back[i].checked, checked[i]) << i;
    }

    // New rows replace the old ones.
    form.SetUsers({});
    // Empty rows clear the list, and GetUsers then empties the caller's vector.
    EXPECT_EQ(form.c_pCheckListUser->count(), 0);
    form.GetUsers(back);
    EXPECT_TRUE(back.empty());
}

// Runs each ending on the same form in turn, so it must reopen after every exec; all five expect
// result 2.
template <typename Form>
void ExpectEndings(Form &form)
{
    struct Case {
        const char *what;
        std::function<void()> act;
        int result;
    };
    const std::vector<Case> cases = {
        {"Cancel picture", [&] { QTest::mouseClick(form.c_pImageCancel, Qt::LeftButton); }, 2},
        {"Cancel label", [&] { QTest::mouseClick(form.c_pLabelCancel, Qt::LeftButton); }, 2},
        {"close picture", [&] { QTest::mouseClick(form.c_pImageClose, Qt::LeftButton); }, 2},
        {"Esc and Enter do nothing",
         [&] {
             // Neither key may end the dialog; it stays visible until OnImageCancelClick does.
             QTest::keyClick(&form, Qt::Key_Escape);
             QTest::keyClick(&form, Qt::Key_Return);
             EXPECT_TRUE(form.isVisible());
             form.OnImageCancelClick();
         },
         2},
        {"the window's close", [&] { form.close(); }, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunModal(form, c.act), c.result);
    }
}

TEST(ForwardVideoForm, Endings)
{
    UiApp();
    TForwardVideoForm form(nullptr);
    ExpectEndings(form);
    // The OK label ends with 1, like the OK picture.
    EXPECT_EQ(RunModal(form, [&] { QTest::mouseClick(form.c_pLabelOK, Qt::LeftButton); }), 1);
}

// The two frames: size, title, close hint, and the faces of the title and the list
// (the Chinese-language build's are checked with its dialogs).
TEST(UserPickers, FramesAndFaces)
{
    if constexpr (zox::edition::kChinese)
        return;
    UiApp();
    TForwardVideoForm forward(nullptr);
    zoxtest::FakeDispatchReads cache;
    // The add form reads its users and groups from the fake cache passed here.
    TAddUserForm add(nullptr, &cache);
    struct Frame {
        const char *what;
        QDialog *form;
        QSize size;
        QLabel *title, *close;
        const char *caption, *hint, *titleFace;
        QWidget *list;
        int listPixels;
    };
    const Frame frames[] = {
        {"forward",
         &forward,
         {325, 452},
         forward.c_pLabelTitle,
         forward.c_pImageClose,
         "Select user",
         "Exit",
         "Arial",
         forward.c_pCheckListUser,
         12},
        {"add user",
         &add,
         {390, 460},
         add.c_pLabelTitle,
         add.c_pImageClose,
         "Add User",
         "Close",
         "Tahoma",
         add.c_pTreeViewUser,
         11},
    };
    for (const Frame &f : frames) {
        SCOPED_TRACE(f.what);
        EXPECT_EQ(f.form->size(), f.size);
        EXPECT_EQ(f.title->text().toStdString(), f.caption);
        EXPECT_EQ(f.close->toolTip().toStdString(), f.hint);
        // Polishing applies the style before the font and palette are read, so they reflect it.
        f.title->ensurePolished();
        EXPECT_EQ(f.title->font().family().toStdString(), f.titleFace);
        EXPECT_EQ(f.title->font().pixelSize(), 13);
        EXPECT_FALSE(f.title->font().bold());
        EXPECT_EQ(f.title->palette().color(QPalette::WindowText), QColor(Qt::white));
        f.list->ensurePolished();
        EXPECT_EQ(f.list->font().family().toStdString(), "Tahoma");
        EXPECT_EQ(f.list->font().pixelSize(), f.listPixels);
        EXPECT_EQ(f.list->palette().color(QPalette::Text), QColor(Qt::white));
        EXPECT_EQ(f.list->palette().color(QPalette::Base), QColor(0x00, 0x1C, 0x27));
    }
    // The picture buttons open in their normal pictures.
    for (auto [close, ok, cancel] : {std::tuple{forward.c_pImageClose, forward.c_pImageOk, forward.c_pImageCancel},
                                     std::tuple{add.c_pImageClose, add.c_pImageOk, add.c_pImageCancel}}) {
        EXPECT_TRUE(Shows(close, "IMG_BTN_CLOSE_NORMAL"));
        EXPECT_TRUE(Shows(ok, "IMG_BTN_GREEN_NORMAL"));
        EXPECT_TRUE(Shows(cancel, "IMG_BTN_GRAY_NORMAL"));
    }
    // Exact list geometry plus the tree's 35-pixel indent, 24-pixel icons and no root decoration.
    EXPECT_EQ(forward.c_pCheckListUser->size(), QSize(300, 357));
    EXPECT_EQ(add.c_pTreeViewUser->size(), QSize(360, 360));
    EXPECT_EQ(add.c_pTreeViewUser->indentation(), 35);
    EXPECT_EQ(add.c_pTreeViewUser->iconSize(), QSize(24, 24));
    EXPECT_FALSE(add.c_pTreeViewUser->rootIsDecorated());
}

// Fills the fake cache with users of varied names and states and three groups built from them.
class AddUserForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        UiApp();
        cache.Add("1004", "Alice");
        cache.Add("1001", "");        // no name
        cache.Add("1002", "1002");    // the name is the number
        cache.Add("1003", "2002");    // a name that looks like a number
        cache.Add("1005", "Team (9)"); // a name with parentheses
        // The test below expects none of 2001–2004 anywhere in the tree.
        cache.Add("2001", "in a call", 1, 0x00000003);
        cache.Add("2002", "offline", 0);
        cache.Add("2003", "disabled", 3);
        cache.Add("2004", "hidden", 1, 0, 0, 4);
        // Members are listed out of number order; the tree is expected to show them sorted by
        // number.
        cache.AddGroup(11, "Patrol", {"1004", "2001", "1003"});
        cache.AddGroup(12, "Night", {"2002", "2003"});
        cache.AddGroup(13, "Harbour", {"1005", "1001"});
    }
    // The tree as text: one entry per group, "Group: user, user".
    static std::vector<std::string> Tree(const TAddUserForm &form)
    {
        std::vector<std::string> out;
        const QTreeWidget *t = form.c_pTreeViewUser;
        // Each group yields "Name:" followed by " a, b", so an empty group reads "Group:".
        for (int i = 0; i < t->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *g = t->topLevelItem(i);
            std::string line = g->text(0).toStdString() + ":";
            for (int j = 0; j < g->childCount(); ++j)
                line += (j ? ", " : " ") + g->child(j)->text(0).toStdString();
            out.push_back(line);
        }
        return out;
    }
    QTreeWidgetItem *Node(TAddUserForm &form, int group, int user = -1)
    {
        QTreeWidgetItem *g = form.c_pTreeViewUser->topLevelItem(group);
        return user < 0 ? g : g->child(user);
    }
    // Selects a node as a click on it does.
    void Pick(TAddUserForm &form, int group, int user = -1)
    {
        form.c_pTreeViewUser->setCurrentItem(Node(form, group, user));
    }
    zoxtest::FakeDispatchReads cache;
};

TEST_F(AddUserForm, OffersTheAvailableUsersByGroup)
{
    TAddUserForm form(nullptr, &cache);
    // The first node is the all-users group, named by the edition's text.
    const std::string all = ZoxText(EN_ZOX_TEXT::AllUserGroup);
    // Users appear as "name (number)", or the number alone when the name is empty or equals it;
    // Night is empty because both its members are excluded.
    EXPECT_EQ(Tree(form), (std::vector<std::string>{
                              all + ": 1001, 1002, 2002 (1003), Alice (1004), Team (9) (1005)",
                              "Patrol: 2002 (1003), Alice (1004)",
                              "Night:",
                              "Harbour: 1001, Team (9) (1005)",
                          }));
}

TEST_F(AddUserForm, APickedUserComesBackFromTheNode)
{
    struct Case {
        int group, user;
        const char *number, *name;
    };
    // Indices follow the tree above: {0, 3} is the fourth user under all-users, Alice (1004).
    const Case cases[] = {
        {0, 3, "1004", "Alice"},
        {0, 0, "1001", ""},
        {0, 1, "1002", ""},        // shown by the number alone, comes back without a name
        {1, 0, "1003", "2002"},    // the number-like name stays a name
        {3, 1, "1005", "Team (9)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        TAddUserForm form(nullptr, &cache);
        std::vector<std::string> tips;
        form.ShowTip = [&](const std::string &t) { tips.push_back(t); };
        Pick(form, c.group, c.user);
        EXPECT_EQ(RunModal(form, [&] { QTest::mouseClick(form.c_pImageOk, Qt::LeftButton); }), 1);
        EXPECT_TRUE(tips.empty());
        // Prefilled so the test sees GetSelectedUser overwrite both on success, returning 0.
        std::string number = "x", name = "y";
        EXPECT_EQ(form.GetSelectedUser(number, name), 0);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(name, c.name);
    }
}

TEST_F(AddUserForm, OkWithoutAUserAsksForOne)
{
    TAddUserForm form(nullptr, &cache);
    std::vector<std::string> tips;
    form.ShowTip = [&](const std::string &t) { tips.push_back(t); };
    // Three refused OKs (no selection, the all-users group, an empty group) each show the tip and
    // keep the dialog open; GetSelectedUser returns -1 and leaves its outputs alone; Patrol's
    // second user then closes with 1.
    const int result = RunModal(form, [&] {
        QTest::mouseClick(form.c_pImageOk, Qt::LeftButton); // nothing selected
        Pick(form, 0); // "All user"
        QTest::mouseClick(form.c_pImageOk, Qt::LeftButton);
        Pick(form, 2); // an empty group
        QTest::mouseClick(form.c_pLabelOK, Qt::LeftButton);
        EXPECT_TRUE(form.isVisible());
        std::string number = "kept", name = "kept";
        EXPECT_EQ(form.GetSelectedUser(number, name), -1);
        EXPECT_EQ(number, "kept");
        EXPECT_EQ(name, "kept");
        Pick(form, 1, 1);
        QTest::mouseClick(form.c_pImageOk, Qt::LeftButton);
    });
    EXPECT_EQ(result, 1);
    const std::string ask = zox::edition::kChinese ? "请选择要添加的用户" : "Select the user you want to add";
    // The ask text is edition-dependent and expected once per refused OK.
    EXPECT_EQ(tips, (std::vector<std::string>{ask, ask, ask}));
    // A selected group opens.
    EXPECT_TRUE(Node(form, 2)->isExpanded());
}

TEST_F(AddUserForm, EndingsAndAnUnreadableCache)
{
    TAddUserForm form(nullptr, &cache);
    ExpectEndings(form);

    // With the cache unreadable, only the all-users group appears, with no children.
    cache.fail = true;
    TAddUserForm empty(nullptr, &cache);
    ASSERT_EQ(empty.c_pTreeViewUser->topLevelItemCount(), 1);
    EXPECT_EQ(Node(empty, 0)->childCount(), 0);

    // One group that cannot be read stays empty; the others are filled.
    cache.fail = false;
    // Only Patrol (index 1) fails to read its members; Harbour still gets its 2.
    cache.failMembersOf[11] = true;
    TAddUserForm partial(nullptr, &cache);
    ASSERT_EQ(partial.c_pTreeViewUser->topLevelItemCount(), 4);
    EXPECT_EQ(Node(partial, 1)->childCount(), 0);
    EXPECT_EQ(Node(partial, 3)->childCount(), 2);
}

} // namespace
