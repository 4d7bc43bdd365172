/*
 * Builds the user list's camera popup and runs its three entries through CCameraMenu. Each click
 * makes a MainCameraMenuHost that lasts only for that click; it opens the dialogs modally over the
 * window and, through a callback, lists the cameras again by selecting the camera group anew. The
 * entries and the repaint after the menu closes are queued or deferred, so they run outside the
 * menu's own event handling. Cameras are read from and written to the store set by SetCameraStore,
 * or the default store when none is set.
 */
#include "console/ui/MainCameraMenu.h"

#include "console/ui/Mainfrm.h"

#include "console/CurrentSelection.h"
#include "console/ui/Camerafrm.h"
#include "console/ui/Confirmfrm.h"
#include "console/ui/MainVideoWall.h"
#include "console/ui/Msgtipfrm.h"
#include "console/ui/SkinImageMap.h"
#include "console/ui/SkinPanel.h"
#include "core/EditionText.h"
#include "video/CameraForms.h"
#include "video/CameraMenu.h"
#include "video/RtspClient.h"
#include "video/ui/VideoWndCtrl.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTimer>

namespace {

class MainCameraMenuHost : public ICameraMenuHost {
public:
    MainCameraMenuHost(QWidget *owner, ICameraStore *store, std::function<void()> reload)
        : m_owner(owner), m_store(store), m_reload(std::move(reload))
    {
    }
    // Each dialog runs modally with the window as owner, and its exec result goes back to
    // CCameraMenu.
    int RunAddCameraDialog() override
    {
        TAddCameraForm dialog(m_owner, m_store);
        return dialog.exec();
    }
    int RunEditCameraDialog(const ST_ZOX_RTSP_CAMERA &camera) override
    {
        TEditCameraForm dialog(m_owner, camera, m_store);
        return dialog.exec();
    }
    int AskDeleteCamera() override
    {
        TConfirmForm dialog(m_owner, ZoxText(EN_ZOX_TEXT::CameraDeleteQuestion));
        // Only OK deletes: a question left unanswered (its loop ended by the console's
        // end) counts as cancelled.
        return dialog.exec() == TConfirmForm::kResultOk ? TConfirmForm::kResultOk : TConfirmForm::kResultClose;
    }
    void ShowTip(EN_ZOX_TEXT message) override { ShowMsgTip(ZoxText(message)); }
    void ReloadCameraList() override { m_reload(); }
    CRtspClient *RtspClient() override { return g_pRtspClient; }

private:
    QWidget *m_owner;
    ICameraStore *m_store;
    std::function<void()> m_reload;
};

} // namespace

TMainCameraMenu::TMainCameraMenu(TMainForm &form) : m_form(form)
{
    c_pPopupMenuCamera = new QMenu(&form);
    c_pPopupMenuCamera->setObjectName(QStringLiteral("c_pPopupMenuCamera"));
    c_pMenuItemAddCamera = c_pPopupMenuCamera->addAction(ZoxQText(EN_ZOX_TEXT::CameraMenuAdd));
    c_pMenuItemEditCamera = c_pPopupMenuCamera->addAction(ZoxQText(EN_ZOX_TEXT::CameraMenuEdit));
    c_pMenuItemDeleteCamera = c_pPopupMenuCamera->addAction(ZoxQText(EN_ZOX_TEXT::CameraMenuDelete));
    // The entries run after the menu has closed, not inside its event handling.
    QObject::connect(c_pMenuItemAddCamera, &QAction::triggered, &form, [this] { OnMenuItemAddCameraClick(); },
                     Qt::QueuedConnection);
    QObject::connect(c_pMenuItemEditCamera, &QAction::triggered, &form, [this] { OnMenuItemEditCameraClick(); },
                     Qt::QueuedConnection);
    QObject::connect(c_pMenuItemDeleteCamera, &QAction::triggered, &form, [this] { OnMenuItemDeleteCameraClick(); },
                     Qt::QueuedConnection);
    // What the menu covered is drawn again once it has gone: the tiles' video panels are
    // windows of their own, which do not always get that from the window system.
    QObject::connect(c_pPopupMenuCamera, &QMenu::aboutToHide, &form, [this] {
        // The covered geometry is taken in global coordinates at hide time, while the menu still
        // has it.
        const QRect covered = c_pPopupMenuCamera->geometry();
        // A zero-delay timer runs the repaint after the hide has finished.
        QTimer::singleShot(0, &m_form, [this, covered] {
            for (TVideoWndCtrl *tile : m_form.VideoWall().VideoWindows()) {
                // The covered rectangle is mapped into each tile's own coordinates to test for
                // overlap.
                const QRect local(tile->mapFromGlobal(covered.topLeft()), covered.size());
                // Hidden tiles, and tiles the menu did not cover, are skipped.
                if (!tile->isVisible() || !local.intersects(tile->rect()))
                    continue;
                tile->update();
                tile->HostPanel()->update();
                tile->VideoPanel()->update();
            }
            // The list panel is repainted whether or not any tile overlapped.
            m_form.c_pPanelUserHost->update();
        });
    });
}

// With no store set, this falls back to the default store on every call.
ICameraStore *TMainCameraMenu::CameraStore() const { return m_pCameraStore ? m_pCameraStore : DefaultCameraStore(); }

void TMainCameraMenu::ReloadCameraList()
{
    // Forgetting the listed group makes the click read the cameras again.
    CurrentSelection.groupId = -1;
    m_form.SelectGroupCell(kGroupTypeCamera, kGroupIdCamera);
    m_form.c_pPanelUserHost->update(); // drawn now, not when the pointer next passes over it
}

void TMainCameraMenu::OnImageCameraMenuClick()
{
    // CCameraMenu decides from the listed group whether the menu may open at all.
    if (!CCameraMenu::CanOpen(CurrentSelection.groupId))
        return;
    const bool camera = IsCameraSelected();
    // Edit and delete need a selected camera; add stays enabled as it was.
    c_pMenuItemEditCamera->setEnabled(camera);
    c_pMenuItemDeleteCamera->setEnabled(camera);
    const QLabel *picture = m_form.c_pImageCameraMenu;
    const QPoint at = picture->mapToGlobal(QPoint(0, 0));
    // The menu pops up 2 px to the right of the picture and 5 px below its top.
    c_pPopupMenuCamera->popup(QPoint(at.x() + picture->width() + 2, at.y() + 5));
}

void TMainCameraMenu::OnMenuItemAddCameraClick()
{
    // The host and menu live only for this click; the reload callback lists the cameras again
    // after a change.
    MainCameraMenuHost host(&m_form, CameraStore(), [this] { ReloadCameraList(); });
    CCameraMenu(*CameraStore(), host).Add();
}

void TMainCameraMenu::OnMenuItemEditCameraClick()
{
    if (!IsCameraSelected())
        return;
    MainCameraMenuHost host(&m_form, CameraStore(), [this] { ReloadCameraList(); });
    const std::string cid = CurrentSelection.user.userNumber; // the dialog's refreshes may change the selection
    CCameraMenu(*CameraStore(), host).Edit(cid);
}

void TMainCameraMenu::OnMenuItemDeleteCameraClick()
{
    if (!IsCameraSelected())
        return;
    MainCameraMenuHost host(&m_form, CameraStore(), [this] { ReloadCameraList(); });
    const std::string cid = CurrentSelection.user.userNumber;
    // The number is copied for the same reason as in edit, since the dialog's refreshes may change
    // the selection.
    CCameraMenu(*CameraStore(), host).Delete(cid);
}

