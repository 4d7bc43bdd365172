// What the Chinese-language build shows without a window: the talk-burst texts of the
// speaker pane, the wording of the text table, the decline countdowns of the two alerts,
// the pitch of the quick-action bar and the words of the splash artwork.
#include "console/OperateBarLayout.h"
#include "core/EditionText.h"
#include "dispatch/IncomingSignalling.h"
#include "dispatch/VideoPushAlerts.h"
#include "host/MessageNumbers.h"
#include "res/gen/SplashText.h"

#include <gtest/gtest.h>

#include <string>

TEST(ChineseSpeakerPane, TalkBurstTextsPutTheSpeakerFirst)
{
    struct Case {
        uint32_t message;
        uintptr_t wParam;
        const char *speaker;
        const char *text;
    };
    const Case cases[] = {
        {WM_TBCP_IDLE, 1, "", "监听中..."},
        {WM_TBCP_IDLE, 0, "", "请按键讲话..."},
        {WM_TBCP_TAKEN, 0, "张伟", "张伟 占用中..."},
        // A name is shown as it came, never read as a pattern.
        {WM_TBCP_TAKEN, 0, "%s 100%", "%s 100% 占用中..."},
        {WM_TBCP_TAKEN, 0, "", "占用中..."},
        {WM_TBCP_GRANTED, 0, "", "请讲话..."},
        {WM_TBCP_DENY, 0, "", "请稍后再试..."},
        {WM_TBCP_RELEASE, 0, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speaker);
        std::string text = "stale";
        ASSERT_TRUE(SpeakerPaneText(c.message, c.wParam, c.speaker, text)) << c.message;
        EXPECT_EQ(text, c.text) << c.message;
    }
}

// The wording of the texts that no window or login test of this build reads back: each
// exactly as the build shows it.
TEST(ChineseTexts, WordingOfTheTable)
{
    using T = EN_ZOX_TEXT;
    const struct {
        T id;
        const char *text;
    } cases[] = {
        {T::LoadGroupsFailed, "同步调度群组信息失败，请稍后再试."},
        {T::SplashCancelQuestion, "正在登录系统，确定要取消吗？"},
        {T::SelectFolder, "选择输出的文件夹..."},
        {T::ExpandUpHint, "向上展开"},
        {T::FoldDownHint, "向下折叠"},
        {T::ShowLeftHint, "显示左栏"},
        {T::ExitFullScreenHint, "退出全屏"},
        {T::RtspInitFailed, "RTSP客户端初始化失败, 请检查网络配置。"},
        {T::VideoCalling, "视频调度中..."},
        {T::GroupStopVideo, "视频停止"},
        {T::GroupJoinPtt, "集群加入"},
        {T::GroupRelPtt, "集群释放"},
        {T::GroupVoiceConf, "语音会议"},
        {T::GroupVideoConf, "视频会议"},
        {T::UserStopVideo, "视频停止"},
        {T::UserPttCall, "对讲呼叫"},
        {T::UserVideoCall, "视频呼叫"},
        {T::UserIntrusion, "强插"},
        {T::UserForcedRel, "强拆"},
        {T::UserJoin, "加入到..."},
        {T::UserUeRevive, "终端复活"},
        {T::StatusUserPrefixWide, "用户："},
        {T::StatusInterruptCall, "强插"},
        {T::StatusForcedRelease, "强拆"},
        {T::StatusVoiceConf, "语音会议"},
        {T::StatusApplySpeak, "申请发言权，请稍候..."},
        {T::StatusReleaseSpeak, "释放发言权，请稍候..."},
        {T::CallConnected, "正在通话 ..."},
        {T::CallFailed, "呼叫失败"},
        {T::ContactsUserUnreachable, "系统正忙或用户不可达, 请稍后再试"},
        {T::CameraAddTitle, "添加摄像头"},
        {T::CameraEditTitle, "编辑摄像头"},
        {T::CameraNameLabel, "摄像头名称："},
        {T::CameraRtspUrlLabel, "RTSP URL："},
        {T::CameraUsernameLabel, "用户名："},
        {T::CameraPasswordLabel, "密码："},
        {T::CameraTransportLabel, "传输协议："},
        {T::CameraEnabledCheck, "启用"},
        {T::CameraGetDataError, "获取数据出错，请稍后再试。"},
        {T::CameraOperationFailed, "操作失败，请稍后再试。"},
        {T::CameraNameMissing, "请输入摄像头名称。"},
        {T::CameraNameMustBeUser, "选中调度用户选项时，摄像头名称须为调度用户号码。"},
        {T::CameraUrlInvalid, "RTSP URL验证失败，请重新输入。"},
        {T::CameraInsertError, "插入数据出错，请稍后再试。"},
        {T::CameraUpdateError, "更新数据出错，请稍后再试。"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(ZoxText(c.id), c.text) << int(c.id);
}

TEST(ChineseAlerts, DeclineCountdownAlwaysShowsTwoDigits)
{
    const struct {
        int seconds;
        const char *text;
    } cases[] = {{30, "拒绝(30)"}, {10, "拒绝(10)"}, {9, "拒绝(09)"}, {1, "拒绝(01)"}, {0, "拒绝(00)"}, {-3, "拒绝(00)"}};
    for (const auto &c : cases) {
        EXPECT_EQ(ZoxDeclineCountdown(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
        // The video-push alert counts down the same way (from 30 to 0).
        if (c.seconds >= 0) {
            EXPECT_EQ(VpCountdownCaption(c.seconds), c.text) << c.seconds;
        }
    }
}

TEST(ChineseQuickActions, NarrowerButtonsFitMoreOnAPage)
{
    using namespace zox::mainwnd;
    EXPECT_EQ(kOperateButtonWidth, 72);
    struct Case {
        int avail; // between the two 45-pixel arrows
        int count;
        int perPage;
        int firstLeft;
    };
    const Case cases[] = {
        // (500 - 10) / 82 = 5 a page, centred: (500 - 5 * 82 + 10) / 2 + 45.
        {500, 14, 5, 45 + 50},
        // Three buttons fit: centred in the free space.
        {500, 3, 3, 45 + (500 - 3 * 82 + 10) / 2},
        // 256 holds three at the Chinese pitch (two at the English one).
        {256, 14, 3, 45 + (256 - 3 * 82 + 10) / 2},
        {92, 14, 1, 45 + (92 - 82 + 10) / 2},
        {92, 0, 0, 45 + (92 + 10) / 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.avail);
        const OperateBarLayout l = LayoutOperateBar(c.avail + 90, 45, 45, c.count, 0);
        EXPECT_EQ(l.perPage, c.perPage);
        ASSERT_EQ(static_cast<int>(l.lefts.size()), c.perPage);
        for (int i = 0; i < c.perPage; ++i)
            EXPECT_EQ(l.lefts[i], c.firstLeft + 82 * i);
        if (c.perPage > 0) {
            EXPECT_LE(l.lefts.back() + kOperateButtonWidth, c.avail + 45);
        }
    }
}

// The words drawn on the splash artwork of this build hold no Latin letter.
TEST(ChineseSplash, ArtCarriesNoEnglishWords)
{
    for (const char *text : {skin::kSplashTitle, skin::kSplashSubtitle}) {
        SCOPED_TRACE(text);
        ASSERT_NE(*text, '\0');
        for (const char *c = text; *c; ++c)
            EXPECT_FALSE((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z'));
    }
}
