#pragma once
// The camera menu of the main window's user list: add, edit and delete a camera, opened
// from the picture in the list's title while the camera group is listed. What each
// entry does is CCameraMenu's (video/CameraMenu); this unit opens the menu and the
// dialogs and lists the cameras again afterwards. User-interface thread only.
class ICameraStore;
class QAction;
class QMenu;
class TMainForm;

class TMainCameraMenu {
public:
    // Builds the menu as a child of the window.
    explicit TMainCameraMenu(TMainForm &form);

    // Where the menu reads and writes cameras (null: the server-data cache).
    void SetCameraStore(ICameraStore *store) { m_pCameraStore = store; }

    // The picture in the user list's title: pops the menu up beside it.
    void OnImageCameraMenuClick();
    void OnMenuItemAddCameraClick();
    void OnMenuItemEditCameraClick();
    void OnMenuItemDeleteCameraClick();

    QMenu *c_pPopupMenuCamera = nullptr;
    QAction *c_pMenuItemAddCamera = nullptr;
    QAction *c_pMenuItemEditCamera = nullptr;
    QAction *c_pMenuItemDeleteCamera = nullptr;

private:
    ICameraStore *CameraStore() const;
    void ReloadCameraList();

    TMainForm &m_form;
    ICameraStore *m_pCameraStore = nullptr;
};
