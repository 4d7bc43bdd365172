/*
 * Runs the camera menu's add, edit and delete. Each action goes through a dialog or question, then
 * the camera store, and then reloads the list. When an RTSP client exists, it also updates that
 * camera's ping checks, preview or session.
 */
#include "video/CameraMenu.h"
#include "core/Log.h"
#include "video/CameraForms.h"
#include "video/RtspClient.h"

bool CCameraMenu::CanOpen(int currentGroupId) { return currentGroupId == kGroupIdCamera; }

bool CCameraMenu::Add()
{
    if (m_host.RunAddCameraDialog() != 1)
        return false;
    m_host.ReloadCameraList();
    if (CRtspClient *client = m_host.RtspClient())
        client->AddCameraPingSessions();
    return true;
}

bool CCameraMenu::Edit(const std::string &cid)
{
    if (cid.empty())
        return false;
    ST_ZOX_RTSP_CAMERA camera;
    // A camera missing from the store shows a tip and opens no dialog.
    if (m_store.GetRtspCamera(cid, camera) != 0) {
        m_host.ShowTip(EN_ZOX_TEXT::CameraGetDataError);
        return false;
    }
    if (m_host.RunEditCameraDialog(camera) != 1)
        return false;
    if (CRtspClient *client = m_host.RtspClient()) {
        // The running preview is stopped before the client reloads the camera from the edited
        // data.
        client->StopVideo(kOwnerCamera, cid);
        client->ReloadCamera(camera.cid);
    }
    m_host.ReloadCameraList();
    return true;
}

bool CCameraMenu::Delete(const std::string &cid)
{
    if (cid.empty())
        return false;
    if (m_host.AskDeleteCamera() == 2)
        return false;
    // Read first, so a camera that cannot be found shows CameraGetDataError and nothing is
    // deleted.
    ST_ZOX_RTSP_CAMERA camera;
    if (m_store.GetRtspCamera(cid, camera) != 0) {
        m_host.ShowTip(EN_ZOX_TEXT::CameraGetDataError);
        return false;
    }
    if (m_store.DeleteRtspCamera(cid) != 0) {
        m_host.ShowTip(EN_ZOX_TEXT::CameraOperationFailed);
        return false;
    }
    // Runs only after the store deletion succeeded. It stops the preview, then drops the camera's
    // video session.
    if (CRtspClient *client = m_host.RtspClient()) {
        client->StopVideo(kOwnerCamera, cid);
        client->RemoveSession(kOwnerCamera, cid, kMediaVideo);
    }
    m_host.ReloadCameraList();
    return true;
}
