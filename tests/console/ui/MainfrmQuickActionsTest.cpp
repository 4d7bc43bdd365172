// The main window's quick actions and status bar: buttons enabled by their tests as the
// selection and the cache change, the bar laid out only when its list changes, the
// task buttons' tests, and the panes of a call kind.
#include "MainFormFixture.h"

#include "console/MainListRules.h"
#include "dispatch/QuickActions.h"
#include "console/ui/Callprogressfrm.h"
#include "console/ui/MainOperationsHost.h"
#include "console/ui/TButtonCtrl.h"
#include "console/ui/TMultiImageCtrl.h"
#include "core/Log.h"
#include "core/NumberUtils.h"
#include "tests/support/FakeDispatchReads.h"

#include <QMenu>

using namespace zox::mainwnd;
using namespace zox::quick;

namespace {

class QuickActionBar : public MainFormFixture {
protected:
    void SetUp() override
    {
        Build(false);
        FillCache(6); // 1001..1006, 1001 and 1004 offline; group 11: 1001, 1003, 1005
        form->ReloadLists();
        form->BottomStrip().SetQuickActionCache(&reads);
        Mirror();
        ShowForm();
    }
    // The quick actions read the same rows as the lists.
    void Mirror()
    {
        reads.users = cache.users;
        reads.groups = cache.groups;
        reads.members = cache.members;
    }
    void SetCallState(const std::string &number, uint32_t callState)
    {
        cache.User(number)->callState = callState;
        Mirror();
    }
    bool Enabled(const char *id) { return form->BottomStrip().OperateEntry(id)->button->IsPictureEnabled(); }

    zoxtest::FakeDispatchReads reads;
};

TEST_F(QuickActionBar, ButtonsFollowTheSelectionAndTheCache)
{
    form->SelectGroupCell(kGroupTypeServer, 11);
    EXPECT_TRUE(Enabled("group.ptt_call"));
    EXPECT_TRUE(Enabled("group.voice_conf"));
    EXPECT_FALSE(Enabled("group.join_ptt"));
    EXPECT_FALSE(Enabled("group.rel_conf"));
    // Both available members get into calls: the next refresh turns the group call off.
    SetCallState("1003", 0x00000003);
    SetCallState("1005", 0x00000100);
    RefreshTick(*form);
    EXPECT_FALSE(Enabled("group.ptt_call"));
    EXPECT_FALSE(Enabled("group.voice_conf"));

    // The selected user's row is read again on each refresh.
    ASSERT_TRUE(form->SelectUserCell(kUserTypeDispatch, "1003", false));
    EXPECT_TRUE(Enabled("user.hangup"));
    EXPECT_TRUE(Enabled("user.intrusion")); // the console's priority level 8 is above 2
    SetCallState("1003", 0x00000001); // calling out: nothing to hang up or intrude into yet
    RefreshTick(*form);
    EXPECT_FALSE(Enabled("user.hangup"));
    EXPECT_FALSE(Enabled("user.intrusion"));
    EXPECT_TRUE(Enabled("user.ue_kill"));
    EXPECT_FALSE(Enabled("user.ue_revive"));
}

TEST_F(QuickActionBar, LaidOutOnlyWhenTheShownListChanges)
{
    form->SelectGroupCell(kGroupTypeServer, 11);
    ASSERT_TRUE(form->SelectUserCell(kUserTypeDispatch, "1003", false));
    TButtonCtrl *first = form->BottomStrip().VisibleOperateButtons().front();
    const QPoint placed = first->pos();
    // A mark that a layout would undo.
    first->move(placed + QPoint(3, 0));
    ASSERT_TRUE(form->SelectUserCell(kUserTypeDispatch, "1005", false));
    RefreshTick(*form);
    EXPECT_EQ(first->pos(), placed + QPoint(3, 0)) << "the same list of buttons keeps its places";

    form->SelectGroupCell(kGroupTypeServer, 11);
    ASSERT_TRUE(form->SelectUserCell(kUserTypeDispatch, "1005", false));
    EXPECT_EQ(first->pos(), placed) << "switching to the group and back lays the bar out again";
}

// "Join...": the add-to menu pops up 2 pixels right of the clicked button and 5 below
// its top, with one entry per group whose PTT call runs; choosing an entry asks to add
// the selected user to that group's call.
TEST_F(QuickActionBar, JoinPopsTheAddToMenuBesideItsButton)
{
    OpenLogAtStart("test");
    cache.User("1006")->callState = 0x00000100;
    cache.User("1006")->callRef = UserIdToHexKey(12);
    Mirror();
    form->SelectGroupCell(kGroupTypeServer, 11);
    ASSERT_TRUE(form->SelectUserCell(kUserTypeDispatch, "1003", false));
    ASSERT_TRUE(Enabled("user.join"));
    TButtonCtrl *join = form->BottomStrip().OperateEntry("user.join")->button;
    for (int page = 0; page < 14 && join->isHidden(); ++page)
        form->BottomStrip().OnImageSlideRightClick();
    ASSERT_FALSE(join->isHidden());
    QTest::mouseClick(join, Qt::LeftButton, {}, join->rect().center());

    QMenu *menu = form->OperationsHost().AddToMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isVisible());
    ASSERT_EQ(menu->actions().size(), 1);
    QAction *entry = menu->actions().front();
    EXPECT_EQ(entry->text(), "PTT Call ( Patrol South )");
    EXPECT_EQ(entry->data().toUInt(), 12u);
    const QPoint at = join->mapToGlobal(QPoint(join->width() + 2, 5));
    const QRect screen = join->screen()->availableGeometry();
    if (screen.contains(QRect(at, menu->size()))) {
        EXPECT_EQ(menu->pos(), at);
    }

    menu->hide();
    entry->trigger();
    CloseLogFile();
    const std::string log = dir->read("log/log.txt");
    // No server link in this window test: the request could not go out, which the log says.
    EXPECT_NE(log.find("main: failed to send setup request, type(43), user(1003)!"), std::string::npos) << log;
}

TEST_F(QuickActionBar, TaskButtonTests)
{
    form->UpdateOperateButtons();
    auto taskEnabled = [&](int i) { return form->BottomStrip().TaskButton(i).button->IsPictureEnabled(); };
    EXPECT_TRUE(taskEnabled(kTaskChat));
    EXPECT_FALSE(taskEnabled(kTaskEndCalls));
    EXPECT_FALSE(taskEnabled(kTaskSpeak));
    EXPECT_TRUE(taskEnabled(kTaskDial));

    // The dial pad is not offered while a call's progress fills the prompt panel.
    auto *progress = new TCallProgressForm(form.get());
    progress->ShowInPanel(form->c_pPanelPrompt);
    form->UpdateOperateButtons();
    EXPECT_FALSE(taskEnabled(kTaskDial));
    EXPECT_TRUE(taskEnabled(kTaskChat));
    progress->HideFromPanel();
    form->UpdateOperateButtons();
    EXPECT_TRUE(taskEnabled(kTaskDial));
    delete progress;
}

TEST_F(QuickActionBar, StatusPanesOfACallKind)
{
    struct Case {
        int kind;
        bool picture;
        QString status, object, speaker;
    };
    const Case cases[] = {
        {3, true, "PTT Calling ...", "Group: Patrol North", "Apply right to speak"},
        {1, true, "Voice Calling ...", "Group: Patrol North", "Apply right to speak"},
        {0, false, "", "", ""},
        {2, true, "Video Calling ...", "Group: Patrol North", "Apply right to speak"},
        {7, false, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        form->ShowDispatchStatus(c.kind, "Group: Patrol North", "Apply right to speak");
        EXPECT_EQ(!form->c_pImageDispatchStatus->isHidden(), c.picture);
        EXPECT_EQ(form->c_pStatusPaneStatus->text(), c.status);
        EXPECT_EQ(form->c_pStatusPaneObject->text(), c.object);
        EXPECT_EQ(form->c_pStatusPaneSpeaker->text(), c.speaker);
    }
    // The speaker pane alone.
    form->ShowDispatchStatus(3, "Group: Patrol North", "");
    form->SetSpeakerText("Please speak");
    EXPECT_EQ(form->c_pStatusPaneObject->text(), "Group: Patrol North");
    EXPECT_EQ(form->c_pStatusPaneSpeaker->text(), "Please speak");

    // Group, user and speaker names come from the server and the talking peer: a pane
    // shows them as written, never as markup (a label that took them for rich text
    // would drop the tags and turn the entities into characters). What a pane shows is
    // what selecting all of it yields.
    form->ShowDispatchStatus(3, "Group: <b>Patrol</b> North", "Speaker: &lt;3001&gt; <img src=x>");
    for (QLabel *pane : {form->c_pStatusPaneObject, form->c_pStatusPaneSpeaker}) {
        SCOPED_TRACE(pane->text().toStdString());
        pane->setTextInteractionFlags(Qt::TextSelectableByMouse);
        pane->setSelection(0, int(pane->text().size()));
        EXPECT_EQ(pane->selectedText().toStdString(), pane->text().toStdString());
        pane->setTextInteractionFlags(Qt::NoTextInteraction);
    }
}

} // namespace
