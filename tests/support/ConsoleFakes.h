// The console core's fake views: what the core asks of the windows, answered without
// any window (no free tiles, no pickers).
#pragma once

#include <string>
#include <vector>

#include "console/ConsoleCore.h"

namespace zoxtest {

class FakeViews : public IConsoleViews {
public:
    explicit FakeViews(IDispatchSessionHost &sessions) : sessions(sessions) {}
    IDispatchSessionHost &SessionHost() override { return sessions; }
    IDispatchTile *GetFreeVideoWindow() override { return nullptr; }
    bool PickForwardUsers(ST_VECT_USER_SELECT &) override { return false; }
    bool PickPushTargets(const std::string &, std::vector<std::string> &) override { return false; }
    IDispatchSessionHost &sessions;
};

} // namespace zoxtest
