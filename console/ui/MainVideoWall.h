#pragma once
// The main window's video wall: the tiles of the split layout in the video area, the
// split-layout pictures of the top bar that choose the layout, one tile shown alone,
// and the floating previews of cameras and vehicles. The tiles' session tools (hang-up,
// stop upload, forward, record, sound) are commands of the console's core; the wall
// only shows. User-interface thread only.
#include "console/SplitScreenCtrlMap.h"
#include "video/ui/VideoPopupForm.h"
#include "video/ui/VideoWndCtrl.h"

#include <string>
#include <vector>

class QEvent;
class QLabel;
class QObject;
class TMainForm;
namespace zox::video {
struct TSplitScreenLayout;
}

class TMainVideoWall : public CVideoWndHandler, public IVideoPopupOwner {
public:
    explicit TMainVideoWall(TMainForm &form);
    ~TMainVideoWall() override;
    TMainVideoWall(const TMainVideoWall &) = delete;
    TMainVideoWall &operator=(const TMainVideoWall &) = delete;

    // --- The split-layout pictures (the wall starts with four tiles) ---
    void InitSplitImages();
    void SetSplitImageStatus(QObject *control, int state);
    int GetSplitImageStatus(QObject *control) const;
    // True when the layout changed to the picture's.
    bool SelectSplitImage(QObject *control);
    bool IsSplitImageSelected(QObject *control) const;
    int GetCurrentWindowCount() const { return m_windowCount; }
    void OnImageSplitScreenClick(QLabel *picture);
    // The pointer over a split-layout picture (any other object: nothing happens).
    void OnSplitPictureEvent(QObject *watched, QEvent *event);

    // --- Tiles ---
    // The layout row of the current tile count, or null.
    const zox::video::TSplitScreenLayout *GetSplitLayout() const;
    void CreateVideoWindows();
    void RelayoutVideoWindows();
    void OnPanelVideoGroupResize();
    // A free tile shown on the wall (growing the layout when all are busy), or null.
    TVideoWndCtrl *GetFreeVideoWindow() override;
    const std::vector<TVideoWndCtrl *> &VideoWindows() const { return m_videoWnds; }
    bool IsSingleVideoWindow() const { return m_singleVideo; }
    bool AreVideoTitlesVisible() const { return m_videoTitlesVisible; }
    void SetVideoTitlesVisible(bool visible);
    // The extended display's small panel shows one video: the selected tile, else the first.
    void ShowSelectedTileAlone();
    // A user picked in the user list: the tile playing that user's video comes into
    // sight (alone in single-tile view, else moved to the first cell when it was parked)
    // and is selected; with no such tile every tile is deselected.
    void ShowUserVideoWindow(int userType, const std::string &number);
    void DeselectVideoWindows();

    // --- Floating previews of a vehicle (1) or camera (2), with the wall under one limit ---
    void PreviewVideo(int userType, const std::string &number);
    bool FindVideoPopup(int userType, const std::string &number);
    void PlaceVideoPopup(TVideoPopupForm *popup);
    void CloseVideoPopup(TVideoPopupForm *popup) override;
    const std::vector<TVideoPopupForm *> &VideoPopups() const { return m_popups; }
    // Where popups play (null: the RTSP client); tests pass their own.
    void SetPopupVideoSource(IPopupVideoSource *source) { m_popupSource = source; }

    // --- CVideoWndHandler: display operations ---
    void OnVideoWindowSelected(QWidget *tile, bool byUser) override;
    void SetSingleVideoWindow(QWidget *tile, bool on) override;
    void AutoShowTopBar(QWidget *tile) override;
    void SwapVideoWindows(QWidget *target, QWidget *source) override;
    // --- CVideoWndHandler: the session tools, commands of the core ---
    void StopVideoUploadOfWindow(const std::string &number, const std::string &name) override;
    void HangupVideoWindow(const std::string &number, const std::string &name) override;
    void StopRtspVideo(int userType, const std::string &number) override;
    void OnForwardVideo(int userType, const std::string &number, int service) override;
    void ToggleSessionRecord(const std::string &number, int lineKind) override;
    void ToggleRtspRecord(int userType, const std::string &number) override;
    int ToggleRtspAudio(int userType, const std::string &number, TVideoWndCtrl *tile) override;

private:
    void ShowSplitPicture(QObject *control, const std::string &name);

    TMainForm &m_form;
    SplitScreenCtrlMapTable m_splitMap;
    int m_windowCount = 0;
    std::vector<TVideoWndCtrl *> m_videoWnds; // list position i shows in cell i
    bool m_singleVideo = false;
    bool m_videoTitlesVisible = true;
    std::vector<TVideoPopupForm *> m_popups; // oldest first; each frees itself when closed
    IPopupVideoSource *m_popupSource = nullptr;
};
