#pragma once
// The camera table of the server-data cache, in memory; the dialogs and the RTSP
// client the camera menu reaches.
#include "video/CameraForms.h"
#include "video/CameraMenu.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zoxtest {

// The stored row of camera 17 ("Gate" at 192.168.1.64:554), online and enabled.
inline ST_ZOX_RTSP_CAMERA StoredCamera()
{
    ST_ZOX_RTSP_CAMERA c;
    c.cid = 17;
    c.cname = "Gate";
    c.main_url = "rtsp://192.168.1.64/stream1";
    c.ip = "192.168.1.64";
    c.port = 554;
    c.status = 1;
    c.enabled = 1;
    return c;
}

// An in-memory camera table with a user list, and switches that make reads or writes fail.
class FakeCameraStore : public ICameraStore {
public:
    std::map<uint32_t, ST_ZOX_RTSP_CAMERA> cameras;
    std::vector<std::string> userNumbers;
    bool failRead = false, failWrite = false;
    int writes = 0;
    uint32_t nextId = 100;

    int GetSystemUser(const std::string &number, ST_ZOX_SYSTEM_USER &user) override
    {
        for (const auto &n : userNumbers)
            if (n == number) {
                user.userNumber = n;
                return 0;
            }
        return -2;
    }
    int GetRtspCamera(const std::string &cid, ST_ZOX_RTSP_CAMERA &camera) override
    {
        auto it = cameras.find(uint32_t(std::stoul(cid)));
        if (failRead || it == cameras.end())
            return failRead ? -1 : -2;
        camera = it->second;
        return 0;
    }
    int InsertRtspCamera(const ST_ZOX_RTSP_CAMERA &camera) override
    {
        ++writes;
        if (failWrite)
            return -1;
        ST_ZOX_RTSP_CAMERA c = camera;
        c.cid = nextId++;
        cameras[c.cid] = c;
        return 0;
    }
    int UpdateRtspCamera(const ST_ZOX_RTSP_CAMERA &camera) override
    {
        ++writes;
        if (failWrite)
            return -1;
        cameras[camera.cid] = camera;
        return 0;
    }
    int DeleteRtspCamera(const std::string &cid) override
    {
        ++writes;
        if (failWrite)
            return -1;
        cameras.erase(uint32_t(std::stoul(cid)));
        return 0;
    }
};

// The camera menu's dialogs and tips, recorded in `calls` and `tips`: the add and edit
// dialogs run onDialog (the dispatcher's work in them) and answer dialogResult, the
// delete question deleteAnswer; the RTSP client is `client`.
class FakeMenuHost : public ICameraMenuHost {
public:
    int dialogResult = 1;
    int deleteAnswer = 1;
    std::vector<std::string> calls;
    std::vector<EN_ZOX_TEXT> tips;
    CRtspClient *client = nullptr;
    std::function<void()> onDialog;

    int RunAddCameraDialog() override
    {
        calls.push_back("add-dialog");
        if (onDialog)
            onDialog();
        return dialogResult;
    }
    int RunEditCameraDialog(const ST_ZOX_RTSP_CAMERA &camera) override
    {
        calls.push_back("edit-dialog " + camera.cname);
        if (onDialog)
            onDialog();
        return dialogResult;
    }
    int AskDeleteCamera() override
    {
        calls.push_back("ask");
        return deleteAnswer;
    }
    void ShowTip(EN_ZOX_TEXT message) override { tips.push_back(message); }
    void ReloadCameraList() override { calls.push_back("reload"); }
    CRtspClient *RtspClient() override { return client; }
};

} // namespace zoxtest
