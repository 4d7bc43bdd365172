#pragma once
// The main window's bottom strip: the operate bar (one button per row of the
// quick-action table, those of the selection's kind shown, paged with the two slide
// pictures), the status bar's three panes, and the task buttons (chat, end calls,
// speak, dial pad) with the chat indicator. Which actions are usable is
// CQuickActions'; what they do is the call operations'. User-interface thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class IDispatchCacheReads;
class TButtonCtrl;
class TMainForm;
class TMultiImageCtrl;
struct CMainQuickActions;
namespace zox::quick {
class CQuickActions;
struct ST_ZOX_QUICK_ACTION;
}

// One quick action of the operate bar: its row of the quick-action table (kind,
// caption, tests, operation) and its button.
struct TOperateButtonMap {
    const zox::quick::ST_ZOX_QUICK_ACTION *action = nullptr;
    TButtonCtrl *button = nullptr;
};

// A task button of the dispatch control panel and its enable test.
struct TTaskButtonPair {
    std::function<bool()> enableTest;
    TMultiImageCtrl *button = nullptr;
};

class TMainBottomStrip {
public:
    static constexpr int kTaskButtonCount = 4;

    explicit TMainBottomStrip(TMainForm &form);
    ~TMainBottomStrip();
    TMainBottomStrip(const TMainBottomStrip &) = delete;
    TMainBottomStrip &operator=(const TMainBottomStrip &) = delete;

    // --- Creation (in this order) ---
    void InitTaskButtons();
    void InitOperateButtons();
    // The buttons' clicks run the call operations.
    void BindOperationActions();

    // --- Operate bar ---
    // The selection's buttons shown, each enabled by its test; the task buttons likewise.
    void UpdateOperateButtons();
    void LayoutOperateButtons();
    void OnImageSlideLeftClick();
    void OnImageSlideRightClick();
    void OnPanelRightBottomResize();
    const std::vector<TButtonCtrl *> &VisibleOperateButtons() const { return m_visibleButtons; }
    int GetPageIndex() const { return m_pageIndex; }
    // The quick action of the table row with this id; null when there is none.
    const TOperateButtonMap *OperateEntry(std::string_view id) const;
    // The enable tests of the quick actions and task buttons.
    zox::quick::CQuickActions &QuickActions() const;
    // Where the tests read the server-data cache (null: the console's data module).
    void SetQuickActionCache(IDispatchCacheReads *cache);

    // --- Task buttons and the chat indicator ---
    TTaskButtonPair &TaskButton(int i) { return m_taskButtons[i]; }
    void OnChatTimerOut();
    void UpdateChatIcon();
    const std::string &GetChatImageName() const { return m_chatImageName; }

    // --- Status bar ---
    void ShowDispatchStatus(int kind, const std::string &object, const std::string &speaker);
    void SetSpeakerText(const std::string &text);

private:
    void BindQuickActions();

    TMainForm &m_form;
    std::vector<TOperateButtonMap> m_operateMap; // one per row of the quick-action table
    std::vector<TButtonCtrl *> m_visibleButtons;
    int m_pageIndex = 0;
    TTaskButtonPair m_taskButtons[kTaskButtonCount];
    std::string m_chatImageName;
    mutable std::unique_ptr<CMainQuickActions> m_quick;
};
