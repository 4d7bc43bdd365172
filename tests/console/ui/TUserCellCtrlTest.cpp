// User and group cells: icons for the target's state, captions and hints, selection
// and clicks.
#include "UiTestApp.h"

#include "console/ui/TGroupCellCtrl.h"
#include "console/ui/TUserCellCtrl.h"
#include "core/Edition.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cstdlib>
#include <memory>

class Cells : public ::testing::Test {
protected:
    void SetUp() override
    {
        // UiApp() is called before the host is built, ahead of any widget construction in these
        // tests.
        UiApp();
        host = std::make_unique<QWidget>();
        host->resize(400, 300);
        // The host is shown so cells built on it, and shown themselves, are laid out and can be
        // painted by grab().
        host->show();
    }
    std::unique_ptr<QWidget> host;
};

namespace {
// A null entry means that icon must be hidden; ExpectIcons checks visibility for every slot and
// the picture only for visible ones.
struct Icons {
    const char *presence, *call, *video; // null: hidden
};

// Walks presence, call and video in that order: each icon's visibility must match whether a
// picture name is given, and only a named icon is checked for that picture; `what` labels any
// failure.
void ExpectIcons(TUserCellCtrl &cell, const Icons &want, const char *what)
{
    const struct {
        QLabel *icon;
        const char *name;
    } rows[] = {{cell.PresenceIcon(), want.presence}, {cell.CallIcon(), want.call}, {cell.VideoIcon(), want.video}};
    for (const auto &r : rows) {
        EXPECT_EQ(!r.icon->isHidden(), r.name != nullptr) << what;
        if (r.name) {
            EXPECT_TRUE(Shows(r.icon, r.name)) << what << ": " << r.name;
        }
    }
}
} // namespace

TEST_F(Cells, UserIconsFollowTheState)
{
    // Picks the English or Chinese text from the edition constant, so one table serves both
    // builds.
    auto T = [](const char *en, const char *cn) { return QString::fromUtf8(zox::edition::kChinese ? cn : en); };
    // Each case gives the registration value, call and video state words, the icons expected and a
    // tooltip per icon slot; hints are read only for shown icons, so entries for hidden slots are
    // placeholders.
    struct Case {
        const char *what;
        unsigned reg;
        std::uint32_t call, vp;
        Icons icons;
        QString hints[3];
    } cases[] = {
        {"online", 1, 0, 0, {"IMG_PRESENCE_ONLINE", nullptr, nullptr}, {T("Online", "在线")}},
        {"offline", 0, 0x3, 0x10000003, {"IMG_PRESENCE_INVISIBLE", nullptr, nullptr}, {T("Offline", "离线")}},
        {"disabled with a call", 3, 0x00030003, 0, {"IMG_PRESENCE_INVISIBLE", nullptr, nullptr}, {T("Disabled", "禁用")}},
        {"PTT", 1, 0x00000100, 0, {nullptr, "IMG_AUDIO_DISPATCH", nullptr}, {"", T("In PTT Call", "对讲")}},
        {"video call with two-way video",
         1,
         0x00030000,
         0x10000003,
         {nullptr, "IMG_PHONE_CALL_BUSY", "IMG_VIDEO_BOTHTRANS"},
         {"", T("In Call", "通话"), T("Two-way Video", "视频上传下载")}},
        {"incoming", 2, 0x2, 0x10000001, {nullptr, "IMG_PHONE_CALL_INCOMING", "IMG_VIDEO_UPLOAD"},
         {"", T("Incoming Call", "来电"), T("Video Upload", "视频上传")}},
    };
    for (const Case &c : cases) {
        // A fresh cell per case, built with 255, 0, 0, which shows nothing (see
        // SameStateIsNotRedrawn), so each case's update differs from the stored values and
        // redraws.
        TUserCellCtrl cell(host.get(), 0, "North", "5001", 255, 0, 0);
        cell.UpdateUserState(static_cast<std::uint8_t>(c.reg), c.call, c.vp);
        ExpectIcons(cell, c.icons, c.what);
        QLabel *icons[3] = {cell.PresenceIcon(), cell.CallIcon(), cell.VideoIcon()};
        for (int i = 0; i < 3; ++i) {
            // Hidden icons' tooltips are skipped: in "PTT" the presence icon is hidden, so
            // hints[0] "" is never compared.
            if (!icons[i]->isHidden()) {
                EXPECT_EQ(icons[i]->toolTip(), c.hints[i]) << c.what;
            }
        }
    }
    // Two icons sit centred together under the name.
    TUserCellCtrl both(host.get(), 0, "North", "5001", 1, 0x00030000, 0x10000003);
    // Two 24-wide icons with a 2-pixel gap span x 75 to 125, centred on 100, the middle of the
    // 100-wide name label at x 50.
    EXPECT_EQ(both.CallIcon()->geometry(), QRect(75, 36, 24, 21));
    EXPECT_EQ(both.VideoIcon()->geometry(), QRect(101, 36, 24, 21));
    TUserCellCtrl one(host.get(), 2, "Gate cam", "17", 1, 0, 0);
    // A single icon sits at 100 - 24/2 = 88, under the same centre as the pair above.
    EXPECT_EQ(one.PresenceIcon()->geometry(), QRect(88, 36, 24, 21));
    EXPECT_EQ(one.NameLabel()->geometry(), QRect(50, 0, 100, 36));
}

TEST_F(Cells, SameStateIsNotRedrawn)
{
    // The last values start as 255, 0, 0: a tile built with them shows nothing.
    TUserCellCtrl fresh(host.get(), 0, "North", "5001", 255, 0, 0);
    // The constructor's values equal the initial last values, so its update is skipped and no icon
    // appears.
    ExpectIcons(fresh, {nullptr, nullptr, nullptr}, "initial triple");
    TUserCellCtrl cell(host.get(), 0, "North", "5001", 1, 0, 0);
    // Alters the call icon outside UpdateUserState; the following update repeats the constructor's
    // 1, 0, 0, is treated as unchanged and leaves the icon shown.
    cell.SetAudioTalkState(4); // a foreign change the next equal update must not undo
    cell.UpdateUserState(1, 0, 0);
    EXPECT_FALSE(cell.CallIcon()->isHidden());
    // A changed call word is a new state, so the icons are redrawn from it.
    cell.UpdateUserState(1, 0x100, 0);
    ExpectIcons(cell, {nullptr, "IMG_AUDIO_DISPATCH", nullptr}, "after a change");
}

TEST_F(Cells, CaptionsAndHints)
{
    // An empty name falls back to the number as caption, and no name hint is offered.
    TUserCellCtrl noName(host.get(), 0, "", "5001", 1, 0, 0);
    EXPECT_EQ(noName.NameLabel()->text(), "5001");
    EXPECT_FALSE(noName.IsNameHintShown());
    noName.SetUserTip("Li Wei (5001)\r\nTraffic (P1)");
    // SetUserTip changes the tooltip text but does not switch the hint on.
    EXPECT_FALSE(noName.IsNameHintShown()); // a tip shows only where the hint does

    // 13 characters exceed the caption: the first 10 are kept plus "..."; the tooltip reads "name
    // (number)", and the hint shows only outside the Chinese edition.
    TUserCellCtrl long13(host.get(), 0, "Dispatcher123", "5002", 1, 0, 0);
    EXPECT_EQ(long13.NameLabel()->text(), "Dispatcher...");
    EXPECT_EQ(long13.IsNameHintShown(), !zox::edition::kChinese);
    EXPECT_EQ(long13.NameLabel()->toolTip(), "Dispatcher123 (5002)");
    // An empty tip keeps the existing tooltip; a non-empty one replaces it whole.
    long13.SetUserTip("");
    EXPECT_EQ(long13.NameLabel()->toolTip(), "Dispatcher123 (5002)");
    long13.SetUserTip("Li Wei (5002)\r\nTraffic (P1)");
    EXPECT_EQ(long13.NameLabel()->toolTip(), "Li Wei (5002)\r\nTraffic (P1)");

    // 12 characters fit uncut, so truncation starts at 13.
    TUserCellCtrl exact(host.get(), 0, "Dispatcher12", "5003", 1, 0, 0);
    EXPECT_EQ(exact.NameLabel()->text(), "Dispatcher12");
    // The cut counts characters, not bytes: this 13-character name also keeps 10 plus "...".
    TUserCellCtrl cjk(host.get(), 0, "北京市公安局交通管理局指挥", "5004", 1, 0, 0);
    EXPECT_EQ(cjk.NameLabel()->text(), QString::fromUtf8("北京市公安局交通管理..."));
    // A name equal to the number gives no hint.
    TUserCellCtrl same(host.get(), 0, "5005", "5005", 1, 0, 0);
    EXPECT_FALSE(same.IsNameHintShown());

    // The getters expect type 1 and id 12 from these arguments; the 19-character name is cut to 10
    // plus "..." in the label but kept whole by GetGroupName.
    TGroupCellCtrl group(host.get(), 1, 12, "Emergency Team East", "9001");
    EXPECT_EQ(group.Label()->text(), "Emergency ...");
    EXPECT_EQ(group.GetGroupName(), "Emergency Team East");
    EXPECT_EQ(group.GetGroupId(), 12);
    EXPECT_EQ(group.GetGroupType(), 1);
    EXPECT_TRUE(Shows(group.Picture(), "IMG_GROUP_ICON_ONLINE"));
}

TEST_F(Cells, UserClicksSelectionAndDoubleClick)
{
    TUserCellCtrl cell(host.get(), 1, "Truck 7", "7007", 1, 0, 0);
    cell.show();
    std::vector<std::pair<TUserCellCtrl *, bool>> selected;
    int usable = 0;
    // Records each selection notice and whether it came from the user.
    cell.SetSelectHandler([&](TUserCellCtrl *t, bool byUser) { selected.emplace_back(t, byUser); });
    cell.SetUsableCheckHandler([&](TUserCellCtrl *t) {
        EXPECT_EQ(t, &cell);
        ++usable;
    });
    // Right click: neither border nor selection.
    QTest::mousePress(&cell, Qt::RightButton, {}, QPoint(10, 10));
    // A right press neither raises the border nor, on release, selects.
    EXPECT_FALSE(cell.IsRaised());
    QTest::mouseRelease(&cell, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_FALSE(cell.IsSelected());
    EXPECT_TRUE(selected.empty());
    // Left: raised while held, selected by the click.
    QTest::mousePress(&cell, Qt::LeftButton, {}, QPoint(10, 10));
    // The left press alone raises; the release both lowers and selects, reporting byUser true.
    EXPECT_TRUE(cell.IsRaised());
    QTest::mouseRelease(&cell, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(cell.IsRaised());
    EXPECT_TRUE(cell.IsSelected());
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_TRUE(selected[0].second);
    // Clicking the selected tile does nothing; a double click checks it.
    QTest::mouseClick(&cell, Qt::LeftButton, {}, QPoint(10, 10));
    DoubleClick(&cell, QPoint(10, 10));
    // A click on an already selected user tile sends no second notice; the double click calls the
    // usable check once.
    EXPECT_EQ(selected.size(), 1u);
    EXPECT_EQ(usable, 1);
    // The list deselects and clicks the tile itself.
    cell.SetSelected(false);
    // SetSelected sends no notice: the count stays 1 until OnClickHandler.
    EXPECT_FALSE(cell.IsSelected());
    cell.OnClickHandler(nullptr);
    ASSERT_EQ(selected.size(), 2u);
    // A click made through OnClickHandler selects again but reports byUser false.
    EXPECT_FALSE(selected[1].second);
    EXPECT_TRUE(cell.IsSelected());
}

// The tile's face: a 2-pixel band in the border colour 0x353026 round the gradient (one
// pixel more while the left button holds the tile: its popup border has the same
// highlight and shadow), and while selected a bold 2-pixel frame in 0xFFFF just within
// the band.
TEST_F(Cells, BorderBandSelectionFrameAndPressedLook)
{
    // The band colour is 0x353026 read as BGR; top is the expected first gradient row, compared
    // with a tolerance below.
    const QColor band(0x26, 0x30, 0x35), yellow(0xFF, 0xFF, 0x00), top(0x4B, 0x53, 0x56);
    struct Case {
        const char *what;
        bool selected, held;
        int bandWidth; // border pixels from each edge
        int frameWidth; // yellow pixels after them
    } cases[] = {
        {"at rest", false, false, 2, 0},
        {"selected", true, false, 2, 2},
        {"held", false, true, 3, 0},
        {"selected and held", true, true, 3, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TGroupCellCtrl group(host.get(), 1, 12, "A", "9001");
        group.show();
        // Selection is made the way a list does it, through OnClickHandler.
        if (c.selected)
            group.OnClickHandler(nullptr);
        // A press without release keeps the tile held while the shot is taken.
        if (c.held)
            SendMouse(&group, QEvent::MouseButtonPress, QPoint(60, 30));
        const QImage shot = group.grab().toImage();
        // Down from the top edge at x 140 and in from the right edge at y 30.
        for (int i = 0; i < c.bandWidth + c.frameWidth + 1; ++i) {
            const QColor want = i < c.bandWidth ? band : i < c.bandWidth + c.frameWidth ? yellow : QColor();
            for (const QPoint at : {QPoint(140, i), QPoint(149 - i, 30)}) {
                const QColor got = shot.pixelColor(at);
                if (want.isValid()) {
                    EXPECT_EQ(got, want) << at.x() << "," << at.y();
                } else {
                    EXPECT_NE(got, band) << at.x() << "," << at.y();
                    EXPECT_NE(got, yellow) << at.x() << "," << at.y();
                }
            }
        }
        // The gradient starts right within the band and the frame.
        const QColor first = shot.pixelColor(140, c.bandWidth + c.frameWidth);
        EXPECT_LE(std::abs(first.red() - top.red()) + std::abs(first.green() - top.green()) +
                      std::abs(first.blue() - top.blue()),
                  6);
        // Releases the press so each held case ends in the same order it began.
        if (c.held)
            SendMouse(&group, QEvent::MouseButtonRelease, QPoint(60, 30));
    }
}

// Unlike a user tile, a group tile notifies on every left click, even when already selected.
TEST_F(Cells, GroupReclickInformsEveryTime)
{
    TGroupCellCtrl group(host.get(), 0, 0xFFFF, "All user", "");
    group.show();
    int informed = 0;
    group.SetSelectHandler([&](TGroupCellCtrl *, bool byUser) {
        EXPECT_TRUE(byUser);
        ++informed;
    });
    QTest::mouseClick(&group, Qt::LeftButton, {}, QPoint(60, 30));
    QTest::mouseClick(&group, Qt::LeftButton, {}, QPoint(60, 30));
    EXPECT_EQ(informed, 2);
    EXPECT_TRUE(group.IsSelected());
    QTest::mouseClick(&group, Qt::RightButton, {}, QPoint(60, 30));
    EXPECT_EQ(informed, 2);
    // A double click is one click.
    DoubleClick(&group, QPoint(60, 30));
    // The double click adds exactly one notice, making 3.
    EXPECT_EQ(informed, 3);
}
