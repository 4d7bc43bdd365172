#pragma once
// The main window's current selection: the group whose users are listed and the tile
// that was clicked last. Set only by the group and user lists (also when the video wall
// or the map page selects a tile); read by the quick actions, the call handling, the
// video wall and the state refresh. User-interface thread only.
#include "dispatch/DispatchSelection.h"

#include <string>

class IMainListCache;

// The one selection of the console.
extern ST_ZOX_CURRENT_SELECTION CurrentSelection;

// The cache the selection reads its target from (null: none; the target is then not
// re-read). Set by the main window.
void SetSelectionCache(IMainListCache *cache);
IMainListCache *GetSelectionCache();

// kind 1: a group (id, type); kind 2: a user tile (number, type; the group stays);
// any other kind: nothing selected.
void SetCurrentSelection(int kind, int id, const std::string &number, int type);
// Re-reads the selected target's row (cameras: its register state only).
void RefreshCurrentTarget();

bool IsGroupSelectionActive();   // a server group
bool IsUserSelectionActive();    // a dispatch user
bool IsVehicleSelected();
bool IsCameraSelected();

// The same on any selection object (tests and helpers).
void SetSelection(ST_ZOX_CURRENT_SELECTION &selection, IMainListCache *cache, int kind, int id,
                  const std::string &number, int type);
void RefreshTarget(ST_ZOX_CURRENT_SELECTION &selection, IMainListCache *cache);
