#pragma once
// The dispatcher's working window: title bar, the left column with the group and user
// lists over the map panel, the right column with the split-layout bar, the video
// area, the bottom strip (operate bar, status bar, task buttons) and the prompt panel.
// Created hidden at start, shown when the login completes, alive until the program
// ends. User-interface thread only.
#include "console/ConsoleCore.h"
#include "console/MainWindowLayout.h"
#include "console/MapBridge.h"
#include "console/ui/Callalertdialog.h"
#include "dispatch/DispatchLineTable.h"
#include "dispatch/UserSelectItem.h"
#include "video/ui/VideoWndCtrl.h"

#include <QByteArray>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QShortcut;
class QSplitter;
class QTimer;
class TSkinPanel;
class TButtonCtrl;
class TMultiImageCtrl;
class TScrollBarCtrl;
class TUserCellCtrl;
class TGroupCellCtrl;
class TContactForm;
class IMainListCache;
class SkinImageMap;
class CUserTilePool;
class CGroupTilePool;
class CMainDispatchHost;
class CIncomingSignalling;
class TCallAlertForm;
class IMapWindow;
class TCallProgressForm;
class TDialPanelForm;
class CCallOperations;
class CMainOperationsHost;
class QAction;
class QMenu;
class TVpAlertForm;
class TMainVideoWall;
class TMainListPanels;
class TMainBottomStrip;
class TMainCameraMenu;
struct tmedia_session_mgr_t;
class ICameraStore;
class IDispatchCacheReads;
struct CMainQuickActions;

class TMainForm : public QWidget, public IMapCommandHost {
    Q_OBJECT
public:
    static constexpr int kImageMapSize = 32;

    // core: the console's core whose engines the window shows (null: a core of its own,
    // for a window used alone).
    explicit TMainForm(CConsoleCore *core = nullptr, QWidget *parent = nullptr);
    ~TMainForm() override;

    // --- Login completion (run by the login window, in this order) ---
    void CreateRtspClient();
    void RebuildDispatchLines();
    void ReloadLists();
    void ShowMapForm();
    // The destroy duties, also run by the login window on a restart: hot keys released,
    // sessions dropped without a release, the RTSP client freed.
    void OnFormDestroy();

    CConsoleCore &Core() const { return *m_core; }

    // --- Dispatch lines and sessions (the logic is CDispatchLineTable's) ---
    void SetLineState(ST_ZOX_DISPATCH_LINE_INFO *line, int32_t state) { m_core->Lines().SetLineState(line, state); }
    int CountFreeLines() const { return m_core->Lines().CountFreeLines(); }
    ST_ZOX_DISPATCH_LINE_INFO *GetFreeLine(bool video) const { return m_core->Lines().GetFreeLine(video); }
    ST_ZOX_DISPATCH_LINE_INFO *FindLineByName(const std::string &n) const { return m_core->Lines().FindLineByName(n); }
    ST_ZOX_DISPATCH_LINE_INFO *FindVideoCallLine(const std::string &n) const { return m_core->Lines().FindVideoCallLine(n); }
    ST_ZOX_DISPATCH_LINE_INFO *FindVideoUploadLine(const std::string &n) const
    {
        return m_core->Lines().FindVideoUploadLine(n);
    }
    // From the user state notices of the login.
    void RemoveUserFromLine(const std::string &number, uint8_t regState, const std::string &callRef,
                            uint32_t callState)
    {
        m_core->Lines().RemoveUserFromLine(number, regState, callRef, callState);
    }
    void OnUserSessionEvent(const ST_ZOX_SYSTEM_USER &user) { m_core->Lines().OnUserSessionEvent(user); }

    // The incoming calls and video pushes (the logic is CIncomingSignalling's).
    int AnswerCall(ST_ZOX_DISPATCH_LINE_INFO *line);
    void SendStopVpNotify(uint32_t sourceId, uint32_t destinationId, const std::string &number);

    // --- The incoming-call alert (created on first use, reused; console/ui/Callalertdialog) ---
    bool IsCallAlertVisible() const { return m_pCallAlert && m_pCallAlert->isVisible(); }
    TCallAlertForm *CallAlert() const { return m_pCallAlert; }

    // --- Call operations (the logic is CCallOperations'; console/ui/MainfrmOperations.cpp) ---
    // The add-to menu of "Join..." (the quick actions themselves are the operations'
    // table's).
    void OnPopupMenuAddtoClick(QAction *item);
    // Operations on lines and numbers.
    int StartVideoUpload(const std::string &number, const std::string &name, int32_t instance);
    void HangupVideoCalls();
    // Task buttons: speak, end calls, chat program, dial pad.
    void RequestTalkBurst();
    void ReleaseTalkBurst();
    void EndAllCalls();
    void StartChatProgram();
    void ToggleDialPanel();
    // Undocks the dial pad when it is shown (entering full screen).
    void TakeDialPanelOut();
    // Calls named by number (map page, dial pad, contacts book): the map page's
    // command host below.
    // The call progress panel and the dial pad (both created on first use).
    void DialFromDialPanel();
    void DialNumber(const std::string &number);
    void RedialCallProgress();
    void HideCallProgress();
    void CancelCallProgress();
    void OnCallLineStateChanged(int32_t oldState, int32_t newState);
    // The call progress panel, the dial pad, the add-to menu and the user picker of
    // "Add User" live with the operations' host.
    CMainOperationsHost &OperationsHost() const { return *m_opsHost; }
    // --- The window's side of the video engines (MainfrmVideoPush.cpp; the engines are
    // the core's Video()) ---
    // Sizes the local camera preview for the capture size; its render window (0 without).
    uintptr_t LayoutCameraPreview();
    void ShowCameraPreview(bool show);
    // The engines' hosts in this window: the video-push alerts and the Forward tool's
    // pickers live with the dispatch host.
    CMainDispatchHost &DispatchHost() const { return *m_dispatchHost; }
    QWidget *c_pPanelCameraWnd = nullptr;

    // --- Wiring set by the owner of the window ---
    // What the exit picture does after its own duties (closes the login window).
    void SetExitAction(std::function<void()> action) { m_exitAction = std::move(action); }

    // --- Layout ---
    void LayoutLeftColumn();
    void LayoutRightColumn();
    void LayoutRightTopBar();
    void SetLeftColumnVisible(bool visible);
    void SetVideoBarImagesVisible(bool visible);
    QWidget *GetLowerLeftPanel() const;
    QWidget *GetMainAreaPanel() const;
    void FoldLowerLeftPanel();
    void UnfoldLowerLeftPanel();
    void ToggleFullScreen();
    // F1 / Esc as the hot keys deliver them.
    void OnHotKey(zox::mainwnd::HotKey key);

    // --- Camera menu of the user list's title (console/ui/MainCameraMenu.*) ---
    TMainCameraMenu &CameraMenu() const { return *m_camera; }
    void OnImageCameraMenuClick();
    void OnMenuItemAddCameraClick();
    void OnMenuItemEditCameraClick();
    void OnMenuItemDeleteCameraClick();

    // --- Picture maps ---
    void SetImageCtrlStatus(QObject *control, int state);
    int GetImageCtrlStatus(QObject *control) const;

    // --- Video wall (console/ui/MainVideoWall.*) ---
    TMainVideoWall &VideoWall() const { return *m_wall; }
    // A free tile shown on the wall (growing the layout when all are busy), or null.
    TVideoWndCtrl *GetFreeVideoWindow();
    // IMapCommandHost: a floating preview of a vehicle (1) or camera (2).
    void PreviewVideo(int userType, const std::string &number) override;

    // --- Lists and selection (console/ui/MainListPanels.*) ---
    TMainListPanels &Lists() const { return *m_lists; }
    bool SelectGroupCell(int groupType, int groupId);
    bool SelectUserCell(int userType, const std::string &number, bool bySender);
    bool IsAnyLineInCall() const;

    // --- State refresh and status bar ---
    void EnableUpdateTimer(bool on);
    void OnUpdateTimerOut();
    void ShowDispatchStatus(int kind, const std::string &object, const std::string &speaker);
    void SetSpeakerText(const std::string &text);

    // --- Operate bar, status bar and task buttons (console/ui/MainBottomStrip.*) ---
    TMainBottomStrip &BottomStrip() const { return *m_strip; }
    void UpdateOperateButtons();
    // The buttons are read again by the next refresh tick (within 500 ms also while the
    // refresh timer does not run); any number of calls before it make one refresh.
    void ScheduleOperateButtons();

    // --- Map window (MainfrmMap.cpp) ---
    IMapWindow *MapForm() const { return m_pMapForm; }
    // IMapCommandHost: the operations the page's commands start.
    void StartPttCall(const std::string &number) override;
    void StartPttGroupCall(const std::vector<std::string> &numbers) override;
    void StartUserVideoUpload(const std::string &number) override;
    int StartVoiceCall(const std::string &number) override;
    void StartVoiceConference(const std::vector<std::string> &numbers) override;
    void StartVoiceGroupCall(const std::vector<std::string> &numbers) override;
    void StartVideoCall(const std::string &number) override;
    void StartVideoGroupCall(const std::vector<std::string> &numbers) override;

    // --- Flags (read by the wall and the tests) ---
    const zox::mainwnd::MainWindowModes &Modes() const { return m_modes; }
    bool IsInFullScreenToggle() const { return m_inFullScreenToggle; }
    QShortcut *FullScreenShortcut() const { return m_pFullScreenKey; }
    QShortcut *ExitFullScreenShortcut() const { return m_pExitFullScreenKey; }

    // Components (named as the form description names them).
    TSkinPanel *c_pPanelTitleBar = nullptr;
    QLabel *c_pImageLogo = nullptr;
    QLabel *c_pImageIcon = nullptr;
    QLabel *c_pLabelTitle = nullptr;
    QLabel *c_pImageSetting = nullptr;
    QLabel *c_pImageMin = nullptr;
    QLabel *c_pImageMax = nullptr;
    QLabel *c_pImageExit = nullptr;
    TSkinPanel *c_pPanelMainClient = nullptr;
    QSplitter *c_pSplitterContact = nullptr;
    TSkinPanel *c_pPanelGroupTitle = nullptr;
    QLabel *c_pLabelGroupUnit = nullptr;
    TSkinPanel *c_pPanelGroupHost = nullptr;
    QWidget *c_pFlowPanelGroup = nullptr;
    TSkinPanel *c_pPanelGroupScroll = nullptr;
    TSkinPanel *c_pPanelUserTitle = nullptr;
    QLabel *c_pLabelUserGroup = nullptr;
    QLabel *c_pImageCameraMenu = nullptr;
    TSkinPanel *c_pPanelBottomTitle = nullptr;
    QLabel *c_pImageSwitchBottom = nullptr;
    QLabel *c_pImageSwapWindow = nullptr;
    TSkinPanel *c_pPanelUserHost = nullptr;
    QWidget *c_pFlowPanelUser = nullptr;
    TSkinPanel *c_pPanelUserScroll = nullptr;
    TSkinPanel *c_pPanelGisContainer = nullptr;
    TSkinPanel *c_pPanelRightTop = nullptr;
    QLabel *c_pImageLeftVisible = nullptr;
    QLabel *c_pImageVideoTitleVisible = nullptr;
    QLabel *c_pImageSplit[9] = {};
    QLabel *c_pImageFullScreen = nullptr;
    TSkinPanel *c_pPanelVideoGroup = nullptr;
    TSkinPanel *c_pPanelRightBottom = nullptr;
    TSkinPanel *c_pPanelOperateCtrl = nullptr;
    QLabel *c_pImageSlideLeft = nullptr;
    QLabel *c_pImageSlideRight = nullptr;
    TSkinPanel *c_pSeparatorStatusCtrl = nullptr;
    TSkinPanel *c_pPanelStatusBar = nullptr;
    QLabel *c_pImageDispatchStatus = nullptr;
    QLabel *c_pStatusPaneStatus = nullptr;
    QLabel *c_pStatusPaneObject = nullptr;
    QLabel *c_pStatusPaneSpeaker = nullptr;
    TSkinPanel *c_pPanelDispatchCtrl = nullptr;
    QWidget *c_pPanelResizeHost = nullptr;
    QLabel *c_pImageResize = nullptr;
    TSkinPanel *c_pPanelPrompt = nullptr;
    TSkinPanel *c_pPanelCameraHost = nullptr;
    QTimer *c_pUpdateTimer = nullptr;
    QTimer *c_pStaleButtonsTimer = nullptr; // one refresh of stale buttons without the update timer
    QTimer *c_pScrollTimer = nullptr;
    QTimer *c_pChatTimer = nullptr;

    // Published handlers.
    void OnFormCreate();
    void OnFormShow();
    void OnFormResize();
    void OnImageMaxClick();
    void OnImageExitClick();
    void OnImageLeftVisibleClick();
    void OnImageSwitchBottomClick();
    void OnImageSwapWindowClick();
    void OnImageVideoTitleVisibleClick();
    void OnImageSettingClick();
    // The contacts book: created on first use (one for the program), then shown.
    void ShowContactForm();
    TContactForm *ContactForm() const { return m_pContactForm; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void customEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    friend class CMainOperationsHost;
    friend class TMainVideoWall;
    friend class TMainListPanels;
    friend class TMainBottomStrip;
    void ConnectCore();
    void BuildForm();
    void BuildTitleBar();
    void BuildLeftColumn();
    void BuildRightColumn();
    void BuildBottomStrip();
    void InitImageCtrlMap();
    void InitTitleBarImages();
    void InitLowerLeftPanel();
    void ApplyGeometry();
    void ApplyWindowState(bool maximized);
    void FitToStateLater();
    void SetPictureEnabled(QLabel *picture, bool enabled);
    void UpdatePictureHints();
    void RegisterHotKeys();
    void UnregisterHotKeys();

    friend struct CMainQuickActions;

    std::function<void()> m_exitAction;

    zox::mainwnd::MainWindowModes m_modes;
    zox::mainwnd::FullScreenMemory m_fullScreenMemory;
    bool m_inFullScreenToggle = false;
    QRect m_normalGeometry; // size of the window in its normal state, kept across full screen
    // The lists' view of the console's data module, when no other cache was set.
    std::unique_ptr<IMainListCache> m_pModuleCache;
    const void *m_pCacheModule = nullptr;
    bool m_created = false;

    SkinImageMap *m_pImageMap = nullptr;
    std::unique_ptr<TMainVideoWall> m_wall;

    QShortcut *m_pFullScreenKey = nullptr;
    QShortcut *m_pExitFullScreenKey = nullptr;

    std::unique_ptr<TMainListPanels> m_lists;
    std::unique_ptr<TMainCameraMenu> m_camera;

    std::unique_ptr<TMainBottomStrip> m_strip;
    IMapWindow *m_pMapForm = nullptr;  // the map window; null until the first login completes
    TContactForm *m_pContactForm = nullptr; // the contacts book, created on first use
    CConsoleCore *m_core = nullptr;              // the engines this window shows
    std::unique_ptr<CConsoleCore> m_ownCore;     // a window made without one has its own
    std::unique_ptr<CMainDispatchHost> m_dispatchHost;
    TCallAlertForm *m_pCallAlert = nullptr;
    std::unique_ptr<CMainOperationsHost> m_opsHost;
};

// The one main window (null before it is created and after it is gone).
extern TMainForm *g_pMainForm;
