/*
 * Builds and runs a frameless modal dialog that lists users with check boxes to pick from.
 * SetUsers fills the list and keeps a copy of the items in the same order, so row i of the list is
 * item i of m_users. After the dialog ends, GetUsers rebuilds the items from that copy, reading
 * each checked flag from its row. OK ends the dialog with result 1, while Cancel, the close
 * picture and reject all end it with 2.
 */
#include "console/ui/Forwardvideofrm.h"
#include "console/ui/QText.h"

#include "console/ui/SkinFormKit.h"
#include "console/ui/SkinImageMap.h"
#include "console/ui/SkinPanel.h"
#include "core/Edition.h"
#include "core/EditionText.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>

namespace {

constexpr int kWidth = 325;
constexpr int kHeight = 452;
constexpr int kListWidth = 300;
constexpr int kListHeight = 357;
constexpr int kRowHeight = 22;
// Same colour as the list's stylesheet background (#001C27), so the list and the panel behind it
// blend.
const QColor kBack(0x00, 0x1C, 0x27);


} // namespace

TForwardVideoForm::TForwardVideoForm(QWidget *owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TForwardVideoForm"));
    setFixedSize(kWidth, kHeight);
    setModal(true);
    m_pImageMap = new SkinImageMap(3, this);

    auto *client = new TSkinPanel(this, kBack);
    client->setGeometry(0, 0, kWidth, kHeight);
    // The title bar's close picture ends the dialog as cancelled, the same as the Cancel button.
    auto t = zox::skin::MakeTitleBar(this, m_pImageMap, ZoxQText(EN_ZOX_TEXT::ForwardVideoTitle), 10,
                                     [this] { OnImageCloseClick(); });
    t.panel->setGeometry(0, 0, kWidth, 30);
    t.caption->resize(200, 30);
    QFont titleFont(QString::fromUtf8(zox::edition::kChinese ? "宋体" : "Arial"));
    titleFont.setPixelSize(13);
    t.caption->setFont(titleFont);
    t.caption->setStyleSheet(QStringLiteral("color: palette(highlighted-text); background: transparent;"));
    t.close->move(kWidth - 30, 0);
    t.close->setToolTip(ZoxQText(EN_ZOX_TEXT::ExitHint));
    c_pLabelTitle = t.caption;
    c_pImageClose = t.close;

    c_pCheckListUser = new QListWidget(this);
    c_pCheckListUser->setObjectName(QStringLiteral("c_pCheckListUser"));
    // Centred across the dialog: (325 - 300) / 2 = 12 px from the left, and 40 px down, below the
    // 30 px title bar.
    c_pCheckListUser->setGeometry((kWidth - kListWidth) / 2, 40, kListWidth, kListHeight);
    QFont listFont(QString::fromUtf8(zox::edition::kFormFace));
    listFont.setPixelSize(12);
    c_pCheckListUser->setFont(listFont);
    c_pCheckListUser->setStyleSheet(QStringLiteral("QListWidget { background: #001C27; color: palette(base);"
                                                   " border: 1px solid #2B4856; }"
                                                   " QListWidget::item { height: %1px; }")
                                        .arg(kRowHeight));
    c_pCheckListUser->setSelectionMode(QAbstractItemView::SingleSelection);

    // Centres the 24 px buttons in the space left under the list: 40 + 357 + (452 - 40 - 357 - 24)
    // / 2 = 397 + 15 = 412.
    const int buttonsTop = 40 + kListHeight + (kHeight - 40 - kListHeight - 24) / 2;
    // OK and Cancel are 60 px wide and 10 px apart, spanning 185..245 and 255..315, which leaves
    // 10 px to the right edge.
    c_pImageOk = zox::skin::MakePictureButton(this, m_pImageMap, QRect(kWidth - 140, buttonsTop, 60, 24),
                                              zox::skin::kGreenButton, ZoxQText(EN_ZOX_TEXT::Ok), &c_pLabelOK,
                                              [this] { OnImageOkClick(); });
    c_pImageCancel = zox::skin::MakePictureButton(this, m_pImageMap, QRect(kWidth - 70, buttonsTop, 60, 24),
                                                  zox::skin::kGrayButton, ZoxQText(EN_ZOX_TEXT::Cancel),
                                                  &c_pLabelCancel, [this] { OnImageCancelClick(); });
}

// Replaces both the list and the copy, and each row starts checked when its item is preset. The
// items are moved out of the by-value argument into m_users, which keeps the list index-aligned
// with the copy.
void TForwardVideoForm::SetUsers(ST_VECT_USER_SELECT users)
{
    c_pCheckListUser->clear();
    m_users.clear();
    for (ST_USER_SELECT_ITEM &u : users) {
        auto *item = new QListWidgetItem(Q(u.text), c_pCheckListUser);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(u.preset ? Qt::Checked : Qt::Unchecked);
        item->setSizeHint(QSize(kListWidth, kRowHeight));
        m_users.push_back(std::move(u));
    }
}

// Text and preset come from the copy, and checked comes from the row at the same index. A missing
// row reads as unchecked. The output is cleared first, so it ends with exactly one item per stored
// user.
void TForwardVideoForm::GetUsers(ST_VECT_USER_SELECT &users) const
{
    users.clear();
    users.reserve(m_users.size());
    for (std::size_t i = 0; i < m_users.size(); ++i) {
        ST_USER_SELECT_ITEM u;
        u.text = m_users[i].text;
        u.preset = m_users[i].preset;
        const QListWidgetItem *item = c_pCheckListUser->item(static_cast<int>(i));
        u.checked = item && item->checkState() == Qt::Checked;
        users.push_back(std::move(u));
    }
}

void TForwardVideoForm::OnImageOkClick() { done(1); }
void TForwardVideoForm::OnImageCancelClick() { done(2); }
void TForwardVideoForm::OnImageCloseClick() { done(2); }
// The dialog system's reject path also ends with result 2, the same as Cancel and the close
// picture.
void TForwardVideoForm::reject() { done(2); }

void TForwardVideoForm::showEvent(QShowEvent *event)
{
    // Centred before the base handling, so the dialog first appears over its owner.
    zox::skin::CentreOnOwner(this);
    QDialog::showEvent(event);
}

void TForwardVideoForm::keyPressEvent(QKeyEvent *event)
{
    // Neither Esc nor Enter ends this dialog.
    if (!zox::skin::SwallowEndKeys(event))
        QDialog::keyPressEvent(event);
}
