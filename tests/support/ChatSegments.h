#pragma once
// Chat segments of the dispatch server for the messaging bridge (message request
// 0x50050001: a length field and the segment in Base64), well-formed or broken the ways
// the bridge must refuse. Header-only.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace zoxtest {

inline std::string ChatBase64(const std::vector<uint8_t> &data)
{
    static const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        uint32_t v = uint32_t(data[i]) << 16;
        if (i + 1 < data.size())
            v |= uint32_t(data[i + 1]) << 8;
        if (i + 2 < data.size())
            v |= data[i + 2];
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += i + 1 < data.size() ? abc[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? abc[v & 63] : '=';
    }
    return out;
}

inline void ChatPut32(std::vector<uint8_t> &b, std::size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}

// A decoded chat segment of sender "13900", creator "2468", 2026-3-7 9:5:04.
inline std::vector<uint8_t> ChatSegment(uint32_t ssn, uint8_t segments, uint8_t seq, const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> s(48 + data.size(), 0);
    s[0] = 1;
    s[1] = segments;
    s[2] = seq;
    const uint8_t sender[8] = {0x31, 0x09, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(&s[4], sender, 8);
    ChatPut32(s, 12, ssn);
    const uint8_t creator[8] = {0x42, 0x86, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(&s[24], creator, 8);
    ChatPut32(s, 32, 77);
    s[36] = 0x07;
    s[37] = 0xEA;
    s[38] = 3;
    s[39] = 7;
    s[40] = 9;
    s[41] = 5;
    s[42] = 4;
    ChatPut32(s, 44, uint32_t(data.size()));
    if (!data.empty())
        std::memcpy(&s[48], data.data(), data.size());
    return s;
}

// The server's message request carrying `text`; the length field is the text's own
// unless given.
inline std::vector<uint8_t> ChatRequest(uint32_t serverRef, const std::string &text, int64_t lengthField = -1)
{
    std::vector<uint8_t> d(20 + text.size(), 0);
    ChatPut32(d, 0, 1);
    ChatPut32(d, 4, 0x50050001);
    ChatPut32(d, 8, serverRef);
    ChatPut32(d, 12, 0xFFFFFFFF);
    ChatPut32(d, 16, lengthField < 0 ? uint32_t(text.size()) : uint32_t(lengthField));
    std::memcpy(d.data() + 20, text.data(), text.size());
    return d;
}

// `count` message requests, every second one broken (its length field past the end, a
// text that is not Base64, a sender's number that does not decode, or a segment longer
// than 700 bytes, in turn); the others single-segment messages of 1 to 600 data bytes,
// message i with ssn firstSsn + i and server reference firstRef + i. Seeded: the same
// every run.
inline std::vector<std::vector<uint8_t>> ChatFlood(std::size_t count, uint32_t firstSsn, uint32_t firstRef,
                                                   uint32_t seed = 20261212)
{
    std::mt19937 random(seed);
    std::vector<std::vector<uint8_t>> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t ssn = firstSsn + uint32_t(i);
        const uint32_t ref = firstRef + uint32_t(i);
        std::vector<uint8_t> data(1 + random() % 600);
        for (uint8_t &b : data)
            b = uint8_t(random());
        std::vector<uint8_t> segment = ChatSegment(ssn, 1, 1, data);
        if (i % 2 == 0) {
            out.push_back(ChatRequest(ref, ChatBase64(segment)));
            continue;
        }
        switch (i / 2 % 4) {
        case 0: {
            const std::string text = ChatBase64(segment);
            out.push_back(ChatRequest(ref, text, int64_t(text.size()) + 1 + random() % 1000));
            break;
        }
        case 1: {
            std::string text = ChatBase64(segment);
            text[random() % text.size()] = "!*.-_ "[random() % 6];
            out.push_back(ChatRequest(ref, text));
            break;
        }
        case 2:
            std::memset(&segment[4], 0, 8);
            out.push_back(ChatRequest(ref, ChatBase64(segment)));
            break;
        default:
            segment.resize(701 + random() % 300, 0x5A);
            out.push_back(ChatRequest(ref, ChatBase64(segment)));
            break;
        }
    }
    return out;
}

} // namespace zoxtest
