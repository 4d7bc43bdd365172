#pragma once
// What the dispatch lines and sessions need from the running console, for the main
// window: the link, the sounds, the cache, the selection, the status panes and buttons,
// and the views of the console's core (a free tile, the video pushes).
#include "console/ConsoleCore.h"
#include "dispatch/DispatchLineTable.h"
#include "dispatch/DispatchSession.h"
#include "dispatch/SessionMedia.h"

class TMainForm;
class TVpAlertForm;

class CMainDispatchHost : public IDispatchLineHost,
                          public IDispatchSessionHost,
                          public ISessionMediaEnv,
                          public IConsoleViews {
public:
    explicit CMainDispatchHost(TMainForm &form) : m_form(form) {}

    // IDispatchLineHost
    std::unique_ptr<ILineTimer> CreateLineTimer(std::function<void()> onTimeout) override;
    void StopRingIn() override;
    void StopRingBack() override;
    void OnCallLineStateChanged(int32_t oldState, int32_t newState) override;
    void ClearDispatchStatus() override;
    void UpdateOperateButtons() override;
    void OperateButtonsStale() override;
    void ReleaseVideoConfAudio() override;
    bool IsLineUser(const std::string &lineNumber, const std::string &callRef) const override;
    bool IsVideoEnabled() const override;

    // IDispatchSessionHost
    int SendUdp(const uint8_t *data, std::size_t length) override;
    CSessionInstancePool &InstancePool() override { return CSessionInstancePool::Process(); }
    uint32_t OwnUserId() const override;
    uint32_t LocalIp() const override;
    std::unique_ptr<IDispatchMedia> CreateMedia(CDispatchSession &session) override;
    bool GetSystemUser(const std::string &number, ST_ZOX_SYSTEM_USER &user) override;
    void StartRingBack() override;
    std::string SelectedUserNumber() const override;
    void HideLocalPreview() override;
    void RemoveConferenceVideoShare(CDispatchSession &session) override;
    std::string RecordFolder() const override;

    // ISessionMediaEnv
    std::string PttCodec() const override;
    int CameraId() const override;
    bool AutoRecord() const override;
    uintptr_t LayoutCameraPreview() override;
    void ShowCameraPreview(bool on) override;
    void AddConfVideoShare(CDispatchSession &session) override;
    void PostTalkBurst(uint32_t message, uintptr_t wParam, const std::string &speaker) override;
    void PostVideoSize(int32_t instance, uint32_t width, uint32_t height) override;

    // IConsoleViews
    IDispatchSessionHost &SessionHost() override { return *this; }
    IDispatchTile *GetFreeVideoWindow() override;
    // IVideoPickers
    bool PickForwardUsers(ST_VECT_USER_SELECT &list) override;
    bool PickPushTargets(const std::string &uploader, std::vector<std::string> &chosen) override;
    // The two modal pickers of the Forward tool (tests answer them themselves).
    void SetForwardUserPicker(std::function<bool(ST_VECT_USER_SELECT &)> picker) { m_forwardPicker = std::move(picker); }
    void SetPushTargetPicker(std::function<bool(const std::string &, std::vector<std::string> &)> picker)
    {
        m_pushPicker = std::move(picker);
    }

    // The video-push alert window: created with the first push, kept afterwards. The
    // core's events add and withdraw its alerts; each one the dispatcher answers or
    // declines goes back to the core.
    TVpAlertForm *VpAlertForm() const { return m_pVpAlertForm; }
    TVpAlertForm *GetVpAlertForm();
    void AddVpAlert(const std::string &number, const std::string &displayName, uint32_t sourceId,
                    uint32_t destinationId);
    void RemoveVpAlert(const std::string &number);

private:
    TMainForm &m_form;
    TVpAlertForm *m_pVpAlertForm = nullptr; // a child of the window
    std::function<bool(ST_VECT_USER_SELECT &)> m_forwardPicker;
    std::function<bool(const std::string &, std::vector<std::string> &)> m_pushPicker;
};
