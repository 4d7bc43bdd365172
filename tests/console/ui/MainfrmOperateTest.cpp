// The operate bar of the main window: which buttons show for the selection, where they
// go, the slide arrows; the task buttons and the chat indicator.
#include "console/ui/MainOperationsHost.h"
#include "MainFormFixture.h"

#include "console/MainListRules.h"
#include "console/OperateBarLayout.h"
#include "console/ContactsDb.h"
#include "console/ui/Contactfrm.h"
#include "console/ui/Dialpanelfrm.h"
#include "console/ui/TButtonCtrl.h"
#include "console/ui/TGroupCellCtrl.h"
#include "console/ui/TMultiImageCtrl.h"
#include "console/ui/TUserCellCtrl.h"

#include <QLabel>

using namespace zox::mainwnd;

namespace {

class OperateBar : public MainFormFixture {
protected:
    void SetUp() override
    {
        Build(false);
        FillCache(6);
        form->ReloadLists();
        ShowForm();
    }
    std::vector<QString> Captions()
    {
        std::vector<QString> out;
        for (TButtonCtrl *b : form->BottomStrip().VisibleOperateButtons())
            out.push_back(b->Caption()->text());
        return out;
    }
    void ExpectLayout(const char *what)
    {
        const auto &v = form->BottomStrip().VisibleOperateButtons();
        const OperateBarLayout l = LayoutOperateBar(form->c_pPanelOperateCtrl->width(), 45, 45,
                                                    static_cast<int>(v.size()), form->BottomStrip().GetPageIndex());
        for (int i = 0; i < static_cast<int>(v.size()); ++i) {
            EXPECT_EQ(v[i]->isVisible(), l.IsShown(i)) << what << " " << i;
            if (l.IsShown(i)) {
                EXPECT_EQ(v[i]->pos(), QPoint(l.lefts[i - l.first], 10)) << what << " " << i;
            }
        }
        EXPECT_EQ(form->c_pImageSlideLeft->isEnabled(), l.leftArrowEnabled) << what;
        EXPECT_EQ(form->c_pImageSlideRight->isEnabled(), l.rightArrowEnabled) << what;
    }
};

TEST_F(OperateBar, ButtonsFollowTheSelectionKind)
{
    EXPECT_TRUE(form->BottomStrip().VisibleOperateButtons().empty());
    TGroupCellCtrl *g = nullptr;
    for (TGroupCellCtrl *t : form->Lists().GroupCells())
        if (t->GetGroupId() == 11)
            g = t;
    g->OnClickHandler(g);
    EXPECT_EQ(Captions(), (std::vector<QString>{"Video Push", "Stop Video", "PTT Call", "Join PTT", "REL PTT",
                                                "Voice CONF", "Video CONF", "REL CONF", "Add User", "IM"}));
    ExpectLayout("group");
    form->Lists().UserCells()[0]->OnClickHandler(form->Lists().UserCells()[0]);
    EXPECT_EQ(form->BottomStrip().VisibleOperateButtons().size(), 14u);
    EXPECT_EQ(Captions().front(), "Video Push");
    EXPECT_EQ(Captions().back(), "IM");
    ExpectLayout("user");
}

TEST_F(OperateBar, PagingKeepsItsIndexAcrossSelections)
{
    form->OnImageMaxClick(); // a normal window we can size
    form->resize(800, 600);
    QCoreApplication::processEvents();
    form->SelectGroupCell(kGroupTypeServer, 11);
    form->Lists().UserCells()[0]->OnClickHandler(nullptr);
    ASSERT_EQ(form->BottomStrip().VisibleOperateButtons().size(), 14u);
    const OperateBarLayout l = LayoutOperateBar(form->c_pPanelOperateCtrl->width(), 45, 45, 14, 0);
    ASSERT_LT(l.perPage, 14) << "the bar must page at this width";
    ExpectLayout("page 0");
    form->OnUpdateTimerOut();
    ExpectLayout("page 0 after a refresh");
    for (int i = 0; i < 20; ++i)
        form->BottomStrip().OnImageSlideRightClick();
    EXPECT_EQ(form->BottomStrip().GetPageIndex(), 13);
    ExpectLayout("last page");
    // A group selection shows its last actions; the page index stays.
    form->SelectGroupCell(kGroupTypeServer, 11);
    EXPECT_EQ(form->BottomStrip().GetPageIndex(), 13);
    ExpectLayout("group after paging");
    // The refresh keeps the bar as laid out: no paged-out button comes back.
    form->OnUpdateTimerOut();
    ExpectLayout("group after a refresh");
    form->BottomStrip().OnImageSlideLeftClick();
    EXPECT_EQ(form->BottomStrip().GetPageIndex(), 12);
    ExpectLayout("one left");
    for (int i = 0; i < 20; ++i)
        form->BottomStrip().OnImageSlideLeftClick();
    EXPECT_EQ(form->BottomStrip().GetPageIndex(), 0);
    ExpectLayout("first page");
    EXPECT_FALSE(form->c_pImageSlideLeft->isEnabled());
}

// A cache whose chat tables hold what a case says.
struct ChatCache : FakeListCache {
    bool newMessages = false; // rows in wx_newmsg
    bool unread = false;      // unread rows in wx_message
    bool CountWxNewMessages() override { return newMessages; }
    bool CountWxUnreadMessages() override { return unread; }
};

TEST_F(OperateBar, TaskButtonsAndChatIndicator)
{
    EXPECT_EQ(form->c_pPanelDispatchCtrl->width(), 264);
    // Chat, end calls, speak, dial pad from the left; pictures disabled, normal, focused, pressed.
    const PictureNames names[TMainBottomStrip::kTaskButtonCount] = {
        {"IMG_CHAT_OFFLINE_NORMAL", "IMG_CHAT_OFFLINE_NORMAL", "IMG_CHAT_OFFLINE_NORMAL", "IMG_CHAT_OFFLINE_NORMAL"},
        {"IMG_CALL_END_NORMAL", "IMG_CALL_END_NORMAL", "IMG_CALL_END_FOCUSED", "IMG_CALL_END_FOCUSED"},
        {"IMG_BTN_SPEAK_NORMAL", "IMG_BTN_SPEAK_NORMAL", "IMG_BTN_SPEAK_FOCUSED", "IMG_BTN_SPEAK_FOCUSED"},
        {"IMG_BTN_DIAL_NORMAL", "IMG_BTN_DIAL_NORMAL", "IMG_BTN_DIAL_FOCUSED", "IMG_BTN_DIAL_PRESSED"},
    };
    for (int i = 0; i < TMainBottomStrip::kTaskButtonCount; ++i) {
        const TMultiImageCtrl *b = form->BottomStrip().TaskButton(i).button;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->ForegroundNames(), names[i]) << i;
        EXPECT_EQ(b->x(), 64 * i) << i;
    }
    EXPECT_EQ(form->BottomStrip().GetChatImageName(), "IMG_CHAT_OFFLINE_NORMAL");

    ChatCache chat;
    form->Core().SetListCache(&chat);
    bool running = false, bridge = false;
    form->Core().SetRunningTest([&] { return running; });
    form->Core().SetBridgeReadyTest([&] { return bridge; });
    // Not logged in: the timer leaves the button alone.
    bridge = chat.unread = true;
    form->BottomStrip().OnChatTimerOut();
    EXPECT_EQ(form->BottomStrip().GetChatImageName(), "IMG_CHAT_OFFLINE_NORMAL");

    struct Case {
        bool bridge, newMessages, unread;
        const char *picture;
    };
    const Case cases[] = {
        {true, false, false, "IMG_CHAT_ONLINE_NORMAL"},   {true, true, false, "IMG_CHAT_ONLINE_NORMAL"},
        {true, false, true, "IMG_CHAT_ONLINE_MESSAGE"},   {false, false, true, "IMG_CHAT_OFFLINE_NORMAL"},
        {false, true, false, "IMG_CHAT_OFFLINE_MESSAGE"}, {false, false, false, "IMG_CHAT_OFFLINE_NORMAL"},
    };
    running = true;
    for (const Case &c : cases) {
        bridge = c.bridge;
        chat.newMessages = c.newMessages;
        chat.unread = c.unread;
        form->BottomStrip().OnChatTimerOut();
        EXPECT_EQ(form->BottomStrip().GetChatImageName(), c.picture) << c.bridge << c.newMessages << c.unread;
        const PictureNames shown = {c.picture, c.picture, c.picture, c.picture};
        EXPECT_EQ(form->BottomStrip().TaskButton(0).button->ForegroundNames(), shown);
    }
    form->Core().SetListCache(&cache);
}

// The dial pad's contacts picture opens the contacts book and toggles the dial pad
// away; with the book's database not opening, the dial pad stays and says so.
TEST_F(OperateBar, DialPadContactsPictureOpensTheBookAndTogglesTheDialPadAway)
{
    form->ToggleDialPanel();
    TDialPanelForm *pad = form->OperationsHost().DialPanelForm();
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(pad->IsShownInPanel());
    EXPECT_TRUE(form->c_pPanelPrompt->isVisible());

    pad->OnImageContactClick();
    ASSERT_NE(form->ContactForm(), nullptr);
    EXPECT_TRUE(form->ContactForm()->isVisible());
    EXPECT_FALSE(pad->IsShownInPanel());
    EXPECT_FALSE(form->c_pPanelPrompt->isVisible());
    // The dial pad comes back with its task button's toggle.
    form->ToggleDialPanel();
    EXPECT_TRUE(pad->IsShownInPanel());
    form->ContactForm()->hide();
    ContactsDbCloseForTests();

    // A book that cannot open (its folder is a file): the message, and the dial pad stays.
    std::vector<std::string> tips;
    pad->SetMessageSink([&](const std::string &t) { tips.push_back(t); });
    std::filesystem::remove_all(*dir / "data");
    dir->write("data", "not a folder");
    pad->OnImageContactClick();
    EXPECT_EQ(tips, std::vector<std::string>{"Fail to open address book."});
    EXPECT_TRUE(pad->IsShownInPanel());
}

} // namespace
