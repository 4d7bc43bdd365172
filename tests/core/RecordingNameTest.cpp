#include "core/RecordingName.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {
std::tm at(int y, int mo, int d, int h, int mi, int s)
{
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}
} // namespace

TEST(RecordingName, Texts)
{
    std::tm t = at(2023, 6, 18, 9, 5, 7);
    EXPECT_EQ(RecordingMonthText(t), "202306");
    EXPECT_EQ(RecordingTimeText(t), "20230618090507");
    EXPECT_EQ(MakeRecordingFilePath("/nonexistent-folder", "camera", "17", t, ".264"),
              "/nonexistent-folder/camera17_20230618090507.264");
}

// The name taken for a recording that starts in the same second as files already in
// the folder: the plain name, then _0 ... _999, never an existing file's.
TEST(RecordingName, SameSecondGetsTheFirstFreeNameAndNeverAnExistingOne)
{
    struct Case {
        const char *name;
        bool plainExists;
        int suffixed; // _0 ... _<suffixed - 1> exist
        const char *expected; // after the time text; "" for no name at all
    };
    const Case cases[] = {
        {"empty folder", false, 0, ".265"},
        {"plain name taken", true, 0, "_0.265"},
        {"plain name and _0 taken", true, 1, "_1.265"},
        {"_0 ... _998 taken: _999 is the last free name", true, 999, "_999.265"},
        {"every name taken", true, 1000, ""},
    };
    const std::tm t = at(2023, 6, 18, 9, 5, 7);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zoxtest::TempDir dir;
        const std::string folder = dir.path().string();
        if (c.plainExists)
            dir.write("501_20230618090507.265", "x");
        for (int i = 0; i < c.suffixed; ++i)
            dir.write("501_20230618090507_" + std::to_string(i) + ".265", "x");
        const std::string expected = *c.expected ? folder + "/501_20230618090507" + c.expected : "";
        EXPECT_EQ(MakeRecordingFilePath(folder, "", "501", t, ".265"), expected);
        // Nothing was written over.
        if (c.suffixed) {
            EXPECT_EQ(dir.read("501_20230618090507_" + std::to_string(c.suffixed - 1) + ".265"), "x");
        }
    }
}
