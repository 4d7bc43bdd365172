/*
 * Runs the main window's video wall: the split-layout pictures set the tile count, the tiles sit
 * in the video panel in cells taken from that count's layout, and floating popups preview cameras
 * and vehicles. The split map holds which picture is current and is the only code here handed
 * m_windowCount, so layout changes go through SelectSplitImage and are then applied by
 * RelayoutVideoWindows. m_videoWnds is ordered by cell: positions below m_windowCount are on show,
 * and any after them are parked busy tiles with zero size. The tiles' session tools only forward
 * to the core's operations and video parts.
 */
#include "console/ui/MainVideoWall.h"

#include "console/CurrentSelection.h"
#include "console/MainListCache.h"
#include "console/PictureState.h"
#include "console/ui/Mainfrm.h"
#include "console/ui/SkinPanel.h"
#include "core/EditionText.h"
#include "core/ListTypes.h"
#include "core/Log.h"
#include "core/NumberUtils.h"
#include "core/ui/PngResource.h"
#include "dispatch/CallOperations.h"
#include "video/RtspClient.h"
#include "video/VideoWall.h"

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QLabel>

#include <algorithm>

TMainVideoWall::TMainVideoWall(TMainForm &form) : m_form(form)
{
    for (std::size_t i = 0; i < kSplitScreenPictureCount; ++i) {
        // The split map learns each picture's index, which is how it ties a picture to its layout.
        m_splitMap.Set(i, m_form.c_pImageSplit[i]);
        // Hint texts are consecutive EN_ZOX_TEXT values from SplitOne on, so picture i gets
        // SplitOne + i.
        m_form.c_pImageSplit[i]->setProperty("hint", ZoxQText(EN_ZOX_TEXT(int(EN_ZOX_TEXT::SplitOne) + int(i))));
    }
}

// The tiles and popups are children of the window and go with it.
TMainVideoWall::~TMainVideoWall() = default;

// ---------------------------------------------------------------------------------
// Split-layout pictures

void TMainVideoWall::InitSplitImages()
{
    // Every picture starts normal so that only the four-tile picture is pressed afterwards.
    for (QLabel *p : m_form.c_pImageSplit)
        SetSplitImageStatus(p, zox::skin::kPictureNormal);
    // The wall starts with four windows.
    QLabel *four = m_form.c_pImageSplit[3];
    SetSplitImageStatus(four, zox::skin::kPicturePressed);
    // This sets the tile count; CreateVideoWindows reads the layout for m_windowCount, so it must
    // come after.
    SelectSplitImage(four);
    CreateVideoWindows();
}

void TMainVideoWall::ShowSplitPicture(QObject *control, const std::string &name)
{
    // Every control passed here is one of the split-layout labels.
    LoadPngResource(static_cast<QLabel *>(control), QString::fromStdString(name));
}

void TMainVideoWall::SetSplitImageStatus(QObject *control, int state)
{
    auto *w = qobject_cast<QWidget *>(control);
    // A disabled or non-widget control is handed to the map as disabled.
    m_splitMap.SetSplitImageStatus(control, state, w && w->isEnabled(),
                                   [this](QObject *c, const std::string &n) { ShowSplitPicture(c, n); });
}

int TMainVideoWall::GetSplitImageStatus(QObject *control) const { return m_splitMap.GetSplitImageStatus(control); }

bool TMainVideoWall::SelectSplitImage(QObject *control)
{
    // m_windowCount goes to the map with the enabled test, so a disabled picture cannot become the
    // layout.
    return m_splitMap.SelectSplitImage(
        control, m_windowCount,
        [](QObject *c) {
            auto *w = qobject_cast<QWidget *>(c);
            return w && w->isEnabled();
        },
        [this](QObject *c, const std::string &n) { ShowSplitPicture(c, n); });
}

bool TMainVideoWall::IsSplitImageSelected(QObject *control) const { return m_splitMap.IsSplitImageSelected(control); }

// Split-layout pictures follow the pointer like the map's pictures, except that the
// current layout's picture shows pressed again when the pointer leaves it.
void TMainVideoWall::OnSplitPictureEvent(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    // Objects that are not split pictures fall through the loop untouched.
    for (QLabel *p : m_form.c_pImageSplit) {
        if (watched != p)
            continue;
        zox::skin::PointerEvent pe;
        if (t == QEvent::Enter)
            pe = zox::skin::PointerEvent::Enter;
        else if (t == QEvent::Leave)
            pe = zox::skin::PointerEvent::Leave;
        else if (t == QEvent::MouseButtonPress)
            pe = zox::skin::PointerEvent::Down;
        else if (t == QEvent::MouseButtonRelease)
            pe = zox::skin::PointerEvent::Up;
        else
            return;
        // A click comes before the release's own picture change: the new current
        // layout's picture is focused while the pointer stays on it.
        if (t == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
            p->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
            // Runs only for a left-button release still inside the picture, so dragging off before
            // releasing does not change the layout.
            OnImageSplitScreenClick(p);
        }
        // Read after the click, so the state seen is the one the click left.
        const int state = GetSplitImageStatus(p);
        // Leaving the current layout's picture restores pressed instead of the normal state
        // NextPictureState would give.
        if (pe == zox::skin::PointerEvent::Leave && IsSplitImageSelected(p))
            SetSplitImageStatus(p, zox::skin::kPicturePressed);
        else
            SetSplitImageStatus(p, zox::skin::NextPictureState(state, pe, p->isEnabled()));
        return;
    }
}

// ---------------------------------------------------------------------------------
// Tiles

void TMainVideoWall::SetVideoTitlesVisible(bool visible)
{
    m_videoTitlesVisible = visible;
    // The flag is stored first so tiles made later by CreateVideoWindows or RelayoutVideoWindows
    // take the same setting.
    for (TVideoWndCtrl *w : m_videoWnds)
        w->SetTitleBarVisible(m_videoTitlesVisible);
}

void TMainVideoWall::ShowSelectedTileAlone()
{
    // Already single or no tiles at all: nothing to show alone.
    if (m_singleVideo || m_videoWnds.empty())
        return;
    // Falls back to the first tile when none is selected.
    TVideoWndCtrl *single = m_videoWnds.front();
    for (TVideoWndCtrl *w : m_videoWnds)
        if (w->IsSelected()) {
            single = w;
            break;
        }
    SetSingleVideoWindow(single, true);
}

void TMainVideoWall::ShowUserVideoWindow(int userType, const std::string &number)
{
    std::vector<zox::video::WallTileUser> shown;
    // A snapshot in cell order, so the index found is also the tile's position in m_videoWnds.
    for (TVideoWndCtrl *w : m_videoWnds)
        shown.push_back({w->IsUsed(), w->GetUserType(), w->GetUserNumber()});
    const int found = zox::video::FindUserTile(shown, userType, number);
    if (found < 0) {
        DeselectVideoWindows();
        return;
    }
    TVideoWndCtrl *tile = m_videoWnds[static_cast<std::size_t>(found)];
    // In single-tile view the found tile replaces whichever tile was filling the panel.
    if (m_singleVideo) {
        for (TVideoWndCtrl *w : m_videoWnds)
            w->hide();
        tile->setGeometry(0, 0, m_form.c_pPanelVideoGroup->width(), m_form.c_pPanelVideoGroup->height());
        tile->show();
    } else if (found >= m_windowCount) {
        SwapVideoWindows(tile, m_videoWnds.front());
    }
    // Selects the tile the way a click would.
    tile->OnClickHandler(nullptr);
}

void TMainVideoWall::DeselectVideoWindows()
{
    for (TVideoWndCtrl *w : m_videoWnds)
        w->SetSelected(false);
}

const zox::video::TSplitScreenLayout *TMainVideoWall::GetSplitLayout() const
{
    return zox::video::FindSplitLayout(m_windowCount);
}

void TMainVideoWall::CreateVideoWindows()
{
    const zox::video::TSplitScreenLayout *layout = GetSplitLayout();
    // No layout row for the current count: no tiles are made.
    if (!layout)
        return;
    for (int i = 0; i < layout->count; ++i) {
        auto *w = new TVideoWndCtrl(m_form.c_pPanelVideoGroup, this);
        const zox::video::WallRect r =
            zox::video::SplitCellBounds(*layout, i, m_form.c_pPanelVideoGroup->width(), m_form.c_pPanelVideoGroup->height());
        // Cell i of the layout goes to list position i, keeping the cell-order rule of
        // m_videoWnds.
        w->setGeometry(r.left, r.top, r.width, r.height);
        w->SetTitleBarVisible(m_videoTitlesVisible);
        w->show();
        m_videoWnds.push_back(w);
    }
}

void TMainVideoWall::RelayoutVideoWindows()
{
    const zox::video::TSplitScreenLayout *layout = GetSplitLayout();
    if (!layout)
        return;
    std::vector<bool> used;
    for (TVideoWndCtrl *w : m_videoWnds)
        used.push_back(w->IsUsed());
    // The plan says which old tiles to delete, which old tile (or -1 for a new one) fills each
    // cell, and which busy tiles are parked.
    const zox::video::RelayoutPlan plan = zox::video::PlanRelayout(used, layout->count);
    // Indices in the plan refer to this old order; clear() leaves the moved-from list surely empty
    // before it is refilled.
    const std::vector<TVideoWndCtrl *> old = std::move(m_videoWnds);
    m_videoWnds.clear();
    // Deleting before cells are filled is fine, since the plan never reuses a destroyed index in a
    // cell.
    for (int i : plan.destroyed)
        delete old[i];
    const int W = m_form.c_pPanelVideoGroup->width(), H = m_form.c_pPanelVideoGroup->height();
    for (std::size_t i = 0; i < plan.cells.size(); ++i) {
        TVideoWndCtrl *w = plan.cells[i] >= 0 ? old[plan.cells[i]] : new TVideoWndCtrl(m_form.c_pPanelVideoGroup, this);
        const zox::video::WallRect r = zox::video::SplitCellBounds(*layout, static_cast<int>(i), W, H);
        w->setGeometry(r.left, r.top, r.width, r.height);
        w->show();
        w->SetTitleBarVisible(m_videoTitlesVisible);
        m_videoWnds.push_back(w);
    }
    // More busy tiles than cells: they keep playing, unseen.
    for (int i : plan.parked) {
        // Zero size but shown, so the tile keeps its video while taking no space.
        old[i]->setGeometry(0, 0, 0, 0);
        old[i]->show();
        // Appended after every cell, so parked tiles sit at positions at or past the layout's
        // count.
        m_videoWnds.push_back(old[i]);
    }
}

TVideoWndCtrl *TMainVideoWall::GetFreeVideoWindow()
{
    // Each pass grows the layout by one step until a free cell turns up or growing is not
    // possible.
    for (;;) {
        std::vector<bool> used;
        for (TVideoWndCtrl *w : m_videoWnds)
            used.push_back(w->IsUsed());
        // Only the first m_windowCount tiles are looked at, so parked tiles are never handed out.
        const int free = zox::video::FindFreeTile(used, m_windowCount);
        if (free >= 0)
            return m_videoWnds[free];
        if (zox::video::WallIsFull(used, m_windowCount))
            return nullptr;
        // Disabled pictures are passed as such, so NextSplitCount can skip those layouts.
        bool enabled[zox::video::kSplitLayoutCount];
        for (std::size_t i = 0; i < zox::video::kSplitLayoutCount; ++i)
            enabled[i] = m_form.c_pImageSplit[i]->isEnabled();
        const int next = zox::video::NextSplitCount(m_windowCount, enabled);
        if (next == 0)
            return nullptr;
        QLabel *picture = nullptr;
        // With several pictures for the same count, the last one wins.
        for (std::size_t i = 0; i < kSplitScreenPictureCount; ++i)
            if (kSplitScreenPictures[i].windowCount == next)
                picture = m_form.c_pImageSplit[i];
        if (!picture)
            return nullptr;
        SetSplitImageStatus(picture, zox::skin::kPicturePressed);
        // Goes through the click path so the map, the pressed picture and the relayout all follow.
        OnImageSplitScreenClick(picture);
        // The count did not change, so another pass would loop forever.
        if (m_windowCount != next)
            return nullptr;
    }
}

void TMainVideoWall::OnImageSplitScreenClick(QLabel *picture)
{
    // True only when the layout really moved to this picture's count.
    const bool changed = SelectSplitImage(picture);
    if (changed)
        SetSplitImageStatus(picture, zox::skin::kPicturePressed);
    // Clicking the current layout while one tile is alone still brings back the grid.
    if (changed || m_singleVideo) {
        m_singleVideo = false;
        RelayoutVideoWindows();
    }
}

void TMainVideoWall::OnPanelVideoGroupResize()
{
    // The full-screen switch resizes the panel itself; tiles are left as they are until it
    // finishes.
    if (m_form.m_inFullScreenToggle)
        return;
    const int W = m_form.c_pPanelVideoGroup->width(), H = m_form.c_pPanelVideoGroup->height();
    if (m_singleVideo) {
        // In single view the visible tile fills the panel; hidden tiles keep their cells for
        // later.
        for (TVideoWndCtrl *w : m_videoWnds)
            if (!w->isHidden()) {
                w->setGeometry(0, 0, W, H);
                break;
            }
        return;
    }
    const zox::video::TSplitScreenLayout *layout = GetSplitLayout();
    if (!layout)
        return;
    // Parked tiles past the layout's count keep their zero size.
    for (int i = 0; i < layout->count && i < static_cast<int>(m_videoWnds.size()); ++i) {
        const zox::video::WallRect r = zox::video::SplitCellBounds(*layout, i, W, H);
        m_videoWnds[i]->setGeometry(r.left, r.top, r.width, r.height);
    }
}

void TMainVideoWall::OnVideoWindowSelected(QWidget *tile, bool byUser)
{
    // Walks the panel's children rather than m_videoWnds, so every tile child of the panel is
    // deselected too.
    for (QObject *c : m_form.c_pPanelVideoGroup->children())
        if (auto *w = dynamic_cast<TVideoWndCtrl *>(c); w && w != tile)
            w->SetSelected(false);
    if (byUser) {
        auto *w = dynamic_cast<TVideoWndCtrl *>(tile);
        // A busy tile picks its user in the list; if that fails, a user selection left over would
        // point away from the tile.
        if (w && w->IsUsed() && m_form.SelectUserCell(w->GetUserType(), w->GetUserNumber(), false))
            return;
        // So the list falls back to the selected user's group.
        if (CurrentSelection.kind == kSelectUser)
            m_form.SelectGroupCell(CurrentSelection.groupType, CurrentSelection.groupId);
    }
}

void TMainVideoWall::SetSingleVideoWindow(QWidget *tile, bool on)
{
    // Repeated calls with the same mode do nothing, so the tiles already hidden stay hidden.
    if (on == m_singleVideo)
        return;
    if (on) {
        m_singleVideo = true;
        tile->setGeometry(0, 0, m_form.c_pPanelVideoGroup->width(), m_form.c_pPanelVideoGroup->height());
        tile->show();
        for (TVideoWndCtrl *w : m_videoWnds)
            if (w != tile)
                w->hide();
        return;
    }
    // The extended display keeps one video.
    if (m_form.m_modes.swapped)
        return;
    // Cleared before the resize, which would otherwise only refill the lone tile instead of
    // placing the grid.
    m_singleVideo = false;
    OnPanelVideoGroupResize();
    for (TVideoWndCtrl *w : m_videoWnds)
        w->show();
}

void TMainVideoWall::AutoShowTopBar(QWidget *)
{
    if (!m_form.m_modes.fullScreen)
        return;
    // The top bar shows while the pointer is less than 10 pixels below the window's top edge, e.g.
    // top 0 and pointer at y 6 shows it, y 12 hides it.
    const bool show = QCursor::pos().y() - m_form.geometry().top() < 10;
    // Visibility is only set when it differs, sparing a relayout on each pointer move.
    if (m_form.c_pPanelRightTop->isVisible() != show)
        m_form.c_pPanelRightTop->setVisible(show);
}

void TMainVideoWall::SwapVideoWindows(QWidget *target, QWidget *source)
{
    if (!target || !source || target == source)
        return;
    // Geometry is swapped first, then list positions, so each tile's cell and its position in
    // m_videoWnds still match.
    const QRect t = target->geometry();
    target->setGeometry(source->geometry());
    source->setGeometry(t);
    auto it = std::find(m_videoWnds.begin(), m_videoWnds.end(), target);
    auto is = std::find(m_videoWnds.begin(), m_videoWnds.end(), source);
    // Widgets not in the list only swap places on screen.
    if (it != m_videoWnds.end() && is != m_videoWnds.end())
        std::iter_swap(it, is);
}

void TMainVideoWall::PreviewVideo(int userType, const std::string &number)
{
    // An open preview of the same user is brought to the front instead of opening a second one.
    if (FindVideoPopup(userType, number))
        return;
    IPopupVideoSource *source = m_popupSource ? m_popupSource : RtspClientVideoSource();
    // Busy tiles and open popups count against one limit in PreviewAllowed; a video already
    // playing in the RTSP client is passed so that it can be judged apart.
    int used = 0;
    for (TVideoWndCtrl *w : m_videoWnds)
        used += w->IsUsed() ? 1 : 0;
    const bool playing = g_pRtspClient && g_pRtspClient->IsPlaying(userType, number);
    if (!zox::video::PreviewAllowed(static_cast<int>(m_popups.size()), used, playing)) {
        WriteLog("main: video window has reached the upper limit, cannot preview video[%d#%s]", userType,
                 number.c_str());
        return;
    }
    std::string title;
    if (userType == kUserTypeCamera) {
        ST_ZOX_RTSP_CAMERA camera;
        if (!m_form.Core().ListCache() || m_form.Core().ListCache()->GetRtspCamera(number, camera) != 0) {
            WriteLog("main: failed to get camera[%s] info, cannot preview", number.c_str());
            return;
        }
        // Status 0 or no source to play from: the camera is refused.
        if (camera.status == 0 || !source) {
            WriteLog("main: camera[%s] state[%d] incorrect, cannot preview", number.c_str(), camera.status);
            return;
        }
        title = camera.cname;
    } else if (userType == kUserTypeVehicle) {
        ST_ZOX_SYSTEM_USER user;
        if (!m_form.Core().ListCache() || m_form.Core().ListCache()->GetSystemUser(number, user) != 0) {
            WriteLog("main: failed to get user[%s] info, cannot preview", number.c_str());
            return;
        }
        // Registration states 0 and 3 are refused for vehicles.
        if (user.regState == 0 || user.regState == 3) {
            WriteLog("main: user[%s] state[%d] incorrect, cannot preview", number.c_str(), user.regState);
            return;
        }
        title = MakeDisplayName(user.userNumber, user.displayName);
    } else {
        WriteLog("main: unknown type[%d], cannot preview video[%s]", userType, number.c_str());
        return;
    }
    auto *popup = new TVideoPopupForm(&m_form, this, title, number, userType, m_popupSource);
    PlaceVideoPopup(popup);
    // A video the RTSP client already plays is redirected to the popup rather than started again.
    if (playing) {
        if (popup->RestartPreview() != 0) {
            WriteLog("main: failed to redirect video[%d#%s] preview window", userType, number.c_str());
            // Closing takes the popup out of m_popups again, so a failed start leaves the list as
            // before.
            CloseVideoPopup(popup);
            return;
        }
    } else if (popup->StartPreview() != 0) {
        WriteLog("main: failed to start video[%d#%s] preview", userType, number.c_str());
        CloseVideoPopup(popup);
        return;
    }
    // Cameras live in the camera group, so that group is picked first for the user cell to be
    // found.
    if (userType == kUserTypeCamera && CurrentSelection.groupId != kGroupIdCamera)
        m_form.SelectGroupCell(kGroupTypeCamera, kGroupIdCamera);
    // When the user cell cannot be picked, a stale user selection falls back to its group.
    if (!m_form.SelectUserCell(userType, number, false) && CurrentSelection.kind == kSelectUser)
        m_form.SelectGroupCell(CurrentSelection.groupType, CurrentSelection.groupId);
}

bool TMainVideoWall::FindVideoPopup(int userType, const std::string &number)
{
    int found = -1;
    for (std::size_t i = 0; i < m_popups.size(); ++i)
        if (m_popups[i]->GetUserType() == userType && m_popups[i]->GetNumber() == number) {
            found = static_cast<int>(i);
            break;
        }
    if (found < 0)
        return false;
    // Positions are taken in the current list order; after the call pos[i] is still applied to the
    // old m_popups[i].
    std::vector<zox::video::PopupPos> pos;
    for (TVideoPopupForm *p : m_popups)
        pos.push_back({p->x(), p->y()});
    const std::vector<int> order = zox::video::BringPopupForward(pos, found);
    std::vector<TVideoPopupForm *> reordered;
    for (int i : order)
        reordered.push_back(m_popups[i]);
    for (std::size_t i = 0; i < m_popups.size(); ++i)
        m_popups[i]->move(pos[i].left, pos[i].top);
    // The returned order becomes the list order, and its last popup is shown and raised on top.
    m_popups = std::move(reordered);
    m_popups.back()->show();
    m_popups.back()->raise();
    return true;
}

void TMainVideoWall::PlaceVideoPopup(TVideoPopupForm *popup)
{
    m_popups.push_back(popup);
    // With more than one popup every popup is cascaded again over the window's size, not only the
    // new one.
    if (m_popups.size() > 1) {
        std::vector<zox::video::PopupSize> sizes;
        for (TVideoPopupForm *p : m_popups)
            sizes.push_back({p->width(), p->height()});
        const std::vector<zox::video::PopupPos> pos = zox::video::CascadePopups(m_form.width(), m_form.height(), sizes);
        for (std::size_t i = 0; i < m_popups.size(); ++i)
            m_popups[i]->move(pos[i].left, pos[i].top);
    } else {
        const QRect g = m_form.geometry();
        // A lone popup is centred on the window, e.g. window at (100, 50) sized 800x600 and popup
        // 400x300 gives (300, 200).
        popup->move(g.left() + (g.width() - popup->width()) / 2, g.top() + (g.height() - popup->height()) / 2);
    }
    popup->show();
}

void TMainVideoWall::CloseVideoPopup(TVideoPopupForm *popup)
{
    auto it = std::find(m_popups.begin(), m_popups.end(), popup);
    // Taken out of the list before close(), since the popups free themselves when closed.
    if (it != m_popups.end())
        m_popups.erase(it);
    popup->close();
}


// ---------------------------------------------------------------------------------
// The tiles' session tools: commands of the core

void TMainVideoWall::StopVideoUploadOfWindow(const std::string &number, const std::string &name)
{
    // The session tools keep no state here: the core's operations and video parts do the work.
    m_form.Core().Operations().StopVideoUploadOfWindow(number, name);
}

void TMainVideoWall::HangupVideoWindow(const std::string &number, const std::string &name)
{
    m_form.Core().Operations().HangupVideoWindow(number, name);
}

void TMainVideoWall::StopRtspVideo(int userType, const std::string &number)
{
    m_form.Core().Video().StopRtspVideo(userType, number);
}

void TMainVideoWall::OnForwardVideo(int userType, const std::string &number, int service)
{
    m_form.Core().Video().OnForwardVideo(userType, number, service);
}

void TMainVideoWall::ToggleSessionRecord(const std::string &number, int lineKind)
{
    m_form.Core().Video().ToggleSessionRecord(number, lineKind);
}

void TMainVideoWall::ToggleRtspRecord(int userType, const std::string &number)
{
    m_form.Core().Video().ToggleRtspRecord(userType, number);
}

int TMainVideoWall::ToggleRtspAudio(int userType, const std::string &number, TVideoWndCtrl *tile)
{
    return m_form.Core().Video().ToggleRtspAudio(userType, number, tile);
}
