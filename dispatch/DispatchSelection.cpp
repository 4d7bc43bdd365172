/*
 * Tests the dispatcher's current selection: a server group with a set id, or a user tile of one
 * given type that carries a number.
 */
#include "dispatch/DispatchSelection.h"

namespace {
bool IsTargetOfType(const ST_ZOX_CURRENT_SELECTION &s, int type)
{
    // A user tile with an empty number never counts.
    return s.kind == kSelectUser && s.targetType == type && !s.user.userNumber.empty();
}
} // namespace

bool IsGroupSelectionActive(const ST_ZOX_CURRENT_SELECTION &s)
{
    return s.kind == kSelectGroup && s.groupType == zox::kGroupTypeServer && s.groupId != -1;
}
bool IsUserSelectionActive(const ST_ZOX_CURRENT_SELECTION &s) { return IsTargetOfType(s, zox::kUserTypeDispatch); }
bool IsVehicleSelected(const ST_ZOX_CURRENT_SELECTION &s) { return IsTargetOfType(s, zox::kUserTypeVehicle); }
bool IsCameraSelected(const ST_ZOX_CURRENT_SELECTION &s) { return IsTargetOfType(s, zox::kUserTypeCamera); }
