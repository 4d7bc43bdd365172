#include "core/net/DatagramScreen.h"

#include <array>

namespace {

struct ScreenRow {
    uint32_t code;
    NetLane lane;
    std::size_t minLength;
    const char *shortText;
};

// Every code the console receives. The video-push notify response is received but
// ignored by its handler, so it is not listed.
constexpr std::array<ScreenRow, 20> kScreenRows {{
    {0x50010002, NetLane::Login, 0, nullptr}, // register response
    {0x50010003, NetLane::Login, 0, nullptr}, // auth request
    {0x50010006, NetLane::Login, 0, nullptr}, // heartbeat response
    {0x50010008, NetLane::Login, 0, nullptr}, // line configuration response
    {0x5001000C, NetLane::Login, 0, nullptr}, // user list response
    {0x50010010, NetLane::Login, 0, nullptr}, // group list response
    {0x50010011, NetLane::Login, 0, nullptr}, // reset indicator
    {0x50010012, NetLane::Login, 0, nullptr}, // operation notice
    {0x50030001, NetLane::Notice, 0, nullptr}, // user state notice
    {0x50030005, NetLane::Notice, 0, nullptr}, // line service notice
    {0x50020001, NetLane::Call, 208, "main: setup request received, but incorrect length(%u)!"},
    {0x50020002, NetLane::Call, 196, "main: setup response received, but incorrect length(%u)!"},
    {0x50020004, NetLane::Call, 20, "main: modify response received, but incorrect length(%u)!"},
    {0x50020005, NetLane::Call, 40, "main: release request received, but incorrect length(%u)!"},
    {0x50020006, NetLane::Call, 24, "main: release response received, but incorrect length(%u)!"},
    {0x50020008, NetLane::Call, 332, "main: join response received, but incorrect length(%u)!"},
    {0x50040001, NetLane::VideoPush, 164, "main: vp notify request received, but incorrect length(%u) !"},
    {0x50040004, NetLane::VideoPush, 76, "main: vp setup response received, but incorrect length(%u)!"},
    {0x50040005, NetLane::VideoPush, 16, "main: vp release request received, but incorrect length(%u)!"},
    {0x50040006, NetLane::VideoPush, 20, "main: vp release response received, but incorrect length(%u)!"},
}};

} // namespace

DatagramScreen ScreenMessageCode(uint32_t code)
{
    for (const ScreenRow &r : kScreenRows) {
        if (r.code == code)
            return DatagramScreen {true, r.lane, r.minLength, r.shortText};
    }
    return {};
}
