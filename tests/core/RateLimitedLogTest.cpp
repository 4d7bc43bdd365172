// The rate-limited log line: at most one line per kind and interval, every event counted,
// driven by an injected clock.
#include "core/RateLimitedLog.h"

#include <gtest/gtest.h>
#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

namespace {

class RateLimitedLogTest : public ::testing::Test {
protected:
    int64_t now = 5000;
    std::vector<std::string> lines;
    CRateLimitedLog log {60000, [this] { return now; }, [this](const std::string &l) { lines.push_back(l); }};
};

} // namespace

// Events of one kind at given times: which of them write a line, and its text.
TEST_F(RateLimitedLogTest, OneLinePerIntervalCarryingTheCountSinceTheLastLine)
{
    struct Step {
        int64_t at;
        bool writes;
        const char *line; // expected text when written
    } steps[] = {
        {5000, true, "drop 1"},
        {5001, false, nullptr},
        {64999, false, nullptr},                                                      // 59.999 s after the line
        {65000, true, "drop 4 (3 since the last report, 4 in all)"},            // exactly the interval
        {65000, false, nullptr},
        {200000, true, "drop 6 (2 since the last report, 6 in all)"},
        {260000, true, "drop 7 (1 since the last report, 7 in all)"},
    };
    int n = 0;
    for (const Step &s : steps) {
        now = s.at;
        ++n;
        const std::size_t before = lines.size();
        EXPECT_EQ(s.writes, log.Note("short", "drop %d", n)) << "event " << n;
        ASSERT_EQ(before + (s.writes ? 1 : 0), lines.size()) << "event " << n;
        if (s.writes) {
            EXPECT_EQ(s.line, lines.back()) << "event " << n;
        }
    }
    EXPECT_EQ(7u, log.Count("short"));
    EXPECT_EQ(0u, log.Unreported("short"));
}

// With a burst, the first lines of an interval are written as they are; the rest are
// counted, and the first line after the interval carries their count.
TEST_F(RateLimitedLogTest, ABurstOfLinesPerIntervalThenTheCount)
{
    CRateLimitedLog burst {60000, [this] { return now; }, [this](const std::string &l) { lines.push_back(l); }, 3};
    struct Step {
        int64_t at;
        const char *line; // nullptr: only counted
    } steps[] = {
        {5000, "setup 1"},
        {6000, "setup 2"},
        {7000, "setup 3"},
        {8000, nullptr},
        {64999, nullptr},
        {65000, "setup 6 (3 since the last report, 6 in all)"}, // a new interval
        {65001, "setup 7"},
        {200000, "setup 8"},
    };
    int n = 0;
    for (const Step &s : steps) {
        now = s.at;
        ++n;
        const std::size_t before = lines.size();
        EXPECT_EQ(s.line != nullptr, burst.Note("setup", "setup %d", n)) << "event " << n;
        ASSERT_EQ(before + (s.line ? 1 : 0), lines.size()) << "event " << n;
        if (s.line) {
            EXPECT_EQ(s.line, lines.back()) << "event " << n;
        }
    }
    EXPECT_EQ(8u, burst.Count("setup"));
}

// Each kind has its own interval and counts; the total spans them all.
TEST_F(RateLimitedLogTest, KindsAreLimitedAndCountedApart)
{
    EXPECT_TRUE(log.Note("short", "a"));
    EXPECT_TRUE(log.Note("foreign", "b"));
    now += 1000;
    EXPECT_FALSE(log.Note("short", "a"));
    EXPECT_FALSE(log.Note("short", "a"));
    EXPECT_FALSE(log.Note("foreign", "b"));
    EXPECT_TRUE(log.Note("family", "c"));

    EXPECT_EQ(3u, log.Count("short"));
    EXPECT_EQ(2u, log.Unreported("short"));
    EXPECT_EQ(2u, log.Count("foreign"));
    EXPECT_EQ(1u, log.Unreported("foreign"));
    EXPECT_EQ(0u, log.Count("never"));
    EXPECT_EQ(6u, log.Total());
    EXPECT_EQ(3u, lines.size());
}

// A text longer than the line buffer is cut, never overrun.
TEST_F(RateLimitedLogTest, LongTextIsCut)
{
    const std::string big(5000, 'x');
    EXPECT_TRUE(log.Note("long", "%s", big.c_str()));
    ASSERT_EQ(1u, lines.size());
    EXPECT_LT(lines[0].size(), 1024u);
    EXPECT_EQ(std::string(lines[0].size(), 'x'), lines[0]);
}

// Many threads noting at once: every event counted, one line within the interval.
TEST_F(RateLimitedLogTest, CountsEveryEventFromManyThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 5000; ++i)
                log.Note("short", "drop");
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(20000u, log.Count("short"));
    EXPECT_EQ(19999u, log.Unreported("short"));
    EXPECT_EQ(1u, lines.size());
}

namespace {

std::string KindOf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string kind = CRateLimitedLog::LineKind(format, args);
    va_end(args);
    return kind;
}

} // namespace

// A line's own kind: its texts filled in, its numbers (of any width) left out, so that
// whatever follows a number still lines up.
TEST(RateLimitedLineKind, TextsFilledInNumbersLeftOut)
{
    EXPECT_EQ("rtsp-session[17]:: recv rtsp DESCRIBE %u OK.",
              KindOf("rtsp-session[%s]:: recv rtsp %s %u %s.", "17", "DESCRIBE", 200u, "OK"));
    EXPECT_EQ("net: datagram of %zu bytes dropped!", KindOf("net: datagram of %zu bytes dropped!", size_t(3)));
    EXPECT_EQ("a %lld b %5.2f c %% d x e", KindOf("a %lld b %5.2f c %% d %s e", 1LL << 40, 2.5, "x"));
    EXPECT_EQ("w %*d ab", KindOf("w %*d %.*s", 4, 7, 2, "abc"));
    EXPECT_EQ("null (null)", KindOf("null %s", static_cast<const char *>(nullptr)));
}

// Each count of a rate-limited line counts that line only: replies to different
// requests, written through one format, are limited and counted apart, while one
// text with different numbers is one line.
TEST_F(RateLimitedLogTest, EachLineCountsItsOwnEvents)
{
    const char *const reply = "rtsp-session[%s]:: recv rtsp %s %u %s.";
    for (int round = 0; round < 4; ++round) {
        log.NoteLine(reply, "17", "DESCRIBE", 200u, "OK");
        log.NoteLine(reply, "17", "SETUP", 200u, "OK");
        log.NoteLine(reply, "17", "PLAY", 200u, "OK");
        log.NoteLine("net: datagram of %zu bytes dropped!", size_t(round + 3));
    }
    now += 60000;
    log.NoteLine(reply, "17", "DESCRIBE", 200u, "OK");
    log.NoteLine("net: datagram of %zu bytes dropped!", size_t(9));
    const std::vector<std::string> expected = {
        "rtsp-session[17]:: recv rtsp DESCRIBE 200 OK.",
        "rtsp-session[17]:: recv rtsp SETUP 200 OK.",
        "rtsp-session[17]:: recv rtsp PLAY 200 OK.",
        "net: datagram of 3 bytes dropped!",
        "rtsp-session[17]:: recv rtsp DESCRIBE 200 OK. (4 since the last report, 5 in all)",
        "net: datagram of 9 bytes dropped! (4 since the last report, 5 in all)",
    };
    EXPECT_EQ(expected, lines);
}

// A flood of texts that all differ (a server's reason phrases) cannot grow the kinds
// without bound, nor write a line for each: past the limit they share their format.
TEST_F(RateLimitedLogTest, KindsAreBoundedUnderAFloodOfTexts)
{
    const size_t flood = CRateLimitedLog::kMaxKinds + 200;
    for (size_t i = 0; i < flood; ++i)
        log.NoteLine("cam: recv rtsp reply %s.", std::to_string(i).c_str());
    EXPECT_EQ(CRateLimitedLog::kMaxKinds + 1, lines.size());
    EXPECT_EQ(flood, log.Total());
    EXPECT_EQ(199u, log.Unreported("cam: recv rtsp reply %s."));
    // Once their interval is over, the kinds that have nothing to report make room.
    now += 60000;
    EXPECT_TRUE(log.NoteLine("cam: recv rtsp reply %s.", "new"));
    EXPECT_EQ("cam: recv rtsp reply new.", lines.back());
}
