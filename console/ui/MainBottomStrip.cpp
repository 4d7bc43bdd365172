/*
 * Runs the main window's bottom strip: the operate bar, the status panes and the four task
 * buttons. InitTaskButtons must run before InitOperateButtons, because it resets the task pairs to
 * which BindQuickActions then gives enable tests; BindOperationActions then wires the clicks.
 * UpdateOperateButtons picks the buttons whose quick action matches the selection's kind and
 * enables each through the rules. LayoutOperateButtons places the current page of those buttons.
 * The rules live in a CMainQuickActions that is made on first use, reads the window's state, and
 * is pointed at a data cache on every use.
 */
#include "console/ui/MainBottomStrip.h"
#include "console/ui/QText.h"

#include "console/CurrentSelection.h"
#include "console/MainListCache.h"
#include "console/MainWindowLayout.h"
#include "console/OperateBarLayout.h"
#include "console/ui/Adduserfrm.h"
#include "console/ui/Callprogressfrm.h"
#include "console/ui/MainOperationsHost.h"
#include "console/ui/Mainfrm.h"
#include "console/ui/SkinPanel.h"
#include "console/ui/TButtonCtrl.h"
#include "console/ui/TMultiImageCtrl.h"
#include "core/EditionText.h"
#include "core/SystemConfig.h"
#include "core/ZoxLoginCache.h"
#include "dispatch/CallStatusText.h"
#include "dispatch/DispatchCacheReads.h"
#include "dispatch/QuickActions.h"
#include "video/RtspClient.h"

#include <QLabel>

#include <algorithm>

using namespace zox::mainwnd;

namespace {



} // namespace

// The quick-action rules with what they read of the window.
struct CMainQuickActions : zox::quick::IQuickActionHost {
    // rules is given this object as its host, so the overrides below answer the rules' questions
    // about the window.
    explicit CMainQuickActions(const TMainForm &form)
        : m_form(form), rules(CurrentSelection, form.Core().Lines(), *this)
    {
    }

    bool IsVideoEnabled() const override { return g_pSystemConfig && g_pSystemConfig->IsVideoEnabled(); }
    uint8_t OwnPriority() const override { return m_form.Core().OwnPriority(); }
    bool IsBridgeReady() const override { return m_form.Core().IsBridgeReady(); }
    bool HasRtspClient() const override { return m_form.Core().Video().HasRtspClient(); }
    bool IsRtspPlaying(int userType, const std::string &number) const override
    {
        return g_pRtspClient && g_pRtspClient->IsPlaying(userType, number);
    }
    bool IsCallProgressShownInPanel() const override
    {
        // The prompt panel may be missing or may hold no progress form; either case reads as not
        // shown.
        const auto *progress = m_form.c_pPanelPrompt ? m_form.c_pPanelPrompt->findChild<TCallProgressForm *>() : nullptr;
        return progress && progress->IsShownInPanel();
    }

    // Points the rules at the given cache, or at the console's data module.
    void SelectCache()
    {
        // A cache set for tests takes precedence over the data module.
        if (testCache) {
            rules.SetCache(testCache);
            return;
        }
        // The reads wrapper is rebuilt only when the global module pointer changes, so repeated
        // calls reuse it. A null module leaves the rules with a null cache.
        if (g_pZoxDataModule != m_module) {
            m_module = g_pZoxDataModule;
            moduleReads = m_module ? std::make_unique<TZoxDataModuleDispatchReads>(*m_module) : nullptr;
        }
        rules.SetCache(moduleReads.get());
    }

    const TMainForm &m_form;
    zox::quick::CQuickActions rules;
    IDispatchCacheReads *testCache = nullptr;
    TZoxDataModule *m_module = nullptr;
    std::unique_ptr<TZoxDataModuleDispatchReads> moduleReads;
};

zox::quick::CQuickActions &TMainBottomStrip::QuickActions() const
{
    // Made on first use even from const callers, which is why m_quick is mutable. The cache is
    // selected again on every call, so a new data module or test cache takes effect at the next
    // test.
    if (!m_quick)
        m_quick = std::make_unique<CMainQuickActions>(m_form);
    m_quick->SelectCache();
    return m_quick->rules;
}

void TMainBottomStrip::SetQuickActionCache(IDispatchCacheReads *cache)
{
    // Ensures m_quick exists. The cache is applied at the next QuickActions call, and null returns
    // the rules to the data module.
    QuickActions();
    m_quick->testCache = cache;
}

void TMainBottomStrip::BindQuickActions()
{
    for (int i = 0; i < kTaskButtonCount; ++i)
        m_taskButtons[i].enableTest = [this, i] { return QuickActions().IsTaskEnabled(i); };
    m_form.OperationsHost().SetAddUserPicker([this](std::string &number, std::string &name) {
        TAddUserForm form(&m_form);
        // True only when the dialog ends with result 1 and GetSelectedUser reports success with 0.
        return form.ShowModal() == 1 && form.GetSelectedUser(number, name) == 0;
    });
}

void TMainBottomStrip::UpdateOperateButtons()
{
    // A copy of the old visible list, so that the layout runs again only when the set or order of
    // buttons changes.
    const std::vector<TButtonCtrl *> before = m_visibleButtons;
    m_visibleButtons.clear();
    // The group tests of this refresh share one read of the cache.
    const zox::quick::CQuickActions::Refresh refresh(QuickActions());
    for (const TOperateButtonMap &e : m_operateMap) {
        if (e.action->kind == CurrentSelection.kind) {
            // Placed by the layout: a button paged out of the bar stays out of sight.
            e.button->SetEnabled(QuickActions().IsEnabled(*e.action));
            m_visibleButtons.push_back(e.button);
        } else {
            e.button->hide();
        }
    }
    // When nothing changed, each button keeps the shown or hidden state the last layout gave it,
    // and the page index is kept rather than reset.
    if (m_visibleButtons != before)
        LayoutOperateButtons();
    // Task buttons without a test, or not yet made, are left as they are.
    for (TTaskButtonPair &p : m_taskButtons)
        if (p.button && p.enableTest)
            p.button->SetEnabled(p.enableTest());
}

const TOperateButtonMap *TMainBottomStrip::OperateEntry(std::string_view id) const
{
    // Scans in table order. The returned pointer stays valid until InitOperateButtons clears the
    // map.
    for (const TOperateButtonMap &e : m_operateMap)
        if (id == e.action->id)
            return &e;
    return nullptr;
}


// ---------------------------------------------------------------------------------
// Status bar

void TMainBottomStrip::ShowDispatchStatus(int kind, const std::string &object, const std::string &speaker)
{
    // DispatchStatusFor turns the call state into the three pane texts and whether the status
    // picture shows.
    const zox::call::DispatchStatusView v = zox::call::DispatchStatusFor(kind, object, speaker);
    m_form.c_pImageDispatchStatus->setVisible(v.pictureShown);
    m_form.c_pStatusPaneStatus->setText(Q(v.status));
    m_form.c_pStatusPaneObject->setText(Q(v.object));
    m_form.c_pStatusPaneSpeaker->setText(Q(v.speaker));
}

void TMainBottomStrip::SetSpeakerText(const std::string &text) { m_form.c_pStatusPaneSpeaker->setText(Q(text)); }

void TMainBottomStrip::BindOperationActions()
{
    for (const TOperateButtonMap &e : m_operateMap)
        e.button->SetOnClick([this, action = e.action](TButtonCtrl *clicked) {
            // The clicked button is stored on the operations host before the operation runs, so
            // the operation can use the button it came from.
            m_form.m_opsHost->m_menuAnchor = clicked;
            action->operation(m_form.Core().Operations());
        });

    // Chat, end calls, speak (held: the right to speak), dial pad.
    if (TMultiImageCtrl *b = m_taskButtons[0].button)
        b->SetOnClick([this](QLabel *) { m_form.StartChatProgram(); });
    if (TMultiImageCtrl *b = m_taskButtons[1].button)
        b->SetOnClick([this](QLabel *) { m_form.EndAllCalls(); });
    if (TMultiImageCtrl *b = m_taskButtons[2].button) {
        // Speak acts on press and on release rather than on click, so the talk burst is requested
        // while the button is held.
        b->SetOnMouseDown([this](QLabel *) { m_form.RequestTalkBurst(); });
        b->SetOnMouseUp([this](QLabel *) { m_form.ReleaseTalkBurst(); });
    }
    if (TMultiImageCtrl *b = m_taskButtons[3].button)
        b->SetOnClick([this](QLabel *) { m_form.ToggleDialPanel(); });
}

void TMainBottomStrip::InitTaskButtons()
{
    // Clears any earlier buttons and tests. This is why this method must come before
    // InitOperateButtons, which binds the tests.
    for (TTaskButtonPair &p : m_taskButtons)
        p = TTaskButtonPair{};
    // Matches the chat button's first image, so UpdateChatIcon swaps the image only when the state
    // really differs.
    m_chatImageName = "IMG_CHAT_OFFLINE_NORMAL";
    struct Row {
        const char *names[4]; // normal, focused, pressed, disabled
    };
    const Row rows[kTaskButtonCount] = {
        {{"IMG_CHAT_OFFLINE_NORMAL", "IMG_CHAT_OFFLINE_NORMAL", "IMG_CHAT_OFFLINE_NORMAL", "IMG_CHAT_OFFLINE_NORMAL"}},
        {{"IMG_CALL_END_NORMAL", "IMG_CALL_END_FOCUSED", "IMG_CALL_END_FOCUSED", "IMG_CALL_END_NORMAL"}},
        {{"IMG_BTN_SPEAK_NORMAL", "IMG_BTN_SPEAK_FOCUSED", "IMG_BTN_SPEAK_FOCUSED", "IMG_BTN_SPEAK_NORMAL"}},
        {{"IMG_BTN_DIAL_NORMAL", "IMG_BTN_DIAL_FOCUSED", "IMG_BTN_DIAL_PRESSED", "IMG_BTN_DIAL_NORMAL"}},
    };
    for (int i = 0; i < kTaskButtonCount; ++i) {
        auto *b = new TMultiImageCtrl(m_form.c_pPanelDispatchCtrl);
        b->SetForegroundImage(rows[i].names[0], rows[i].names[1], rows[i].names[2], rows[i].names[3]);
        b->SetImageStatus(zox::skin::kPictureNormal);
        // Buttons are placed side by side from the left, each centred vertically in the strip's
        // height.
        b->move(i * b->width(), (kRightBottomHeight - b->height()) / 2);
        b->show();
        m_taskButtons[i].button = b;
    }
    // The enable tests are bound with the quick actions (BindQuickActions); the four
    // actions by the call-control step.
    m_form.c_pPanelDispatchCtrl->setFixedWidth(DispatchPanelWidth(m_taskButtons[2].button->width()));
}

void TMainBottomStrip::InitOperateButtons()
{
    m_operateMap.clear();
    for (const zox::quick::ST_ZOX_QUICK_ACTION &a : zox::quick::QuickActionTable()) {
        // One hidden button per table row; UpdateOperateButtons decides which of them show.
        auto *button = new TButtonCtrl(m_form.c_pPanelOperateCtrl, ZoxQText(a.caption));
        button->hide();
        // Stores the address of the table row, so the table must outlive the map.
        m_operateMap.push_back({&a, button});
    }
    m_visibleButtons.clear();
    m_pageIndex = 0;
    BindQuickActions();
}

void TMainBottomStrip::LayoutOperateButtons()
{
    const int n = static_cast<int>(m_visibleButtons.size());
    // The layout takes the bar width, both arrow widths, the visible count and the page, and
    // returns which buttons show, where each goes, and the state of each arrow.
    const OperateBarLayout l = LayoutOperateBar(m_form.c_pPanelOperateCtrl->width(), m_form.c_pImageSlideLeft->width(),
                                                m_form.c_pImageSlideRight->width(), n, m_pageIndex);
    for (int i = 0; i < n; ++i) {
        TButtonCtrl *b = m_visibleButtons[static_cast<std::size_t>(i)];
        if (l.IsShown(i)) {
            // lefts holds only the shown buttons, so it is indexed from l.first.
            b->move(l.lefts[static_cast<std::size_t>(i - l.first)], kOperateTop);
            b->show();
        } else {
            b->hide();
        }
    }
    m_form.SetPictureEnabled(m_form.c_pImageSlideLeft, l.leftArrowEnabled);
    m_form.SetPictureEnabled(m_form.c_pImageSlideRight, l.rightArrowEnabled);
}

void TMainBottomStrip::OnImageSlideLeftClick()
{
    // Nothing moves when the bar is already at the first page.
    if (m_pageIndex > 0) {
        m_pageIndex = SlideLeft(m_pageIndex);
        LayoutOperateButtons();
    }
}

void TMainBottomStrip::OnImageSlideRightClick()
{
    const int n = static_cast<int>(m_visibleButtons.size());
    // Nothing moves once the page index reaches the last visible button's index.
    if (m_pageIndex + 1 < n) {
        m_pageIndex = SlideRight(m_pageIndex, n);
        LayoutOperateButtons();
    }
}

void TMainBottomStrip::OnPanelRightBottomResize()
{
    // A resize can arrive before these panels exist; nothing is placed in that case.
    if (!m_form.c_pPanelOperateCtrl || !m_form.c_pSeparatorStatusCtrl)
        return;
    const int w = m_form.c_pPanelOperateCtrl->width();
    const int h = m_form.c_pPanelOperateCtrl->height();
    m_form.c_pImageSlideLeft->move(0, 0);
    m_form.c_pImageSlideRight->move(w - m_form.c_pImageSlideRight->width(), 0);
    // 10 px margins on each side, with the width clamped at 0: a 15 px panel gives 15 - 20, which
    // becomes 0.
    m_form.c_pSeparatorStatusCtrl->setGeometry(10, 55, std::max(w - 2 * 10, 0), 1);
    m_form.c_pPanelStatusBar->setGeometry(0, h - kStatusBarHeight, w, kStatusBarHeight);
    // The resize host sits against the right edge of the dispatch panel, with its grip at the
    // bottom. The grip shows only when the window is neither maximized nor full screen.
    m_form.c_pPanelResizeHost->setGeometry(m_form.c_pPanelDispatchCtrl->width() - kResizeHostWidth, 0, kResizeHostWidth,
                                    m_form.c_pPanelDispatchCtrl->height());
    m_form.c_pImageResize->move(0, m_form.c_pPanelResizeHost->height() - kResizeHostWidth);
    m_form.c_pImageResize->setVisible(!m_form.isMaximized() && !m_form.isFullScreen());
    // Before InitOperateButtons there are no operate buttons to lay out.
    if (m_operateMap.empty())
        return;
    LayoutOperateButtons();
}

void TMainBottomStrip::OnChatTimerOut()
{
    // Timer ticks while the core is not running leave the icon as it is.
    if (m_form.Core().IsRunning())
        UpdateChatIcon();
}

void TMainBottomStrip::UpdateChatIcon()
{
    std::string name;
    const bool bridge = m_form.Core().IsBridgeReady();
    // When the bridge is ready, online images are used, showing the message variant while unread
    // messages exist. Otherwise offline images are used, keyed on new messages. A missing list
    // cache reads as no messages.
    if (bridge)
        name = (m_form.Core().ListCache() && m_form.Core().ListCache()->CountWxUnreadMessages()) ? "IMG_CHAT_ONLINE_MESSAGE"
                                                                       : "IMG_CHAT_ONLINE_NORMAL";
    else
        name = (m_form.Core().ListCache() && m_form.Core().ListCache()->CountWxNewMessages()) ? "IMG_CHAT_OFFLINE_MESSAGE"
                                                                    : "IMG_CHAT_OFFLINE_NORMAL";
    // The image is reloaded only when its name changes, so a tick that changes nothing costs no
    // image load.
    if (name == m_chatImageName)
        return;
    m_chatImageName = name;
    m_taskButtons[0].button->UpdateForegroundImage(name, name, name, name);
}

TMainBottomStrip::TMainBottomStrip(TMainForm &form) : m_form(form) {}

// The buttons are children of the window's panels and go with them.
TMainBottomStrip::~TMainBottomStrip() = default;
