/*
 * Shows one user as a tile with a picture, a wrapped name and three state icons for presence, call
 * and video. BindUser sets the name, tip and states. UpdateUserState redraws only when a state
 * changes. DrawState maps the states to icons through UserCellIconsOf, applies them and re-lays
 * out the tile. The children let the mouse through, so the tile's event() shows the hints of
 * whichever child is under the pointer. A click selects the tile once, and a left double click
 * calls the usable-check handler.
 */
#include "console/ui/TUserCellCtrl.h"

#include "console/UserCellRules.h"
#include "core/ui/PngResource.h"
#include "core/Edition.h"

#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QToolTip>

using namespace zox::skin;

namespace {
// shown caches the picture name loaded into this icon, so the PNG is reloaded only when the name
// changes. Visibility and hint are set on every call.
void ApplyIcon(QLabel *icon, const CellIcon &c, std::string &shown)
{
    icon->setVisible(c.visible);
    icon->setToolTip(QString::fromStdString(c.hint));
    if (shown != c.picture) {
        LoadPngResource(icon, QString::fromStdString(c.picture));
        shown = c.picture;
    }
}
} // namespace

TUserCellCtrl::TUserCellCtrl(QWidget *owner, int userType, const std::string &name, const std::string &number,
                             std::uint8_t regState, std::uint32_t callState, std::uint32_t vpState)
    : CellPanel(owner), picture_(new QLabel(this)), nameLabel_(new QLabel(this)), presenceIcon_(new QLabel(this)),
      callIcon_(new QLabel(this)), videoIcon_(new QLabel(this)), userType_(userType)
{
    resize(kCellWidth, kCellHeight);
    picture_->setAlignment(Qt::AlignCenter);
    LoadPngResource(picture_, QStringLiteral("IMG_USER_ICON_ONLINE"));

    nameLabel_->setTextFormat(Qt::PlainText); // names come from the server as they are
    nameLabel_->setAlignment(Qt::AlignCenter);
    nameLabel_->setWordWrap(true); // a wide (CJK) caption takes a second line
    QPalette pal = nameLabel_->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    nameLabel_->setPalette(pal);
    if (*zox::edition::kCellFace)
        nameLabel_->setFont(QFont(QString::fromUtf8(zox::edition::kCellFace), zox::edition::kCellPoints));
    for (QLabel *icon : {presenceIcon_, callIcon_, videoIcon_}) {
        icon->setFixedSize(kCellIconWidth, kCellIconHeight);
        icon->setAlignment(Qt::AlignCenter);
        // The icons stay hidden until DrawState applies states that show them.
        icon->hide();
    }
    // The tile takes every mouse event itself (the cover over the whole tile).
    for (QLabel *l : {picture_, nameLabel_, presenceIcon_, callIcon_, videoIcon_})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);

    // On this first call constructed_ is false, so the states go through UpdateUserState; later
    // binds draw unconditionally.
    BindUser(userType, name, number, regState, callState, vpState);
}

void TUserCellCtrl::BindUser(int userType, const std::string &name, const std::string &number,
                             std::uint8_t regState, std::uint32_t callState, std::uint32_t vpState)
{
    name_ = name;
    number_ = number;
    userType_ = userType;
    nameLabel_->setText(QString::fromStdString(UserCellCaption(name_, number_)));
    const std::string hint = UserCellHint(name_, number_);
    // The Chinese-language build shows no tip on its user cells.
    nameHintShown_ = !hint.empty() && !zox::edition::kChinese;
    nameLabel_->setToolTip(QString::fromStdString(hint));
    if (constructed_) {
        // A reused tile draws its new user's state whatever it showed before.
        lastRegState_ = regState;
        lastCallState_ = callState;
        lastVpState_ = vpState;
        DrawState();
        return;
    }
    // Only the first bind takes the comparing path below.
    constructed_ = true;
    UpdateUserState(regState, callState, vpState);
}

void TUserCellCtrl::UpdateUserState(std::uint8_t regState, std::uint32_t callState, std::uint32_t vpState)
{
    // When all three states match the last ones, neither the icons nor the layout are touched.
    if (regState == lastRegState_ && callState == lastCallState_ && vpState == lastVpState_)
        return;
    lastRegState_ = regState;
    lastCallState_ = callState;
    lastVpState_ = vpState;
    DrawState();
}

void TUserCellCtrl::DrawState()
{
    const UserCellIcons icons = UserCellIconsOf(lastRegState_, lastCallState_, lastVpState_);
    SetRegisterState(icons.presence);
    SetAudioTalkState(icons.call);
    SetVideoPushState(icons.video);
    // The layout runs last because it reads which icons ApplyIcon left visible.
    LayoutControls();
}

void TUserCellCtrl::SetRegisterState(int value)
{
    ApplyIcon(presenceIcon_, PresenceIconOf(value), presencePicture_);
}

void TUserCellCtrl::SetAudioTalkState(int value)
{
    ApplyIcon(callIcon_, CallIconOf(value), callPicture_);
}

void TUserCellCtrl::SetVideoPushState(int value)
{
    ApplyIcon(videoIcon_, VideoIconOf(value), videoPicture_);
}

void TUserCellCtrl::LayoutControls()
{
    // isHidden is used rather than isVisible because isVisible is false for every child while the
    // tile itself is hidden.
    const std::array<bool, 3> visible = {!presenceIcon_->isHidden(), !callIcon_->isHidden(), !videoIcon_->isHidden()};
    const UserCellLayout l = LayoutUserCell(width(), height(), visible);
    picture_->setGeometry(0, 0, kCellPictureWidth, height());
    nameLabel_->setGeometry(l.nameLabel.left, l.nameLabel.top, l.nameLabel.width, l.nameLabel.height);
    QLabel *icons[3] = {presenceIcon_, callIcon_, videoIcon_};
    for (int i = 0; i < 3; ++i) {
        // Hidden icons are not moved and keep their old positions.
        if (visible[i])
            icons[i]->move(l.icons[i].left, l.icons[i].top);
    }
}

void TUserCellCtrl::resizeEvent(QResizeEvent *)
{
    LayoutControls();
}

void TUserCellCtrl::SetUserTip(const std::string &tip)
{
    // An empty tip keeps the hint BindUser set.
    if (!tip.empty())
        nameLabel_->setToolTip(QString::fromStdString(tip));
}

void TUserCellCtrl::OnClickHandler(QObject *sender)
{
    // Clicking an already selected tile does not call the handler again.
    if (IsSelected())
        return;
    // Guards against the handler deleting the tile before the look is set.
    QPointer<TUserCellCtrl> self(this);
    if (onSelect_)
        onSelect_(this, sender != nullptr);
    if (self)
        SetSelectedLook(true);
}

void TUserCellCtrl::OnDblClickHandler(QObject *)
{
    if (onUsableCheck_)
        onUsableCheck_(this);
}

void TUserCellCtrl::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base handling runs first; only a left-button double click reaches the usable check.
    CellPanel::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        OnDblClickHandler(this);
}

bool TUserCellCtrl::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // The children let the mouse through; show the hint of the one under it.
        auto *help = static_cast<QHelpEvent *>(event);
        for (QLabel *icon : {presenceIcon_, callIcon_, videoIcon_}) {
            if (!icon->isHidden() && icon->geometry().contains(help->pos()) && !icon->toolTip().isEmpty()) {
                // Passing the icon's rectangle hides the tip once the pointer leaves that icon.
                QToolTip::showText(help->globalPos(), icon->toolTip(), this, icon->geometry());
                return true;
            }
        }
        // nameHintShown_ false suppresses the name's tip even when the label has one set.
        if (nameHintShown_ && nameLabel_->geometry().contains(help->pos()) && !nameLabel_->toolTip().isEmpty()) {
            QToolTip::showText(help->globalPos(), nameLabel_->toolTip(), this, nameLabel_->geometry());
            return true;
        }
        // With nothing under the pointer, any shown tip is hidden. Returning true keeps CellPanel
        // from handling the tooltip event.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return CellPanel::event(event);
}
