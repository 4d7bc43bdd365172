#pragma once
// The checks of a dispatch datagram that need no state, made on the UDP receive thread
// before anything is queued for the windows: its message code must be one the console
// receives, and it must be at least that message's minimum length.
//
// The call-signalling and video-push handlers test the length first, with their own
// log text; a datagram too short for them is logged here with that same text (rate-
// limited) and never queued. The handlers of the registration and notice families test
// their state before the length, so their datagrams are screened by code alone.
#include <cstddef>
#include <cstdint>

// The lanes of the intake queue, one per family the windows receive.
enum class NetLane : uint8_t {
    Login,     // 0x5001: registration, authentication, heartbeat, lists
    Call,      // 0x5002: call signalling
    VideoPush, // 0x5004: video push
    Notice,    // 0x5003: user state and line service notices
};
inline constexpr int kNetLaneCount = 4;

struct DatagramScreen {
    bool known = false;          // a code the console receives
    NetLane lane = NetLane::Login;
    std::size_t minLength = 0;   // checked here when shortText is set
    const char *shortText = nullptr; // the handler's "incorrect length(%u)" text
};

// The entry of a message code (known false for any code the console does not receive).
DatagramScreen ScreenMessageCode(uint32_t code);
