// Names and numbers come from the server, the platforms and the peers as they are: every
// label that shows one shows it as written. A label left to guess would take a name
// such as "<b>Patrol</b>" for markup (tags dropped, entities turned into characters,
// an <img> loaded as a picture).
#include "UiTestApp.h"

#include "console/ui/Callalertdialog.h"
#include "console/ui/Callconfirmdlg.h"
#include "console/ui/Callprogressfrm.h"
#include "console/ui/TGroupCellCtrl.h"
#include "console/ui/TUserCellCtrl.h"
#include "console/ui/VpAlertCtrl.h"
#include "video/ui/VideoWndCtrl.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// What a reader sees in the label: selecting all of it yields the text as drawn.
std::string Shown(QLabel *label)
{
    const Qt::TextInteractionFlags before = label->textInteractionFlags();
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setSelection(0, int(label->text().size()));
    const std::string shown = label->selectedText().toStdString();
    label->setTextInteractionFlags(before);
    return shown;
}

struct Case {
    const char *where;
    // Builds the control under the host showing the name; returns the label that shows it.
    std::function<QLabel *(QWidget *host, const std::string &name)> build;
};

const Case kCases[] = {
    {"user cell",
     [](QWidget *host, const std::string &name) {
         return (new TUserCellCtrl(host, 1, name, "1001", 1, 0, 0))->NameLabel();
     }},
    {"group cell",
     [](QWidget *host, const std::string &name) {
         return (new TGroupCellCtrl(host, 1, 7, name, "9001"))->Label();
     }},
    {"video tile title",
     [](QWidget *host, const std::string &name) {
         auto *tile = new TVideoWndCtrl(host, nullptr);
         tile->show();
         tile->resize(1600, 330); // room for the whole title
         tile->SetUser(name, "1001", 1);
         tile->SetState(ZOX_VIDEOWND_PLAYING); // a playing tile titles itself with the name
         return tile->TitleLabel();
     }},
    {"incoming-call alert",
     [](QWidget *host, const std::string &name) {
         auto *alert = new TCallAlertForm(host);
         alert->SetNameLookup([name](const std::string &) { return name; });
         alert->ShowCall(1, "1001", 1);
         return alert->c_pLabelContent;
     }},
    {"video-push alert",
     [](QWidget *host, const std::string &name) {
         return (new TVpAlertCtrl(host, "1001", name, 1, 2))->c_pLabelUser;
     }},
    {"call confirmation",
     [](QWidget *host, const std::string &name) { return (new TCallConfirmForm(host, name))->c_pLabelContent; }},
    {"call progress",
     [](QWidget *host, const std::string &name) {
         auto *progress = new TCallProgressForm(host, host);
         progress->SetNumber(name);
         return progress->c_pLabelNumber;
     }},
};

} // namespace

TEST(NamesAsWritten, EveryLabelShowsANameAsWritten)
{
    UiApp();
    for (const Case &c : kCases) {
        for (const char *name : {"<b>P</b>", "&lt;1&gt;", "<img src=x>"}) {
            SCOPED_TRACE(std::string(c.where) + ": " + name);
            auto host = std::make_unique<QWidget>();
            host->resize(1600, 400);
            host->show();
            QLabel *label = c.build(host.get(), name);
            ASSERT_NE(label, nullptr);
            ASSERT_TRUE(label->text().contains(QString::fromUtf8(name))) << "[" << label->text().toStdString() << "]";
            EXPECT_EQ(Shown(label), label->text().toStdString());
        }
    }
}
