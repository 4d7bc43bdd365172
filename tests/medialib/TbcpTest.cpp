/*
 * Checks the talk-burst control parser and builder against RTCP packets built by hand. app() lays
 * out one APP packet around a subtype, a four-character name and a body. parse() runs
 * ParseTbcpDatagram over a datagram, keeps each delivered message's subtype and body, and checks
 * its SSRC. The tests feed single, compound and broken datagrams and compare the delivered
 * subtypes and TbcpScan counts. They then read a speaker name from a delivered Taken body and
 * round-trip BuildTbcpPacket output through the parser.
 */
#include "core/NumberUtils.h"
#include "medialib/Tbcp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// Byte 0 holds version 2 in its top bits and the subtype in the low five, byte 1 the RTCP APP type
// 204, bytes 4-7 the SSRC 0x11223344 and bytes 8-11 the name. Example: an empty body gives 12
// bytes, so the length field is 12/4 - 1 = 2.
Bytes app(uint8_t subtype, const char *name, Bytes body, bool pad = false)
{
    // The body is zero-filled to whole 32-bit words before the length is counted, since the length
    // field counts words.
    while (body.size() % 4)
        body.push_back(0);
    Bytes p(12, 0);
    const uint8_t head[8] = {uint8_t(0x80 | subtype), 204, 0, 0, 0x11, 0x22, 0x33, 0x44};
    std::copy(head, head + 8, p.begin());
    std::copy(name, name + 4, p.begin() + 8);
    p.insert(p.end(), body.begin(), body.end());
    // Padding appends one word whose last byte is the pad count 4 and sets the P bit; with a
    // 4-byte body the packet is 20 bytes, so its length is 4.
    if (pad) {
        p.insert(p.end(), {0, 0, 0, 4});
        p[0] |= 0x20;
    }
    size_t words = p.size() / 4 - 1;
    p[2] = uint8_t(words >> 8);
    p[3] = uint8_t(words);
    return p;
}

// A bare receiver report of length 1, that is 8 bytes with no report blocks; it opens the compound
// datagrams below.
Bytes receiverReport() { return {0x80, 201, 0, 1, 0xAA, 0xBB, 0xCC, 0xDD}; }

// A Taken body as a floor server sends it: 4 bytes, then the speaker's identity
// and display name as SDES-like items (type, length, value).
Bytes takenBody(const std::string &uri, const std::string &name)
{
    Bytes b = {0, 0, 0, 0, 1, uint8_t(uri.size())};
    b.insert(b.end(), uri.begin(), uri.end());
    b.push_back(2);
    b.push_back(uint8_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

struct Delivered {
    std::vector<uint8_t> subtypes;
    std::vector<Bytes> bodies;
};

// scan may be null, as in the later tests; every delivered message must carry the SSRC that app()
// writes.
bool parse(const Bytes &d, Delivered *out, TbcpScan *scan)
{
    return ParseTbcpDatagram(d.data(), d.size(), scan, [&](const TbcpMessage &m) {
        out->subtypes.push_back(m.subtype);
        out->bodies.emplace_back(m.body, m.body + m.bodySize);
        EXPECT_EQ(m.ssrc, 0x11223344u);
    });
}
} // namespace

TEST(Tbcp, EverySubtypeAlone)
{
    // Subtypes 0 to 7 and 18, each alone in its own datagram with an empty body.
    for (uint8_t st : {0, 1, 2, 3, 4, 5, 6, 7, 18}) {
        Delivered d;
        TbcpScan scan;
        ASSERT_TRUE(parse(app(st, "PoC1", {}), &d, &scan)) << int(st);
        ASSERT_EQ(d.subtypes.size(), 1u);
        EXPECT_EQ(d.subtypes[0], st);
        EXPECT_TRUE(d.bodies[0].empty());
        EXPECT_EQ(scan.tbcpCount, 1);
        EXPECT_EQ(scan.otherCount, 0);
    }
}

TEST(Tbcp, FixtureTable)
{
    Bytes taken = app(2, "PoC1", takenBody("sip:1001@zox", "Alice"));
    Bytes compound = receiverReport();
    Bytes granted = app(1, "PoC1", {});
    compound.insert(compound.end(), granted.begin(), granted.end());
    Bytes other = app(1, "ABCD", {1, 2, 3, 4});
    Bytes otherThenTbcp = other;
    Bytes release = app(4, "PoC1", {});
    otherThenTbcp.insert(otherThenTbcp.end(), release.begin(), release.end());
    // A 4-byte body gives 16 bytes and length 3; raising it to 4 claims 20 bytes.
    Bytes pastEnd = app(1, "PoC1", {9, 9, 9, 9});
    pastEnd[3] += 1; // one word more than the datagram holds
    Bytes compoundPastEnd = receiverReport();
    compoundPastEnd.insert(compoundPastEnd.end(), pastEnd.begin(), pastEnd.end());
    Bytes badVersion = app(1, "PoC1", {});
    // 0x41 puts 1 in the two version bits instead of 2.
    badVersion[0] = 0x41;
    Bytes padded = app(5, "PoC1", {7, 7, 7, 7}, true);
    Bytes badPadding = padded;
    // The pad counts 200, 0 and 17 set here all give a pad length the 20-byte padded packet cannot
    // hold, and each must fail the whole datagram.
    badPadding.at(badPadding.size() - 1) = 200;
    Bytes zeroPadding = padded;
    zeroPadding.at(zeroPadding.size() - 1) = 0;
    Bytes padOneTooMany = padded; // 16 bytes after the header, the count says 17
    padOneTooMany.at(padOneTooMany.size() - 1) = 17;
    Bytes takenNoName = app(2, "PoC1", {0, 0, 0, 0});

    struct Case {
        const char *what;
        Bytes data;
        bool ok;
        std::vector<uint8_t> subtypes;
        int others;
    };
    // A failing datagram delivers no message at all; the receiver report and the APP packet named
    // other than PoC1 count as others.
    const Case cases[] = {
        {"taken with name", taken, true, {2}, 0},
        {"compound report + granted", compound, true, {1}, 1},
        {"other APP name only", other, true, {}, 1},
        {"other APP name then release", otherThenTbcp, true, {4}, 1},
        {"length past the buffer", pastEnd, false, {}, 0},
        {"compound, second length past the buffer", compoundPastEnd, false, {}, 0},
        {"wrong version", badVersion, false, {}, 0},
        {"padding", padded, true, {5}, 0},
        {"padding larger than the packet", badPadding, false, {}, 0},
        {"padding count 0", zeroPadding, false, {}, 0},
        {"padding one byte more than the packet holds", padOneTooMany, false, {}, 0},
        {"three bytes", Bytes{0x80, 204, 0}, false, {}, 0},
        {"empty", Bytes{}, false, {}, 0},
        {"taken without name", takenNoName, true, {2}, 0},
    };
    for (const Case &c : cases) {
        Delivered d;
        TbcpScan scan;
        EXPECT_EQ(parse(c.data, &d, &scan), c.ok) << c.what;
        EXPECT_EQ(d.subtypes, c.subtypes) << c.what;
        // otherCount is compared only for accepted datagrams.
        if (c.ok) {
            EXPECT_EQ(scan.otherCount, c.others) << c.what;
        }
    }
}

TEST(Tbcp, BodyStartsAfterTheNameSoTheSpeakerRuleHolds)
{
    Delivered d;
    // The delivered body begins right after the name, so the Taken body's four leading bytes line
    // up for GetTalkBurstTakenName.
    ASSERT_TRUE(parse(app(2, "PoC1", takenBody("sip:1001@zox", "Alice")), &d, nullptr));
    std::string name;
    ASSERT_TRUE(GetTalkBurstTakenName(d.bodies[0].data(), d.bodies[0].size(), name));
    EXPECT_EQ(name, "Alice");

    Delivered none;
    // A body of only the four leading bytes has no name item: the reader fails and leaves the
    // string empty.
    ASSERT_TRUE(parse(app(2, "PoC1", {0, 0, 0, 0}), &none, nullptr));
    std::string empty;
    EXPECT_FALSE(GetTalkBurstTakenName(none.bodies[0].data(), none.bodies[0].size(), empty));
    EXPECT_TRUE(empty.empty());
}

TEST(Tbcp, BuildRoundTripAndLimits)
{
    uint8_t buf[64];
    const uint8_t body[5] = {1, 2, 3, 4, 5};
    // A 5-byte body is padded to 8 bytes, so the packet is 12 + 8 = 20 bytes and parses back with
    // three zero bytes after the body.
    size_t n = BuildTbcpPacket(kTbcpTaken, 0x11223344, body, sizeof body, buf, sizeof buf);
    ASSERT_EQ(n, 12u + 8u);
    Delivered d;
    ASSERT_TRUE(parse(Bytes(buf, buf + n), &d, nullptr));
    ASSERT_EQ(d.subtypes, std::vector<uint8_t>{kTbcpTaken});
    EXPECT_EQ(d.bodies[0], (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
    // Subtype 32 does not fit five bits and a 16-byte buffer cannot hold 20 bytes, so both build
    // nothing; a request with no body fills exactly 12 bytes.
    EXPECT_EQ(BuildTbcpPacket(32, 1, nullptr, 0, buf, sizeof buf), 0u);
    EXPECT_EQ(BuildTbcpPacket(1, 1, body, sizeof body, buf, 16), 0u);
    EXPECT_EQ(BuildTbcpPacket(kTbcpRequest, 1, nullptr, 0, buf, 12), 12u);
}
