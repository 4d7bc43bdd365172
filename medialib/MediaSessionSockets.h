#pragma once
// The sockets of a media session manager: an even RTP port and the odd RTCP port
// above it for each medium, bound when the manager is created. Internal to medialib.
#include "medialib/MediaSessionState.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace medialib {

// Binds an even RTP port and the odd RTCP port above it on the IPv4 address `ip`.
bool BindRtpPair(const std::string &ip, Medium &m);
void CloseMediumSockets(Medium &m);
// One datagram from `sock` to ip:port; false when it was not sent whole.
bool SendDatagram(GSocket *sock, const std::string &ip, uint16_t port, const uint8_t *data, size_t len);

} // namespace medialib
