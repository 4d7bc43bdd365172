// The settings dialog with an injected camera list and a scratch data/zoxcfg.ini.
#include "console/ui/Configdlg.h"
#include "console/ui/FontSetup.h"
#include "core/SystemConfig.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiApp.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace {

// There are three devices. Front has six formats, including 640 x 480 three times, a fractional
// 30000/1001 rate at 1280 x 720, and a 1000 x 700 size that the dialog leaves out. Dead cannot be
// read and has no formats. Rear has a single 320 x 240 format. Because Dead is skipped, Rear is
// listed at position 1.
std::vector<VideoCaptureDevice> TwoCameras()
{
    return {
        {"Front", true,
         {{"video/x-raw/YUY2", 640, 480, 30, 1},
          {"image/jpeg", 1280, 720, 30000, 1001},
          {"video/x-raw/YUY2", 1280, 720, 15, 1},
          {"image/jpeg", 640, 480, 30, 1},
          {"image/jpeg", 640, 480, 20, 1},
          {"video/x-raw/YUY2", 1000, 700, 30, 1}}},
        {"Dead", false, {}},
        {"Rear", true, {{"video/x-raw/YUY2", 320, 240, 25, 1}}},
    };
}

class ConfigDlgTest : public ::testing::Test {
protected:
    // Resolution=12 and FPS=29 are expected to select 1280 x 720 and 29 on Front. The comment line
    // and every key that is not touched must survive a write byte for byte.
    static constexpr const char *kIni = "[General]\n"
                                        "Title=Fleet Desk\n"
                                        "Department=Night shift\n"
                                        "; keep me\n"
                                        "[Video]\n"
                                        "RecordPath=rec\n"
                                        "CameraId=0\n"
                                        "Resolution=12\n"
                                        "FPS=29\n"
                                        "CameraPreview=1\n";
    // The order matters. The file and the rec folder exist before the working directory moves into
    // the scratch folder, and the config is built only after that, so its relative data/zoxcfg.ini
    // is the scratch file. HOME points into the scratch folder for the whole test.
    void SetUp() override
    {
        zoxtest::uiApp();
        zox::skin::InstallFontSubstitutions();
        std::filesystem::create_directories(dir / "rec");
        dir.write("data/zoxcfg.ini", kIni);
        oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", (dir / "home").c_str(), 1);
        cwd = std::make_unique<zoxtest::ScopedCwd>(dir.path());
        config = std::make_unique<CSystemConfig>();
        g_pSystemConfig = config.get();
    }
    // Teardown runs in reverse. The dialog goes first, while the global config still points at a
    // live object. Then the global is cleared before the config is destroyed, and the working
    // directory and HOME are restored last.
    void TearDown() override
    {
        dlg.reset();
        g_pSystemConfig = nullptr;
        config.reset();
        cwd.reset();
        ::setenv("HOME", oldHome.c_str(), 1);
    }
    void Open(std::vector<VideoCaptureDevice> cameras = TwoCameras())
    {
        // The camera lister is a lambda holding its own copy of the list, so each Open builds a
        // new dialog against exactly that list. Tips are collected instead of shown.
        dlg = std::make_unique<TConfigDlgForm>(nullptr, [cameras] { return cameras; });
        dlg->ShowTip = [this](const std::string &t) { tips.push_back(t); };
    }
    static QStringList Items(const QComboBox *c)
    {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }
    // Reads back what the dialog wrote, for byte comparison with kIni.
    std::string File() const { return dir.read("data/zoxcfg.ini"); }
    static std::string Replace(std::string s, const std::string &from, const std::string &to)
    {
        // Only the first occurrence is replaced. Each use names a key line that appears once in
        // kIni.
        s.replace(s.find(from), from.size(), to);
        return s;
    }

    zoxtest::TempDir dir;
    std::string oldHome;
    std::unique_ptr<zoxtest::ScopedCwd> cwd;
    std::unique_ptr<CSystemConfig> config;
    std::unique_ptr<TConfigDlgForm> dlg;
    std::vector<std::string> tips;
};

TEST_F(ConfigDlgTest, OpensOnTheFirstPageWithTheConfiguredValues)
{
    Open();
    EXPECT_EQ(dlg->size(), QSize(600, 400));
    EXPECT_EQ(dlg->c_pPageControl->currentIndex(), 0);
    EXPECT_EQ(dlg->c_pEditAppTitle->text(), "Fleet Desk");
    EXPECT_EQ(dlg->c_pEditDepartment->text(), "Night shift");
    EXPECT_TRUE(dlg->c_pEditSavePath->isReadOnly());
    EXPECT_TRUE(dlg->c_pCheckBoxCameraPreview->isChecked());
    // The version string and language name are fixed texts, not read from the file.
    EXPECT_EQ(dlg->c_pLabelVersion->text(), "V2.00.201208.EN");
    EXPECT_EQ(dlg->c_pLabelLanguage->text(), "English");
    // A camera whose formats cannot be read is not listed; positions count the others.
    EXPECT_EQ(Items(dlg->c_pComboBoxCameras), (QStringList{"Front", "Rear"}));
    EXPECT_EQ(dlg->c_pComboBoxCameras->currentIndex(), 0);
    // Each size once (an unknown size left out), the configured one selected.
    EXPECT_EQ(Items(dlg->c_pComboBoxVideoSize), (QStringList{"640 x 480", "1280 x 720"}));
    EXPECT_EQ(dlg->c_pComboBoxVideoSize->currentText(), "1280 x 720");
    // These are the rates of the selected 1280 x 720 size. The test expects 30000/1001 to show as
    // 29, which matches FPS=29, followed by 15.
    EXPECT_EQ(Items(dlg->c_pComboBoxVideoFps), (QStringList{"29", "15"}));
    EXPECT_EQ(dlg->c_pComboBoxVideoFps->currentText(), "29");
    // Switching to 640 x 480 refills the rate list. Its three formats give 30, 30 and 20, each
    // listed once. The configured 29 is not among them, so no rate is selected.
    dlg->c_pComboBoxVideoSize->setCurrentIndex(0);
    EXPECT_EQ(Items(dlg->c_pComboBoxVideoFps), (QStringList{"30", "20"})) << "rates of both formats merged";
    EXPECT_EQ(dlg->c_pComboBoxVideoFps->currentIndex(), -1);
}

TEST_F(ConfigDlgTest, EveryCaptionAsWritten)
{
    Open();
    const struct {
        QString shown;
        const char *text;
    } rows[] = {
        {dlg->c_pLabelTitle->text(), "Setting"},
        {dlg->c_pImageClose->toolTip(), "Exit"},
        {dlg->c_pPageControl->tabText(0), "General"},
        {dlg->c_pPageControl->tabText(1), "Video"},
        {dlg->c_pPageControl->tabText(2), "About"},
        {dlg->c_pGroupGeneral->title(), "General :"},
        {dlg->c_pLabeAppTitle->text(), "App Title"},
        {dlg->c_pLabeDepartment->text(), "Depart/Unit"},
        {dlg->c_pGroupRecording->title(), "Recording :"},
        {dlg->c_pLabelSavePath->text(), "Local path"},
        {dlg->c_pLabelPathBrowse->text(), "Browse"},
        {dlg->c_pLabelTip->text(), "Non system disk is recommended"},
        {dlg->c_pGroupVideo->title(), "Video :"},
        {dlg->c_pLabelCamera->text(), "Camera"},
        {dlg->c_pLabelVideoSize->text(), "Resolution"},
        {dlg->c_pLabelVideoFps->text(), "FPS"},
        {dlg->c_pCheckBoxCameraPreview->text(), "Show local video preview window"},
        {dlg->c_pGroupVersion->title(), "Version :"},
        {dlg->c_pLabelVersionCaption->text(), "Version"},
        {dlg->c_pLabelLanguageCaption->text(), "Language"},
        {dlg->c_pLabelOk->text(), "Ok"},
        {dlg->c_pLabelCancel->text(), "Cancel"},
    };
    // Comparing as std::string makes a mismatch print both texts.
    for (const auto &r : rows)
        EXPECT_EQ(r.shown.toStdString(), r.text);
}

// Tabs on the left, 80 x 30: the selected one RGB #095C98, the others RGB #1B2A31; the
// page RGB #001C27 with a line in RGB #002D3E down its left side.
TEST_F(ConfigDlgTest, TabsAndPagesInTheirColours)
{
    Open();
    dlg->show();
    const QColor selected(0x09, 0x5C, 0x98), other(0x1B, 0x2A, 0x31), page(0x00, 0x1C, 0x27),
        line(0x00, 0x2D, 0x3E);
    // Each page is made current in turn and every tab is checked against it, so exactly one tab
    // must show the selected colour each time.
    for (int current = 0; current < 3; ++current) {
        SCOPED_TRACE(current);
        dlg->c_pPageControl->setCurrentIndex(current);
        QTabBar *tabs = dlg->c_pPageControl->tabBar();
        const QImage bar = tabs->grab().toImage();
        for (int i = 0; i < 3; ++i) {
            const QRect r = tabs->tabRect(i);
            EXPECT_EQ(r.size(), QSize(80, 30));
            // Inside the rounded corner, clear of the caption.
            EXPECT_EQ(bar.pixelColor(r.left() + 6, r.top() + 4), i == current ? selected : other) << i;
        }
        QWidget *shown = dlg->c_pPageControl->currentWidget();
        const QImage face = shown->grab().toImage();
        // Column 0 at mid-height falls on the left line, and (8, 2) is page background.
        EXPECT_EQ(face.pixelColor(0, face.height() / 2), line);
        EXPECT_EQ(face.pixelColor(8, 2), page);
    }
    // The title panel above, the middle and bottom panels around the pages.
    const QImage whole = dlg->grab().toImage();
    // These points are on the whole dialog: (300, 3) in the title panel, and (3, 40) and (3, 397)
    // in the middle and bottom panels, the last just above the 400-pixel bottom edge.
    EXPECT_EQ(whole.pixelColor(300, 3), line);
    EXPECT_EQ(whole.pixelColor(3, 40), page);
    EXPECT_EQ(whole.pixelColor(3, 397), page);
    dlg->hide();
}

// The camera-preview check box is drawn in both states on the dark page: a framed box
// when unchecked, the tick inside it when checked.
TEST_F(ConfigDlgTest, CheckBoxShowsItsBoxUncheckedAndItsTickChecked)
{
    Open();
    dlg->c_pPageControl->setCurrentIndex(1);
    dlg->show();
    QCheckBox *box = dlg->c_pCheckBoxCameraPreview;
    const auto indicator = [box](bool checked) {
        box->setChecked(checked);
        // Only the leftmost 16 columns, where the box is drawn, are kept. Converting to RGB32
        // makes the pixel() comparisons exact.
        return box->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(0, 0, 16, box->height());
    };
    const QImage unchecked = indicator(false);
    const QImage checked = indicator(true);
    int frame = 0, tick = 0;
    for (int y = 0; y < unchecked.height(); ++y)
        for (int x = 0; x < unchecked.width(); ++x) {
            // Frame pixels are counted in the unchecked image by their exact colour. Tick pixels
            // are those that change when checked and are light, with gray above 128.
            frame += unchecked.pixel(x, y) == qRgb(0x8F, 0xA3, 0xAD);
            tick += checked.pixel(x, y) != unchecked.pixel(x, y) && qGray(checked.pixel(x, y)) > 128;
        }
    EXPECT_GE(frame, 40) << "the frame of the 13-pixel box";
    EXPECT_GE(tick, 6) << "the tick";
    dlg->hide();
}

TEST_F(ConfigDlgTest, OkWithoutChangesLeavesTheFileAsItWas)
{
    Open();
    dlg->OnImageOkClick();
    // With nothing changed, Ok leaves the file byte-identical.
    EXPECT_EQ(dlg->result(), TConfigDlgForm::kResultOk);
    EXPECT_EQ(File(), kIni);
}

TEST_F(ConfigDlgTest, ACameraWithoutTheConfiguredSizeWritesOnlyItsPosition)
{
    Open();
    // Position 1 is Rear, since Dead is not listed. Rear has no 1280 x 720, so neither a size nor
    // a rate is selected.
    dlg->c_pComboBoxCameras->setCurrentIndex(1);
    EXPECT_EQ(Items(dlg->c_pComboBoxVideoSize), QStringList{"320 x 240"});
    EXPECT_EQ(dlg->c_pComboBoxVideoSize->currentIndex(), -1);
    EXPECT_EQ(dlg->c_pComboBoxVideoFps->count(), 0);
    dlg->OnImageOkClick();
    // Only CameraId changes. Resolution and FPS keep 12 and 29, in both the file and the config,
    // because nothing was selected.
    EXPECT_EQ(File(), Replace(kIni, "CameraId=0", "CameraId=1"));
    EXPECT_EQ(config->GetResolution(), 12u);
    EXPECT_EQ(config->GetFps(), 29u);
}

TEST_F(ConfigDlgTest, OkWritesTheChangedTextsTrimmedAndKeepsEveryOtherLine)
{
    Open();
    // A title of only spaces trims to empty and is not taken, so its line stays. An empty
    // department is written as an empty value.
    dlg->c_pEditAppTitle->setText("   ");
    dlg->c_pEditDepartment->setText("");
    dlg->c_pCheckBoxCameraPreview->setChecked(false);
    dlg->c_pComboBoxVideoSize->setCurrentIndex(0);
    dlg->c_pComboBoxVideoFps->setCurrentIndex(1);
    dlg->OnImageOkClick();
    std::string want = Replace(kIni, "Department=Night shift", "Department=");
    // Choosing 640 x 480 and its second rate writes Resolution=8 and FPS=20.
    want = Replace(want, "Resolution=12", "Resolution=8");
    want = Replace(want, "FPS=29", "FPS=20");
    want = Replace(want, "CameraPreview=1", "CameraPreview=0");
    EXPECT_EQ(File(), want);
    EXPECT_EQ(config->GetTitle(), "Fleet Desk") << "an empty title is not taken";
}

TEST_F(ConfigDlgTest, CancelAndCloseWriteNothing)
{
    // Each ending runs against a fresh dialog after the same edits, including a change of camera.
    for (bool useClose : {false, true}) {
        Open();
        dlg->c_pEditAppTitle->setText("Other");
        dlg->c_pComboBoxCameras->setCurrentIndex(1);
        if (useClose)
            dlg->OnImageCloseClick();
        else
            dlg->OnImageCancelClick();
        EXPECT_EQ(dlg->result(), TConfigDlgForm::kResultCancel);
        EXPECT_EQ(File(), kIni);
        EXPECT_EQ(config->GetTitle(), "Fleet Desk");
    }
}

TEST_F(ConfigDlgTest, WithoutCamerasTheVideoListsStayEmptyAndNothingVideoIsWritten)
{
    Open({});
    EXPECT_EQ(dlg->c_pComboBoxCameras->count(), 0);
    EXPECT_EQ(dlg->c_pComboBoxVideoSize->count(), 0);
    dlg->c_pCheckBoxCameraPreview->setChecked(false);
    dlg->OnImageOkClick();
    EXPECT_EQ(File(), Replace(kIni, "CameraPreview=1", "CameraPreview=0"));
}

TEST_F(ConfigDlgTest, AConfiguredCameraOutsideTheListSelectsNothing)
{
    config->SetCameraId(5);
    // The file is taken after SetCameraId, so the comparison covers only what Ok writes.
    const std::string before = File();
    Open();
    // Position 5 is not among the two listed cameras, so nothing is selected and the sizes stay
    // empty. Ok then leaves the file as it was.
    EXPECT_EQ(dlg->c_pComboBoxCameras->currentIndex(), -1);
    EXPECT_EQ(dlg->c_pComboBoxVideoSize->count(), 0);
    dlg->OnImageOkClick();
    EXPECT_EQ(File(), before);
}

// The listing ends in a failure when the last device tried could not be read: the
// cameras read before stay listed, but none is preselected (nor a size or rate).
// A last device without a name is not tried, so it does not count.
TEST_F(ConfigDlgTest, ALastCameraThatCannotBeReadLeavesTheListWithoutSelection)
{
    const auto withLast = [](const char *name) {
        std::vector<VideoCaptureDevice> cameras = TwoCameras();
        cameras.push_back({name, false, {}});
        return cameras;
    };
    struct Case {
        const char *name;
        bool lastFailed;
    };
    // A named last device that cannot be read clears every selection. An unnamed one is skipped,
    // which leaves Front selected with its two sizes and two rates.
    for (const Case c : {Case{"Broken", true}, Case{"", false}}) {
        Open(withLast(c.name));
        EXPECT_EQ(Items(dlg->c_pComboBoxCameras), (QStringList{"Front", "Rear"})) << c.name;
        EXPECT_EQ(dlg->c_pComboBoxCameras->currentIndex(), c.lastFailed ? -1 : 0) << c.name;
        EXPECT_EQ(dlg->c_pComboBoxVideoSize->count(), c.lastFailed ? 0 : 2) << c.name;
        EXPECT_EQ(dlg->c_pComboBoxVideoFps->count(), c.lastFailed ? 0 : 2) << c.name;
    }
}

TEST_F(ConfigDlgTest, BrowsePutsTheChosenFolderAndACancelKeepsTheOld)
{
    Open();
    const QString old = dlg->c_pEditSavePath->text();
    // When the picker returns nothing, as a cancelled choice does, the path stays unchanged.
    dlg->BrowseFolder = [] { return std::string(); };
    dlg->OnImagePathBrowseClick();
    EXPECT_EQ(dlg->c_pEditSavePath->text(), old);
    dlg->BrowseFolder = [] { return std::string("/srv/rec/"); };
    dlg->OnImagePathBrowseClick();
    EXPECT_EQ(dlg->c_pEditSavePath->text(), "/srv/rec/");
    dlg->OnImageOkClick();
    // The trailing slash shown in the edit is dropped when written.
    EXPECT_EQ(File(), Replace(kIni, "RecordPath=rec", "RecordPath=/srv/rec"));
}

TEST_F(ConfigDlgTest, AKeyThatCannotBeWrittenIsReported)
{
    Open();
    std::filesystem::remove(dir / "data/zoxcfg.ini");
    // A directory now sits where the file was, so writing the key fails. ApplySettings returns
    // false and reports one tip that names the file.
    std::filesystem::create_directories(dir / "data/zoxcfg.ini");
    dlg->c_pEditDepartment->setText("Day shift");
    EXPECT_FALSE(dlg->ApplySettings());
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_NE(tips[0].find("zoxcfg.ini"), std::string::npos);
}

} // namespace
