/*
 * Builds the frameless splash window of the login: a picture, a bottom panel with one status line,
 * and a timer that redraws that line. SetStatus keeps the plain text in m_status and starts the
 * timer only for the logging-in text; each timeout shows NextSplashDotText of that stored text, so
 * the stored text itself never grows. Esc opens a modal OK/Cancel question, and OK runs the action
 * given by SetCancelAction. Each show centres the window on the primary screen and takes the
 * keyboard focus.
 */
#include "core/ui/Splashfrm.h"

#include "core/Edition.h"
#include "core/SplashDots.h"

#include "core/EditionText.h"
#include "core/ui/PngResource.h"
#include "core/ui/SystemMessageBox.h"

#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>



TSplashForm::TSplashForm(QWidget *owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TSplashForm"));
    // 482 by 130: the picture fills the top 100 pixels and the bottom panel the last 30.
    setFixedSize(482, 130);
    // Strong focus lets the frameless window receive the Esc key that keyPressEvent handles.
    setFocusPolicy(Qt::StrongFocus);

    c_pImageSplash = new QLabel(this);
    c_pImageSplash->setGeometry(0, 0, 482, 100);
    // Scaling makes the picture fill its 482 by 100 area whatever the size of the loaded image.
    c_pImageSplash->setScaledContents(true);
    LoadPngResource(c_pImageSplash, QStringLiteral("IMG_SPLASH"));

    c_pPanelBottom = new QFrame(this);
    c_pPanelBottom->setGeometry(0, 100, 482, 30);
    c_pPanelBottom->setObjectName(QStringLiteral("splashBottom"));
    c_pPanelBottom->setStyleSheet(QStringLiteral(
        "QFrame#splashBottom { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F0F0F0, stop:1 #C0C0C0); }"));

    c_pLabelStatus = new QLabel(ZoxQText(EN_ZOX_TEXT::SplashConnecting), c_pPanelBottom);
    // Plain text, so a '<' or '&' in a status is shown as it is and never read as markup.
    c_pLabelStatus->setTextFormat(Qt::PlainText);
    c_pLabelStatus->move(180, 10);
    c_pLabelStatus->setMinimumWidth(290);
    QFont f(QString::fromUtf8(zox::edition::kFormFace));
    f.setPixelSize(11);
    f.setBold(true);
    c_pLabelStatus->setFont(f);
    c_pLabelStatus->setStyleSheet(QStringLiteral("color: #6D6D6D; background: transparent;"));

    // Created stopped; only SetStatus starts it.
    c_pProgTimer = new QTimer(this);
    connect(c_pProgTimer, &QTimer::timeout, this, &TSplashForm::OnProgTimerOut);
}

void TSplashForm::SetStatus(const std::string &text)
{
    m_status = text;
    // Only an exact match with the logging-in text starts the 500 ms timer; any other text, the
    // empty one included, stops it, so changing the status also ends the dots.
    if (text == ZoxText(EN_ZOX_TEXT::LoggingIn))
        c_pProgTimer->start(500);
    else
        c_pProgTimer->stop();
    c_pLabelStatus->setText(QString::fromStdString(text));
}

void TSplashForm::OnProgTimerOut()
{
    // Works from m_status, not from the label's current text, so every tick derives its dots from
    // the same base text.
    c_pLabelStatus->setText(QString::fromStdString(NextSplashDotText(m_status)));
}

void TSplashForm::keyPressEvent(QKeyEvent *event)
{
    OnFormKeyDown(event->key());
    // Every key is accepted, so no key press reaches the owner; only Esc does anything.
    event->accept();
}

void TSplashForm::OnFormKeyDown(int key)
{
    if (key != Qt::Key_Escape)
        return;
    // Modal: the call waits here until the question is answered, or returns at once when a
    // message-box hook is set.
    const int answer = SystemMessageBox(this, EN_ZOX_MSGBOX::Question, ZoxQText(EN_ZOX_TEXT::SplashCancelCaption),
                                        ZoxQText(EN_ZOX_TEXT::SplashCancelQuestion));
    // Cancel, or OK with no action set, leaves the login as it is.
    if (answer == kMsgBoxOk && m_cancelAction)
        m_cancelAction();
}

void TSplashForm::showEvent(QShowEvent *event)
{
    // Centred again at every show, because the session hides and shows this window more than once.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    QWidget::showEvent(event);
    // Activated after the base handler has shown it, so the focus lands here and Esc works at
    // once.
    activateWindow();
    setFocus();
}
