#pragma once
// Received H.264 goes to the decoder as the depayloader hands it out: access units of
// length-prefixed NAL units ("avc"), the parameter sets out of band in the caps'
// codec_data. Nothing has to look for start codes on the way (a byte-stream parser
// scans every byte of every picture) and the decoder is not given the sets again before
// each key frame.
//
// A recording and a forward take the byte stream (start codes, the sets in front of
// each key frame): they get it from here, made only while one of them runs.
#include <cstddef>
#include <cstdint>
#include <vector>

struct AvcConfig {
    unsigned lengthSize = 0; // bytes of each NAL unit's length: 1, 2 or 4; 0 = unknown
    std::vector<std::vector<uint8_t>> sets; // sequence, then picture parameter sets
};

// Reads a decoder configuration record (codec_data). False, and `out` untouched, when
// it is cut short, of another version, or carries a length size of 3.
inline bool ParseAvcConfig(const uint8_t *p, std::size_t n, AvcConfig &out)
{
    if (!p || n < 7 || p[0] != 1)
        return false;
    AvcConfig c;
    c.lengthSize = unsigned(p[4] & 0x03) + 1;
    if (c.lengthSize == 3)
        return false;
    std::size_t pos = 5;
    for (int list = 0; list < 2; ++list) {
        if (pos >= n)
            return false;
        const unsigned count = list == 0 ? unsigned(p[pos] & 0x1F) : unsigned(p[pos]);
        ++pos;
        for (unsigned i = 0; i < count; ++i) {
            if (pos + 2 > n)
                return false;
            const std::size_t len = std::size_t(p[pos]) << 8 | p[pos + 1];
            pos += 2;
            if (len == 0 || len > n - pos)
                return false;
            c.sets.emplace_back(p + pos, p + pos + len);
            pos += len;
        }
    }
    out = std::move(c);
    return true;
}

// The length of the NAL unit at p, written in `size` bytes (big-endian).
inline std::size_t AvcUnitLength(const uint8_t *p, unsigned size)
{
    std::size_t len = 0;
    for (unsigned i = 0; i < size; ++i)
        len = len << 8 | p[i];
    return len;
}

// Appends one access unit as a byte stream: each NAL unit behind a four-byte start code,
// and in front of a unit with an IDR slice that carries no sequence set of its own the
// configuration's sets. `key` says whether it has an IDR slice. False (and `out` as it
// was) when a length runs past the unit's end.
inline bool AvcToByteStream(const AvcConfig &config, const uint8_t *p, std::size_t n, std::vector<uint8_t> &out,
                            bool &key)
{
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    key = false;
    const unsigned ls = config.lengthSize;
    if (ls != 1 && ls != 2 && ls != 4)
        return false;
    bool ownSets = false;
    for (std::size_t pos = 0; pos < n;) {
        if (n - pos < ls)
            return false;
        const std::size_t len = AvcUnitLength(p + pos, ls);
        pos += ls;
        if (len == 0 || len > n - pos)
            return false;
        const int type = p[pos] & 0x1F;
        key = key || type == 5;
        ownSets = ownSets || type == 7;
        pos += len;
    }
    const std::size_t before = out.size();
    if (key && !ownSets) {
        for (const std::vector<uint8_t> &set : config.sets) {
            out.insert(out.end(), kStart, kStart + 4);
            out.insert(out.end(), set.begin(), set.end());
        }
    }
    out.reserve(before + n + n / 64 + 64);
    for (std::size_t pos = 0; pos < n;) {
        const std::size_t len = AvcUnitLength(p + pos, ls);
        pos += ls;
        out.insert(out.end(), kStart, kStart + 4);
        out.insert(out.end(), p + pos, p + pos + len);
        pos += len;
    }
    return true;
}
