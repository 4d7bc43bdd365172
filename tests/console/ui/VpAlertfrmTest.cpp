// The video-push dialogs offscreen: the push-target picker (who is offered, the limit
// of 16, numbers taken from the entries, results 1 and 2, no key closes it) and the
// alert window (stacking, answer and decline by click, the countdown, withdrawal, the
// modal showing ending with the last alert, an alert freed only after its handler).
#include "UiTestApp.h"
#include "tests/console/FakeListCache.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <tuple>

#include "console/ui/VpAlertCtrl.h"
#include "console/ui/VpAlertfrm.h"
#include "console/ui/VpSelectUserfrm.h"
#include "core/EditionText.h"
#include "tests/support/DispatchFakes.h"

namespace {

// A text of this build's language.
std::string T(EN_ZOX_TEXT id) { return ZoxText(id); }

// Builds one cache row from the given values. The fixture's expectations show which rows the
// picker offers: those with reg 1 or 2 and priority 0.
ST_ZOX_SYSTEM_USER User(const std::string &number, const std::string &name, uint8_t reg, uint8_t priority = 0)
{
    ST_ZOX_SYSTEM_USER u;
    u.userNumber = number;
    u.displayName = name;
    u.regState = reg;
    u.priority = priority;
    return u;
}

// Lists the item texts from top to bottom, so comparing two of these vectors checks the order as
// well as the content.
std::vector<std::string> Texts(const QListWidget *list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back(list->item(i)->text().toStdString());
    return out;
}

// Clears the selection first, so only the given rows end up selected. Each row must be below
// list->count().
void SelectRows(QListWidget *list, std::initializer_list<int> rows)
{
    list->clearSelection();
    for (int r : rows)
        list->item(r)->setSelected(true);
}

// Seven users and two groups. Harbour's members are 3002, 3003 and 3006. The uploader 3001 is
// excluded before OnFormShow fills the combo box and the lists.
class PushTargets : public ::testing::Test {
protected:
    void SetUp() override
    {
        UiApp();
        // Harbour's third value, 13, matches the key of its member list in cache.members below.
        cache.groups = {{"Patrol North", "9001", 11}, {"Harbour", "9003", 13}};
        cache.users = {User("3001", "Uploader", 1),   User("3002", "Online", 1), User("3003", "Offline", 0),
                       User("3004", "Disabled", 3),   User("3005", "Hidden", 1, 4),
                       User("3006", "Car (3009)", 2), User("3007", "", 1)};
        cache.members[13] = {"3002", "3003", "3006"};
        form = std::make_unique<TVpSelectUserForm>(nullptr, &cache);
        form->ExcludeUser("3001");
        // Excluding an empty number leaves nothing excluded, as the first test checks with
        // IsExcludedUser("").
        form->ExcludeUser("");
        form->OnFormShow();
    }
    FakeListCache cache;
    std::unique_ptr<TVpSelectUserForm> form;
};

TEST_F(PushTargets, OffersTheAvailableUsersOfTheChosenGroupButNeverTheUploader)
{
    EXPECT_TRUE(form->IsExcludedUser("3001"));
    EXPECT_FALSE(form->IsExcludedUser(""));
    // The all-users entry comes first, then the groups in cache order, so Harbour is at index 2.
    ASSERT_EQ(form->c_pComboBoxGroup->count(), 3);
    EXPECT_EQ(form->c_pComboBoxGroup->itemText(0).toStdString(), T(EN_ZOX_TEXT::AllUserGroup));
    EXPECT_EQ(form->c_pComboBoxGroup->itemText(2).toStdString(), "Harbour");
    // Of the seven users, 3003 (reg 0), 3004 (reg 3) and 3005 (priority 4) are left out, and so is
    // the excluded 3001. A named user shows as "name (number)"; 3007 has an empty name and shows
    // as its number alone.
    EXPECT_EQ(Texts(form->c_pListBoxGroupUser),
              (std::vector<std::string> {"Online (3002)", "Car (3009) (3006)", "3007"}));
    EXPECT_EQ(form->c_pLabelUserSelected->text().toStdString(), T(EN_ZOX_TEXT::ForwardSelectedUsers) + "0/16");
    EXPECT_FALSE(form->IsAddEnabled());
    EXPECT_FALSE(form->IsRemoveEnabled());

    // Changing the index alone does not refill the list here, so the handler is called directly.
    // Harbour's offline member 3003 drops out, leaving two users.
    form->c_pComboBoxGroup->setCurrentIndex(2);
    form->OnGroupChange();
    EXPECT_EQ(Texts(form->c_pListBoxGroupUser), (std::vector<std::string> {"Online (3002)", "Car (3009) (3006)"}));

    // Add, the same entry again (not doubled), then Remove; the numbers come from the
    // entries even where a name looks like a number.
    SelectRows(form->c_pListBoxGroupUser, {0, 1});
    EXPECT_TRUE(form->IsAddEnabled());
    form->OnAddClick();
    EXPECT_FALSE(form->IsAddEnabled()); // everything selected is chosen already
    // Adding a second time with the same selection neither doubles the entries nor raises the
    // count.
    form->OnAddClick();
    EXPECT_EQ(form->c_pListBoxSelectUser->count(), 2);
    EXPECT_EQ(form->c_pLabelUserSelected->text().toStdString(), T(EN_ZOX_TEXT::ForwardSelectedUsers) + "2/16");
    std::vector<std::string> chosen;
    form->GetSelectedUsers(chosen);
    // "Car (3009) (3006)" gives 3006, the entry's number, not the 3009 that appears inside the
    // name.
    EXPECT_EQ(chosen, (std::vector<std::string> {"3002", "3006"}));
    SelectRows(form->c_pListBoxSelectUser, {0});
    EXPECT_TRUE(form->IsRemoveEnabled());
    // Removes row 0 (3002). The selection goes with it, so Remove turns off again.
    form->OnRemoveClick();
    chosen.clear();
    form->GetSelectedUsers(chosen);
    EXPECT_EQ(chosen, (std::vector<std::string> {"3006"}));
    EXPECT_FALSE(form->IsRemoveEnabled());
}

TEST_F(PushTargets, AddStopsAtSixteen)
{
    // Twenty users with empty names, so each entry's text is just its number, 4000 to 4019.
    cache.users.clear();
    for (int i = 0; i < 20; ++i)
        cache.users.push_back(User(std::to_string(4000 + i), "", 1));
    // Shows the form again so the lists are rebuilt from the changed cache.
    form->OnFormShow();
    SelectRows(form->c_pListBoxGroupUser, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    form->OnAddClick();
    ASSERT_EQ(form->c_pListBoxSelectUser->count(), 15);
    SelectRows(form->c_pListBoxGroupUser, {15, 16, 17});
    EXPECT_TRUE(form->IsAddEnabled());
    // With 15 already chosen, only the first of the three selected rows (4015) fits. This brings
    // the count to 16, after which Add is off.
    form->OnAddClick();
    EXPECT_EQ(Texts(form->c_pListBoxSelectUser).back(), "4015");
    EXPECT_EQ(form->c_pListBoxSelectUser->count(), 16);
    EXPECT_EQ(form->c_pLabelUserSelected->text().toStdString(), T(EN_ZOX_TEXT::ForwardSelectedUsers) + "16/16");
    EXPECT_FALSE(form->IsAddEnabled());
}

TEST_F(PushTargets, ResultsOfThePicturesAndNoKeyCloses)
{
    // Each case runs its action from inside exec()'s event loop and expects exec() to return its
    // result: 1 for ok, 2 for cancel or close.
    struct Case {
        const char *what;
        std::function<void(TVpSelectUserForm &)> act;
        int result;
    };
    const Case cases[] = {
        {"ok", [](TVpSelectUserForm &f) { f.OnImageOkClick(); }, 1},
        {"cancel", [](TVpSelectUserForm &f) { f.OnImageCancelClick(); }, 2},
        {"close", [](TVpSelectUserForm &f) { f.OnImageCloseClick(); }, 2},
        {"esc, then ok",
         [](TVpSelectUserForm &f) {
             // Neither Escape nor Return closes the dialog; it is still visible, and only the ok
             // picture ends it with 1.
             QTest::keyClick(&f, Qt::Key_Escape);
             QTest::keyClick(&f, Qt::Key_Return);
             EXPECT_TRUE(f.isVisible());
             f.OnImageOkClick();
         },
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TVpSelectUserForm dialog(nullptr, &cache);
        // A zero-delay timer fires once exec() has started its loop. The lambda captures c and
        // dialog by reference, and both live until exec() returns.
        QTimer::singleShot(0, &dialog, [&] { c.act(dialog); });
        EXPECT_EQ(dialog.exec(), c.result);
    }
}

using zoxtest::FakeVpAlertActions;

// A press followed by a release at the widget's centre, the pair a panel click needs.
void Click(QWidget *w)
{
    const QPoint c(w->width() / 2, w->height() / 2);
    SendMouse(w, QEvent::MouseButtonPress, c);
    SendMouse(w, QEvent::MouseButtonRelease, c);
}

class Alerts : public ::testing::Test {
protected:
    void SetUp() override
    {
        UiApp();
        auto a = std::make_unique<FakeVpAlertActions>();
        // Kept as a raw pointer to read what the alert window asked for. The form owns the object
        // after the move.
        actions = a.get();
        form = std::make_unique<TVpAlertForm>(nullptr, std::move(a));
        QObject::connect(form.get(), &TVpAlertForm::alertClosed,
                         [this](const std::string &number) { closed.push_back(number); });
    }
    FakeVpAlertActions *actions = nullptr;
    std::unique_ptr<TVpAlertForm> form;
    // Filled from alertClosed in emission order.
    std::vector<std::string> closed; // the alerts that acted and went, in order
};

TEST_F(Alerts, StackAnswerAndDeclineByClick)
{
    // The alert holds the cache's name; its label shows name and number, or the number alone.
    TVpAlertCtrl *first = form->AddAlert("3001", "Driver One", 12, 0xA1);
    TVpAlertCtrl *second = form->AddAlert("3002", "", 13, 0xA2);
    // Each stacked alert is 300 by 120, so two make the window 240 high.
    EXPECT_EQ(form->size(), QSize(300, 240));
    EXPECT_EQ(first->c_pLabelTitle->text().toStdString(), T(EN_ZOX_TEXT::VpAlertTitle));
    EXPECT_EQ(first->c_pLabelUser->text().toStdString(), "Driver One (3001)");
    EXPECT_EQ(second->c_pLabelUser->text().toStdString(), "3002");
    EXPECT_EQ(first->c_pLabelAnswer->text().toStdString(), T(EN_ZOX_TEXT::Answer));
    EXPECT_TRUE(first->c_pTimer->isActive());
    EXPECT_EQ(first->c_pTimer->interval(), 1000);
    // One tick of the second alert's countdown, 30 to 29, which its decline caption shows later.
    second->OnTimerOut();

    QPointer<TVpAlertCtrl> gone = first;
    Click(first->c_pPanelAnswer);
    EXPECT_EQ(actions->starts, (std::vector<std::tuple<std::string, std::string, int32_t>> {{"3001", "Driver One", 12}}));
    EXPECT_TRUE(actions->stops.empty());
    EXPECT_FALSE(form->HasAlert("3001"));
    EXPECT_EQ(form->GetAlertCount(), 1);
    EXPECT_EQ(form->size(), QSize(300, 120));
    // The answered alert is freed through deferred deletion. Sending the posted DeferredDelete
    // events frees it and nulls the QPointer.
    EXPECT_FALSE(gone.isNull()); // freed later, not under its own click
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    // The second keeps its own countdown.
    EXPECT_EQ(second->c_pLabelDecline->text().toStdString(), T(EN_ZOX_TEXT::Decline) + "(29)");
    EXPECT_TRUE(second->c_pTimer->isActive());

    // A failed answer refuses like a decline; the decline button declines.
    actions->startResult = -3;
    TVpAlertCtrl *third = form->AddAlert("3003", "3003", 14, 0xA3);
    Click(third->c_pPanelAnswer);
    Click(second->c_pPanelDecline);
    EXPECT_EQ(actions->stops, (std::vector<std::tuple<uint32_t, uint32_t, std::string>> {
                                  {14, 0xA3, "3003"}, {13, 0xA2, "3002"}}));
    EXPECT_EQ(form->GetAlertCount(), 0);
    EXPECT_EQ(closed, (std::vector<std::string> {"3001", "3003", "3002"}));
}

TEST_F(Alerts, HoverColoursFollowThePointer)
{
    TVpAlertCtrl *a = form->AddAlert("3001", "3001", 12, 0xA1);
    // Checks whether the style sheet contains the colour's #rrggbb name.
    auto shows = [](QWidget *w, QColor c) { return w->styleSheet().contains(c.name()); };
    EXPECT_TRUE(shows(a->c_pPanelDecline, QColor(255, 97, 89)));
    SendEnter(a->c_pPanelDecline);
    EXPECT_TRUE(shows(a->c_pPanelDecline, QColor(255, 62, 51)));
    SendLeave(a->c_pPanelDecline);
    EXPECT_TRUE(shows(a->c_pPanelDecline, QColor(255, 97, 89)));
    SendEnter(a->c_pPanelAnswer);
    EXPECT_TRUE(shows(a->c_pPanelAnswer, QColor(55, 208, 82)));
}

// An alert nobody touches declines itself once, 30 seconds after it appeared.
TEST_F(Alerts, CountdownDeclinesExactlyOnce)
{
    TVpAlertCtrl *a = form->AddAlert("3001", "3001", 12, 0xA1);
    EXPECT_EQ(a->c_pLabelDecline->text().toStdString(), T(EN_ZOX_TEXT::Decline) + "(30)");
    std::vector<std::string> captions;
    QPointer<TVpAlertCtrl> alive = a;
    // Ticks once per simulated second until the alert leaves. The limit of 35 ends the loop if it
    // never declines, and the QPointer check keeps `a` from being used once it is freed.
    for (int second = 1; second <= 35 && alive && form->HasAlert("3001"); ++second) {
        a->OnTimerOut();
        captions.push_back(a->c_pLabelDecline->text().toStdString());
    }
    ASSERT_EQ(captions.size(), 30u);
    // Tick 20 leaves 10 seconds, and tick 21 shows "(09)", two digits with a leading zero.
    EXPECT_EQ(captions[19], T(EN_ZOX_TEXT::Decline) + "(10)");
    EXPECT_EQ(captions[20], T(EN_ZOX_TEXT::Decline) + "(09)");
    EXPECT_FALSE(a->c_pTimer->isActive());
    // A click that was already queued when it timed out changes nothing.
    a->OnRejectClick();
    a->OnAcceptClick();
    EXPECT_EQ(actions->stops.size(), 1u);
    EXPECT_TRUE(actions->starts.empty());
    EXPECT_EQ(closed, std::vector<std::string> {"3001"});
}

TEST_F(Alerts, ShowingEndsWithTheLastAlertAndWithdrawalSendsNothing)
{
    form->AddAlert("3001", "3001", 12, 0xA1);
    // The window opens and the caller goes on: no message loop of its own.
    form->ShowAlerts();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isModal());
    // A push that arrives meanwhile joins the stack.
    form->AddAlert("3002", "3002", 13, 0xA2);
    // A second call while the window is already showing only adds the new alert to the stack.
    form->ShowAlerts();
    EXPECT_EQ(form->GetAlertCount(), 2);
    form->RemoveAlert("3001"); // a stop notice of the server
    // An unknown number is ignored.
    form->RemoveAlert("3999");
    EXPECT_TRUE(form->isVisible());
    form->RemoveAlert("3002");
    // Removing the last alert ends the showing with result 1. Withdrawals call no action and emit
    // no alertClosed.
    EXPECT_EQ(form->result(), 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(actions->stops.empty());
    EXPECT_TRUE(actions->starts.empty());
    EXPECT_TRUE(closed.empty()); // a withdrawal is not an answer
}

} // namespace
