// The log writer: line format, length limits, start-up backup, rotation, threads, the
// writer thread's delay and its full queue.
#include "core/Log.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/wait.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Whether a program started now (a shell) holds the descriptor too.
bool InheritedByAStartedProgram(int fd)
{
    const std::string probe = "test -e /proc/$$/fd/" + std::to_string(fd);
    return std::system(probe.c_str()) == 0;
}

class LogFixture : public ::testing::Test {
protected:
    LogFixture() : cwd(dir.path()) {}
    ~LogFixture() override { CloseLogFile(); }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        std::istringstream s(dir.read("log/log.txt"));
        for (std::string l; std::getline(s, l);)
            out.push_back(l);
        return out;
    }

    zoxtest::TempDir dir;
    zoxtest::ScopedCwd cwd;
};

TEST_F(LogFixture, NothingIsWrittenWhileNoLogIsOpen)
{
    WriteLog("net: lost %d", 1);
    EXPECT_EQ(WriteMediaLog(nullptr, "tlib: %s", "x"), -1);
    EXPECT_FALSE(dir.exists("log"));
}

TEST_F(LogFixture, StartMovesTheOldLogAndWritesTheVersionLine)
{
    dir.write("log/log.txt", "old log\n");
    dir.write("log/log_bak.txt", "older backup\n");
    OpenLogAtStart("V2.00.201208.EN");
    WriteLog("login: send heartbeat request.");
    CloseLogFile();
    EXPECT_EQ(dir.read("log/log_bak.txt"), "old log\n");
    auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    std::regex shape(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}>>(.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l[0], m, shape)) << l[0];
    EXPECT_EQ(m[1], "version: V2.00.201208.EN");
    ASSERT_TRUE(std::regex_match(l[1], m, shape));
    EXPECT_EQ(m[1], "login: send heartbeat request.");
    // After the close nothing more is written.
    EXPECT_EQ(WriteMediaLog(nullptr, "late"), -1);
}

// The programs the console starts (itself again after a restart, the chat program)
// get none of its descriptors: the log opened at start is not theirs to hold.
TEST_F(LogFixture, StartedProgramsDoNotHoldTheLog)
{
    OpenLogAtStart("v");
    ASSERT_GE(LogFileDescriptor(), 0);
    ASSERT_FALSE(InheritedByAStartedProgram(-1)); // the probe itself tells a missing descriptor
    ASSERT_TRUE(InheritedByAStartedProgram(2));   // and one that is passed on
    EXPECT_FALSE(InheritedByAStartedProgram(LogFileDescriptor()));
}

// A log that cannot be opened says why and where, and leaves the log off.
TEST_F(LogFixture, StartThatCannotWriteSaysWhy)
{
    EXPECT_EQ(OpenLogAtStart("v"), "");
    CloseLogFile();
    std::filesystem::remove_all(dir / "log");
    dir.write("log", "a file where the folder belongs");
    const std::string why = OpenLogAtStart("v");
    EXPECT_EQ(why.rfind("the log file /", 0), 0u) << why;
    EXPECT_NE(why.find("/log/log.txt cannot be written (Not a directory)"), std::string::npos) << why;
    EXPECT_FALSE(IsLogOpen());
    EXPECT_EQ(WriteMediaLog(nullptr, "nowhere"), -1);
}

TEST_F(LogFixture, LineFeedsAndLengthLimits)
{
    OpenLogAtStart("v");
    const std::string t5119(5119, 'a'), t5120(5120, 'b'), t5121(5121, 'c');
    struct Case {
        std::string format;
        std::string arg;
        int mediaResult;
        bool written;
    } cases[] = {
        {"ends with a line feed\n", "", 0, true},
        {"", "", 0, true},
        {"%s", t5120, 0, true},       // written, cut to the line limit
        {"%s", t5121, -3, false},     // formatted text too long
        {t5119, "", 0, true},         // format just under the limit
        {std::string(5120, 'f'), "", -2, false}, // format text too long
    };
    std::size_t expectedLines = 1; // version line
    for (const Case &c : cases) {
        EXPECT_EQ(WriteMediaLog(nullptr, c.format.c_str(), c.arg.c_str()), c.mediaResult) << c.format.size();
        expectedLines += c.written ? 1 : 0;
    }
    CloseLogFile();
    std::string all = dir.read("log/log.txt");
    auto l = lines();
    ASSERT_EQ(l.size(), expectedLines);
    EXPECT_EQ(all.back(), '\n');
    EXPECT_EQ(l[1].substr(21), "ends with a line feed");
    EXPECT_EQ(l[2].size(), 21u); // time and ">>" only
    // The cut line keeps its line feed: 5119 bytes in all.
    EXPECT_EQ(l[3].size() + 1, kLogMaxLine);
    EXPECT_EQ(l[3].substr(21), std::string(kLogMaxLine - 22, 'b'));
    EXPECT_EQ(l[4].size() + 1, kLogMaxLine);
}

// The count is of the open file only: a log opened again in the same process (after
// an earlier one was written and closed) rotates when its own bytes pass the threshold.
TEST_F(LogFixture, RotatesPastTheThresholdWithoutAVersionLine)
{
    const std::string chunk(4000, 'x'); // 4022 bytes a line with time and line feed
    OpenLogAtStart("v");
    for (int i = 0; i < 500; ++i)
        WriteLog("%s", chunk.c_str());
    const uint64_t dropped = GetLogDroppedLines();
    CloseLogFile();

    OpenLogAtStart("v");
    const std::string earlier = dir.read("log/log_bak.txt");
    ASSERT_GT(earlier.size(), 500u * 4022u);
    uint64_t written = dir.read("log/log.txt").size();
    EXPECT_EQ(GetLogWrittenBytes(), written);
    for (int i = 1; written + 4022 <= kLogRotateThreshold; ++i) {
        WriteLog("%s", chunk.c_str());
        written += 4022;
        if (i % 256 == 0)
            FlushLog(); // as in RotationThresholdExactly: no burst beyond the queue
    }
    EXPECT_EQ(GetLogWrittenBytes(), written);
    EXPECT_EQ(dir.read("log/log.txt").size(), written);
    EXPECT_EQ(dir.read("log/log_bak.txt"), earlier); // not rotated yet
    WriteLog("%s", chunk.c_str()); // passes the threshold: rotated after this line
    EXPECT_EQ(GetLogWrittenBytes(), 0u);
    ASSERT_GE(LogFileDescriptor(), 0);
    // The file begun by the rotation is not handed on either.
    EXPECT_FALSE(InheritedByAStartedProgram(LogFileDescriptor()));
    WriteLog("after rotation");
    CloseLogFile();
    std::string backup = dir.read("log/log_bak.txt");
    EXPECT_EQ(backup.size(), written + 4022);
    EXPECT_GT(backup.size(), kLogRotateThreshold);
    EXPECT_EQ(backup.substr(21, 11), "version: v\n"); // the full file is the one opened at start
    auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].substr(21), "after rotation");
    EXPECT_EQ(GetLogDroppedLines(), dropped);
}

// The file is rotated once more than 8388607 bytes were written to it: a count of
// exactly 8388607 leaves it alone, one of 8388608 rotates it.
TEST_F(LogFixture, RotationThresholdExactly)
{
    // Lines of the given total length: 22 bytes of time, ">>" and line feed, and text.
    // Waits for the writer every 1 MiB or so: a burst of 8 MiB at once could overrun the
    // queue on a loaded machine, and its dropped lines would be counted, not written.
    auto writeBytes = [](uint64_t n) {
        for (int i = 1; n > 0; ++i) {
            if (i % 256 == 0)
                FlushLog();
            uint64_t line = n;
            if (line > kLogMaxLine)
                line = n - kLogMaxLine >= 22 ? kLogMaxLine : n - 22;
            WriteLog("%s", std::string(line - 22, 'x').c_str());
            n -= line;
        }
    };
    const struct {
        uint64_t count;
        bool rotated;
    } cases[] = {{8388607, false}, {8388608, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        std::filesystem::remove_all(dir / "log");
        OpenLogAtStart("v");
        const uint64_t start = GetLogWrittenBytes();
        ASSERT_EQ(start, dir.read("log/log.txt").size());
        writeBytes(c.count - start);
        EXPECT_EQ(GetLogWrittenBytes(), c.rotated ? 0u : c.count);
        EXPECT_EQ(dir.exists("log/log_bak.txt"), c.rotated);
        CloseLogFile();
        EXPECT_EQ(dir.read(c.rotated ? "log/log_bak.txt" : "log/log.txt").size(), c.count);
    }
}

// Lines reach the file in the order they were logged: from several threads at once
// none is cut into another, each thread's lines keep their order, and lines logged one
// after the other under a lock of the callers' own keep that lock's order.
TEST_F(LogFixture, LinesFromManyThreadsKeepTheirOrder)
{
    OpenLogAtStart("v");
    const int threads = 8, perThread = 4000;
    std::mutex turn;
    int ticket = 0; // guarded by turn
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                if (i % 4 == 0) {
                    std::lock_guard<std::mutex> lk(turn);
                    WriteLog("ticket %d", ticket++);
                } else {
                    WriteLog("thread %d line %d %s", t, i, "payload-payload-payload");
                }
            }
        });
    for (auto &th : pool)
        th.join();
    uint64_t count = GetLogWrittenBytes();
    CloseLogFile();
    auto l = lines();
    ASSERT_EQ(l.size(), 1u + threads * perThread);
    std::regex shape(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}>>(?:thread (\d) line (\d+) payload-payload-payload|ticket (\d+)))");
    std::vector<int> next(threads, 1);
    int nextTicket = 0;
    for (std::size_t i = 1; i < l.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l[i], m, shape)) << l[i];
        if (m[3].matched) {
            ASSERT_EQ(std::stoi(m[3]), nextTicket++) << "line " << i;
            continue;
        }
        int &expected = next[std::size_t(std::stoi(m[1]))];
        ASSERT_EQ(std::stoi(m[2]), expected) << l[i];
        expected += expected % 4 == 3 ? 2 : 1; // every fourth line was a ticket
    }
    EXPECT_EQ(nextTicket, threads * perThread / 4);
    EXPECT_EQ(count, dir.read("log/log.txt").size());
}

// A logged line is in the file (not only queued) within 50 ms, without anyone waiting
// for it. Read here with stat(2), which does not wait for the writer as dir.read does.
TEST_F(LogFixture, ALineIsInTheFileWithin50Ms)
{
    using Clock = std::chrono::steady_clock;
    OpenLogAtStart("v");
    const std::string path = (dir / "log/log.txt").string();
    auto size = [&] {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
    };
    while (size() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the version line
    std::vector<double> delays;
    for (int i = 0; i < 20; ++i) {
        const uint64_t before = size();
        const Clock::time_point logged = Clock::now();
        WriteLog("net: line %d", i);
        while (size() == before && Clock::now() - logged < std::chrono::seconds(2))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - logged).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One late line of twenty is left to a loaded machine's scheduler; none may wait for more lines.
    std::sort(delays.begin(), delays.end());
    EXPECT_LE(delays[delays.size() - 2], 50.0);
    EXPECT_LT(delays.back(), 1000.0);
}

// A file that takes nothing (here a pipe nobody reads, as a stalled disk) fills the
// queue: the caller then waits for room once, at most kLogFullWaitMs, and the lines
// that do not fit are dropped at once and counted; the next line that fits is preceded
// by the count. Nothing blocks for long and nothing goes missing without a trace.
TEST_F(LogFixture, AFullQueueDropsLinesWithACountInsteadOfBlocking)
{
    using Clock = std::chrono::steady_clock;
    const std::string fifo = (dir / "stalled").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    OpenLogFile(fifo);
    ASSERT_TRUE(IsLogOpen());

    const uint64_t droppedBefore = GetLogDroppedLines();
    const std::string text(978, 'q'); // 1000-byte lines
    const int total = int(3 * kLogQueueBytes / 1000);
    double longest = 0, all = 0;
    for (int i = 0; i < total; ++i) {
        const Clock::time_point start = Clock::now();
        WriteLog("%06d %s", i, text.c_str());
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        longest = std::max(longest, ms);
        all += ms;
    }
    const uint64_t dropped = GetLogDroppedLines() - droppedBefore;
    EXPECT_GT(dropped, 0u);
    EXPECT_LT(longest, kLogFullWaitMs + 200.0);
    EXPECT_LT(all, 1000.0);

    // The disk comes back: everything queued arrives, then the count, then the next line.
    std::string out;
    std::thread drain([&] {
        ::fcntl(reader, F_SETFL, 0);
        char buf[65536];
        for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;)
            out.append(buf, std::size_t(n));
    });
    ASSERT_TRUE(FlushLog());
    WriteLog("after the stall");
    CloseLogFile();
    drain.join();
    ::close(reader);

    std::istringstream s(out);
    std::vector<std::string> l;
    for (std::string line; std::getline(s, line);)
        l.push_back(line.substr(21));
    ASSERT_EQ(l.size(), std::size_t(total) - dropped + 2);
    for (std::size_t i = 0; i + 2 < l.size(); ++i)
        ASSERT_EQ(l[i].substr(0, 6), std::to_string(1000000 + i).substr(1)) << "lines kept their order";
    EXPECT_EQ(l[l.size() - 2], "log: " + std::to_string(dropped) + " lines dropped, the log file did not keep up!");
    EXPECT_EQ(l.back(), "after the stall");
}

// The stamp is the local time at which the line was written, read again each second:
// a line of a thread that logged a second earlier carries the new second. Checked in a
// zone half an hour off whole hours, where the universal time or a wrong field shows.
TEST_F(LogFixture, TheStampIsTheLocalTimeOfTheLine)
{
    const char *oldZone = std::getenv("TZ");
    const std::string kept = oldZone ? oldZone : "";
    ::setenv("TZ", "XYZ-5:30", 1);
    ::tzset();
    OpenLogAtStart("v");
    std::vector<std::pair<std::time_t, std::time_t>> windows; // each line's time lies within
    // A thread of its own: no stamp of this thread's formatted earlier in another zone.
    std::thread([&] {
        for (int i = 0; i < 2; ++i) {
            const std::time_t before = std::time(nullptr);
            WriteLog("stamped %d", i);
            windows.emplace_back(before, std::time(nullptr));
            // The next line in a later second (waiting for the clock itself).
            while (std::time(nullptr) == windows.back().second)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }).join();
    CloseLogFile();
    const auto l = lines();
    ASSERT_EQ(l.size(), 3u);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(l[i + 1]);
        std::tm tm {};
        char rest[32] = {};
        ASSERT_EQ(std::sscanf(l[i + 1].c_str(), "%d/%d/%d %d:%d:%d>>%31s", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                              &tm.tm_hour, &tm.tm_min, &tm.tm_sec, rest),
                  7);
        EXPECT_EQ(std::string(rest), "stamped");
        tm.tm_year -= 1900;
        tm.tm_mon -= 1;
        tm.tm_isdst = -1;
        const std::time_t stamped = std::mktime(&tm);
        EXPECT_GE(stamped, windows[i].first);
        EXPECT_LE(stamped, windows[i].second);
    }
    if (oldZone)
        ::setenv("TZ", kept.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// A child made by fork(2) while other threads log (one of them may hold the log's lock
// at that moment) has a log that is off and usable: it never waits on a lock held by a
// thread it does not have, its lines do not go into the parent's file, and a log it
// opens itself works.
TEST_F(LogFixture, AForkedChildNeitherHangsOnTheLogNorWritesTheParentsFile)
{
    OpenLogAtStart("v");
    std::atomic<bool> stop {false};
    std::vector<std::thread> floods;
    for (int t = 0; t < 2; ++t)
        floods.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i)
                WriteLog("flood %d line %d", t, i);
        });
    const std::string own = (dir / "log/child.txt").string();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // A lock that is never free ends the child by the helper's alarm.
        const zoxtest::ForkedChildEnd end = zoxtest::RunInForkedChild([&] {
            if (IsLogOpen())
                return 1;
            WriteLog("child line %d", i);
            CloseLogFile();
// The sanitizers' own runtimes do not survive this: ThreadSanitizer refuses threads in a
// child of a threaded process, and AddressSanitizer's allocator (as GCC 12 ships it) takes
// no lock around fork(), so a child that allocates may wait on a lock a flooding thread
// held at that moment. The log itself is tested by the rest of the child's steps.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
            if (i == 0) {
                OpenLogFile(own);
                WriteLog("child's own log");
                CloseLogFile();
            }
#endif
            return 0;
        });
        ASSERT_TRUE(end.exited) << "the child hung on the log (signal " << end.signal << ")";
        EXPECT_EQ(end.code, 0) << "the child found the parent's log open";
    }
    stop = true;
    for (std::thread &t : floods)
        t.join();
    CloseLogFile();
    const std::string parent = dir.read("log/log.txt") + (dir.exists("log/log_bak.txt") ? dir.read("log/log_bak.txt") : "");
    EXPECT_EQ(parent.find("child line"), std::string::npos);
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    EXPECT_NE(dir.read("log/child.txt").find(">>child's own log\n"), std::string::npos);
#endif
}

TEST_F(LogFixture, UnopenableFileLeavesTheLogOff)
{
    dir.write("log", "a file where the folder should be");
    OpenLogAtStart("v");
    EXPECT_FALSE(IsLogOpen());
    EXPECT_EQ(WriteMediaLog(nullptr, "x"), -1);
}

} // namespace
