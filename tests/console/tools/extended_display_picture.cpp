// Draws docs/extended-display.png: the main window in its extended display, the map
// page (a local file) in the large area and the selected video tile alone in the
// lower-left panel. A program run by hand (docs/pictures.md), not a test:
//
//   build/bin/extended_display_picture [<file>]   # default: docs/extended-display.png
#include "tests/console/ui/MainFormFixture.h"

#include "console/MainListRules.h"
#include "console/ui/Mapfrm.h"
#include "tests/support/MapTestPage.h"

#include <QImage>
#include <QSignalSpy>
#include <QWebEngineView>

using namespace zox::mainwnd;

namespace {

std::string g_out = ZOX_SOURCE_DIR "/docs/extended-display.png";

class ExtendedDisplayPicture : public MainFormFixture {};

TEST_F(ExtendedDisplayPicture, Picture)
{
    MainTestApp();
    zoxtest::TempDir pageDir;
    Build(true, zoxtest::WriteMapTestPage(pageDir));
    FillCache();
    form->setWindowState(Qt::WindowNoState);
    form->resize(1366, 768);
    ShowForm();
    form->ReloadLists();
    form->ShowMapForm();
    auto *map = dynamic_cast<TMapForm *>(form->MapForm());
    ASSERT_NE(map, nullptr);
    QSignalSpy finished(map, &TMapForm::PageLoadFinished);
    ASSERT_TRUE(zoxtest::RunUntil([&] { return finished.count() > 0; }));
    ASSERT_TRUE(finished.front().front().toBool());
    ASSERT_TRUE(form->SelectGroupCell(kGroupTypeServer, 11));
    // Two tiles play; the second one is selected and goes to the extended display.
    const char *const cameras[][2] = {{"North gate", "17"}, {"Depot yard", "18"}};
    TVideoWndCtrl *shown = nullptr;
    for (const auto &camera : cameras) {
        shown = form->GetFreeVideoWindow();
        ASSERT_NE(shown, nullptr);
        shown->SetState(ZOX_VIDEOWND_STARTING);
        shown->SetUser(camera[0], camera[1], 2);
        shown->SetService(ZOX_VIDEOWND_RTSP);
        shown->SetState(ZOX_VIDEOWND_PLAYING);
    }
    shown->OnClickHandler(shown);
    form->OnImageSwapWindowClick();
    ASSERT_TRUE(form->VideoWall().IsSingleVideoWindow());
    // the page has drawn what the scripts changed
    ASSERT_TRUE(zoxtest::RunUntil([&] { return !zoxtest::ReceivedByPage(map->c_pWebBrowser->page()).empty(); }));
    zoxtest::RunUntil([] { return false; }, 500);
    const QImage image = form->grab().toImage();
    ASSERT_EQ(image.size(), QSize(1366, 768));
    ASSERT_TRUE(image.save(QString::fromStdString(g_out))) << g_out;
    std::printf("wrote %s\n", g_out.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1)
        g_out = argv[1];
    return RUN_ALL_TESTS();
}
