#pragma once
// Malformed call-family datagrams, as a broken or hostile peer on the server's address
// would send them: set-up requests (to the console's line), release requests and
// video-push release requests, each cut short, extended with random bytes up to 1500,
// or with one to four bits flipped anywhere (a third each). Header-only: it needs the
// call messages (zox_dispatch).
#include <arpa/inet.h>
#include <random>
#include <string>
#include <vector>

#include "core/NumberUtils.h"
#include "dispatch/CallMessages.h"

namespace zoxtest {

inline std::vector<uint8_t> SetupRequestTo(const std::string &line, uint32_t senderRef, const std::string &caller,
                                           uint16_t peerPort)
{
    using namespace zox::call;
    CallMessage m;
    m.header = {1, 0, senderRef, kNoReference};
    m.serviceType = 1;
    EncodeBcdDigits(line, m.lineNumber.data(), m.lineNumber.size());
    in_addr a {};
    inet_pton(AF_INET, "127.0.0.2", &a);
    MakeAddressRecord(a, m.audio.record);
    m.audio.port = peerPort;
    m.audio.present = true;
    m.audioCopy = m.audio;
    m.video = m.audio;
    TbcdNumber n {};
    EncodeBcdDigits(caller, n.data(), n.size());
    m.members.push_back(n);
    m.memberCount = 1;
    return WriteMessage(kSetupRequestLayout, m);
}

inline std::vector<uint8_t> ReleaseRequestTo(const std::string &line, uint32_t senderRef, uint32_t receiverRef)
{
    using namespace zox::call;
    CallMessage m;
    m.header = {1, 0, senderRef, receiverRef};
    m.serviceType = 3;
    EncodeBcdDigits(line, m.lineNumber.data(), m.lineNumber.size());
    return WriteMessage(kReleaseRequestLayout, m);
}

// `count` junk datagrams for the line, from a seeded generator (the same every run).
inline std::vector<std::vector<uint8_t>> CallJunk(std::size_t count, const std::string &line, uint32_t seed = 20261211)
{
    std::mt19937 rng(seed);
    std::vector<std::vector<uint8_t>> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t ref = rng();
        std::vector<uint8_t> b;
        switch (i % 3) {
        case 0:
            b = SetupRequestTo(line, ref, "3001", 40000);
            break;
        case 1:
            b = ReleaseRequestTo(line, ref, ref & 0xFFFF);
            break;
        default: // video-push release request: the header alone
            b = {0, 0, 0, 1, 0x50, 0x04, 0x00, 0x05, 0, 0, 0, 0,
                 uint8_t(ref >> 24), uint8_t(ref >> 16), uint8_t(ref >> 8), uint8_t(ref)};
            break;
        }
        switch (rng() % 3) {
        case 0: // cut: at least the header, shorter than the message
            b.resize(b.size() > 16 ? 16 + rng() % (b.size() - 16) : 16);
            break;
        case 1: { // extended up to 1500 bytes
            const std::size_t to = b.size() + 1 + rng() % (1500 - b.size());
            while (b.size() < to)
                b.push_back(uint8_t(rng()));
            break;
        }
        default: // 1 to 4 bits flipped anywhere
            for (int f = 0, n = 1 + int(rng() % 4); f < n; ++f)
                b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
            break;
        }
        out.push_back(std::move(b));
    }
    return out;
}

} // namespace zoxtest
