/*
 * Tests CMapBridge, which turns calls from the map web page into operations on a map host and
 * sends scripts to the page through an IMapPage. Command tests feed a code and a comma-separated
 * id list and check the single call recorded by the fake host. OnPageCall tests check which JSON
 * argument arrays count as a command at all. The remaining tests cover JsStringLiteral escaping,
 * the script and address builders, and how OnDocumentComplete and OnNavigateError decide whether
 * scripts may run.
 */
#include "console/MapBridge.h"
#include "tests/support/MapFakes.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <string>
#include <vector>

using namespace zox::map;

namespace {

// Fake page: when accepts is false RunScript records nothing and returns false, as a browser
// refusing the script would; visible follows SetBrowserVisible.
class RecordingPage : public IMapPage {
public:
    std::vector<std::string> scripts;
    bool visible = true;
    bool accepts = true;
    bool RunScript(const std::string &script) override
    {
        if (accepts)
            scripts.push_back(script);
        return accepts;
    }
    void SetBrowserVisible(bool v) override { visible = v; }
};

struct CommandCase {
    const char *code;
    const char *data;
    const char *expected; // the one operation started, or "" for none
};

TEST(MapBridge, PageCommandsStartTheOperationTheirCodeAndCountName)
{
    // Data is split on commas and empty fields dropped, so ",,100," is one id and gives ptt:100
    // while "100,101" gives pttGroup:100|101. The id count picks the operation for most codes;
    // 2101 uses only the first id. Empty data, only commas, and codes 2301 or 0 start nothing.
    const CommandCase cases[] = {
        {"2001", "100", "ptt:100"},
        {"2001", "100,101", "pttGroup:100|101"},
        {"2001", ",100,,101,", "pttGroup:100|101"},
        {"2001", ",,100,", "ptt:100"},
        {"2001", " 100", "ptt: 100"}, // a blank stays part of the number
        {"2101", "300,301", "upload:300"},
        {"2201", "100", "voice:100"},
        {"2202", "100", "voice:100"},
        {"2201", "100,101,102", "conference:100|101|102"},
        {"2202", "100,101", "conference:100|101"},
        {"2203", "100", "voiceGroup:100"},
        {"2203", "100,101", "voiceGroup:100|101"},
        {"2401", "100", "video:100"},
        {"2402", "100", "video:100"},
        {"2402", "100,101", "videoGroup:100|101"},
        {"2501", "200,201", "preview:1#200"},
        {"2001", "", ""},
        {"2001", ",,,", ""},
        {"2301", "100", ""},
        {"0", "100", ""},
    };
    // A new page, host and bridge for each case keeps calls from earlier cases out of host.calls.
    for (const CommandCase &c : cases) {
        RecordingPage page;
        zoxtest::RecordingMapHost host;
        CMapBridge bridge(page, &host);
        const bool started = bridge.OnExternalCommand(c.code, c.data);
        // An empty expected string stands for no call at all.
        const std::vector<std::string> expected =
            *c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{};
        EXPECT_EQ(host.calls, expected) << c.code << " [" << c.data << "]";
        // The return value must be true exactly when the host received its one call.
        EXPECT_EQ(started, !expected.empty()) << c.code << " [" << c.data << "]";
    }
}

// A command is exactly two JSON strings whose first is decimal digits, with an optional leading
// plus and leading zeros allowed. Numbers, null, arrays, a leading blank, a decimal point, a lone
// sign, an empty code and the eleven-digit code are all refused.
TEST(MapBridge, OnlyTwoStringArgumentsWithADecimalCodeMakeACommand)
{
    struct Case {
        const char *args; // the page's arguments as JSON
        bool started;
    };
    // One character past the data limit, so the bridge must refuse it.
    const std::string big(kMaxDataLength + 1, '1');
    const Case cases[] = {
        {R"(["2001","100"])", true},
        {R"(["+2001","100"])", true},
        {R"(["0002001","100"])", true},
        {R"(["2001"])", false},
        {R"([])", false},
        {R"(["2001","100","101"])", false},
        {R"([2001,"100"])", false},
        {R"(["2001",100])", false},
        {R"(["2001",null])", false},
        {R"(["2001",["100"]])", false},
        {R"(["","100"])", false},
        {R"(["20x1","100"])", false},
        {R"([" 2001","100"])", false},
        {R"(["2001.0","100"])", false},
        {R"(["-","100"])", false},
        {R"(["99999999999","100"])", false},
    };
    for (const Case &c : cases) {
        RecordingPage page;
        zoxtest::RecordingMapHost host;
        CMapBridge bridge(page, &host);
        const QJsonArray args = QJsonDocument::fromJson(c.args).array();
        EXPECT_EQ(bridge.OnPageCall(args), c.started) << c.args;
        EXPECT_EQ(host.calls.size(), c.started ? 1u : 0u) << c.args;
    }
    RecordingPage page;
    zoxtest::RecordingMapHost host;
    CMapBridge bridge(page, &host);
    EXPECT_FALSE(bridge.OnPageCall(QJsonArray{"2001", QString::fromStdString(big)}));
    EXPECT_TRUE(host.calls.empty());
    // without a host the commands do nothing
    CMapBridge orphan(page, nullptr);
    EXPECT_FALSE(orphan.OnPageCall(QJsonArray{"2001", "100"}));
}

// Each literal must be double-quoted, hold no byte below 0x20 and no raw U+2028 or U+2029, and
// still parse as JSON back to the input. Invalid UTF-8 gives one U+FFFD per rejected byte, so
// three bad bytes read back as three replacements.
TEST(MapBridge, TextsReachThePageAsStringLiteralsThatReadBackIntact)
{
    struct Case {
        std::string text;
        std::string readBack; // what the page's string holds (UTF-8)
    };
    const Case cases[] = {
        {"O'Brien\\调度 (100)", "O'Brien\\调度 (100)"},
        {"say \"hi\"');alert(1);('", "say \"hi\"');alert(1);('"},
        {"line\nbreak\r\ttab\x01\x1f\x7f", "line\nbreak\r\ttab\x01\x1f\x7f"},
        {"sep\xE2\x80\xA8para\xE2\x80\xA9", "sep\xE2\x80\xA8para\xE2\x80\xA9"},
        {"</script><b>", "</script><b>"},
        {"\xF0\x9F\x9A\x93 car 7", "\xF0\x9F\x9A\x93 car 7"},
        {"", ""},
        // bytes that are not UTF-8 each become U+FFFD
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE8\xB0", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case &c : cases) {
        const std::string literal = JsStringLiteral(c.text);
        ASSERT_GE(literal.size(), 2u);
        EXPECT_EQ(literal.front(), '"');
        EXPECT_EQ(literal.back(), '"');
        // nothing in it ends a JavaScript line or string early
        for (unsigned char ch : literal)
            EXPECT_GE(ch, 0x20) << literal;
        EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
        EXPECT_EQ(literal.find("\xE2\x80\xA9"), std::string::npos);
        QJsonParseError error;
        // QJsonDocument parses only an array or object at top level, so the literal is wrapped in
        // brackets to be read back.
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString("[" + literal + "]"), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << literal;
        ASSERT_EQ(doc.array().size(), 1);
        EXPECT_EQ(doc.array().at(0).toString().toUtf8().toStdString(), c.readBack) << literal;
    }
}

// PageGroupId with type 1 and id 12 gives 12, while the ids 0xFFFF and 0xFFFE give selectGroup(0).
// Texts inside scripts go through the same quoting as JsStringLiteral.
TEST(MapBridge, ScriptsAndAddress)
{
    const std::pair<std::string, std::string> cases[] = {
        {SelectGroupScript(12), "selectGroup(12);"},
        {SelectGroupScript(PageGroupId(1, 12)), "selectGroup(12);"},
        {SelectGroupScript(PageGroupId(0, 0xFFFF)), "selectGroup(0);"},
        {SelectGroupScript(PageGroupId(2, 0xFFFE)), "selectGroup(0);"},
        {SelectUserScript("100"), "selectUser(\"100\");"},
        {SetSpeakerScript("O'Brien (100)"), "setSpeeker(\"O'Brien (100)\");"},
        {UnsetSpeakerScript(), "unsetSpeeker();"},
        {HideMapLogoScript(), "HideMapLogo();"},
        {MapPageAddress("http://10.0.0.5/gis/index.html", 1765432100L),
         "http://10.0.0.5/gis/index.html?t=1765432100"},
        {MapPageAddress("http://10.0.0.5/gis?city=3", 7L), "http://10.0.0.5/gis?city=3?t=7"},
    };
    for (const auto &[actual, expected] : cases)
        EXPECT_EQ(actual, expected);
}

// Readiness belongs to each bridge: scripts run only after that bridge's OnDocumentComplete, a
// refused RunScript returns false, OnNavigateError hides the browser and clears readiness, and a
// later document completion restores both.
TEST(MapBridge, ScriptsRunOnlyWhileThisWindowsPageIsReady)
{
    RecordingPage page, other;
    CMapBridge bridge(page, nullptr);
    CMapBridge second(other, nullptr);
    EXPECT_FALSE(bridge.SelectUser("100"));
    EXPECT_TRUE(page.scripts.empty());

    bridge.OnDocumentComplete();
    EXPECT_TRUE(page.visible);
    EXPECT_TRUE(bridge.SetSpeaker("Car 7"));
    EXPECT_TRUE(bridge.UnsetSpeaker());
    EXPECT_EQ(page.scripts, (std::vector<std::string>{"setSpeeker(\"Car 7\");", "unsetSpeeker();"}));
    // another window's page is not ready because this one is
    EXPECT_FALSE(second.HideMapLogo());
    EXPECT_TRUE(other.scripts.empty());

    page.accepts = false; // the browser did not take the script
    EXPECT_FALSE(bridge.SelectGroup(3));
    page.accepts = true;

    bridge.OnNavigateError();
    EXPECT_FALSE(page.visible);
    EXPECT_FALSE(bridge.IsPageReady());
    EXPECT_FALSE(bridge.HideMapLogo());
    // Still two: the refused SelectGroup and the HideMapLogo after the error added nothing.
    EXPECT_EQ(page.scripts.size(), 2u);
    // a later document (the page navigated on) is ready again
    bridge.OnDocumentComplete();
    EXPECT_TRUE(page.visible);
    EXPECT_TRUE(bridge.HideMapLogo());
}

} // namespace
