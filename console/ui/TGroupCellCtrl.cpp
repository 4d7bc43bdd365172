/*
 * Shows one group as a tile sized to the cell constants, with a picture on the left and the
 * group's caption filling the rest. BindGroup lets a list reuse the tile for another group.
 * OnClickHandler reports every click to the select handler and then gives the tile the selected
 * look.
 */
#include "console/ui/TGroupCellCtrl.h"

#include "console/UserCellRules.h"
#include "core/ui/PngResource.h"
#include "core/Edition.h"

#include <QLabel>
#include <QPointer>

using namespace zox::skin;

TGroupCellCtrl::TGroupCellCtrl(QWidget *owner, int groupType, int groupId, const std::string &name,
                               const std::string &number)
    : CellPanel(owner), picture_(new QLabel(this)), label_(new QLabel(this)), name_(name), number_(number),
      groupType_(groupType), groupId_(groupId)
{
    resize(kCellWidth, kCellHeight);
    picture_->setAlignment(Qt::AlignCenter);
    // Both children let the mouse through, so clicks reach the CellPanel handling.
    picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
    LoadPngResource(picture_, QStringLiteral("IMG_GROUP_ICON_ONLINE"));

    label_->setTextFormat(Qt::PlainText); // names come from the server as they are
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true); // a wide (CJK) caption takes a second line
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label_->setPalette(pal);
    // An empty kCellFace leaves the label with its inherited font.
    if (*zox::edition::kCellFace)
        label_->setFont(QFont(QString::fromUtf8(zox::edition::kCellFace), zox::edition::kCellPoints));
    label_->setText(QString::fromStdString(GroupCellCaption(name_)));
}

void TGroupCellCtrl::BindGroup(int groupType, int groupId, const std::string &name, const std::string &number)
{
    groupType_ = groupType;
    groupId_ = groupId;
    number_ = number;
    // The caption is recomputed and set only when the name actually changes.
    if (name != name_) {
        name_ = name;
        label_->setText(QString::fromStdString(GroupCellCaption(name_)));
    }
}

void TGroupCellCtrl::resizeEvent(QResizeEvent *)
{
    picture_->setGeometry(0, 0, kCellPictureWidth, height());
    label_->setGeometry(kCellPictureWidth, 0, width() - kCellPictureWidth, height());
}

void TGroupCellCtrl::OnClickHandler(QObject *sender)
{
    // The handler may delete or rebind this tile. The QPointer turns null on deletion, so the look
    // is never set on a destroyed tile.
    QPointer<TGroupCellCtrl> self(this);
    // A null sender marks a click the list made itself, which is reported as byUser false.
    if (onSelect_)
        onSelect_(this, sender != nullptr);
    // Unlike the user tile, a group tile calls the handler even when it is already selected.
    if (self && !IsSelected())
        SetSelectedLook(true);
}
