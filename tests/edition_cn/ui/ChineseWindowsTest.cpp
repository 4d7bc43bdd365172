// The windows of the Chinese-language build, offscreen: their Chinese texts, the
// Chinese face with its substitute installed, and CJK text that resolves to a font
// holding its glyphs (no empty boxes).
#include "console/ui/Confirmfrm.h"
#include "console/ui/FontSetup.h"
#include "console/ui/MainBottomStrip.h"
#include "console/ui/MainListPanels.h"
#include "console/ui/MainVideoWall.h"
#include "console/ui/Mainfrm.h"
#include "console/ui/Msgtipfrm.h"
#include "core/ui/Splashfrm.h"
#include "console/ui/TButtonCtrl.h"
#include "core/EditionText.h"
#include "core/SystemConfig.h"
#include "core/ui/Loginfrm.h"
#include "core/ui/SystemMessageBox.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiApp.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Every test calls this first, so the shared application exists and the Chinese face names map to
// their substitutes before any font is resolved.
QApplication &App()
{
    QApplication &app = zoxtest::uiApp();
    zox::skin::InstallFontSubstitutions();
    return app;
}

// Whether every character of text has a glyph in the font that Qt picks for it.
bool RendersWithoutTofu(const QFont &font, const QString &text)
{
    // A QTextLayout yields no glyph runs until a line has been laid out, so begin, createLine and
    // end must all run before glyphRuns is read.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // Glyph index 0 is a font's missing-glyph (.notdef) box, so any zero means a character fell
    // back to an empty box.
    for (const QGlyphRun &run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0)
                return false;
    // If there are no runs at all, for example with empty text, the result is false, so an empty
    // sample cannot pass.
    return !layout.glyphRuns().isEmpty();
}

// A configuration of its own in a scratch working folder.
struct ScratchConfig {
    // Members are destroyed in reverse order: config first, then cwd, then dir, so the scratch
    // folder is the last thing to go.
    zoxtest::TempDir dir;
    std::unique_ptr<zoxtest::ScopedCwd> cwd;
    std::unique_ptr<CSystemConfig> config;
    // The default ini only turns off the log file, so tests leave no log behind in the folder.
    explicit ScratchConfig(const std::string &ini = "[Debug]\nWriteLogFile=0\n")
    {
        dir.write("data/zoxcfg.ini", ini);
        // The ini is written before the working folder changes, because the relative path
        // data/zoxcfg.ini is resolved inside dir; CSystemConfig is then built with that folder as
        // its working folder.
        cwd = std::make_unique<zoxtest::ScopedCwd>(dir.path());
        config = std::make_unique<CSystemConfig>();
        g_pSystemConfig = config.get();
    }
    // The global is cleared in the destructor body, which runs before the config member is freed,
    // so g_pSystemConfig never points at a deleted object.
    ~ScratchConfig() { g_pSystemConfig = nullptr; }
};

} // namespace

TEST(ChineseFonts, ChineseFacesResolveToCjkFontsThatHoldTheGlyphs)
{
    App();
    struct Case {
        const char *face;
        const char *family; // the substitute that must be found
        const char *sample;
    };
    // Each case maps a requested face to the family Qt must actually resolve it to: "微软雅黑" to the
    // Noto Sans CJK font and "宋体" to the Noto Serif one.
    const Case cases[] = {
        {"微软雅黑", "Noto Sans CJK SC", "调度员登录 正在同步调度群组信息"},
        {"宋体", "Noto Serif CJK SC", "密 码 选择用户"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.face);
        // ASSERT ends the case when the substitute family is absent, because the checks after it
        // would fail for that reason alone.
        ASSERT_TRUE(QFontDatabase::families().contains(QString::fromUtf8(c.family)))
            << "fonts-noto-cjk is not installed";
        const QFont font(QString::fromUtf8(c.face), 9);
        // QFontInfo reports the family Qt actually matched, not the face name that was requested.
        EXPECT_EQ(QFontInfo(font).family(), QString::fromUtf8(c.family));
        EXPECT_TRUE(RendersWithoutTofu(font, QString::fromUtf8(c.sample)));
        EXPECT_TRUE(QFontMetrics(font).inFontUcs4(QString::fromUtf8("调").toUcs4().front()));
    }
}

TEST(ChineseWindows, SmallDialogsShowChineseTextsAndFaces)
{
    App();
    TMsgTipForm tip(nullptr, "帐号或密码错误，请重新输入!一条很长的消息不换行");
    EXPECT_EQ(tip.c_pLabelTitle->text(), QString::fromUtf8("提示"));
    EXPECT_TRUE(tip.c_pLabelTitle->font().bold());
    EXPECT_EQ(tip.c_pLabelOK->text(), QString::fromUtf8("确定"));
    EXPECT_EQ(tip.c_pImageClose->toolTip(), QString::fromUtf8("退出"));
    EXPECT_FALSE(tip.c_pLabelMsg->wordWrap());
    EXPECT_EQ(tip.c_pLabelMsg->pos(), QPoint(20, 33));
    EXPECT_EQ(tip.c_pLabelMsg->font().pixelSize(), 12);
    EXPECT_EQ(QFontInfo(tip.c_pLabelMsg->font()).family(), QString::fromUtf8("Noto Sans CJK SC"));

    TConfirmForm confirm(nullptr, "");
    EXPECT_EQ(confirm.c_pLabelTitle->text(), QString::fromUtf8("确认"));
    EXPECT_EQ(confirm.c_pLabelTitle->font().pixelSize(), 14);
    EXPECT_EQ(confirm.c_pLabelMsg->text(), QString::fromUtf8("确定要删除吗？"));
    EXPECT_EQ(confirm.c_pLabelOK->text(), QString::fromUtf8("确定"));
    EXPECT_EQ(confirm.c_pLabelCancel->text(), QString::fromUtf8("取消"));
    EXPECT_EQ(confirm.c_pImageClose->toolTip(), QString::fromUtf8("退出"));
    // The message and the two buttons use 13 pixels, while the title uses 14.
    for (QLabel *l : {confirm.c_pLabelMsg, confirm.c_pLabelOK, confirm.c_pLabelCancel})
        EXPECT_EQ(l->font().pixelSize(), 13);

    TSplashForm splash;
    EXPECT_EQ(splash.c_pLabelStatus->text(), QString::fromUtf8("正在加载数据, 请稍候 ..."));
    // SetStatus replaces the initial loading text with the wording for the LoggingIn key.
    splash.SetStatus(ZoxText(EN_ZOX_TEXT::LoggingIn));
    EXPECT_EQ(splash.c_pLabelStatus->text(), QString::fromUtf8("正在登录"));
}

TEST(ChineseWindows, LoginWindowTexts)
{
    App();
    ScratchConfig cfg;
    ST_ZOX_LOGIN_SERVICES services;
    // Both services are stubs: netStart reports -1, and sleepMs returns at once, so building the
    // login core does no real waiting.
    services.netStart = [] { return -1; };
    services.sleepMs = [](int) {};
    CLoginCore core(services);
    TLoginForm form(core);
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("调度员登录"));
    EXPECT_EQ(form.c_pLabelUserName->text(), QString::fromUtf8("帐 号"));
    EXPECT_EQ(form.c_pLabelPassword->text(), QString::fromUtf8("密 码"));
    EXPECT_EQ(form.c_pBtnOk->text(), QString::fromUtf8("登 录"));
    EXPECT_EQ(form.c_pBtnCancel->text(), QString::fromUtf8("取 消"));
    // The password edit resolves to the serif CJK family, which is the substitute for "宋体" in the
    // font test above.
    EXPECT_EQ(QFontInfo(form.c_pEditPassword->font()).family(), QString::fromUtf8("Noto Serif CJK SC"));
}

TEST(ChineseWindows, MainWindowQuickActionsHintsAndGroups)
{
    App();
    ScratchConfig cfg;
    TMainForm form;
    QStringList captions;
    // Every TButtonCtrl child's caption is gathered, so the checks below do not depend on button
    // order.
    for (TButtonCtrl *b : form.findChildren<TButtonCtrl *>())
        captions << b->Caption()->text();
    for (const char *c : {"视频上传", "集群发起", "结束会议", "语音呼叫", "强挂", "终端遥毙", "视频预览", "即时消息"})
        EXPECT_TRUE(captions.contains(QString::fromUtf8(c))) << c;
    for (const char *c : {"Video Push", "PTT Call", "Hangup", "IM"})
        EXPECT_FALSE(captions.contains(QString::fromUtf8(c))) << c;
    const char *const splitHints[9] = {"单画面", "二画面", "三画面", "四画面", "六画面",
                                       "八画面", "九画面", "十三画面", "十六画面"};
    // The nine layout buttons are indexed 0 to 8; each one's "hint" property must match the
    // wording at the same index.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(form.c_pImageSplit[i]->property("hint").toString(), QString::fromUtf8(splitHints[i])) << i;
    EXPECT_EQ(form.c_pImageFullScreen->toolTip(), QString::fromUtf8("全屏"));
    EXPECT_EQ(form.c_pImageMin->property("hint").toString(), QString::fromUtf8("最小化"));
    EXPECT_EQ(form.c_pImageSetting->property("hint").toString(), QString::fromUtf8("设置"));
    EXPECT_EQ(form.c_pImageSwapWindow->property("hint").toString(), QString::fromUtf8("扩展显示"));
    // Maximize or Restore, as the window's mode stands.
    EXPECT_TRUE(QStringList({QString::fromUtf8("最大化"), QString::fromUtf8("恢复窗口")})
                    .contains(form.c_pImageMax->property("hint").toString()));
    EXPECT_EQ(form.c_pImageLeftVisible->property("hint").toString(), QString::fromUtf8("隐藏左栏"));
    EXPECT_EQ(form.c_pLabelTitle->font().pixelSize(), 15);
    EXPECT_TRUE(form.c_pLabelTitle->font().bold());
    // The unit label and the user list's title: 12 pixels, the unit label bold.
    EXPECT_EQ(form.c_pLabelGroupUnit->font().family(), QString::fromUtf8("微软雅黑"));
    EXPECT_EQ(form.c_pLabelGroupUnit->font().pixelSize(), 12);
    EXPECT_TRUE(form.c_pLabelGroupUnit->font().bold());
    EXPECT_EQ(form.c_pLabelUserGroup->font().family(), QString::fromUtf8("微软雅黑"));
    EXPECT_EQ(form.c_pLabelUserGroup->font().pixelSize(), 12);
}

// Every text key has its Chinese wording, and none is left in English by mistake
// (the two user-platform texts exist only in the English build).
TEST(ChineseWindows, EveryKeyHasAChineseWording)
{
    // Every value from 0 up to Count minus 1 is cast to a key, so a key added without a Chinese
    // wording fails here.
    for (int i = 0; i < int(EN_ZOX_TEXT::Count); ++i) {
        const auto id = EN_ZOX_TEXT(i);
        if (id == EN_ZOX_TEXT::SyncUapUsers || id == EN_ZOX_TEXT::TimeoutUap)
            continue;
        const QString cn = QString::fromUtf8(ZoxTextChinese(id));
        EXPECT_FALSE(cn.isEmpty()) << i;
        // ZoxQText must return the Chinese wording, which shows this build selects Chinese text.
        EXPECT_EQ(ZoxQText(id), cn) << i;
        // A wording that merely copies the English text is rejected.
        EXPECT_NE(cn, QString::fromUtf8(ZoxTextEnglish(id))) << i;
    }
}
