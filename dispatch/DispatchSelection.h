#pragma once
// The terms of the dispatcher's selection, shared by the lists that set it and the call
// operations and quick actions that read it: user types, group types, the ids of the
// fixed groups, the selection kinds, the selection itself and its tests.
#include "core/ListTypes.h"
#include "core/ZoxCacheRecords.h"

// The list terms live once, in core/ListTypes.h; the selection's users name them here.
namespace zox {
using ::kGroupIdAllUsers;
using ::kGroupIdCamera;
using ::kGroupTypeAllUsers;
using ::kGroupTypeCamera;
using ::kGroupTypeCompany;
using ::kGroupTypeServer;
using ::kUserTypeCamera;
using ::kUserTypeDispatch;
using ::kUserTypeVehicle;
} // namespace zox

// Selection kinds.
inline constexpr int kSelectNone = 0;
inline constexpr int kSelectGroup = 1;
inline constexpr int kSelectUser = 2;

struct ST_ZOX_CURRENT_SELECTION {
    int kind = kSelectNone;   // 1 a group was selected last, 2 a user tile; 0 or -1 nothing
    int targetType = -1;      // user type of the selected tile; -1 after a group or none
    int groupType = -1;       // type of the listed group; -1 none
    int groupId = -1;         // 0xFFFF all users, 0xFFFE cameras, else the group id; -1 none
    ST_ZOX_SYSTEM_USER user;  // copy of the selected target's row
};

bool IsGroupSelectionActive(const ST_ZOX_CURRENT_SELECTION &selection); // a server group
bool IsUserSelectionActive(const ST_ZOX_CURRENT_SELECTION &selection);  // a dispatch user
bool IsVehicleSelected(const ST_ZOX_CURRENT_SELECTION &selection);
bool IsCameraSelected(const ST_ZOX_CURRENT_SELECTION &selection);
