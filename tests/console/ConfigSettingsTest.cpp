// The settings dialog's lists and what its OK writes, without the window.
#include "console/ConfigSettings.h"
#include "core/SystemConfig.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>
#include <memory>

namespace {

// Builds one capture format from a size and a rate given as numerator over denominator; the
// subtype defaults to raw YUY2, so only the JPEG entry differs.
VideoCaptureFormat Fmt(unsigned w, unsigned h, unsigned num, unsigned den, const char *sub = "video/x-raw/YUY2")
{
    return VideoCaptureFormat{sub, w, h, num, den};
}

// Cam A offers five formats and three are expected to survive. The sizes map to indexes 640x480 →
// 8, 1280x720 → 12 and 320x240 → 4. The rate 30000/1001 (29.97) is truncated to 29.
TEST(CameraList, SizesTheMediaLibraryKnowsAndSaneRatesOnly)
{
    // The nameless and the unreadable device are expected to be dropped, so formats.at(1) belongs
    // to Cam B, the second name kept, and not to the second device given.
    const std::vector<VideoCaptureDevice> devices = {
        {"Cam A", true,
         {Fmt(640, 480, 30, 1), Fmt(640, 480, 15, 1, "image/jpeg"), Fmt(641, 480, 30, 1), Fmt(1280, 720, 30000, 1001),
          Fmt(1280, 720, 25, 0)}},
        {"", true, {Fmt(640, 480, 30, 1)}},       // no name: not offered
        {"Broken", false, {}},                     // formats unreadable: not offered
        {"Cam B", true, {Fmt(320, 240, 10, 1)}},
    };
    const ConfigCameraList list = BuildCameraList(devices);
    ASSERT_EQ(list.names, (std::vector<std::string>{"Cam A", "Cam B"}));
    const VideoFormatPairs &a = list.formats.at(0);
    ASSERT_EQ(a.size(), 3u) << "unknown size 641x480 and the rate with denominator 0 are left out";
    EXPECT_EQ(a[0].size, 8);
    EXPECT_EQ(a[1].fps, 15u);
    EXPECT_EQ(a[2].size, 12);
    EXPECT_EQ(a[2].fps, 29u) << "30000/1001 rounds down";
    EXPECT_EQ(list.formats.at(1).at(0).size, 4);
    EXPECT_FALSE(list.lastFailed) << "a failure before the last device does not count";
}

// Whether the listing ended in a failure: no device, or a last device (with a name) whose
// formats could not be read. Then no camera is preselected.
TEST(CameraList, EndsInAFailureWhenTheLastDeviceTriedCannotBeRead)
{
    const VideoCaptureDevice good{"Cam", true, {Fmt(640, 480, 30, 1)}};
    const VideoCaptureDevice unreadable{"Broken", false, {}};
    const VideoCaptureDevice nameless{"", false, {}};
    struct Case {
        std::vector<VideoCaptureDevice> devices;
        bool failed;
    };
    // Per these expectations, only the last device with a name decides. An empty list counts as a
    // failure, and a nameless unreadable device at the end is ignored rather than counted.
    const Case cases[] = {
        {{}, true},
        {{good}, false},
        {{good, unreadable}, true},
        {{unreadable, good}, false},
        {{good, nameless}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(BuildCameraList(cases[i].devices).lastFailed, cases[i].failed) << "case " << i;
}

// Entries repeat 640x480 three times (rates 30, 15, 30) to show that sizes are listed once, in
// first-seen order, and that rates are merged per size.
TEST(CameraList, ResolutionsOnceAndRatesMergedPerSize)
{
    const VideoFormatPairs f = {{8, 640, 480, 30}, {12, 1280, 720, 30}, {8, 640, 480, 15}, {8, 640, 480, 30},
                                {4, 320, 240, 20}};
    // -2 is neither a list position nor the -1 for "not found", so the assertions below prove that
    // each call writes sel.
    int sel = -2;
    // sel receives the position in the returned list of the size index asked for: 12 is 1280x720,
    // the second entry, so 1.
    const auto res = ResolutionEntries(f, 12, &sel);
    ASSERT_EQ(res.size(), 3u);
    EXPECT_EQ(res[0].text, "640 x 480");
    EXPECT_EQ(res[0].size, 8);
    EXPECT_EQ(res[1].text, "1280 x 720");
    EXPECT_EQ(sel, 1);
    ResolutionEntries(f, 14, &sel);
    EXPECT_EQ(sel, -1) << "a size the camera lacks is not selected";

    // Rates come from entries whose size text matches, duplicates dropped in order: 30, 15, 30
    // gives {30, 15}. Rate 15 is at position 1, and an unknown size text gives an empty list.
    const auto rates = FpsEntries(f, "640 x 480", 15, &sel);
    EXPECT_EQ(rates, (std::vector<uint32_t>{30, 15}));
    EXPECT_EQ(sel, 1);
    FpsEntries(f, "640 x 480", 20, &sel);
    EXPECT_EQ(sel, -1);
    EXPECT_TRUE(FpsEntries(f, "1 x 1", 20, &sel).empty());
}

// A working folder with data/zoxcfg.ini and a loaded configuration.
class ApplyTest : public ::testing::Test {
protected:
    // The file has CRLF endings, comment lines and spaces around the Title value. With() compares
    // byte for byte, so these tests also check that untouched lines survive exactly.
    static constexpr const char *kIni = "; console settings\r\n"
                                        "[General]\r\n"
                                        "Title = Fleet Desk \r\n"
                                        "Department=Night shift\r\n"
                                        "\r\n"
                                        "[Video]\r\n"
                                        "RecordPath=rec\r\n"
                                        "CameraId=0\r\n"
                                        "Resolution=8\r\n"
                                        "FPS=20\r\n"
                                        "CameraPreview=0\r\n"
                                        "; end\r\n";
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "rec");
        dir.write("data/zoxcfg.ini", kIni);
        // HOME is saved (empty when unset) and pointed into the scratch folder for the test's
        // duration. TearDown puts the saved value back.
        oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", (dir / "home").c_str(), 1);
        cwd = std::make_unique<zoxtest::ScopedCwd>(dir.path());
        // The configuration is created only after the working folder is switched, so it is
        // expected to load the data/zoxcfg.ini written above.
        config = std::make_unique<CSystemConfig>();
        // The values are seeded from the loaded configuration, as the dialog would show them, so
        // applying them unchanged is a no-change OK.
        values.title = config->GetTitle();
        values.department = config->GetDepartment();
        values.recordPath = config->GetRecordPath();
        values.cameraPosition = config->GetCameraId();
        values.sizeIndex = static_cast<int>(config->GetResolution());
        values.fps = static_cast<int>(config->GetFps());
        values.cameraPreview = config->IsCameraPreview();
    }
    void TearDown() override
    {
        // Released in reverse order of creation: the configuration goes before the working folder
        // is restored.
        config.reset();
        cwd.reset();
        ::setenv("HOME", oldHome.c_str(), 1);
    }
    // The file as it should be after replacing whole lines.
    static std::string With(std::vector<std::pair<std::string, std::string>> lines)
    {
        // Each pair replaces the first occurrence of its text, for example "FPS=20" → "FPS=29". A
        // text not found is reported as a failure, so a typo cannot pass silently.
        std::string s = kIni;
        for (auto &[from, to] : lines) {
            const auto at = s.find(from);
            if (at == std::string::npos)
                ADD_FAILURE() << from;
            else
                s.replace(at, from.size(), to);
        }
        return s;
    }

    zoxtest::TempDir dir;
    std::string oldHome;
    std::unique_ptr<zoxtest::ScopedCwd> cwd;
    std::unique_ptr<CSystemConfig> config;
    ConfigDialogValues values;
};

TEST_F(ApplyTest, OkWithoutChangesWritesThePreviewFlagOnly)
{
    // The first apply must leave the file byte-identical. Only the flip of cameraPreview
    // afterwards changes a line.
    ApplyConfigValues(*config, values);
    EXPECT_EQ(dir.read("data/zoxcfg.ini"), kIni) << "CameraPreview=0 written again as 0";
    values.cameraPreview = true;
    ApplyConfigValues(*config, values);
    EXPECT_EQ(dir.read("data/zoxcfg.ini"), With({{"CameraPreview=0", "CameraPreview=1"}}));
}

struct ApplyCase {
    std::string name;
    std::function<void(ConfigDialogValues &)> change;
    std::vector<std::pair<std::string, std::string>> lines; // expected line changes
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ApplyCase &c, std::ostream *os) { *os << c.name; }

class ApplyCaseTest : public ApplyTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyCaseTest, OnlyTheChangedKeysAreRewritten)
{
    GetParam().change(values);
    ApplyConfigValues(*config, values);
    EXPECT_EQ(dir.read("data/zoxcfg.ini"), With(GetParam().lines));
}

// Expected behaviour per case: a title is trimmed and written without spaces around "=". A blank
// title or an empty folder leaves the file alone. An empty department is written. A trailing
// separator is stripped.
INSTANTIATE_TEST_SUITE_P(
    Keys, ApplyCaseTest,
    ::testing::Values(
        ApplyCase{"title_trimmed", [](auto &v) { v.title = "  Harbour  "; }, {{"Title = Fleet Desk ", "Title=Harbour"}}},
        ApplyCase{"empty_title_keeps_the_old", [](auto &v) { v.title = "   "; }, {}},
        ApplyCase{"empty_department_is_written", [](auto &v) { v.department = ""; },
                  {{"Department=Night shift", "Department="}}},
        ApplyCase{"folder_without_trailing_separator", [](auto &v) { v.recordPath = "/srv/videos/"; },
                  {{"RecordPath=rec", "RecordPath=/srv/videos"}}},
        ApplyCase{"empty_folder_keeps_the_old", [](auto &v) { v.recordPath = ""; }, {}},
        ApplyCase{"new_camera_without_offered_size_or_rate",
                  [](auto &v) {
                      // -1 means no size or rate was offered, so only CameraId is rewritten; the
                      // old Resolution and FPS stay.
                      v.cameraPosition = 2;
                      v.sizeIndex = -1;
                      v.fps = -1;
                  },
                  {{"CameraId=0", "CameraId=2"}}},
        ApplyCase{"size_and_rate",
                  [](auto &v) {
                      v.sizeIndex = 12;
                      v.fps = 29;
                  },
                  {{"Resolution=8", "Resolution=12"}, {"FPS=20", "FPS=29"}}},
        ApplyCase{"no_camera_selected_writes_no_video_value",
                  [](auto &v) {
                      // With no camera selected, none of the four video keys is touched.
                      v.cameraPosition = -1;
                      v.sizeIndex = -1;
                      v.fps = -1;
                  },
                  {}}),
    zoxtest::CaseName());

TEST_F(ApplyTest, AFileThatCannotBeWrittenIsReported)
{
    std::filesystem::remove(dir / "data/zoxcfg.ini");
    // A folder in the file's place makes the write fail.
    std::filesystem::create_directories(dir / "data/zoxcfg.ini"); // a folder where the file should be
    values.department = "Day shift";
    values.title = "Harbour Desk";
    values.cameraPreview = true;
    // The failure surfaces as EIniFileException from the apply call itself.
    EXPECT_THROW(ApplyConfigValues(*config, values), EIniFileException);
    // Every value was taken all the same, also those after the first key that failed:
    // the main window applies what the dialog showed.
    EXPECT_EQ(config->GetTitle(), "Harbour Desk");
    EXPECT_EQ(config->GetDepartment(), "Day shift");
    EXPECT_TRUE(config->IsCameraPreview());
}

} // namespace
