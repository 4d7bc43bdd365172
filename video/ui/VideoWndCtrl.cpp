/*
 * Builds and runs one video tile: a title bar holding the title and six tools, each a button with
 * a separate picture label laid over it, above a host panel that holds the native video panel.
 * State setters called from the RTSP and dispatch sides store their values, then re-run the
 * layout. LayoutHost places the bar and host panel inside the border, LayoutVideoPanel fills or
 * letterboxes the video panel, and LayoutToolsCtrl fits the tools and the title. Mouse events on
 * the bar and panels reach eventFilter and become selection, maximise toggles and tile drags. Tool
 * clicks and drops are forwarded to the CVideoWndHandler and never acted on here.
 */
#include "video/ui/VideoWndCtrl.h"

#include "core/Edition.h"
#include "core/EditionText.h"
#include "core/SystemConfig.h"
#include "core/ui/PngResource.h"
#include "video/VideoWall.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace {

// Fill of the tile and of both panels; the title bar gets its own colour.
const QColor kTileColour(0, 12, 17);
const QColor kTitleColour(46, 46, 56);
const QColor kDeselectedColour(38, 48, 53);
// Border colour set by OnClickHandler when a click selects the tile; deselecting sets
// kDeselectedColour.
const QColor kSelectedColour(255, 255, 0);
constexpr int kTitleHeight = 28;
constexpr int kTitlePadLeft = 5;
constexpr int kTitlePadRight = 1;
constexpr int kTitleGap = 4; // between the title and the leftmost tool
// A reference to an array of exactly ToolCount ints, so an edition table of another length fails
// to compile.
constexpr const int (&kToolWidths)[TVideoWndCtrl::ToolCount] = zox::edition::kTileToolWidths;
constexpr int kToolPictureWidth = 26; // a tool shown as its picture alone
// Manhattan distance in pixels the pointer must travel with the left button held after a press
// before a drag starts; a move of 6 right and 4 down (10) starts one.
constexpr int kDragThreshold = 10;
// The drag carries this type, but acceptance and drops go by the drag's source object, not by this
// data.
const char *const kTileMime = "application/x-zox-video-tile";

// A child widget that paints its whole background in the given colour through its palette; used
// for the title bar and both panels.
QWidget *MakePanel(QWidget *parent, QColor colour)
{
    auto *w = new QWidget(parent);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    return w;
}

// The tile a dragged object belongs to, when it carries the tile tag.
TVideoWndCtrl *TileOf(QObject *o)
{
    // Walks up from the object through its parents; the first one carrying the tile tag is cast,
    // and the cast gives null if that object is not a TVideoWndCtrl.
    for (; o; o = o->parent())
        if (o->property("zoxTag").toInt() == kVideoTileTag)
            return dynamic_cast<TVideoWndCtrl *>(o);
    // Null for a drag from anything without the tag, and for a null source, which the loop skips.
    return nullptr;
}

} // namespace

TVideoWndCtrl::TVideoWndCtrl(QWidget *owner, CVideoWndHandler *handler) : QWidget(owner), m_handler(handler)
{
    // Registered first; the destructor retires the tile.
    RegisterVideoTile(this);
    // The tag TileOf looks for when a drag enters or drops.
    setProperty("zoxTag", kVideoTileTag);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, kTileColour);
    setPalette(p);
    setFocusPolicy(Qt::StrongFocus);
    // Lets another tile be dropped here, which asks the handler to swap the two.
    setAcceptDrops(true);

    m_titleBar = MakePanel(this, kTitleColour);
    m_titleBar->setFixedHeight(kTitleHeight);
    m_titleLabel = new QLabel(m_titleBar);
    m_titleLabel->setTextFormat(Qt::PlainText); // camera and user names as written
    m_titleLabel->setStyleSheet("color: white; background: transparent;");
    QFont f = m_titleLabel->font();
    // An empty face from the edition keeps the label's default family.
    if (*zox::edition::kTileFace)
        f.setFamily(QString::fromUtf8(zox::edition::kTileFace));
    f.setPointSize(zox::edition::kTilePoints);
    m_titleLabel->setFont(f);

    using T = EN_ZOX_TEXT;
    // Captions in the order of the Tool enum; index t must match it.
    static constexpr T captions[ToolCount] = {T::TileMaximize, T::TileStop,   T::TileForward,
                                              T::TileStretch,  T::TileRecord, T::TileSound};
    // Each tool is a transparent button whose 20-pixel left padding leaves room for a separate
    // 20-pixel picture label laid on top; the picture passes mouse events through, so clicks reach
    // the button. All start hidden until a state shows them.
    for (int t = 0; t < ToolCount; ++t) {
        auto *b = new QToolButton(m_titleBar);
        m_captions[t] = ZoxQText(captions[t]);
        b->setText(m_captions[t]);
        b->setFont(f);
        b->setFixedSize(kToolWidths[t], kTitleHeight);
        b->setStyleSheet("QToolButton { color: white; border: none; padding-left: 20px; background: transparent; }"
                         "QToolButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                         "stop:0 rgb(98,98,98), stop:1 rgb(36,36,45)); border: 1px solid rgb(46,46,56); }");
        b->hide();
        m_buttons[t] = b;
        auto *icon = new QLabel(m_titleBar);
        icon->setFixedSize(20, kTitleHeight);
        icon->setAlignment(Qt::AlignCenter);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        icon->hide();
        m_icons[t] = icon;
    }
    // Stretched unless the system config asks to keep the aspect ratio; stretched too when there
    // is no config.
    m_stretch = DefaultStretch();
    // Pictures are loaded now though the tools are hidden; Stretch, Record and Sound get theirs
    // again from their flags whenever they are shown.
    SetIcon(ToolMaximize, "IMG_WND_MAX_NORMAL");
    SetIcon(ToolStop, "IMG_BTN_STOP_NORMAL");
    SetIcon(ToolForward, "IMG_BTN_SHARE_NORMAL");
    SetIcon(ToolStretch, m_stretch ? "IMG_BTN_STRETCH_ACTIVED" : "IMG_BTN_STRETCH_NORMAL");
    SetIcon(ToolRecord, "IMG_BTN_RECORD_STOPPED");
    SetIcon(ToolSound, "IMG_BTN_VOLUME_MUTE_NORMAL");

    // Each button runs its handler method, which forwards to the CVideoWndHandler.
    connect(m_buttons[ToolMaximize], &QToolButton::clicked, this, [this] { OnBtnWndSizeClick(); });
    connect(m_buttons[ToolStop], &QToolButton::clicked, this, [this] { OnBtnVideoStopClick(); });
    connect(m_buttons[ToolForward], &QToolButton::clicked, this, [this] { OnBtnVideoShareClick(); });
    connect(m_buttons[ToolStretch], &QToolButton::clicked, this, [this] { OnBtnVideoScaleClick(); });
    connect(m_buttons[ToolRecord], &QToolButton::clicked, this, [this] { OnBtnVideoRecordClick(); });
    connect(m_buttons[ToolSound], &QToolButton::clicked, this, [this] { OnBtnSoundClick(); });

    // The host panel takes the area below the bar; the video panel inside it fills it or is
    // letterboxed within it.
    m_hostPanel = MakePanel(this, kTileColour);
    m_videoPanel = MakePanel(m_hostPanel, kTileColour);
    // The video panel is the only native window of the tile, a child of the top-level
    // window's: made native with its ancestors (and so their other children), the
    // title bar would be a window of its own too, which a top-level window that
    // composites a web page (the map) no longer draws. It shows only while the tile
    // serves a video: a free tile is drawn by the window in the tile's colour, whatever
    // the last video left in the native window.
    m_videoPanel->setAttribute(Qt::WA_DontCreateNativeAncestors);
    // SetState shows it once the tile leaves the free state.
    m_videoPanel->hide();
    // The filter turns presses, releases, double clicks and moves on the bar and both panels into
    // selection, maximise and drag; mouse tracking delivers moves without a held button, so
    // hovering reaches AutoShowTopBar.
    for (QWidget *w : {m_titleBar, m_hostPanel, m_videoPanel}) {
        w->installEventFilter(this);
        w->setMouseTracking(true);
    }
    // Clicks on the title fall through to the bar, whose filter handles them.
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    setMouseTracking(true);
    // First layout with the starting size.
    LayoutHost();
}

TVideoWndCtrl::~TVideoWndCtrl() { RetireVideoTile(this); }

bool TVideoWndCtrl::DefaultStretch()
{
    return g_pSystemConfig ? !g_pSystemConfig->IsKeepAspectRatio() : true;
}

// In compact mode the caption is not drawn and goes to the tooltip, trimmed of surrounding white
// space, as LayoutToolsCtrl does.
void TVideoWndCtrl::SetCaption(Tool tool, const QString &caption)
{
    m_captions[tool] = caption;
    if (!m_toolsCompact)
        m_buttons[tool]->setText(caption);
    else
        m_buttons[tool]->setToolTip(caption.trimmed());
}

void TVideoWndCtrl::SetIcon(Tool tool, const char *name)
{
    // Kept so ToolIconName reports the picture the tool shows now.
    m_iconNames[tool] = QString::fromLatin1(name);
    LoadPngResource(m_icons[tool], m_iconNames[tool]);
}

QString TVideoWndCtrl::ToolIconName(Tool tool) const { return m_iconNames[tool]; }

void TVideoWndCtrl::SetUser(const std::string &name, const std::string &number, int userType)
{
    m_userName = name;
    m_userNumber = number;
    m_userType = userType;
}

void TVideoWndCtrl::SetService(EN_ZOX_VIDEOWND_SERVICE service) { m_service = service; }

void TVideoWndCtrl::SetService(int service)
{
    // A dispatch session's service: 1 is a call, any other value an upload; RTSP is never chosen
    // here.
    SetService(service == 1 ? ZOX_VIDEOWND_CALL : ZOX_VIDEOWND_UPLOAD);
}

void TVideoWndCtrl::SetState(int state)
{
    // Dispatch states map onto the tile's: starting and playing as they are, any other value frees
    // the tile.
    switch (state) {
    case kTileStarting:
        SetState(ZOX_VIDEOWND_STARTING);
        break;
    case kTilePlaying:
        SetState(ZOX_VIDEOWND_PLAYING);
        break;
    default:
        SetState(ZOX_VIDEOWND_FREE);
        break;
    }
}

void TVideoWndCtrl::SetState(EN_ZOX_VIDEOWND_STATE state)
{
    // The same state twice does nothing: no layout and no StateChangedHandler call.
    if (state == m_state)
        return;
    m_videoPanel->setVisible(state != ZOX_VIDEOWND_FREE);
    if (state == ZOX_VIDEOWND_PLAYING) {
        // Entering playing: the title is the user's name, or the number when the name is empty;
        // the Stop tool reads Hang-up for a call. Sound shows only if SetSoundEnable(true) came
        // before this. The size tool is left as it was.
        m_title = QString::fromStdString(m_userName.empty() ? m_userNumber : m_userName);
        SetCaption(ToolStop, ZoxQText(m_service == ZOX_VIDEOWND_CALL ? EN_ZOX_TEXT::TileHangup : EN_ZOX_TEXT::TileStop));
        SetVideoStopCtrlVisible(true);
        SetVideoShareCtrlVisible(true);
        SetVideoScaleCtrlVisible(true);
        SetVideoRecordCtrlVisible(true);
        SetSoundCtrlVisible(m_soundEnabled);
        LayoutToolsCtrl();
    } else if (m_state == ZOX_VIDEOWND_PLAYING) {
        m_title.clear();
        m_reconnecting = false;
        SetVideoStopCtrlVisible(false);
        SetVideoShareCtrlVisible(false);
        SetVideoRecordCtrlVisible(false);
        SetSoundCtrlVisible(false);
        m_soundEnabled = false;
        // The source's audio belongs to the video that stopped.
        m_soundOpen = false;
        m_stretch = DefaultStretch();
        m_karCallback = nullptr;
        m_karUserData = nullptr;
        SetVideoScaleCtrlVisible(false);
        ResetVideoPanel();
        LayoutToolsCtrl();
    }
    // The old state is kept for the handler; the new one is stored before the layout because
    // LayoutVideoPanel letterboxes only while playing.
    const EN_ZOX_VIDEOWND_STATE old = m_state;
    m_state = state;
    // A free tile forgets the video's size; a starting or playing one is laid out again.
    if (state == ZOX_VIDEOWND_FREE)
        ResetVideoPanel();
    else
        LayoutVideoPanel();
    // Called last, after the panel and tools match the new state.
    if (StateChangedHandler)
        StateChangedHandler(old, state);
}

void TVideoWndCtrl::SetSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    // Only deselection changes the look here; the bold yellow border is set only by
    // OnClickHandler.
    if (!selected) {
        const bool wasBold = m_borderBold;
        m_borderBold = false;
        m_flatColour = kDeselectedColour;
        // The bold border was two pixels, so the parts move back out by one.
        if (wasBold)
            LayoutHost();
        update();
    }
}

uintptr_t TVideoWndCtrl::GetHandle() { return std::as_const(*this).GetHandle(); }

uintptr_t TVideoWndCtrl::GetHandle() const
{
    if (!m_videoPanel)
        return 0;
    // Only a real display has windows that a video sink can draw into.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return 0;
    // winId makes the video panel native on first use; its ancestors stay non-native because of
    // WA_DontCreateNativeAncestors.
    return static_cast<uintptr_t>(m_videoPanel->winId());
}

void TVideoWndCtrl::SetVideoSize(uint32_t width, uint32_t height)
{
    // A size not decoded yet (0) would leave nothing to scale by.
    if (width == 0 || height == 0)
        return;
    // An unchanged size skips the layout.
    if (width == m_videoWidth && height == m_videoHeight)
        return;
    // Kept while the video is stretched too: keeping its aspect later letterboxes at once.
    m_videoWidth = width;
    m_videoHeight = height;
    LayoutVideoPanel();
}

void TVideoWndCtrl::SetRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    // The picture changes only while the tool is shown; SetVideoRecordCtrlVisible picks it from
    // the flag when shown.
    if (m_toolOn[ToolRecord])
        SetIcon(ToolRecord, m_recording ? "IMG_BTN_RECORD_STARTED" : "IMG_BTN_RECORD_STOPPED");
}

void TVideoWndCtrl::SetSoundEnable(bool enable) { m_soundEnabled = enable; }

void TVideoWndCtrl::SetSoundOpen(bool open)
{
    // Ignored unless sound was enabled, so SetSoundEnable must come before it.
    if (!m_soundEnabled || open == m_soundOpen)
        return;
    m_soundOpen = open;
    if (m_toolOn[ToolSound])
        SetIcon(ToolSound, m_soundOpen ? "IMG_BTN_VOLUME_NORMAL" : "IMG_BTN_VOLUME_MUTE_NORMAL");
}

void TVideoWndCtrl::SetVideoKarCallback(const void *userData, VideoKarCallback callback)
{
    // What the Stretch tool calls; leaving playing clears both.
    m_karUserData = userData;
    m_karCallback = callback;
}

void TVideoWndCtrl::Clone(IVideoTile *source)
{
    // Copies another tile's whole look and state so a video moved here looks unchanged; a source
    // that is not a TVideoWndCtrl is ignored.
    auto *src = dynamic_cast<TVideoWndCtrl *>(source);
    if (!src)
        return;
    // Order matters: user, service and stretch before SetState, which builds the title, the Stop
    // caption and the Stretch picture from them; reconnecting, sound-open and size after it,
    // because the first two are ignored unless playing and letterboxing needs the playing state.
    SetVideoKarCallback(src->m_karUserData, src->m_karCallback);
    m_stretch = src->m_stretch;
    SetUser(src->m_userName, src->m_userNumber, src->m_userType);
    SetService(src->m_service);
    // A vehicle's video moved out of a popup keeps its Sound tool, and the tool shows
    // whether the vehicle's audio plays: the session set both once, on the old tile.
    SetSoundEnable(src->m_soundEnabled);
    SetState(src->m_state);
    SetReconnecting(src->m_reconnecting);
    SetSoundOpen(src->m_soundOpen);
    SetVideoSize(src->m_videoWidth, src->m_videoHeight);
    SetRecording(src->m_recording);
    SetSelected(src->m_selected);
}

void TVideoWndCtrl::SetReconnecting(bool reconnecting)
{
    // Only a playing tile shows the reconnecting note.
    if (reconnecting == m_reconnecting || m_state != ZOX_VIDEOWND_PLAYING)
        return;
    m_reconnecting = reconnecting;
    const QString name = QString::fromStdString(m_userName.empty() ? m_userNumber : m_userName);
    // The note is appended to the name; LayoutToolsCtrl recovers it as the part after the name.
    m_title = reconnecting ? name + ZoxQText(EN_ZOX_TEXT::TileReconnecting) : name;
    LayoutToolsCtrl();
}

void TVideoWndCtrl::SetTitleBarVisible(bool visible)
{
    m_titleBar->setVisible(visible);
    LayoutHost();
}

void TVideoWndCtrl::LayoutToolsCtrl()
{
    // The tools stand right to left from the bar's end, with their captions when the
    // whole title fits beside them; else as pictures alone; else the leftmost give way
    // until the title fits or only Stop and the size tool are left. The name tells the
    // dispatcher which camera a tile shows: the tools give way to it first.
    const QFontMetrics fm = m_titleLabel->fontMetrics();
    // Room for the tools once the pads, the gap and the whole title's width are taken; it may be
    // negative.
    const int room =
        m_titleBar->width() - kTitlePadRight - kTitlePadLeft - kTitleGap - fm.horizontalAdvance(m_title);
    // Width of the shown tools among the first upTo, each with its 1-pixel gap.
    auto needed = [&](bool captions, int upTo) {
        int w = 0;
        for (int t = 0; t < upTo; ++t)
            if (m_toolOn[t])
                w += (captions ? kToolWidths[t] : kToolPictureWidth) + 1;
        return w;
    };
    // Example with tools 0 to 4 on and room 90: pictures need 5 × 27 = 135, so counts drop to 4
    // (108) and 3 (81 ≤ 90), leaving Maximize, Stop and Forward.
    m_toolsCompact = needed(true, ToolCount) > room;
    int shownTools = ToolCount;
    // Stop (or Hang-up) and the size tool never give way.
    while (m_toolsCompact && shownTools > ToolStop + 1 && needed(false, shownTools) > room)
        --shownTools;
    // Tool 0 stands rightmost and each later tool further left, so the tools dropped from the end
    // of the enum are the leftmost ones.
    int x = m_titleBar->width() - kTitlePadRight;
    for (int t = 0; t < ToolCount; ++t) {
        const bool shown = m_toolOn[t] && t < shownTools;
        m_buttons[t]->setVisible(shown);
        m_icons[t]->setVisible(shown);
        if (!shown)
            continue;
        const int width = m_toolsCompact ? kToolPictureWidth : kToolWidths[t];
        m_buttons[t]->setFixedWidth(width);
        m_buttons[t]->setText(m_toolsCompact ? QString() : m_captions[t]);
        m_buttons[t]->setToolTip(m_toolsCompact ? m_captions[t].trimmed() : QString());
        const int left = x - width;
        m_buttons[t]->move(left, 0);
        m_icons[t]->move(left + (t == ToolMaximize || m_toolsCompact ? 3 : 7), 0);
        m_icons[t]->raise();
        // Each tool plus a 1-pixel gap, as needed() counts it.
        x -= width + 1;
    }
    // A title longer than the room left of the tools is cut in its middle instead of
    // running under them: names of one site often share their start and differ only at
    // their end ("Harbour North Entrance 15", "... 16"), which stays visible. A
    // reconnecting preview's note stays whole after the cut name while it fits.
    const int titleRoom = std::max(x - kTitleGap - kTitlePadLeft, 0);
    const QString name = QString::fromStdString(m_userName.empty() ? m_userNumber : m_userName);
    // Empty unless reconnecting and the title still begins with the name.
    const QString note = m_reconnecting && m_title.startsWith(name) ? m_title.mid(name.size()) : QString();
    QString shown = m_title;
    if (fm.horizontalAdvance(m_title) > titleRoom) {
        const int noteWidth = fm.horizontalAdvance(note);
        // With titleRoom 120 and a note 40 wide, the name is elided to 80 and the note kept whole;
        // a note 120 or wider elides the whole title together.
        shown = !note.isEmpty() && noteWidth < titleRoom
                    ? fm.elidedText(name, Qt::ElideMiddle, titleRoom - noteWidth) + note
                    : fm.elidedText(m_title, Qt::ElideMiddle, titleRoom);
    }
    // Text set and label resized only on a change.
    if (shown != m_titleLabel->text()) {
        m_titleLabel->setText(shown);
        m_titleLabel->adjustSize();
    }
    // Centred in the bar's height.
    m_titleLabel->move(kTitlePadLeft, (kTitleHeight - m_titleLabel->height()) / 2);
}

void TVideoWndCtrl::LayoutVideoPanel()
{
    const int W = m_hostPanel->width(), H = m_hostPanel->height();
    // Letterboxed only while a video of a known size plays with its aspect kept.
    if (m_stretch || m_state != ZOX_VIDEOWND_PLAYING || m_videoWidth == 0 || m_videoHeight == 0) {
        m_videoPanel->setGeometry(0, 0, W, H);
        return;
    }
    const zox::video::WallRect r = zox::video::LetterboxVideo(W, H, m_videoWidth, m_videoHeight);
    m_videoPanel->setGeometry(r.left, r.top, r.width, r.height);
}

void TVideoWndCtrl::ResetVideoPanel()
{
    // Zeroed so the next SetVideoSize, even with the old dimensions, is not skipped.
    m_videoWidth = 0;
    m_videoHeight = 0;
    m_videoPanel->setGeometry(0, 0, m_hostPanel->width(), m_hostPanel->height());
}

void TVideoWndCtrl::LayoutHost()
{
    // The parts stand inside the border: one pixel, two while the bold frame of a
    // clicked tile shows.
    const int b = m_borderBold ? 2 : 1;
    // Visibility relative to the tile, so a hidden title bar frees its height even while the tile
    // itself is hidden.
    const int top = m_titleBar->isVisibleTo(this) ? kTitleHeight : 0;
    // Clamped at zero for a tile smaller than its border.
    m_titleBar->setGeometry(b, b, std::max(width() - 2 * b, 0), kTitleHeight);
    m_hostPanel->setGeometry(b, b + top, std::max(width() - 2 * b, 0), std::max(height() - 2 * b - top, 0));
    // Panel and tools after the sizes they depend on.
    LayoutVideoPanel();
    LayoutToolsCtrl();
}

void TVideoWndCtrl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    LayoutHost();
}

void TVideoWndCtrl::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // The border is painted b pixels wide on all four edges, in the margin LayoutHost leaves
    // around the parts.
    QPainter painter(this);
    const int b = m_borderBold ? 2 : 1;
    const int w = width(), h = height();
    painter.fillRect(0, 0, w, b, m_flatColour);
    painter.fillRect(0, h - b, w, b, m_flatColour);
    painter.fillRect(0, 0, b, h, m_flatColour);
    painter.fillRect(w - b, 0, b, h, m_flatColour);
}

void TVideoWndCtrl::SetToolVisible(Tool tool, bool visible)
{
    // m_toolOn holds what the state wants; LayoutToolsCtrl may still hide the tool on a narrow
    // bar, and callers lay out afterwards.
    m_toolOn[tool] = visible;
    m_buttons[tool]->setVisible(visible);
    m_icons[tool]->setVisible(visible);
    if (visible)
        m_icons[tool]->raise();
}

void TVideoWndCtrl::SetWndSizeCtrlVisible(bool visible) { SetToolVisible(ToolMaximize, visible); }
void TVideoWndCtrl::SetVideoStopCtrlVisible(bool visible) { SetToolVisible(ToolStop, visible); }
void TVideoWndCtrl::SetVideoShareCtrlVisible(bool visible) { SetToolVisible(ToolForward, visible); }

void TVideoWndCtrl::SetVideoScaleCtrlVisible(bool visible)
{
    // Picked from the flag because SetRecording and SetSoundOpen change pictures only while their
    // tools show.
    if (visible)
        SetIcon(ToolStretch, m_stretch ? "IMG_BTN_STRETCH_ACTIVED" : "IMG_BTN_STRETCH_NORMAL");
    SetToolVisible(ToolStretch, visible);
}

void TVideoWndCtrl::SetVideoRecordCtrlVisible(bool visible)
{
    if (visible)
        SetIcon(ToolRecord, m_recording ? "IMG_BTN_RECORD_STARTED" : "IMG_BTN_RECORD_STOPPED");
    SetToolVisible(ToolRecord, visible);
}

void TVideoWndCtrl::SetSoundCtrlVisible(bool visible)
{
    if (visible)
        SetIcon(ToolSound, m_soundOpen ? "IMG_BTN_VOLUME_NORMAL" : "IMG_BTN_VOLUME_MUTE_NORMAL");
    SetToolVisible(ToolSound, visible);
}

void TVideoWndCtrl::UpdateWndSizeCtrlVisible()
{
    // Caption and picture follow m_maximised.
    SetCaption(ToolMaximize, ZoxQText(m_maximised ? EN_ZOX_TEXT::TileRestore : EN_ZOX_TEXT::TileMaximize));
    SetIcon(ToolMaximize, m_maximised ? "IMG_WND_RESET_NORMAL" : "IMG_WND_MAX_NORMAL");
}

void TVideoWndCtrl::OnClickHandler(QObject *sender)
{
    // Ignored when clicks are off, the tile is already selected (a press and its release report
    // once) or there is no handler; byUser is false only from Click().
    if (!m_clicksEnabled || m_selected || !m_handler)
        return;
    m_handler->OnVideoWindowSelected(this, sender != nullptr);
    m_selected = true;
    // The two-pixel border moves the parts inward, hence LayoutHost.
    m_borderBold = true;
    m_flatColour = kSelectedColour;
    LayoutHost();
    update();
}

void TVideoWndCtrl::OnDblClickHandler()
{
    if (!m_clicksEnabled || !m_handler)
        return;
    // Toggled first, so the handler gets the new state; a double click acts even on an unselected
    // tile without selecting it.
    m_maximised = !m_maximised;
    UpdateWndSizeCtrlVisible();
    m_handler->SetSingleVideoWindow(this, m_maximised);
}

void TVideoWndCtrl::OnMouseMoveHandler()
{
    if (m_handler)
        m_handler->AutoShowTopBar(this);
}

void TVideoWndCtrl::OnMouseDownHandler(QObject *sender, Qt::MouseButton button, QPoint globalPos)
{
    // Only the left button selects and arms a drag; release or a started drag disarms it.
    if (!m_clicksEnabled || button != Qt::LeftButton)
        return;
    OnClickHandler(sender);
    m_dragArmed = true;
    m_dragStart = globalPos;
}

bool TVideoWndCtrl::OnDragOverHandler(QObject *dragged) const { return TileOf(dragged) != nullptr; }

void TVideoWndCtrl::OnDragDropHandler(QObject *dragged)
{
    TVideoWndCtrl *source = TileOf(dragged);
    // A tile dropped on itself, or with no handler, swaps nothing.
    if (!source || source == this || !m_handler)
        return;
    m_handler->SwapVideoWindows(this, source);
}

bool TVideoWndCtrl::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        OnMouseDownHandler(watched, me->button(), me->globalPosition().toPoint());
        break;
    }
    case QEvent::MouseButtonRelease:
        // A left release calls OnClickHandler again, which does nothing once the press selected
        // the tile.
        m_dragArmed = false;
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            OnClickHandler(watched);
        break;
    case QEvent::MouseButtonDblClick:
        OnDblClickHandler();
        // Consumed, so the watched part never sees the double click.
        return true;
    case QEvent::MouseMove: {
        OnMouseMoveHandler();
        auto *me = static_cast<QMouseEvent *>(event);
        // Starts one drag per press; the drop target asks its handler to swap in its dropEvent.
        if (m_dragArmed && m_clicksEnabled && (me->buttons() & Qt::LeftButton) &&
            (me->globalPosition().toPoint() - m_dragStart).manhattanLength() >= kDragThreshold) {
            m_dragArmed = false;
            // Parented to this tile, so the drop target's event source is this tile.
            auto *drag = new QDrag(this);
            auto *mime = new QMimeData;
            mime->setData(kTileMime, QByteArray::number(kVideoTileTag));
            drag->setMimeData(mime);
            // exec blocks until the drop or cancel.
            drag->exec(Qt::MoveAction);
        }
        break;
    }
    default:
        break;
    }
    // Every other event, and these too, still reach the watched part.
    return QWidget::eventFilter(watched, event);
}

void TVideoWndCtrl::dragEnterEvent(QDragEnterEvent *event)
{
    // The same test on enter and move, so drags from elsewhere show as refused.
    if (OnDragOverHandler(event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TVideoWndCtrl::dragMoveEvent(QDragMoveEvent *event)
{
    if (OnDragOverHandler(event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TVideoWndCtrl::dropEvent(QDropEvent *event)
{
    OnDragDropHandler(event->source());
    // Accepted in every case; OnDragDropHandler ignores what is not another tile.
    event->acceptProposedAction();
}

void TVideoWndCtrl::OnBtnWndSizeClick()
{
    // Selects the tile as a click would, then toggles as a double click does, but also when clicks
    // are disabled.
    OnClickHandler(m_buttons[ToolMaximize]);
    m_maximised = !m_maximised;
    UpdateWndSizeCtrlVisible();
    if (m_handler)
        m_handler->SetSingleVideoWindow(this, m_maximised);
}

void TVideoWndCtrl::OnBtnVideoStopClick()
{
    if (!m_handler)
        return;
    // Upload stops the upload, call hangs up, RTSP stops the preview; any other service does
    // nothing.
    switch (m_service) {
    case ZOX_VIDEOWND_UPLOAD:
        m_handler->StopVideoUploadOfWindow(m_userNumber, m_userName);
        break;
    case ZOX_VIDEOWND_CALL:
        m_handler->HangupVideoWindow(m_userNumber, m_userName);
        break;
    case ZOX_VIDEOWND_RTSP:
        m_handler->StopRtspVideo(m_userType, m_userNumber);
        break;
    }
}

void TVideoWndCtrl::OnBtnVideoShareClick()
{
    if (m_handler)
        m_handler->OnForwardVideo(m_userType, m_userNumber, m_service);
}

void TVideoWndCtrl::OnBtnVideoRecordClick()
{
    if (!m_handler)
        return;
    switch (m_service) {
    case ZOX_VIDEOWND_UPLOAD:
        // Line kinds as the handler declares them: 4 an upload, 2 a call.
        m_handler->ToggleSessionRecord(m_userNumber, 4);
        break;
    case ZOX_VIDEOWND_CALL:
        m_handler->ToggleSessionRecord(m_userNumber, 2);
        break;
    case ZOX_VIDEOWND_RTSP:
        m_handler->ToggleRtspRecord(m_userType, m_userNumber);
        break;
    }
}

void TVideoWndCtrl::OnBtnSoundClick()
{
    // Only an RTSP video with sound enabled; the handler returns 0 when it toggled, and anything
    // else leaves the flag and picture unchanged.
    if (!m_handler || !m_soundEnabled || m_service != ZOX_VIDEOWND_RTSP)
        return;
    if (m_handler->ToggleRtspAudio(m_userType, m_userNumber, this) != 0)
        return;
    m_soundOpen = !m_soundOpen;
    if (m_toolOn[ToolSound])
        SetIcon(ToolSound, m_soundOpen ? "IMG_BTN_VOLUME_NORMAL" : "IMG_BTN_VOLUME_MUTE_NORMAL");
}

void TVideoWndCtrl::OnBtnVideoScaleClick()
{
    // Ignored unless playing with both a callback and its data.
    if (m_state != ZOX_VIDEOWND_PLAYING || !m_karCallback || !m_karUserData)
        return;
    m_stretch = !m_stretch;
    SetIcon(ToolStretch, m_stretch ? "IMG_BTN_STRETCH_ACTIVED" : "IMG_BTN_STRETCH_NORMAL");
    // The callback gets 0 when stretched and 1 when the aspect is kept; the panel then fills or
    // letterboxes.
    m_karCallback(m_karUserData, m_stretch ? 0 : 1);
    LayoutVideoPanel();
}
