/*
 * Builds and runs the console's main frameless window. The constructor attaches the console core
 * to a dispatch host and an operations host, creating and owning a core when none is given, and
 * connects the core's signals. It then builds the title bar, the left column of group and user
 * lists, the right column with the video wall, and the bottom strip, and binds each picture to its
 * skin images and click handler. The layout modes in m_modes are changed by the title-bar
 * pictures, the fold and swap pictures and full-screen switching, and LayoutMainClient turns them
 * into geometry for both columns. List, strip, wall and camera work goes to helper objects that
 * hold a reference to this form. Window messages arrive as custom events: dial-pad and
 * call-progress messages are handled here and all others go to the core.
 */
#include "console/ui/Mainfrm.h"
#include "console/ui/QText.h"

#include "core/Edition.h"
#include "core/EditionText.h"
#include "console/CurrentSelection.h"
#include "console/MainImageMap.h"
#include "console/MainListCache.h"
#include "console/MainListRules.h"
#include "console/OperateBarLayout.h"
#include "console/PictureState.h"
#include "console/UserCellRules.h"
#include "console/ZoxDataModuleListCache.h"
#include "console/ui/MapWindow.h"
#include "console/ui/Configdlg.h"
#include "console/ui/Contactfrm.h"
#include "console/ui/Callalertdialog.h"
#include "console/ui/MainDispatchHost.h"
#include "console/ui/MainOperationsHost.h"
#include "console/ui/MainBottomStrip.h"
#include "console/ui/MainCameraMenu.h"
#include "console/ui/MainListPanels.h"
#include "console/ui/MainVideoWall.h"
#include "dispatch/CallOperations.h"
#include "dispatch/IncomingSignalling.h"
#include "dispatch/QuickActions.h"
#include "console/ui/Callconfirmdlg.h"
#include "console/ui/Msgtipfrm.h"
#include "console/ui/Mapfrm.h"
#include "console/ui/SkinImageMap.h"
#include "console/ui/SkinPanel.h"
#include "core/ui/PngResource.h"
#include "console/ui/TButtonCtrl.h"
#include "console/ui/GroupTilePool.h"
#include "console/ui/TGroupCellCtrl.h"
#include "console/ui/TMultiImageCtrl.h"
#include "console/ui/TScrollBarCtrl.h"
#include "console/ui/TUserCellCtrl.h"
#include "console/ui/UserTilePool.h"
#include "core/Log.h"
#include "core/NumberUtils.h"
#include "core/SystemConfig.h"
#include "core/ZoxLoginCache.h"
#include "core/net/NetFacade.h"
#include "host/MessageNumbers.h"
#include "host/WindowMessage.h"
#include "video/RtspClient.h"

#include <QGuiApplication>

#include <algorithm>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QCursor>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

using namespace zox::mainwnd;

// The main form in use. The constructor sets it, and the destructor clears it only while it still
// points at the form being destroyed.
TMainForm *g_pMainForm = nullptr;

namespace {

// Colours of the form description (VCL colour values).
constexpr unsigned kTitleColour = 0x2E2200;
constexpr unsigned kClientColour = 0x56534B;
constexpr unsigned kListColour = 0x353026;
constexpr unsigned kRightTopColour = 0x312A1B;
constexpr unsigned kVideoColour = 0x110C00;
constexpr unsigned kStripTop = 0x626262;
constexpr unsigned kStripBottom = 0x2D2424;

// Sizes in pixels of the pictures and title panels built below. The title-bar pictures take the
// bar's full height.
constexpr int kTitlePictureWidth = 25;
constexpr int kBarPictureWidth = 32;
constexpr int kSplitPictureWidth = 26;
constexpr int kListTitleHeight = 25;
constexpr int kGroupTitleHeight = 30;
constexpr int kSmallPictureWidth = 26;

// Copies one table row of image names, one per picture state, into a PictureNames. A null entry
// becomes an empty string, so a row may leave some states without an image.
PictureNames Names(const char *const (&row)[zox::skin::kPictureStateCount])
{
    PictureNames n;
    for (int i = 0; i < zox::skin::kPictureStateCount; ++i)
        n[i] = row[i] ? row[i] : "";
    return n;
}


// A picture of the form: fixed size, centred image, no background of its own.
QLabel *NewPicture(QWidget *parent, int width, int height)
{
    // The label is owned by its parent widget, so the caller never deletes it.
    auto *p = new QLabel(parent);
    p->setFixedSize(width, height);
    p->setAlignment(Qt::AlignCenter);
    // Lets the parent panel's colour or gradient show around the image.
    p->setAttribute(Qt::WA_TranslucentBackground);
    return p;
}

} // namespace

// ---------------------------------------------------------------------------------
// Construction

TMainForm::TMainForm(CConsoleCore *core, QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    // With no core from the caller, the form makes its own. m_ownCore keeps it alive as long as
    // the form, and m_core always points at the core in use.
    if (!core) {
        m_ownCore = std::make_unique<CConsoleCore>();
        core = m_ownCore.get();
    }
    m_core = core;
    // Published before any part is built. The destructor clears it only while it still names this
    // form.
    g_pMainForm = this;
    setObjectName("MainForm");
    setWindowTitle(QStringLiteral("ZoxClient"));
    QFont f(QString::fromUtf8(zox::edition::kFormFace));
    f.setPointSize(8);
    setFont(f);
    resize(kDesignClientWidth, kDesignClientHeight);
    setMinimumSize(kMinWidth, kMinHeight);
    // Centred on the screen: where the window stands once it is restored from its
    // start maximised (else it would come back at the screen's top-left corner).
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());

    // Both hosts are attached before ConnectCore, because ConnectCore's connections call into
    // m_dispatchHost and m_opsHost.
    m_dispatchHost = std::make_unique<CMainDispatchHost>(*this);
    m_core->AttachViews(*m_dispatchHost, *m_dispatchHost);
    m_opsHost = std::make_unique<CMainOperationsHost>(*this);
    m_core->AttachOperationsHost(*m_opsHost);
    ConnectCore();
    // m_lists and m_strip must exist before BuildForm, because its timers and event filters call
    // into them. m_wall is made after the panels it uses, and the event filter checks m_wall for
    // null until then.
    m_lists = std::make_unique<TMainListPanels>(*this);
    m_strip = std::make_unique<TMainBottomStrip>(*this);
    BuildForm();
    m_wall = std::make_unique<TMainVideoWall>(*this);
    // Nothing selected yet.
    SetCurrentSelection(kSelectNone, -1, "", -1);
    // Needs every picture built. It also creates m_camera. OnFormCreate then sets the pictures'
    // starting states, so this order must hold.
    InitImageCtrlMap();
    OnFormCreate();
}

TMainForm::~TMainForm()
{
    // Removes the hot keys, drops all line sessions and stops the refresh timer before any child
    // widget is torn down.
    OnFormDestroy();
    delete m_pMapForm; // while the window its page calls is still whole
    delete m_pContactForm;
    // The shared selection cache is cleared only when it is the core's list cache, which may be
    // this form's m_pModuleCache and is about to go.
    if (GetSelectionCache() == m_core->ListCache())
        SetSelectionCache(nullptr);
    // The engines go before the hosts they use.
    m_core->DetachViews();
    if (g_pMainForm == this)
        g_pMainForm = nullptr;
}

void TMainForm::ConnectCore()
{
    // FollowCallAlerts receives a name lookup. It returns a system user's display name from the
    // list cache, or an empty string when there is no cache or GetSystemUser returns non-zero.
    FollowCallAlerts(
        *m_core, this,
        [this](const std::string &n) {
            ST_ZOX_SYSTEM_USER user;
            return m_core->ListCache() && m_core->ListCache()->GetSystemUser(n, user) == 0 ? user.displayName : std::string();
        },
        m_pCallAlert);
    // Status shown by the core carries no speaker text, so the speaker pane is cleared.
    connect(m_core, &CConsoleCore::callStatusShown, this,
            [this](int32_t kind, const std::string &object) { ShowDispatchStatus(kind, object, ""); });
    connect(m_core, &CConsoleCore::speakerTextChanged, this, [this](const std::string &t) { SetSpeakerText(t); });
    // The map page follows the talk bursts (nothing without a map window).
    connect(m_core, &CConsoleCore::mapSpeakerSet, this, [this](const std::string &n) {
        if (m_pMapForm)
            m_pMapForm->SetSpeaker(n);
    });
    connect(m_core, &CConsoleCore::mapSpeakerUnset, this, [this] {
        if (m_pMapForm)
            m_pMapForm->UnsetSpeaker();
    });
    // The core reports stale buttons, and the strip re-reads every operate button at once.
    connect(m_core, &CConsoleCore::operateButtonsStale, this, [this] { UpdateOperateButtons(); });
    // The dispatch host keeps the video-push alerts. It adds them with both ids and removes them
    // by number alone.
    connect(m_core, &CConsoleCore::vpAlertAdded, this,
            [this](const std::string &number, const std::string &name, uint32_t sourceId, uint32_t destinationId) {
                m_dispatchHost->AddVpAlert(number, name, sourceId, destinationId);
            });
    connect(m_core, &CConsoleCore::vpAlertRemoved, this,
            [this](const std::string &number) { m_dispatchHost->RemoveVpAlert(number); });
    // The operations host connects itself to the core's operation signals.
    m_opsHost->FollowOperations(*m_core);
}

void TMainForm::BuildForm()
{
    // Stacks a fixed-height title bar over the main client panel, which takes all remaining height
    // through stretch 1. The client panel has no layout: its children are placed by hand in
    // LayoutLeftColumn and LayoutRightColumn.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    BuildTitleBar();
    outer->addWidget(c_pPanelTitleBar);

    c_pPanelMainClient = new TSkinPanel(this, VclColour(kClientColour));
    c_pPanelMainClient->setObjectName("c_pPanelMainClient");
    outer->addWidget(c_pPanelMainClient, 1);
    // Through this filter, every resize of the client panel re-runs ApplyGeometry.
    c_pPanelMainClient->installEventFilter(this);

    BuildLeftColumn();
    BuildRightColumn();
    BuildBottomStrip();

    // Created stopped. EnableUpdateTimer starts it once the lists are loaded, and it then ticks
    // every 500 ms.
    c_pUpdateTimer = new QTimer(this);
    c_pUpdateTimer->setInterval(500);
    connect(c_pUpdateTimer, &QTimer::timeout, this, [this] { OnUpdateTimerOut(); });
    // Single-shot, so many requests from ScheduleOperateButtons within 500 ms give one button
    // refresh.
    c_pStaleButtonsTimer = new QTimer(this);
    c_pStaleButtonsTimer->setSingleShot(true);
    c_pStaleButtonsTimer->setInterval(500);
    connect(c_pStaleButtonsTimer, &QTimer::timeout, this, [this] { UpdateOperateButtons(); });
    // Not started here. The list panels drive it, and each 200 ms tick goes to their scroll
    // handler.
    c_pScrollTimer = new QTimer(this);
    c_pScrollTimer->setInterval(200);
    connect(c_pScrollTimer, &QTimer::timeout, this, [this] { m_lists->OnScrollTimerOut(); });
    // The only timer started at build time: the strip's chat handler runs every second from now
    // on.
    c_pChatTimer = new QTimer(this);
    c_pChatTimer->setInterval(1000);
    connect(c_pChatTimer, &QTimer::timeout, this, [this] { m_strip->OnChatTimerOut(); });
    c_pChatTimer->start();
}

void TMainForm::BuildTitleBar()
{
    // Dark bar with a bottom line, of fixed height. The filter lets a left press on it drag the
    // window.
    c_pPanelTitleBar = new TSkinPanel(this, VclColour(kTitleColour));
    c_pPanelTitleBar->setObjectName("c_pPanelTitleBar");
    c_pPanelTitleBar->SetBottomLine(VclColour(0x56534B));
    c_pPanelTitleBar->setFixedHeight(kTitleBarHeight);
    c_pPanelTitleBar->installEventFilter(this);
    auto *row = new QHBoxLayout(c_pPanelTitleBar);
    row->setContentsMargins(5, 0, 0, 0);
    row->setSpacing(0);

    // The logo starts hidden. The icon picture is only 5 px wide.
    c_pImageLogo = NewPicture(c_pPanelTitleBar, 30, kTitleBarHeight);
    c_pImageLogo->hide();
    c_pImageIcon = NewPicture(c_pPanelTitleBar, 5, kTitleBarHeight);
    c_pLabelTitle = new QLabel(c_pPanelTitleBar);
    c_pLabelTitle->setObjectName("c_pLabelTitle");
    c_pLabelTitle->setTextFormat(Qt::PlainText); // the configured title as written
    c_pLabelTitle->setFixedWidth(265);
    c_pLabelTitle->setAlignment(Qt::AlignCenter);
    QFont tf(QString::fromUtf8(zox::edition::kFormFaceArial));
    // The Chinese edition uses a 15 px bold title. The others use 14 px regular.
    tf.setPixelSize(zox::edition::kChinese ? 15 : 14);
    tf.setBold(zox::edition::kChinese);
    c_pLabelTitle->setFont(tf);
    c_pLabelTitle->setStyleSheet("color: #FFFFFF; background: transparent;");
    // Placeholder text. OnFormCreate replaces it with the configured title when a system config
    // exists.
    c_pLabelTitle->setText(QStringLiteral("Dispatch Console"));
    // A press on the title text also drags the window, as a press on the bar does.
    c_pLabelTitle->installEventFilter(this);
    row->addWidget(c_pImageLogo);
    row->addWidget(c_pImageIcon);
    row->addWidget(c_pLabelTitle);
    // The stretch pushes the settings, minimise, maximise and exit pictures to the bar's right
    // edge.
    row->addStretch(1);
    c_pImageSetting = NewPicture(c_pPanelTitleBar, kTitlePictureWidth, kTitleBarHeight);
    c_pImageMin = NewPicture(c_pPanelTitleBar, kTitlePictureWidth, kTitleBarHeight);
    c_pImageMax = NewPicture(c_pPanelTitleBar, kTitlePictureWidth, kTitleBarHeight);
    c_pImageExit = NewPicture(c_pPanelTitleBar, kTitlePictureWidth, kTitleBarHeight);
    for (QLabel *p : {c_pImageSetting, c_pImageMin, c_pImageMax, c_pImageExit})
        row->addWidget(p);
    // Hints are kept as a "hint" property, not as tooltips, so Qt does not show them on hover.
    c_pImageSetting->setProperty("hint", ZoxQText(EN_ZOX_TEXT::SettingHint));
    c_pImageMin->setProperty("hint", ZoxQText(EN_ZOX_TEXT::MinimizeHint));
}

void TMainForm::BuildLeftColumn()
{
    // The splitter holds the groups pane above and the users pane below. Its handle is 1 px wide,
    // and neither pane can collapse to nothing.
    c_pSplitterContact = new QSplitter(Qt::Vertical, c_pPanelMainClient);
    c_pSplitterContact->setObjectName("c_pSplitterContact");
    c_pSplitterContact->setHandleWidth(1);
    c_pSplitterContact->setChildrenCollapsible(false);
    c_pSplitterContact->setStyleSheet("QSplitter::handle { background: #4B5356; }");

    // Upper pane: the groups.
    auto *upper = new QWidget(c_pSplitterContact);
    auto *uv = new QVBoxLayout(upper);
    uv->setContentsMargins(0, 0, 0, 0);
    uv->setSpacing(0);
    c_pPanelGroupTitle = new TSkinPanel(upper);
    c_pPanelGroupTitle->SetGradient(VclColour(kClientColour), VclColour(kTitleColour));
    c_pPanelGroupTitle->setFixedHeight(kGroupTitleHeight);
    auto *gt = new QHBoxLayout(c_pPanelGroupTitle);
    gt->setContentsMargins(10, 0, 0, 0);
    c_pLabelGroupUnit = new QLabel(c_pPanelGroupTitle);
    c_pLabelGroupUnit->setObjectName("c_pLabelGroupUnit");
    c_pLabelGroupUnit->setTextFormat(Qt::PlainText);
    c_pLabelGroupUnit->setStyleSheet("color: #FFFFFF; background: transparent;");
    // Only the Chinese edition gives the unit label its own 12 px bold face. Other editions keep
    // the inherited font.
    if constexpr (zox::edition::kChinese) {
        QFont unit(QString::fromUtf8(zox::edition::kFormFace));
        unit.setPixelSize(12);
        unit.setBold(true);
        c_pLabelGroupUnit->setFont(unit);
    }
    gt->addWidget(c_pLabelGroupUnit);
    uv->addWidget(c_pPanelGroupTitle);
    auto *groupRow = new QWidget(upper);
    auto *gr = new QHBoxLayout(groupRow);
    gr->setContentsMargins(0, 0, 0, 0);
    gr->setSpacing(0);
    // The group host and a fixed-width scroll panel sit side by side. The flow panel inside the
    // host has no layout: the list panels size it when the filter relays the host's resize.
    c_pPanelGroupHost = new TSkinPanel(groupRow, VclColour(kListColour));
    c_pPanelGroupHost->setObjectName("c_pPanelGroupHost");
    c_pPanelGroupHost->installEventFilter(this);
    c_pFlowPanelGroup = new QWidget(c_pPanelGroupHost);
    c_pFlowPanelGroup->setObjectName("c_pFlowPanelGroup");
    c_pPanelGroupScroll = new TSkinPanel(groupRow, VclColour(kListColour));
    c_pPanelGroupScroll->setFixedWidth(kListScrollWidth);
    gr->addWidget(c_pPanelGroupHost, 1);
    gr->addWidget(c_pPanelGroupScroll);
    uv->addWidget(groupRow, 1);

    // Lower pane: the users of the shown group.
    auto *lower = new QWidget(c_pSplitterContact);
    auto *lv = new QVBoxLayout(lower);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(0);
    // The user title shows the current group's name, stretched, with the camera-menu picture at
    // its right.
    c_pPanelUserTitle = new TSkinPanel(lower);
    c_pPanelUserTitle->SetGradient(VclColour(kClientColour), VclColour(kTitleColour));
    c_pPanelUserTitle->setFixedHeight(kListTitleHeight);
    auto *ut = new QHBoxLayout(c_pPanelUserTitle);
    ut->setContentsMargins(10, 0, 0, 0);
    ut->setSpacing(0);
    c_pLabelUserGroup = new QLabel(c_pPanelUserTitle);
    c_pLabelUserGroup->setObjectName("c_pLabelUserGroup");
    c_pLabelUserGroup->setTextFormat(Qt::PlainText); // a group's name as the server gave it
    // The form's face: the panes of the splitter do not pass the form's font on.
    QFont bold = font();
    bold.setBold(true);
    if constexpr (zox::edition::kChinese)
        bold.setPixelSize(12);
    c_pLabelUserGroup->setFont(bold);
    c_pLabelUserGroup->setStyleSheet("color: #FFFFFF; background: transparent;");
    c_pImageCameraMenu = NewPicture(c_pPanelUserTitle, kSmallPictureWidth, kListTitleHeight);
    ut->addWidget(c_pLabelUserGroup, 1);
    ut->addWidget(c_pImageCameraMenu);
    lv->addWidget(c_pPanelUserTitle);
    auto *userRow = new QWidget(lower);
    auto *ur = new QHBoxLayout(userRow);
    ur->setContentsMargins(0, 0, 0, 0);
    ur->setSpacing(0);
    // Built like the group row: the users' flow panel sits in a filtered host beside a scroll
    // panel of fixed width.
    c_pPanelUserHost = new TSkinPanel(userRow, VclColour(kListColour));
    c_pPanelUserHost->setObjectName("c_pPanelUserHost");
    c_pPanelUserHost->installEventFilter(this);
    c_pFlowPanelUser = new QWidget(c_pPanelUserHost);
    c_pFlowPanelUser->setObjectName("c_pFlowPanelUser");
    c_pPanelUserScroll = new TSkinPanel(userRow, VclColour(kListColour));
    c_pPanelUserScroll->setFixedWidth(kListScrollWidth);
    ur->addWidget(c_pPanelUserHost, 1);
    ur->addWidget(c_pPanelUserScroll);
    lv->addWidget(userRow, 1);
    // The bottom title holds the fold and swap pictures, pushed to the right by a stretch.
    c_pPanelBottomTitle = new TSkinPanel(lower);
    c_pPanelBottomTitle->SetGradient(VclColour(kClientColour), VclColour(kTitleColour));
    c_pPanelBottomTitle->setFixedHeight(kListTitleHeight);
    auto *bt = new QHBoxLayout(c_pPanelBottomTitle);
    bt->setContentsMargins(0, 0, 0, 0);
    bt->setSpacing(0);
    bt->addStretch(1);
    c_pImageSwitchBottom = NewPicture(c_pPanelBottomTitle, kSmallPictureWidth, kListTitleHeight);
    c_pImageSwapWindow = NewPicture(c_pPanelBottomTitle, kSmallPictureWidth, kListTitleHeight);
    c_pImageSwapWindow->setProperty("hint", ZoxQText(EN_ZOX_TEXT::SwapWindowHint));
    bt->addWidget(c_pImageSwitchBottom);
    bt->addWidget(c_pImageSwapWindow);
    lv->addWidget(c_pPanelBottomTitle);

    c_pSplitterContact->addWidget(upper);
    c_pSplitterContact->addWidget(lower);
    // Only the users pane grows when the splitter is resized. The groups pane starts at
    // kSplitterBarPos high.
    c_pSplitterContact->setStretchFactor(0, 0);
    c_pSplitterContact->setStretchFactor(1, 1);
    c_pSplitterContact->setSizes({kSplitterBarPos, 400});

    // A direct child of the client panel. LayoutLeftColumn and LayoutRightColumn place it as
    // either the lower-left panel or the main area, depending on m_modes.swapped.
    c_pPanelGisContainer = new TSkinPanel(c_pPanelMainClient, VclColour(kListColour));
    c_pPanelGisContainer->setObjectName("c_pPanelGisContainer");
    c_pPanelGisContainer->setContentsMargins(1, 1, 1, 1);

    // The local camera preview is a black square of fixed size, hidden until a preview is shown.
    // Its inner window fills it exactly.
    c_pPanelCameraHost = new TSkinPanel(c_pPanelMainClient, QColor(0, 0, 0));
    c_pPanelCameraHost->setFixedSize(kCameraHostSize, kCameraHostSize);
    c_pPanelCameraHost->hide();
    c_pPanelCameraWnd = new QWidget(c_pPanelCameraHost);
    c_pPanelCameraWnd->setObjectName("c_pPanelCameraWnd");
    c_pPanelCameraWnd->setGeometry(0, 0, kCameraHostSize, kCameraHostSize);
}

void TMainForm::BuildRightColumn()
{
    // The video bar's pictures are placed by hand. The left-column and title toggles sit at x 0
    // and 32. LayoutRightTopBar places the split-layout and full-screen pictures from the right
    // edge on every resize.
    c_pPanelRightTop = new TSkinPanel(c_pPanelMainClient, VclColour(kRightTopColour));
    c_pPanelRightTop->setObjectName("c_pPanelRightTop");
    c_pPanelRightTop->installEventFilter(this);
    c_pImageLeftVisible = NewPicture(c_pPanelRightTop, kBarPictureWidth, kRightTopHeight);
    c_pImageLeftVisible->move(0, 0);
    c_pImageVideoTitleVisible = NewPicture(c_pPanelRightTop, kBarPictureWidth, kRightTopHeight);
    c_pImageVideoTitleVisible->move(kBarPictureWidth, 0);
    // Each split-layout picture is filtered, so its mouse events reach the wall's
    // OnSplitPictureEvent.
    for (QLabel *&p : c_pImageSplit) {
        p = NewPicture(c_pPanelRightTop, kSplitPictureWidth, kRightTopHeight);
        p->installEventFilter(this);
    }
    c_pImageFullScreen = NewPicture(c_pPanelRightTop, kBarPictureWidth, kRightTopHeight);
    c_pImageFullScreen->setToolTip(ZoxQText(EN_ZOX_TEXT::FullScreenButtonHint));

    // The wall's own panel. Its resizes reach the wall through the filter once m_wall exists.
    c_pPanelVideoGroup = new TSkinPanel(c_pPanelMainClient, VclColour(kVideoColour));
    c_pPanelVideoGroup->setObjectName("c_pPanelVideoGroup");
    c_pPanelVideoGroup->installEventFilter(this);

    // A fixed-size panel, hidden at start. LayoutRightColumn moves it and raises it above the
    // wall.
    c_pPanelPrompt = new TSkinPanel(c_pPanelMainClient, VclColour(kListColour));
    c_pPanelPrompt->setObjectName("c_pPanelPrompt");
    c_pPanelPrompt->setFixedSize(kPromptWidth, kPromptHeight);
    c_pPanelPrompt->hide();
}

void TMainForm::BuildBottomStrip()
{
    // The bottom strip puts the operate panel, which takes the spare width, beside the dispatch
    // panel, which keeps its natural width. Resizes of all three reach the strip.
    c_pPanelRightBottom = new TSkinPanel(c_pPanelMainClient);
    c_pPanelRightBottom->setObjectName("c_pPanelRightBottom");
    c_pPanelRightBottom->SetGradient(VclColour(kStripTop), VclColour(kStripBottom));
    c_pPanelRightBottom->installEventFilter(this);
    auto *row = new QHBoxLayout(c_pPanelRightBottom);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    c_pPanelOperateCtrl = new TSkinPanel(c_pPanelRightBottom);
    c_pPanelOperateCtrl->setObjectName("c_pPanelOperateCtrl");
    c_pPanelOperateCtrl->SetGradient(VclColour(kStripTop), VclColour(kStripBottom));
    c_pPanelOperateCtrl->installEventFilter(this);
    // The slide arrows are 54 px high. The strip handles their clicks through the picture map.
    c_pImageSlideLeft = NewPicture(c_pPanelOperateCtrl, kSlideArrowWidth, 54);
    c_pImageSlideRight = NewPicture(c_pPanelOperateCtrl, kSlideArrowWidth, 54);
    // A 1 px grey line above the status bar.
    c_pSeparatorStatusCtrl = new TSkinPanel(c_pPanelOperateCtrl);
    c_pSeparatorStatusCtrl->setFixedHeight(1);
    c_pSeparatorStatusCtrl->SetColour(QColor(0x80, 0x80, 0x80));
    c_pPanelStatusBar = new TSkinPanel(c_pPanelOperateCtrl);
    c_pPanelStatusBar->SetGradient(VclColour(0x3A3434), VclColour(kStripBottom));
    c_pPanelStatusBar->setFixedHeight(kStatusBarHeight);
    auto *sb = new QHBoxLayout(c_pPanelStatusBar);
    sb->setContentsMargins(0, 0, 0, 0);
    sb->setSpacing(0);
    c_pImageDispatchStatus = NewPicture(c_pPanelStatusBar, 32, kStatusBarHeight);
    LoadPngResource(c_pImageDispatchStatus, QStringLiteral("IMG_DISPATCH_STATUS"));
    // Makes one status pane. A width of 0 or less leaves the pane's width free.
    auto pane = [this](int width) {
        auto *l = new QLabel(c_pPanelStatusBar);
        if (width > 0)
            l->setFixedWidth(width);
        l->setStyleSheet("color: #A0A0A4; background: transparent;");
        // The panes carry names from the server and the talking peer: shown as they
        // are, never read as markup.
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    // An empty 24 px picture that spaces two panes apart.
    auto gap = [this] { return NewPicture(c_pPanelStatusBar, 24, kStatusBarHeight); };
    c_pStatusPaneStatus = pane(150);
    c_pStatusPaneObject = pane(200);
    c_pStatusPaneSpeaker = pane(150);
    c_pStatusPaneSpeaker->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sb->addWidget(c_pImageDispatchStatus);
    sb->addWidget(c_pStatusPaneStatus);
    sb->addWidget(gap());
    sb->addWidget(c_pStatusPaneObject);
    sb->addWidget(gap());
    // The stretch keeps the speaker pane, right aligned, at the status bar's right end.
    sb->addStretch(1);
    sb->addWidget(c_pStatusPaneSpeaker);
    row->addWidget(c_pPanelOperateCtrl, 1);

    c_pPanelDispatchCtrl = new TSkinPanel(c_pPanelRightBottom);
    c_pPanelDispatchCtrl->setObjectName("c_pPanelDispatchCtrl");
    c_pPanelDispatchCtrl->SetGradient(VclColour(kStripTop), VclColour(kStripBottom));
    c_pPanelDispatchCtrl->installEventFilter(this);
    // Holds the corner grip. A left press on the grip starts a system resize from the bottom-right
    // corner.
    c_pPanelResizeHost = new QWidget(c_pPanelDispatchCtrl);
    c_pPanelResizeHost->setAttribute(Qt::WA_TranslucentBackground);
    c_pImageResize = NewPicture(c_pPanelResizeHost, kResizeHostWidth, kResizeHostWidth);
    c_pImageResize->setCursor(Qt::SizeFDiagCursor);
    LoadPngResource(c_pImageResize, QStringLiteral("IMG_RESIZE_GRIP"));
    c_pImageResize->installEventFilter(this);
    row->addWidget(c_pPanelDispatchCtrl);
}

void TMainForm::InitImageCtrlMap()
{
    // Pictures are paired by index with kMainImageMapRows, so this array must list them in the
    // rows' order. The same holds for the alternates array below.
    m_pImageMap = new SkinImageMap(kImageMapSize, this);
    QLabel *pictures[kMainImageMapRowCount] = {c_pImageSetting,    c_pImageMin,          c_pImageMax,
                                               c_pImageExit,       c_pImageLeftVisible,  c_pImageFullScreen,
                                               c_pImageSlideLeft,  c_pImageSlideRight,   c_pImageSwapWindow,
                                               c_pImageSwitchBottom, c_pImageCameraMenu, c_pImageVideoTitleVisible};
    // The flags that select each picture's second set.
    std::function<int()> alternates[kMainImageMapRowCount] = {
        nullptr,
        nullptr,
        [this] { return isMaximized() || m_modes.fullScreen ? 1 : 0; },
        nullptr,
        [this] { return m_modes.leftVisible ? 0 : 1; },
        [this] { return m_modes.fullScreen ? 1 : 0; },
        nullptr,
        nullptr,
        nullptr,
        [this] { return m_modes.folded ? 1 : 0; },
        nullptr,
        [this] { return m_wall->AreVideoTitlesVisible() ? 0 : 1; },
    };
    for (std::size_t i = 0; i < kMainImageMapRowCount; ++i) {
        const MainImageMapRow &row = kMainImageMapRows[i];
        // Only rows with an alternate first name get a second image set and a selector. For the
        // other rows, the selector at that index is left unused.
        if (row.alternateNames[0])
            m_pImageMap->Add(pictures[i], Names(row.names), Names(row.alternateNames), alternates[i]);
        else
            m_pImageMap->Add(pictures[i], Names(row.names));
    }
    // Clicks are dispatched by the picture map, not by the labels themselves.
    m_pImageMap->SetOnClick(c_pImageMin, [this](QLabel *) { showMinimized(); });
    m_pImageMap->SetOnClick(c_pImageMax, [this](QLabel *) { OnImageMaxClick(); });
    m_pImageMap->SetOnClick(c_pImageExit, [this](QLabel *) { OnImageExitClick(); });
    m_pImageMap->SetOnClick(c_pImageFullScreen, [this](QLabel *) { ToggleFullScreen(); });
    m_pImageMap->SetOnClick(c_pImageLeftVisible, [this](QLabel *) { OnImageLeftVisibleClick(); });
    m_pImageMap->SetOnClick(c_pImageSwitchBottom, [this](QLabel *) { OnImageSwitchBottomClick(); });
    m_pImageMap->SetOnClick(c_pImageSwapWindow, [this](QLabel *) { OnImageSwapWindowClick(); });
    m_pImageMap->SetOnClick(c_pImageVideoTitleVisible, [this](QLabel *) { OnImageVideoTitleVisibleClick(); });
    m_pImageMap->SetOnClick(c_pImageSlideLeft, [this](QLabel *) { m_strip->OnImageSlideLeftClick(); });
    m_pImageMap->SetOnClick(c_pImageSlideRight, [this](QLabel *) { m_strip->OnImageSlideRightClick(); });
    m_pImageMap->SetOnClick(c_pImageSetting, [this](QLabel *) { OnImageSettingClick(); });
    // Created before its click is bound, because the camera menu's click and menu items all
    // forward to m_camera.
    m_camera = std::make_unique<TMainCameraMenu>(*this);
    m_pImageMap->SetOnClick(c_pImageCameraMenu, [this](QLabel *) { OnImageCameraMenuClick(); });
}

// ---------------------------------------------------------------------------------
// Creation, login completion, destruction

void TMainForm::OnFormCreate()
{
    // Without a system config the placeholder title stays and the unit label stays empty.
    if (g_pSystemConfig) {
        c_pLabelTitle->setText(Q(g_pSystemConfig->GetTitle()));
        c_pLabelGroupUnit->setText(Q(g_pSystemConfig->GetDepartment()));
    }
    // Sets the pictures' starting states and the lower-left panel before the wall's split images
    // and the strip's buttons and actions are set up.
    InitTitleBarImages();
    InitLowerLeftPanel();
    m_wall->InitSplitImages();
    m_strip->InitTaskButtons();
    m_strip->InitOperateButtons();
    m_strip->BindOperationActions();
    // Kind 0 with an empty object and speaker: the status bar's starting state.
    ShowDispatchStatus(0, "", "");
    // The call-signalling and video-push datagrams go to the core from now on.
    m_core->SubscribeDatagrams();
    RegisterHotKeys();
    // Marked as created just before the first full layout.
    m_created = true;
    ApplyGeometry();
}

void TMainForm::InitTitleBarImages()
{
    // Starting modes: left column shown, video titles shown, not full screen, window maximised.
    // Each picture is set back to its normal state.
    m_modes.leftVisible = true;
    SetImageCtrlStatus(c_pImageLeftVisible, zox::skin::kPictureNormal);
    m_wall->SetVideoTitlesVisible(true);
    SetImageCtrlStatus(c_pImageVideoTitleVisible, zox::skin::kPictureNormal);
    m_modes.fullScreen = false;
    SetPictureEnabled(c_pImageFullScreen, true);
    SetImageCtrlStatus(c_pImageFullScreen, zox::skin::kPictureNormal);
    // The window starts maximised. The constructor's centring decides where it comes back when
    // restored.
    ApplyWindowState(true);
    for (QLabel *p : {c_pImageSetting, c_pImageMin, c_pImageMax, c_pImageExit})
        SetImageCtrlStatus(p, zox::skin::kPictureNormal);
    c_pImageSetting->show();
    // The camera-menu picture starts hidden.
    c_pImageCameraMenu->hide();
    SetImageCtrlStatus(c_pImageCameraMenu, zox::skin::kPictureNormal);
    // Written after the modes above, so each hint fits the starting state.
    UpdatePictureHints();
}

void TMainForm::InitLowerLeftPanel()
{
    m_modes.swapped = false;
    // With no system config the map counts as unavailable. Without a map, the fold and swap
    // pictures are hidden and the panel cannot be folded.
    m_modes.mapAvailable = g_pSystemConfig && g_pSystemConfig->IsGisAvailable();
    if (m_modes.mapAvailable) {
        UnfoldLowerLeftPanel();
    } else {
        m_modes.folded = false;
        c_pImageSwitchBottom->hide();
        c_pImageSwapWindow->hide();
        LayoutLeftColumn();
    }
}

void TMainForm::CreateRtspClient() { m_core->Video().CreateRtspClient(); }

// Rebuilds the dispatch lines from the login session's system lines.
void TMainForm::RebuildDispatchLines() { m_core->Lines().RebuildDispatchLines(CLoginSession::SystemLines()); }

void TMainForm::OnFormShow()
{
    // The window shows and works without video preview; the tip comes once it shows.
    if (!m_core->Video().HasRtspClient() && m_core->Video().RtspStartFailed())
        QTimer::singleShot(0, this, [] {
            ShowMsgTip(ZoxText(EN_ZOX_TEXT::RtspInitFailed));
        });
}

void TMainForm::OnFormDestroy()
{
    UnregisterHotKeys();
    m_core->Lines().DropAllSessions();
    if (c_pUpdateTimer)
        c_pUpdateTimer->stop();
}

void TMainForm::RegisterHotKeys()
{
    // Repeated calls are harmless: the keys are created once, until UnregisterHotKeys deletes
    // them.
    if (m_pFullScreenKey)
        return;
    // Application shortcuts, live only while this window shows, so a dialog that shows
    // alone (the login splash) still gets its Esc.
    m_pFullScreenKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    m_pFullScreenKey->setContext(Qt::ApplicationShortcut);
    m_pFullScreenKey->setAutoRepeat(false);
    // Both keys go through OnHotKey, which toggles only when the key fits the current mode: F1
    // enters full screen and Esc leaves it.
    connect(m_pFullScreenKey, &QShortcut::activated, this, [this] { OnHotKey(HotKey::EnterFullScreen); });
    m_pExitFullScreenKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_pExitFullScreenKey->setContext(Qt::ApplicationShortcut);
    m_pExitFullScreenKey->setAutoRepeat(false);
    connect(m_pExitFullScreenKey, &QShortcut::activated, this, [this] { OnHotKey(HotKey::ExitFullScreen); });
    // Enabled only if the window already shows. From then on, showEvent and hideEvent switch them.
    m_pFullScreenKey->setEnabled(isVisible());
    m_pExitFullScreenKey->setEnabled(isVisible());
}

void TMainForm::UnregisterHotKeys()
{
    // The keys are deleted and nulled, so the null checks in showEvent and hideEvent skip them and
    // RegisterHotKeys can create them again.
    delete m_pFullScreenKey;
    m_pFullScreenKey = nullptr;
    delete m_pExitFullScreenKey;
    m_pExitFullScreenKey = nullptr;
}

void TMainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_pFullScreenKey)
        m_pFullScreenKey->setEnabled(true);
    if (m_pExitFullScreenKey)
        m_pExitFullScreenKey->setEnabled(true);
    // A non-spontaneous show comes from the program's own show call, not from the window system
    // restoring a minimised window. Only then does OnFormShow run and the size get re-fitted.
    if (!event->spontaneous()) {
        OnFormShow();
        FitToStateLater();
    }
}

void TMainForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return; // minimised: still this window's keys when it comes back
    if (m_pFullScreenKey)
        m_pFullScreenKey->setEnabled(false);
    if (m_pExitFullScreenKey)
        m_pExitFullScreenKey->setEnabled(false);
}

// ---------------------------------------------------------------------------------
// Picture maps

void TMainForm::SetImageCtrlStatus(QObject *control, int state)
{
    // Controls that are not labels are ignored, and for them GetImageCtrlStatus returns -1.
    if (auto *p = qobject_cast<QLabel *>(control))
        m_pImageMap->SetImageCtrlStatus(p, state);
}

int TMainForm::GetImageCtrlStatus(QObject *control) const
{
    auto *p = qobject_cast<QLabel *>(control);
    return p ? m_pImageMap->GetImageCtrlStatus(p) : -1;
}

void TMainForm::SetPictureEnabled(QLabel *picture, bool enabled)
{
    // Keeps the widget's enabled flag and its picture state in step: disabled widgets show the
    // disabled image.
    picture->setEnabled(enabled);
    SetImageCtrlStatus(picture, enabled ? zox::skin::kPictureNormal : zox::skin::kPictureDisabled);
}

void TMainForm::UpdatePictureHints()
{
    // The other pictures carry their hints without showing them.
    c_pImageLeftVisible->setProperty("hint", QString::fromUtf8(LeftColumnHint(m_modes.leftVisible)));
    c_pImageSwitchBottom->setProperty("hint", QString::fromUtf8(FoldHint(m_modes.folded)));
    // The maximise hint treats full screen as maximised, matching the alternate image set chosen
    // for the maximise picture.
    c_pImageMax->setProperty("hint", QString::fromUtf8(MaximizeHint(isMaximized() || m_modes.fullScreen)));
}

// ---------------------------------------------------------------------------------
// Layout

void TMainForm::ApplyGeometry()
{
    // Both halves read the same modes and the same client size, so they always agree on where each
    // panel goes.
    LayoutLeftColumn();
    LayoutRightColumn();
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    OnFormResize();
}

void TMainForm::OnFormResize()
{
    QScreen *s = screen();
    if (!s)
        return;
    // In full screen the height may reach the whole screen. Otherwise it is capped at the
    // available area, but never below kMinHeight, so the minimum never exceeds the maximum.
    if (m_modes.fullScreen) {
        setMaximumHeight(s->geometry().height());
    } else {
        setMaximumHeight(std::max(s->availableGeometry().height(), kMinHeight));
        setMinimumSize(kMinWidth, kMinHeight);
    }
}

void TMainForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        // Read back from the actual window state, so maximising or restoring done by the window
        // system is tracked too.
        m_modes.maximized = isMaximized() || isFullScreen();
        m_strip->OnPanelRightBottomResize();
        // Setting the maximise picture to its own current state makes the map re-pick its image
        // set from the alternate selector.
        SetImageCtrlStatus(c_pImageMax, GetImageCtrlStatus(c_pImageMax));
        UpdatePictureHints();
    }
}

void TMainForm::LayoutLeftColumn()
{
    if (!c_pPanelMainClient)
        return;
    // Re-computes the whole client geometry and applies only the left column's part: the splitter,
    // the lower-left panel and the camera preview.
    const MainWindowGeometry g =
        LayoutMainClient(m_modes, c_pPanelMainClient->width(), c_pPanelMainClient->height());
    auto place = [](QWidget *w, const Rect &r) { w->setGeometry(r.left, r.top, r.width, r.height); };
    place(c_pSplitterContact, g.splitter);
    // A width of 0 means the left column is off, and the splitter is hidden.
    c_pSplitterContact->setVisible(g.splitter.width > 0);
    QWidget *lower = GetLowerLeftPanel();
    place(lower, g.lowerLeft);
    // The lower-left panel is the map container, or the video group when swapped. It is hidden
    // when folded or when it gets no width.
    lower->setVisible(g.lowerLeft.width > 0 && g.lowerLeft.height > 0);
    // The local camera preview sits at the bottom of the column, sized for its capture.
    c_pPanelCameraHost->move(0, g.cameraHostTop + kCameraHostSize - c_pPanelCameraHost->height());
}

void TMainForm::LayoutRightColumn()
{
    if (!c_pPanelMainClient)
        return;
    const MainWindowGeometry g =
        LayoutMainClient(m_modes, c_pPanelMainClient->width(), c_pPanelMainClient->height());
    auto place = [](QWidget *w, const Rect &r) { w->setGeometry(r.left, r.top, r.width, r.height); };
    // Applies the right column's part of the same geometry: the top bar, the main area, the bottom
    // strip and the prompt position.
    place(c_pPanelRightTop, g.rightTop);
    if (!g.rightTopVisible)
        c_pPanelRightTop->raise();
    QWidget *main = GetMainAreaPanel();
    place(main, g.mainArea);
    // The panel now in the main area may have been hidden while it was the lower-left one, so it
    // is shown on every layout.
    main->show();
    place(c_pPanelRightBottom, g.rightBottom);
    c_pPanelPrompt->move(g.prompt.left, g.prompt.top);
    c_pPanelPrompt->raise();
}

void TMainForm::LayoutRightTopBar()
{
    // From the right edge leftwards: full screen, then 16, 13, 9, 8, 6, 4, 3, 2, 1.
    int x = c_pPanelRightTop->width();
    // Hidden pictures take no room, so the visible ones close up against the right edge.
    // isVisibleTo measures against the bar, so this also works while the window itself is hidden.
    if (c_pImageFullScreen->isVisibleTo(c_pPanelRightTop)) {
        x -= c_pImageFullScreen->width();
        c_pImageFullScreen->move(x, 0);
    }
    for (int i = static_cast<int>(kSplitScreenPictureCount) - 1; i >= 0; --i) {
        QLabel *p = c_pImageSplit[i];
        if (!p->isVisibleTo(c_pPanelRightTop))
            continue;
        x -= p->width();
        p->move(x, 0);
    }
}

void TMainForm::SetVideoBarImagesVisible(bool visible)
{
    for (QLabel *p : c_pImageSplit)
        p->setVisible(visible);
    c_pImageFullScreen->setVisible(visible);
    // Laid out only when shown: hidden pictures need no place.
    if (visible)
        LayoutRightTopBar();
}

void TMainForm::SetLeftColumnVisible(bool visible)
{
    // Both columns are laid out again, because the right column takes over the left column's
    // width.
    m_modes.leftVisible = visible;
    UpdatePictureHints();
    LayoutLeftColumn();
    LayoutRightColumn();
}

QWidget *TMainForm::GetLowerLeftPanel() const
{
    // Swapping exchanges the map container and the video group. This function and GetMainAreaPanel
    // always return different panels.
    return m_modes.swapped ? static_cast<QWidget *>(c_pPanelVideoGroup) : c_pPanelGisContainer;
}

QWidget *TMainForm::GetMainAreaPanel() const
{
    return m_modes.swapped ? static_cast<QWidget *>(c_pPanelGisContainer) : c_pPanelVideoGroup;
}

void TMainForm::OnImageLeftVisibleClick()
{
    SetLeftColumnVisible(!m_modes.leftVisible);
    // Re-applies the picture's current state so the map picks the image set for the new mode.
    SetImageCtrlStatus(c_pImageLeftVisible, GetImageCtrlStatus(c_pImageLeftVisible));
}

void TMainForm::OnImageSwitchBottomClick()
{
    if (m_modes.folded)
        UnfoldLowerLeftPanel();
    else
        FoldLowerLeftPanel();
}

void TMainForm::FoldLowerLeftPanel()
{
    // Folding also disables the swap picture, and OnImageSwapWindowClick refuses to swap while
    // folded.
    m_modes.folded = true;
    UpdatePictureHints();
    SetImageCtrlStatus(c_pImageSwitchBottom, zox::skin::kPictureNormal);
    SetPictureEnabled(c_pImageSwapWindow, false);
    LayoutLeftColumn();
}

void TMainForm::UnfoldLowerLeftPanel()
{
    m_modes.folded = false;
    UpdatePictureHints();
    SetImageCtrlStatus(c_pImageSwitchBottom, zox::skin::kPictureNormal);
    SetPictureEnabled(c_pImageSwapWindow, true);
    LayoutLeftColumn();
}

void TMainForm::OnImageSwapWindowClick()
{
    // Only with a map window.
    if (!m_pMapForm || m_modes.folded)
        return;
    // While swapped, the wall's bar pictures are hidden and the wall shows only its selected tile
    // in the lower-left spot.
    m_modes.swapped = !m_modes.swapped;
    SetVideoBarImagesVisible(!m_modes.swapped);
    if (m_modes.swapped)
        m_wall->ShowSelectedTileAlone();
    // The wall and the map container exchange their places.
    LayoutLeftColumn();
    LayoutRightColumn();
    if (m_modes.swapped) {
        c_pPanelGisContainer->SetFlatBorder(true, QColor(27, 42, 49));
        if (m_pMapForm)
            m_pMapForm->HideMapLogo(); // the map takes the large area
    } else {
        c_pPanelGisContainer->SetFlatBorder(false);
        // Back in the main area, the wall leaves single-window mode.
        m_wall->SetSingleVideoWindow(nullptr, false);
    }
}

void TMainForm::OnImageVideoTitleVisibleClick()
{
    m_wall->SetVideoTitlesVisible(!m_wall->AreVideoTitlesVisible());
    SetImageCtrlStatus(c_pImageVideoTitleVisible, GetImageCtrlStatus(c_pImageVideoTitleVisible));
}

void TMainForm::OnImageSettingClick()
{
    int result = 0;
    {
        // The dialog lives in its own scope, so it is destroyed before the labels are updated.
        TConfigDlgForm dlg(this);
        result = dlg.exec();
    }
    // Labels and preview are updated only when the dialog returned OK and a system config exists.
    if (result != TConfigDlgForm::kResultOk || !g_pSystemConfig)
        return;
    c_pLabelTitle->setText(Q(g_pSystemConfig->GetTitle()));
    c_pLabelGroupUnit->setText(Q(g_pSystemConfig->GetDepartment()));
    // The preview setting may have changed: show the console's own camera while a call
    // of the console sends it, hide it otherwise.
    ShowCameraPreview(g_pSystemConfig->IsCameraPreview() && m_core->Lines().IsSendingLocalPreview());
}

void TMainForm::ShowContactForm()
{
    // The address book opens only with its database. Otherwise a tip is shown and nothing else
    // happens.
    if (!ContactsDbOpen()) {
        ShowMsgTip(ZoxText(EN_ZOX_TEXT::AddressBookOpenFailed));
        return;
    }
    // Created once, without a parent, so it is a separate top-level window. Later calls only show
    // it and raise it. The exit picture and the destructor delete it.
    if (!m_pContactForm) {
        m_pContactForm = new TContactForm(nullptr);
        // A number the book asks to call: dialled once the dispatcher confirms it.
        m_pContactForm->CallNumberHandler = [this](QWidget *owner, const std::string &number) {
            if (!m_strip->QuickActions().IsUserReachable(number))
                return ShowMsgTip(ZoxText(EN_ZOX_TEXT::ContactsUserUnreachable));
            TCallConfirmForm confirm(owner ? owner : this, number);
            // Owned by the book, shown over the middle of the main window wherever the
            // book stands.
            confirm.move(frameGeometry().center() - confirm.rect().center());
            // A result of 1 is the dispatcher's confirmation. Any other result dials nothing.
            if (confirm.exec() == 1)
                DialNumber(number);
        };
        m_pContactForm->move(frameGeometry().center() -
                             QPoint(m_pContactForm->width() / 2, m_pContactForm->height() / 2));
    }
    m_pContactForm->show();
    m_pContactForm->raise();
}

// ---------------------------------------------------------------------------------
// Title bar, window buttons, full screen

void TMainForm::ApplyWindowState(bool maximized)
{
    // The normal geometry is remembered only while the window is in the normal state, so
    // FitToStateLater can restore it later.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        m_normalGeometry = geometry();
    // Clears the maximised, full-screen and minimised flags, keeps any others, and adds maximised
    // only when asked.
    Qt::WindowStates s = windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized);
    if (maximized)
        s |= Qt::WindowMaximized;
    setWindowState(s);
    FitToStateLater();
    // The mode follows the request at once, before the window system has applied the new state.
    m_modes.maximized = maximized;
    UpdatePictureHints();
}

void TMainForm::OnImageMaxClick()
{
    // Toggles from the window's real state, not from m_modes.
    ApplyWindowState(!isMaximized());
    SetImageCtrlStatus(c_pImageMax, GetImageCtrlStatus(c_pImageMax));
}

void TMainForm::OnImageExitClick()
{
    // Stops the refresh and removes the address book before the exit action runs. Without an exit
    // action nothing more happens.
    c_pUpdateTimer->stop();
    if (m_pContactForm) {
        m_pContactForm->close();
        delete m_pContactForm;
        m_pContactForm = nullptr;
    }
    if (m_exitAction)
        m_exitAction();
}

void TMainForm::OnHotKey(HotKey key)
{
    if (HotKeyToggles(key, m_modes.fullScreen))
        ToggleFullScreen();
}

void TMainForm::ToggleFullScreen()
{
    // Set for the whole switch. Per the note before the wall's final layout below, the wall
    // ignores its resizes while this is set.
    m_inFullScreenToggle = true;
    if (!m_modes.fullScreen) {
        // EnterFullScreen updates m_modes and records in m_fullScreenMemory what LeaveFullScreen
        // needs, including the wasMaximized flag used when leaving.
        EnterFullScreen(m_modes, m_fullScreenMemory);
        UpdatePictureHints();
        // The window covers the whole screen.
        if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
            m_normalGeometry = geometry();
        setWindowState((windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized)) | Qt::WindowFullScreen);
        c_pPanelTitleBar->hide();
        c_pPanelRightTop->hide();
        c_pPanelRightBottom->hide();
        c_pImageVideoTitleVisible->hide();
        c_pImageLeftVisible->hide();
        // This also clears m_modes.leftVisible. When leaving full screen, the value
        // LeaveFullScreen leaves in m_modes decides whether the column comes back.
        SetLeftColumnVisible(false);
        // The dial pad leaves the prompt panel; the panel hides when nothing else is in it.
        TakeDialPanelOut();
        FitToStateLater();
    } else {
        LeaveFullScreen(m_modes, m_fullScreenMemory);
        c_pPanelTitleBar->show();
        c_pPanelRightTop->show();
        c_pPanelRightBottom->show();
        SetLeftColumnVisible(m_modes.leftVisible);
        c_pImageLeftVisible->show();
        c_pImageVideoTitleVisible->show();
        SetImageCtrlStatus(c_pImageLeftVisible, zox::skin::kPictureNormal);
        SetImageCtrlStatus(c_pImageVideoTitleVisible, zox::skin::kPictureNormal);
        // Returns to maximised or normal, as the window was before full screen.
        ApplyWindowState(m_fullScreenMemory.wasMaximized);
        SetImageCtrlStatus(c_pImageMax, zox::skin::kPictureNormal);
    }
    // Re-applies the full-screen picture's current state so the map re-picks its image set for the
    // new mode.
    SetImageCtrlStatus(c_pImageFullScreen, GetImageCtrlStatus(c_pImageFullScreen));
    c_pImageFullScreen->setToolTip(QString::fromUtf8(FullScreenHint(m_modes.fullScreen)));
    UpdatePictureHints();
    m_inFullScreenToggle = false;
    // Once the switch is over, the height limits for the new mode are set and both columns are
    // laid out.
    OnFormResize();
    LayoutLeftColumn();
    LayoutRightColumn();
    // The wall ignored its resizes during the switch: it is laid out once now.
    m_wall->OnPanelVideoGroupResize();
}

// Without a window manager (a bare X server, a kiosk session) the window state alone
// does not size a frameless window. A moment after a change, a window whose size
// still does not follow its state is sized here; under a window manager it already is.
void TMainForm::FitToStateLater()
{
    // Runs only on the X11 platform.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // Waits 200 ms for the new state to take effect, then compares the window's size with the size
    // its state calls for.
    QTimer::singleShot(200, this, [this] {
        QScreen *s = screen();
        if (!s || !isVisible())
            return;
        // Full screen wants the whole screen, maximised wants the available area, and normal wants
        // the remembered geometry if any. Minimised wants nothing.
        QRect want;
        if (windowState() & Qt::WindowFullScreen)
            want = s->geometry();
        else if (windowState() & Qt::WindowMaximized)
            want = s->availableGeometry();
        else if (!(windowState() & Qt::WindowMinimized) && m_normalGeometry.isValid())
            want = m_normalGeometry;
        if (want.isValid() && geometry() != want) {
            const Qt::WindowStates state = windowState();
            setGeometry(want);
            // Sizing by hand may drop the state on some platforms; it still holds.
            if (windowState() != state)
                setWindowState(state);
        }
    });
}

// ---------------------------------------------------------------------------------
// Events

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    // Resizes are routed by the panel that resized. The filter returns false, so every panel still
    // gets its own resize.
    if (t == QEvent::Resize) {
        if (watched == c_pPanelMainClient)
            ApplyGeometry();
        else if (watched == c_pPanelRightTop)
            LayoutRightTopBar();
        else if (watched == c_pPanelRightBottom || watched == c_pPanelOperateCtrl || watched == c_pPanelDispatchCtrl)
            m_strip->OnPanelRightBottomResize();
        else if (watched == c_pPanelGroupHost)
            m_lists->OnPanelGroupHostResize();
        else if (watched == c_pPanelUserHost)
            m_lists->OnPanelUserHostResize();
        else if (watched == c_pPanelVideoGroup && m_wall)
            m_wall->OnPanelVideoGroupResize();
        return false;
    }
    if (t == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        // A left press on the title bar or its text starts a window-system move, except in full
        // screen. The press is consumed either way.
        if (watched == c_pPanelTitleBar || watched == c_pLabelTitle) {
            if (QWindow *w = windowHandle(); w && !m_modes.fullScreen)
                w->startSystemMove();
            return true;
        }
        // The grip's press starts a resize from the bottom-right corner, so the frameless window
        // can be sized.
        if (watched == c_pImageResize) {
            if (QWindow *w = windowHandle())
                w->startSystemResize(Qt::RightEdge | Qt::BottomEdge);
            return true;
        }
    }
    // Split-layout pictures follow the pointer like the map's pictures.
    if (m_wall)
        m_wall->OnSplitPictureEvent(watched, event);
    return false;
}

void TMainForm::customEvent(QEvent *event)
{
    // From returns null for events that are not window messages. Those go to the base class.
    const CWindowMessage *m = CWindowMessage::From(event);
    if (!m) {
        QWidget::customEvent(event);
        return;
    }
    switch (m->message) {
    case WM_DIALPAD_DIAL:
        DialFromDialPanel();
        break;
    case WM_CALLPROGRESS_CLOSE:
        HideCallProgress();
        break;
    case WM_CALLPROGRESS_REDIAL:
        RedialCallProgress();
        break;
    case WM_CALLPROGRESS_HANGUP:
        CancelCallProgress();
        break;
    default:
        // The datagrams and talk bursts posted here are the engines'.
        m_core->OnWindowMessage(*m);
        break;
    }
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Closing the window ends the console, as the exit picture does.
    if (m_exitAction) {
        // The close is refused here, and the exit action decides how the console ends.
        event->ignore();
        OnImageExitClick();
        return;
    }
    QWidget::closeEvent(event);
}

int TMainForm::AnswerCall(ST_ZOX_DISPATCH_LINE_INFO *line) { return m_core->Incoming().AnswerCall(line); }

void TMainForm::SendStopVpNotify(uint32_t sourceId, uint32_t destinationId, const std::string &number)
{
    m_core->Incoming().SendStopVpNotify(sourceId, destinationId, number);
}

void TMainForm::OnImageCameraMenuClick() { m_camera->OnImageCameraMenuClick(); }
void TMainForm::OnMenuItemAddCameraClick() { m_camera->OnMenuItemAddCameraClick(); }
void TMainForm::OnMenuItemEditCameraClick() { m_camera->OnMenuItemEditCameraClick(); }
void TMainForm::OnMenuItemDeleteCameraClick() { m_camera->OnMenuItemDeleteCameraClick(); }

void TMainForm::wheelEvent(QWheelEvent *event)
{
    // A wheel turn anywhere on the form goes to the lists, with the vertical delta and the
    // pointer's screen position. It is accepted so it goes no further.
    m_lists->OnFormMouseWheel(event->angleDelta().y(), event->globalPosition().toPoint());
    event->accept();
}

// ---------------------------------------------------------------------------------
// Lists and the current selection

void TMainForm::ReloadLists()
{
    // Without a cache of its own the window reads the console's data module.
    if ((!m_core->ListCache() || m_core->ListCache() == m_pModuleCache.get()) && g_pZoxDataModule &&
        m_pCacheModule != g_pZoxDataModule) {
        // Built once for each data module. A later call with the same module keeps the cache, and
        // a new module replaces it.
        m_pModuleCache = std::make_unique<TZoxDataModuleListCache>(*g_pZoxDataModule);
        m_pCacheModule = g_pZoxDataModule;
        m_core->SetListCache(m_pModuleCache.get());
    }
    // Both lists are cleared and the groups loaded again, then the refresh timer starts.
    m_lists->ClearGroupCells();
    m_lists->ClearUserCells();
    m_lists->LoadGroupCells();
    EnableUpdateTimer(true);
}

bool TMainForm::SelectGroupCell(int groupType, int groupId) { return m_lists->SelectGroupCell(groupType, groupId); }

bool TMainForm::SelectUserCell(int userType, const std::string &number, bool bySender)
{
    return m_lists->SelectUserCell(userType, number, bySender);
}

// ---------------------------------------------------------------------------------
// Video wall

TVideoWndCtrl *TMainForm::GetFreeVideoWindow() { return m_wall->GetFreeVideoWindow(); }

void TMainForm::PreviewVideo(int userType, const std::string &number) { m_wall->PreviewVideo(userType, number); }

bool TMainForm::IsAnyLineInCall() const { return m_core->Lines().IsAnyLineInCall(); }

// ---------------------------------------------------------------------------------
// State refresh and status bar

void TMainForm::EnableUpdateTimer(bool on)
{
    // Always stopped first, so turning it on restarts the 500 ms count from now.
    c_pUpdateTimer->stop();
    if (on) {
        c_pUpdateTimer->setInterval(500);
        c_pUpdateTimer->start();
    }
}

void TMainForm::OnUpdateTimerOut()
{
    // Each tick refreshes the users' states, re-reads the current target when a user is selected,
    // and refreshes the operate buttons.
    m_lists->RefreshUserStates();
    if (CurrentSelection.kind == kSelectUser)
        RefreshCurrentTarget();
    UpdateOperateButtons();
}

// ---------------------------------------------------------------------------------
// Bottom strip

void TMainForm::UpdateOperateButtons()
{
    // A pending delayed refresh is cancelled, because this call does the same work now.
    if (c_pStaleButtonsTimer)
        c_pStaleButtonsTimer->stop();
    m_strip->UpdateOperateButtons();
}

void TMainForm::ScheduleOperateButtons()
{
    // The refresh tick reads every button anyway.
    if (!c_pStaleButtonsTimer || (c_pUpdateTimer && c_pUpdateTimer->isActive()) || c_pStaleButtonsTimer->isActive())
        return;
    // The refresh waits 500 ms. Requests while one is pending do not restart it, so a burst of
    // requests gives one refresh.
    c_pStaleButtonsTimer->start();
}

void TMainForm::ShowDispatchStatus(int kind, const std::string &object, const std::string &speaker)
{
    // The strip shows the status kind, the object and the speaker in the status bar's panes.
    m_strip->ShowDispatchStatus(kind, object, speaker);
}

void TMainForm::SetSpeakerText(const std::string &text) { m_strip->SetSpeakerText(text); }
