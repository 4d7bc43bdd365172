// The main window's side of the video engines: the Forward tool's two pickers, the
// video-push alert window and the local camera preview. The engines are the core's
// (console/ConsoleVideo, dispatch/VideoPushAlerts); the preview's geometry is
// video/CameraPreviewLayout's.
#include "console/ui/Mainfrm.h"
#include "console/ui/Forwardvideofrm.h"

#include "console/ui/SkinPanel.h"
#include "console/ui/VpAlertfrm.h"
#include "console/ui/VpSelectUserfrm.h"
#include "core/SystemConfig.h"
#include "dispatch/VideoPushAlerts.h"
#include "medialib/MediaDefaults.h"
#include "video/CameraPreviewLayout.h"

#include <QGuiApplication>

namespace {

// What an answered or declined push sends, for the alert window.
class CMainVpAlertActions : public IVpAlertActions {
public:
    explicit CMainVpAlertActions(TMainForm &form) : m_form(form) {}
    int StartVideoUpload(const std::string &number, const std::string &name, int32_t instance) override
    {
        return m_form.StartVideoUpload(number, name, instance);
    }
    void SendStopVpNotify(uint32_t sourceId, uint32_t destinationId, const std::string &number) override
    {
        m_form.SendStopVpNotify(sourceId, destinationId, number);
    }

private:
    TMainForm &m_form;
};

} // namespace

// ------------------------------------------------------------------ the Forward tool's pickers

bool TMainForm::PickForwardUsers(ST_VECT_USER_SELECT &list)
{
    if (m_forwardPicker)
        return m_forwardPicker(list);
    TForwardVideoForm dialog(this);
    dialog.SetUsers(list);
    if (dialog.ShowModal() != 1)
        return false;
    dialog.GetUsers(list);
    return true;
}

bool TMainForm::PickPushTargets(const std::string &uploader, std::vector<std::string> &chosen)
{
    if (m_pushPicker)
        return m_pushPicker(uploader, chosen);
    auto *dialog = new TVpSelectUserForm(this, GetListCache());
    dialog->ExcludeUser(uploader);
    const bool ok = dialog->exec() == 1;
    if (ok)
        dialog->GetSelectedUsers(chosen);
    delete dialog;
    return ok;
}

// ------------------------------------------------------------------ video-push alerts

TVpAlertForm *TMainForm::GetVpAlertForm()
{
    if (!m_pVpAlertForm)
        m_pVpAlertForm = new TVpAlertForm(this, std::make_unique<CMainVpAlertActions>(*this));
    return m_pVpAlertForm;
}

// ------------------------------------------------------------------ local camera preview

uintptr_t TMainForm::LayoutCameraPreview()
{
    unsigned width = 0;
    unsigned height = 0;
    const int index = g_pSystemConfig ? int(g_pSystemConfig->GetResolution()) : -1;
    if (tmedia_video_get_size(index, &width, &height) == 0 && width > 0 && height > 0) {
        const int darX = g_pSystemConfig->GetDarX();
        const int darY = g_pSystemConfig->GetDarY();
        const zox::video::CameraPreviewGeometry g = zox::video::LayoutCameraPreview(width, height, darX, darY);
        c_pPanelCameraHost->setFixedSize(g.hostWidth, g.hostHeight);
        c_pPanelCameraWnd->setGeometry(g.left, g.top, g.width, g.height);
        LayoutLeftColumn();
    }
    // Only a real display has windows that a video sink can draw into.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return 0;
    c_pPanelCameraWnd->setAttribute(Qt::WA_NativeWindow);
    return uintptr_t(c_pPanelCameraWnd->winId());
}

void TMainForm::ShowCameraPreview(bool show)
{
    if (show && !(g_pSystemConfig && g_pSystemConfig->IsCameraPreview()))
        return;
    if (c_pPanelCameraHost->isVisibleTo(c_pPanelMainClient) == show)
        return;
    c_pPanelCameraHost->setVisible(show);
    if (show)
        c_pPanelCameraHost->raise();
    LayoutLeftColumn();
}
