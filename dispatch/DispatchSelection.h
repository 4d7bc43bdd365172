#pragma once
// The terms of the dispatcher's selection, shared by the lists that set it and the call
// operations and quick actions that read it: user types, group types, the ids of the
// fixed groups, the selection kinds, the selection itself and its tests.
#include "core/ZoxCacheRecords.h"

namespace zox {

// User types of a tile (and of a cache row).
inline constexpr int kUserTypeDispatch = 0;
inline constexpr int kUserTypeVehicle = 1;
inline constexpr int kUserTypeCamera = 2;

// Group types of a listed group.
inline constexpr int kGroupTypeAllUsers = 0;
inline constexpr int kGroupTypeServer = 1;
inline constexpr int kGroupTypeCamera = 2;
inline constexpr int kGroupTypeCompany = 3;

// Ids of the fixed groups.
inline constexpr int kGroupIdAllUsers = 0xFFFF;
inline constexpr int kGroupIdCamera = 0xFFFE;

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
