#pragma once
// A row of the group actions' one read of the server-data cache
// (TZoxDataModule::GetGroupActionRows): a user, and whether it is a member of the group
// asked about.
#include "core/ZoxCacheRecords.h"

struct ST_ZOX_GROUP_ACTION_ROW {
    ST_ZOX_SYSTEM_USER user;
    bool member = false;
};
