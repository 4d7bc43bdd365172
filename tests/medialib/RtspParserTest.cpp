// The RTSP reader on byte fixtures: every fixture is fed whole and split at every
// offset (and byte by byte), and must give the same items.
#include "medialib/RtspParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Item {
    std::string text; // "M <status|method> <headers> <content>" or "F <channel> <bytes>"
    // Defaulted equality lets EXPECT_EQ compare whole item vectors.
    bool operator==(const Item &) const = default;
};

// A response reads "R <status> <reason>" and a request "Q <method> <uri>", then each header as
// |name=value and the body last; for example "R 200 OK|CSeq=2|body=".
std::string Describe(const RtspParsedMessage &m)
{
    std::string s = m.response ? "R " + std::to_string(m.status) + " " + m.reason : "Q " + m.method + " " + m.uri;
    for (const auto &h : m.headers)
        s += "|" + h.first + "=" + h.second;
    return s + "|body=" + m.content;
}

// ok is false once any Feed call on the parser has failed.
struct FeedResult {
    std::vector<Item> items;
    bool ok = true;
};

// Feeds the bytes in pieces cut at the given rising offsets, [0, c1), [c1, c2), …, then the rest;
// messages and frames are recorded in the order the parser delivers them, a frame as
// "F<channel>:<payload>".
FeedResult Feed(const std::string &bytes, const std::vector<size_t> &cuts)
{
    FeedResult r;
    RtspParser p([&](RtspParsedMessage &&m) { r.items.push_back({Describe(m)}); },
                 [&](uint8_t ch, const uint8_t *d, size_t n) {
                     r.items.push_back({"F" + std::to_string(ch) + ":" + std::string(reinterpret_cast<const char *>(d), n)});
                 });
    size_t from = 0;
    for (size_t c : cuts) {
        // Feed comes first in the &&, so it runs for every piece, even after an earlier failure.
        r.ok = p.Feed(reinterpret_cast<const uint8_t *>(bytes.data()) + from, c - from) && r.ok;
        from = c;
    }
    // The last piece runs to the end; with no cuts this is the whole input.
    r.ok = p.Feed(reinterpret_cast<const uint8_t *>(bytes.data()) + from, bytes.size() - from) && r.ok;
    return r;
}

// An interleaved frame: '$', the channel, the payload length as two bytes high first, then the
// payload; Frame(0, "abc") is '$', 0, 0, 3 and "abc".
std::string Frame(uint8_t ch, const std::string &payload)
{
    std::string f = "$";
    f += char(ch);
    f += char(payload.size() >> 8);
    f += char(payload.size() & 0xFF);
    return f + payload;
}

struct Fixture {
    const char *name;
    std::string bytes;
    std::vector<std::string> expected;
    // Whether feeding all of the bytes must succeed.
    bool valid;
};

std::vector<Fixture> Fixtures()
{
    std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=x\r\nm=video 0 RTP/AVP 96\r\n";
    std::string big(300, 'x');
    big[0] = '$'; // a '$' inside a payload is data, not a frame start
    // The expected items also cover what the reader gives before a failure, so "good message, then
    // garbage" expects one message and still fails; header values lose their surrounding spaces,
    // and a folded line joins its header with one space.
    return {
        {"response without body", "RTSP/1.0 200 OK\r\nCSeq: 2\r\nPublic:  OPTIONS, DESCRIBE \r\n\r\n",
         {"R 200 OK|CSeq=2|Public=OPTIONS, DESCRIBE|body="}, true},
        {"response with body and frames around it",
         Frame(0, "abc") + "RTSP/1.0 200 OK\r\nCSeq: 3\r\nContent-Type: application/sdp\r\nContent-Length: " +
             std::to_string(sdp.size()) + "\r\n\r\n" + sdp + Frame(1, big) + Frame(2, ""),
         {"F0:abc", "R 200 OK|CSeq=3|Content-Type=application/sdp|Content-Length=" + std::to_string(sdp.size()) +
                        "|body=" + sdp,
          "F1:" + big, "F2:"},
         true},
        {"bare LF line ends, folded header, request from the server",
         "RTSP/1.0 401 Unauthorized\nCSeq: 4\nWWW-Authenticate: Digest realm=\"r\",\n  nonce=\"n\"\n\n"
         "GET_PARAMETER rtsp://h/s RTSP/1.0\r\nCSeq: 9\r\n\r\n",
         {"R 401 Unauthorized|CSeq=4|WWW-Authenticate=Digest realm=\"r\", nonce=\"n\"|body=",
          "Q GET_PARAMETER rtsp://h/s|CSeq=9|body="},
         true},
        {"status without reason", "RTSP/1.0 454\r\nCSeq: 5\r\n\r\n", {"R 454 |CSeq=5|body="}, true},
        {"HTTP instead of RTSP", "HTTP/1.1 200 OK\r\n\r\n", {}, false},
        {"status code not three digits", "RTSP/1.0 20 OK\r\n\r\n", {}, false},
        {"header without colon", "RTSP/1.0 200 OK\r\nCSeq 2\r\n\r\n", {}, false},
        {"negative content length", "RTSP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nabc", {}, false},
        {"content longer than the limit",
         "RTSP/1.0 200 OK\r\nContent-Length: " + std::to_string(RtspParser::kMaxContent + 1) + "\r\n\r\n", {}, false},
        {"line longer than the limit", "RTSP/1.0 200 OK\r\nX: " + std::string(RtspParser::kMaxLine + 1, 'a'), {}, false},
        {"NUL inside a header", std::string("RTSP/1.0 200 OK\r\nX: a\0b\r\n\r\n", 27), {}, false},
        {"CR inside a challenge", "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n"
         "WWW-Authenticate: Digest realm=\"c\rInjected: 1\", nonce=\"n\"\r\n\r\n", {}, false},
        {"good message, then garbage", "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n\x01\x02 junk\r\n",
         {"R 200 OK|CSeq=2|body="}, false},
    };
}

class RtspParserFixtures : public ::testing::TestWithParam<Fixture> {};

TEST_P(RtspParserFixtures, SameItemsAtEverySplit)
{
    const Fixture &f = GetParam();
    // The whole input in a single Feed call gives the reference result.
    FeedResult whole = Feed(f.bytes, {});
    std::vector<Item> expected;
    for (const auto &e : f.expected)
        expected.push_back({e});
    EXPECT_EQ(whole.ok, f.valid);
    EXPECT_EQ(whole.items, expected);
    // Each single split, one at a time; ASSERT stops at the first split that differs and names its
    // offset.
    for (size_t cut = 1; cut < f.bytes.size(); ++cut) {
        FeedResult r = Feed(f.bytes, {cut});
        ASSERT_EQ(r.items, expected) << "split at " << cut;
        ASSERT_EQ(r.ok, f.valid) << "split at " << cut;
    }
    // Byte by byte costs one Feed call per byte, so it is only done for inputs under 4096 bytes.
    if (f.bytes.size() < 4096) {
        std::vector<size_t> every;
        for (size_t i = 1; i < f.bytes.size(); ++i)
            every.push_back(i);
        FeedResult bytewise = Feed(f.bytes, every);
        EXPECT_EQ(bytewise.items, expected);
        EXPECT_EQ(bytewise.ok, f.valid);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RtspParserFixtures, ::testing::ValuesIn(Fixtures()),
                         [](const auto &info) {
                             // Test names take only letters, digits and underscores: "response
                             // without body" becomes response_without_body.
                             std::string n = info.param.name;
                             for (char &c : n)
                                 if (!isalnum((unsigned char)c))
                                     c = '_';
                             return n;
                         });

// After a failure Feed keeps returning false, even on a valid reply, until Reset clears the failed
// state.
TEST(RtspParser, StaysFailedAfterMalformedInput)
{
    int messages = 0;
    // A null frame callback; this input carries no frames.
    RtspParser p([&](RtspParsedMessage &&) { ++messages; }, nullptr);
    std::string bad = "XYZ\r\n";
    EXPECT_FALSE(p.Feed(reinterpret_cast<const uint8_t *>(bad.data()), bad.size()));
    std::string good = "RTSP/1.0 200 OK\r\n\r\n";
    EXPECT_FALSE(p.Feed(reinterpret_cast<const uint8_t *>(good.data()), good.size()));
    EXPECT_EQ(messages, 0);
    p.Reset();
    EXPECT_TRUE(p.Feed(reinterpret_cast<const uint8_t *>(good.data()), good.size()));
    EXPECT_EQ(messages, 1);
}

// What the reader says about input that stops in the middle of an item (the log names
// it when the server closes the connection or the reply times out), and binary data
// that fails at once instead of waiting for a line end.
TEST(RtspParser, NamesAnIncompleteItemAndFailsOnBinaryData)
{
    // A case whose bytes are accepted names what Pending() reports; one that is refused names
    // Error().
    struct Case {
        const char *name;
        std::string bytes;
        bool ok;
        const char *pending; // or, when not ok, the error
    };
    // The counts follow from the bytes given: "RTSP/1.0 20" is 11 bytes; the half frame declares
    // 16 bytes in its two length bytes, 0 and 16, but carries only "abc", 3 of them.
    const Case cases[] = {
        {"complete reply", "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n", true, ""},
        {"truncated status line", "RTSP/1.0 20", true, "an incomplete status line of 11 bytes"},
        {"header block without its end", "RTSP/1.0 200 OK\r\nCSeq: 2\r\n", true, "an incomplete header block of 26 bytes"},
        {"short body", "RTSP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, "a short body: 3 of 10 bytes"},
        {"half a frame", std::string("$\0\0\x10", 4) + "abc", true, "an incomplete interleaved frame: 3 of 16 bytes"},
        {"binary data", std::string("\x16\x03\x01\x00\xa5", 5), false, "binary data instead of a status line"},
        {"binary data in a header", "RTSP/1.0 200 OK\r\nX: \x01\x02", false, "binary data in a header"},
    };
    for (const Case &c : cases) {
        // Both callbacks are null, since only the result of Feed and the reader's state are
        // checked.
        RtspParser p(nullptr, nullptr);
        EXPECT_EQ(p.Feed(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size()), c.ok) << c.name;
        // A complete reply leaves nothing pending, so Pending() is empty.
        EXPECT_EQ(c.ok ? p.Pending() : p.Error(), c.pending) << c.name;
    }
}

} // namespace
