/*
 * Holds the console's one current selection and the cache its target is re-read from. Free
 * functions act on any selection object, and thin wrappers apply them to the global one. Choosing
 * a user tile stores its number and type and keeps the group, then re-reads the user's row, or
 * only the register state for a camera. Choosing a group drops any tile, and any other kind clears
 * both.
 */
#include "console/CurrentSelection.h"

#include "console/MainListCache.h"
#include "console/MainListRules.h"

ST_ZOX_CURRENT_SELECTION CurrentSelection;

namespace {
IMainListCache *g_selectionCache = nullptr;
}

void SetSelectionCache(IMainListCache *cache) { g_selectionCache = cache; }
IMainListCache *GetSelectionCache() { return g_selectionCache; }

void SetSelection(ST_ZOX_CURRENT_SELECTION &s, IMainListCache *cache, int kind, int id, const std::string &number,
                  int type)
{
    if (kind == kSelectGroup) {
        s.targetType = -1;
        s.user.userNumber.clear();
        s.groupType = type;
        s.groupId = id;
    } else if (kind == kSelectUser) {
        s.targetType = type;
        s.user.userNumber = number;
        s.kind = kind;
        // kind is stored before the refresh so the selection already reads as a user choice while
        // its row is re-read; it is stored again below for every branch.
        RefreshTarget(s, cache);
    } else {
        s.groupType = -1;
        s.groupId = -1;
        s.targetType = -1;
        s.user.userNumber.clear();
    }
    s.kind = kind;
}

void RefreshTarget(ST_ZOX_CURRENT_SELECTION &s, IMainListCache *cache)
{
    if (!cache || s.user.userNumber.empty())
        return;
    // A camera number is looked up as an RTSP camera: when it is not found the register state is
    // 0, else CameraRegState derives it from enabled and status.
    if (s.targetType == zox::mainwnd::kUserTypeCamera) {
        ST_ZOX_RTSP_CAMERA camera;
        if (cache->GetRtspCamera(s.user.userNumber, camera) != 0)
            s.user.regState = 0;
        else
            s.user.regState = zox::mainwnd::CameraRegState(camera.enabled, camera.status);
        return;
    }
    // A number the cache no longer knows leaves the copy as it was.
    ST_ZOX_SYSTEM_USER row = s.user;
    if (cache->GetSystemUser(s.user.userNumber, row) == 0)
        s.user = row;
}

void SetCurrentSelection(int kind, int id, const std::string &number, int type)
{
    SetSelection(CurrentSelection, g_selectionCache, kind, id, number, type);
}
void RefreshCurrentTarget() { RefreshTarget(CurrentSelection, g_selectionCache); }
bool IsGroupSelectionActive() { return IsGroupSelectionActive(CurrentSelection); }
bool IsUserSelectionActive() { return IsUserSelectionActive(CurrentSelection); }
bool IsVehicleSelected() { return IsVehicleSelected(CurrentSelection); }
bool IsCameraSelected() { return IsCameraSelected(CurrentSelection); }
