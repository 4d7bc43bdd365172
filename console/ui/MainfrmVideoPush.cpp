// The main window's side of the video engines: the local camera preview the calls
// send. The engines are the core's (console/ConsoleVideo); the preview's geometry is
// video/CameraPreviewLayout's.
#include "console/ui/Mainfrm.h"

#include "console/ui/SkinPanel.h"
#include "core/SystemConfig.h"
#include "medialib/MediaDefaults.h"
#include "video/CameraPreviewLayout.h"

#include <QGuiApplication>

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
    // Native alone: its ancestors (the left column with the status pane) stay drawn by
    // the top-level window, which a window composited with a web page (the map) needs.
    c_pPanelCameraWnd->setAttribute(Qt::WA_DontCreateNativeAncestors);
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
