// Received H.264 access units made into the byte stream of a recording or a forward.
#include "medialib/AvcAccessUnits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in order into one buffer.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// A NAL unit behind a length of `size` bytes, or behind a four-byte start code (size 0).
Bytes nal(Bytes unit, unsigned size)
{
    Bytes head;
    if (size == 0)
        head = {0, 0, 0, 1};
    // The length is written big-endian in size bytes, e.g. a 5-byte unit with size 4 gets 00 00 00
    // 05.
    for (unsigned i = size; i > 0; --i)
        head.push_back(uint8_t(unit.size() >> (8 * (i - 1))));
    return cat({head, unit});
}

const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0xD9};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33};
const Bytes kSlice = {0x41, 0x9A, 0x02, 0x0C};
const Bytes kSei = {0x06, 0x05, 0x01, 0x80};

// avcC: version 1, profile, compatibility, level, length size, then the sets.
Bytes config(unsigned lengthSize, std::initializer_list<Bytes> sps, std::initializer_list<Bytes> pps)
{
    // Byte 4 keeps lengthSize - 1 in its low two bits with the upper six bits set (size 4 gives
    // 0xFF); byte 5 keeps the sequence-set count in its low five bits with the upper three set.
    Bytes c = {1, 0x42, 0xC0, 0x1E, uint8_t(0xFC | (lengthSize - 1)), uint8_t(0xE0 | sps.size())};
    for (const Bytes &s : sps)
        c = cat({c, {uint8_t(s.size() >> 8), uint8_t(s.size())}, s});
    // The picture-set count is a plain byte.
    c.push_back(uint8_t(pps.size()));
    for (const Bytes &p : pps)
        c = cat({c, {uint8_t(p.size() >> 8), uint8_t(p.size())}, p});
    return c;
}

TEST(AvcAccessUnits, ConfigurationRecords)
{
    const Bytes good = config(4, {kSps}, {kPps});
    AvcConfig c;
    ASSERT_TRUE(ParseAvcConfig(good.data(), good.size(), c));
    EXPECT_EQ(c.lengthSize, 4u);
    // Both kinds of set are gathered into one list, sequence sets first.
    EXPECT_EQ(c.sets, (std::vector<Bytes>{kSps, kPps}));

    const Bytes two = config(2, {kSps}, {kPps, kPps});
    ASSERT_TRUE(ParseAvcConfig(two.data(), two.size(), c));
    EXPECT_EQ(c.lengthSize, 2u);
    EXPECT_EQ(c.sets.size(), 3u);

    // Refused, leaving what was read before.
    Bytes version2 = good;
    version2[0] = 2;
    Bytes length3 = good;
    // Low bits 2 mean a length size of 3, which is refused.
    length3[4] = 0xFE;
    Bytes setPastEnd = good;
    // Bytes 6 and 7 hold the sequence set's length big-endian, so 0x40 claims 64 bytes where only
    // 5 follow.
    setPastEnd[7] = 0x40; // the sequence set's length
    Bytes zeroSet = config(4, {Bytes{}}, {kPps});
    const struct {
        const char *name;
        Bytes bytes;
    } refused[] = {
        {"empty", {}},
        {"cut in the header", Bytes(good.begin(), good.begin() + 5)},
        {"cut in a set", Bytes(good.begin(), good.end() - 1)},
        {"no picture set count", Bytes(good.begin(), good.begin() + 8 + kSps.size())},
        {"version 2", version2},
        {"length size 3", length3},
        {"set past the end", setPastEnd},
        {"empty set", zeroSet},
    };
    // c is set from the good record first, so every refused case is checked against the same
    // contents.
    ASSERT_TRUE(ParseAvcConfig(good.data(), good.size(), c));
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(ParseAvcConfig(r.bytes.data(), r.bytes.size(), c));
        EXPECT_EQ(c.lengthSize, 4u);
        EXPECT_EQ(c.sets, (std::vector<Bytes>{kSps, kPps}));
    }
}

// Length prefixes of every size become four-byte start codes, the stored sets are put in front of
// a key frame that lacks its own, and key reports whether the unit was a key frame.
TEST(AvcAccessUnits, ByteStreamOfAccessUnits)
{
    AvcConfig four;
    four.lengthSize = 4;
    four.sets = {kSps, kPps};
    AvcConfig two = four;
    two.lengthSize = 2;
    AvcConfig one = four;
    one.lengthSize = 1;
    const struct {
        const char *name;
        const AvcConfig &config;
        Bytes unit;
        Bytes stream; // expected
        bool key;
    } cases[] = {
        {"key frame: the sets in front", four, cat({nal(kSei, 4), nal(kIdr, 4)}),
         cat({nal(kSps, 0), nal(kPps, 0), nal(kSei, 0), nal(kIdr, 0)}), true},
        {"key frame with its own sets: as it came", four, cat({nal(kSps, 4), nal(kPps, 4), nal(kIdr, 4)}),
         cat({nal(kSps, 0), nal(kPps, 0), nal(kIdr, 0)}), true},
        {"picture of two slices", four, cat({nal(kSlice, 4), nal(kSlice, 4)}), cat({nal(kSlice, 0), nal(kSlice, 0)}),
         false},
        {"two-byte lengths", two, cat({nal(kIdr, 2)}), cat({nal(kSps, 0), nal(kPps, 0), nal(kIdr, 0)}), true},
        {"one-byte lengths", one, cat({nal(kSlice, 1)}), nal(kSlice, 0), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // out starts non-empty to show that the conversion appends rather than replaces.
        Bytes out = {9, 9}; // appended to
        // key starts as the opposite of the expected answer, so a call that never sets it fails
        // the check.
        bool key = !c.key;
        ASSERT_TRUE(AvcToByteStream(c.config, c.unit.data(), c.unit.size(), out, key));
        EXPECT_EQ(out, cat({{9, 9}, c.stream}));
        EXPECT_EQ(key, c.key);
    }
}

TEST(AvcAccessUnits, MalformedUnitsLeaveTheStreamAsItWas)
{
    AvcConfig four;
    four.lengthSize = 4;
    four.sets = {kSps, kPps};
    Bytes pastEnd = cat({nal(kIdr, 4), nal(kSlice, 4)});
    // The first unit takes 4 + 5 = 9 bytes, so index 12 is the last byte of the second length,
    // which becomes 5 where only 4 bytes remain.
    pastEnd[kIdr.size() + 4 + 3] += 1; // the second unit's length one past the end
    Bytes huge = nal(kSlice, 4);
    // The length's top byte becomes 0xFF, which claims over 4 billion bytes.
    huge[0] = 0xFF;
    const struct {
        const char *name;
        AvcConfig config;
        Bytes unit;
    } cases[] = {
        {"length past the end", four, pastEnd},
        {"length of 4 GB", four, huge},
        {"cut inside a length", four, cat({nal(kIdr, 4), Bytes{0, 0}})},
        {"zero length", four, cat({nal(kIdr, 4), Bytes{0, 0, 0, 0}})},
        {"no configuration yet", AvcConfig{}, nal(kIdr, 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out = {1, 2, 3};
        bool key = false;
        EXPECT_FALSE(AvcToByteStream(c.config, c.unit.data(), c.unit.size(), out, key));
        // A failed conversion leaves out exactly as it was, with nothing partly appended.
        EXPECT_EQ(out, (Bytes{1, 2, 3}));
    }
}

} // namespace
