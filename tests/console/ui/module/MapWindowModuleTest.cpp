// The map module as the console uses it: a program without the map window built in
// (like ZoxClient) has no web engine mapped until the first map window loads the
// module; the module's window then shows its page, and the page's commands reach the
// program. The program itself does not depend on the web engine at all.
#include "console/MapBridge.h"
#include "console/ui/MapWindow.h"
#include "tests/support/MapFakes.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiApp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool WebEngineMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    return all.str().find("libQt6WebEngineCore") != std::string::npos;
}

template<class Pred>
bool RunUntil(Pred done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

std::string Output(const std::string &command)
{
    std::string out;
    if (FILE *p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The module and the web engine stay loaded for the rest of a process once a map window
// came: the case runs in a process of its own (the test program started again for it),
// so that each run of it starts as the console does, without either.
void FirstMapWindowInAFreshProcess()
{
    // As ZoxClient does when its configuration turns the map on.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    zoxtest::uiApp();
    EXPECT_FALSE(WebEngineMapped());
    EXPECT_FALSE(IsMapModuleLoaded());

    // A page that asks for a voice call once its document is there.
    zoxtest::TempDir dir;
    dir.write("map.html", "<html><body><script>"
                          "window.addEventListener('load', function () {"
                          " window.external.IDocInterface('2201', '3001'); });"
                          "</script>map</body></html>");
    zoxtest::RecordingMapHost host;
    QWidget panel;
    panel.resize(400, 300);
    panel.show();
    std::unique_ptr<IMapWindow> map(CreateMapWindow(&panel, &host, "file://" + (dir / "map.html").string()));
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(IsMapModuleLoaded());
    EXPECT_TRUE(WebEngineMapped());
    map->Widget()->resize(400, 300);
    map->Widget()->show();
    ASSERT_TRUE(RunUntil([&] { return map->IsPageReady() && !host.calls.empty(); }));
    EXPECT_EQ(host.calls, std::vector<std::string>{"voice:3001"});
    EXPECT_TRUE(map->SelectUser("3001"));
    map.reset();
}

TEST(MapModule, TheWebEngineComesOnlyWithTheFirstMapWindow)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FirstMapWindowInAFreshProcess();
            std::fflush(stdout);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The console program links no web engine library, not even through another one.
TEST(MapModule, TheConsoleProgramDoesNotLinkTheWebEngine)
{
    const std::string bin = std::string(ZOX_BINARY_DIR) + "/bin/";
    const std::string program = Output("ldd " + bin + "ZoxClient 2>&1");
    ASSERT_NE(program.find("libQt6Widgets"), std::string::npos) << program;
    EXPECT_EQ(program.find("WebEngine"), std::string::npos) << program;
    const std::string module = Output("ldd " + bin + kMapModuleFile + " 2>&1");
    EXPECT_NE(module.find("libQt6WebEngineCore"), std::string::npos) << module;
}

} // namespace
