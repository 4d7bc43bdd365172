/*
 * Provides the call-progress panel: the dialled number, a status line, a close picture and one
 * round button that hangs up or redials. It starts hidden. ShowInPanel reparents it into a host
 * panel and fills that panel, and HideFromPanel takes it out again. SkinImageMap draws both
 * pictures and reports their clicks, which become window messages posted to m_owner, so the form
 * itself takes no action on the call. SetButtonMode chooses the picture set and the message the
 * round button sends.
 */
#include "console/ui/Callprogressfrm.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "console/ui/SkinImageMap.h"
#include "core/Edition.h"
#include "core/EditionText.h"
#include "host/MessageNumbers.h"
#include "host/WindowMessage.h"

TCallProgressForm::TCallProgressForm(QObject *owner, QWidget *parent) : QWidget(parent), m_owner(owner)
{
    setObjectName(QStringLiteral("TCallProgressForm"));
    setFixedSize(226, 222);
    // The panels' rules name their panel: a bare QFrame rule would also frame the labels
    // inside them (a QLabel is a QFrame), squeezing the close picture into a black box.
    c_pPanelTitle = new QFrame(this);
    c_pPanelTitle->setObjectName(QStringLiteral("c_pPanelTitle"));
    c_pPanelTitle->setGeometry(0, 0, 226, 26);
    c_pPanelTitle->setStyleSheet(
        QStringLiteral("QFrame#c_pPanelTitle { background: #2B313D; border: 1px solid black; }"));
    c_pImageClose = new QLabel(c_pPanelTitle);
    // x = 226 - 25 = 201 puts the 24-pixel picture one pixel from the right edge, inside the
    // title's border.
    c_pImageClose->setGeometry(226 - 25, 1, 24, 24);
    // Framed in black on the left, right and bottom; the labels fill the width inside it.
    c_pPanelCenter = new QFrame(this);
    c_pPanelCenter->setObjectName(QStringLiteral("c_pPanelCenter"));
    c_pPanelCenter->setGeometry(0, 26, 226, 196);
    c_pPanelCenter->setStyleSheet(QStringLiteral("QFrame#c_pPanelCenter { background: #3F3F3F; border: 1px solid black;"
                                                 " border-top: none; }"));
    c_pLabelNumber = new QLabel(c_pPanelCenter);
    c_pLabelNumber->setTextFormat(Qt::PlainText);
    // x 1 and width 224 keep the label inside the panel's one-pixel side borders (1 + 224 + 1 =
    // 226).
    c_pLabelNumber->setGeometry(1, 0, 224, 36);
    c_pLabelNumber->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    QFont big(QString::fromUtf8(zox::edition::kFormFaceArial));
    big.setPixelSize(16);
    big.setBold(true);
    c_pLabelNumber->setFont(big);
    c_pLabelNumber->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    c_pLabelStatus = new QLabel(ZoxQText(EN_ZOX_TEXT::CallCalling), c_pPanelCenter);
    c_pLabelStatus->setGeometry(1, 36, 224, 30);
    c_pLabelStatus->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont small(QString::fromUtf8(zox::edition::kFormFaceArial));
    small.setPixelSize(12);
    c_pLabelStatus->setFont(small);
    c_pLabelStatus->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // The round button lies on the centre panel, like the labels above it.
    c_pImageButton = new QLabel(c_pPanelCenter);
    c_pImageButton->setGeometry(85, 131, 48, 48);
    m_pImageMap = new SkinImageMap(2, this);
    m_pImageMap->Add(c_pImageClose, {"IMG_BTN_CLOSE_NORMAL", "IMG_BTN_CLOSE_NORMAL", "IMG_BTN_CLOSE_FOCUSED",
                                     "IMG_BTN_CLOSE_PRESSED"});
    // The lambda gives the map the current m_buttonMode, which it uses to choose between the
    // hang-up set and the call set.
    m_pImageMap->Add(c_pImageButton,
                     {"IMG_BTN_HUNGUP_NORMAL", "IMG_BTN_HUNGUP_NORMAL", "IMG_BTN_HUNGUP_FOCUSED",
                      "IMG_BTN_HUNGUP_PRESSED"},
                     {"IMG_BTN_CALL_NORMAL", "IMG_BTN_CALL_NORMAL", "IMG_BTN_CALL_FOCUSED", "IMG_BTN_CALL_PRESSED"},
                     [this] { return m_buttonMode; });
    m_pImageMap->SetOnClick(c_pImageClose, [this](QLabel *) { OnImageCloseClick(); });
    m_pImageMap->SetOnClick(c_pImageButton, [this](QLabel *) { OnImageButtonClick(); });
    hide();
}

void TCallProgressForm::SetNumber(const std::string &number) { c_pLabelNumber->setText(QString::fromStdString(number)); }

std::string TCallProgressForm::GetNumber() const { return c_pLabelNumber->text().toStdString(); }

void TCallProgressForm::SetStatusText(const std::string &text) { c_pLabelStatus->setText(QString::fromStdString(text)); }

void TCallProgressForm::SetButtonMode(int mode)
{
    m_buttonMode = mode;
    // m_buttonMode is written first, so the selector lambda already returns the new mode when both
    // pictures are set to status 1.
    m_pImageMap->SetImageCtrlStatus(c_pImageClose, 1);
    m_pImageMap->SetImageCtrlStatus(c_pImageButton, 1);
}

void TCallProgressForm::ShowInPanel(QWidget *panel)
{
    setParent(panel);
    // panel->rect() is in the panel's own coordinates, so the form is placed from (0,0) of its new
    // parent. setParent hides a widget, which is why show() follows.
    setGeometry(panel->rect());
    show();
    m_shownInPanel = true;
}

void TCallProgressForm::HideFromPanel()
{
    hide();
    // With no parent, the form is no longer a child of the panel and is not deleted with it.
    setParent(nullptr);
    m_shownInPanel = false;
}

void TCallProgressForm::OnImageCloseClick() { PostWindowMessage(m_owner, WM_CALLPROGRESS_CLOSE, uintptr_t(0), intptr_t(0)); }

void TCallProgressForm::OnImageButtonClick()
{
    // Mode 0 sends a hang-up and any other mode sends a redial; both messages carry zero
    // parameters.
    PostWindowMessage(m_owner, m_buttonMode == 0 ? WM_CALLPROGRESS_HANGUP : WM_CALLPROGRESS_REDIAL, uintptr_t(0), intptr_t(0));
}
