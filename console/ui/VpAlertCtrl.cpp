/*
 * A fixed-size alert panel for one incoming video push, showing an avatar, a title, the pushing
 * user's display name, and a red Decline and a green Answer button along the bottom. A one-second
 * timer ticks m_state, and each tick writes m_state's caption onto the Decline button as a
 * countdown; when Tick reports the end, the timer stops and the decline handler runs. The child
 * widgets report their events to eventFilter, which recolours a button on hover, acts on a left
 * release inside a button, and turns a press anywhere else into a call to the move handler. The
 * owner supplies the answer and decline handlers through SetEventHandler and the move handler as
 * m_move.
 */
#include "console/ui/VpAlertCtrl.h"

#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include "console/ui/CallDialogParts.h"
#include "core/Edition.h"
#include "core/EditionText.h"
#include "core/NumberUtils.h"
#include "core/ui/PngResource.h"

using namespace zox::calldlg;

namespace {

constexpr int kBottomHeight = 40;
constexpr int kButtonWidth = 150;
const char *const kButtonFace = "#F0F0F0";        // clBtnFace
const char *const kTitleColour = "#000000";       // clInactiveCaptionText
const char *const kUserColour = "#6D6D6D";        // clGrayText

// The alert's sizes are point sizes of a 96-dpi screen, drawn at the pixel height the
// form gives them there (11 points: 15 pixels, 10: 13, 9: 12).
constexpr int PixelsOfPoints(int points) { return (points * 96 + 36) / 72; }

QFont AlertFont(int points, bool bold)
{
    QFont f(QString::fromUtf8(zox::edition::kVpAlertFace));
    f.setPixelSize(PixelsOfPoints(points));
    f.setBold(bold);
    return f;
}

QLabel *TextLabel(QWidget *parent, int left, int top, int points, bool bold, const char *colour)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText); // the pushing user's name as it came
    l->move(left, top);
    l->setFont(AlertFont(points, bold));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(colour)));
    return l;
}

} // namespace

TVpAlertCtrl::TVpAlertCtrl(QWidget *owner, const std::string &number, const std::string &name, uint32_t sourceId,
                           uint32_t destinationId)
    : QWidget(owner), m_state(number, name, sourceId, destinationId)
{
    setObjectName(QStringLiteral("TVpAlertCtrl"));
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::TabFocus);
    // A plain QWidget subclass paints its style-sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("TVpAlertCtrl { background: %1; }").arg(QLatin1String(kButtonFace)));

    c_pPanelClient = new QFrame(this);
    c_pPanelClient->setObjectName(QStringLiteral("c_pPanelClient"));
    // The client area takes everything above the bottom strip of kBottomHeight pixels, where the
    // two buttons sit.
    c_pPanelClient->setGeometry(0, 0, kWidth, kHeight - kBottomHeight);
    c_pPanelClient->setStyleSheet(QStringLiteral("QFrame#c_pPanelClient { background: %1; }").arg(kButtonFace));
    c_pImageAvatar = new QLabel(c_pPanelClient);
    c_pImageAvatar->setGeometry(10, 10, 60, 60);
    c_pImageAvatar->setAlignment(Qt::AlignCenter);
    c_pImageAvatar->setAttribute(Qt::WA_TranslucentBackground);
    LoadPngResource(c_pImageAvatar, QStringLiteral("IMG_UNKNOWN_PERSON"));
    c_pLabelTitle = TextLabel(c_pPanelClient, 80, 10, zox::edition::kVpAlertTitlePoints, true, kTitleColour);
    c_pLabelTitle->setText(ZoxQText(EN_ZOX_TEXT::VpAlertTitle));
    // The labels are placed by hand with no layout, so each is sized to its text here.
    c_pLabelTitle->adjustSize();
    c_pLabelUser = TextLabel(c_pPanelClient, 80, 38, zox::edition::kVpAlertUserPoints, false, kUserColour);
    c_pLabelUser->setText(QString::fromStdString(MakeDisplayName(number, name)));
    c_pLabelUser->adjustSize();

    c_pPanelBottom = new QFrame(this);
    c_pPanelBottom->setObjectName(QStringLiteral("c_pPanelBottom"));
    c_pPanelBottom->setGeometry(0, kHeight - kBottomHeight, kWidth, kBottomHeight);
    c_pPanelBottom->setStyleSheet(QStringLiteral("QFrame#c_pPanelBottom { background: %1; }").arg(kButtonFace));
    const int buttonPixels = PixelsOfPoints(zox::edition::kVpAlertButtonPoints);
    // The Decline button starts without text; UpdateCountdown fills it with the countdown at the
    // end of the constructor.
    c_pPanelDecline = MakeButtonPanel(c_pPanelBottom, QRect(0, 0, kButtonWidth, kBottomHeight), kRed, QString(),
                                      buttonPixels, true, &c_pLabelDecline);
    // The Answer button is right-aligned: its left edge is kWidth - kButtonWidth, so it ends at
    // the panel's right edge.
    c_pPanelAnswer = MakeButtonPanel(c_pPanelBottom, QRect(kWidth - kButtonWidth, 0, kButtonWidth, kBottomHeight),
                                     kGreen, ZoxQText(EN_ZOX_TEXT::Answer), buttonPixels, true, &c_pLabelAnswer);
    // Both button labels get the alert face in bold at the button point size, and Answer copies
    // Decline's font so the two match.
    c_pLabelDecline->setFont(AlertFont(zox::edition::kVpAlertButtonPoints, true));
    c_pLabelAnswer->setFont(c_pLabelDecline->font());

    // The button labels themselves are not in this list; only their panels are watched, and the
    // panels are what eventFilter compares against.
    for (QWidget *w : {static_cast<QWidget *>(c_pPanelClient), static_cast<QWidget *>(c_pImageAvatar),
                       static_cast<QWidget *>(c_pLabelTitle), static_cast<QWidget *>(c_pLabelUser),
                       static_cast<QWidget *>(c_pPanelDecline), static_cast<QWidget *>(c_pPanelAnswer)})
        w->installEventFilter(this);

    c_pTimer = new QTimer(this);
    c_pTimer->setInterval(1000);
    connect(c_pTimer, &QTimer::timeout, this, &TVpAlertCtrl::OnTimerOut);
    c_pTimer->start();
    // This draws the first caption at once, because the first timeout comes only a second later.
    UpdateCountdown();
}

TVpAlertCtrl::~TVpAlertCtrl() { c_pTimer->stop(); }

void TVpAlertCtrl::SetEventHandler(AlertHandler accept, AlertHandler decline)
{
    m_accept = std::move(accept);
    m_decline = std::move(decline);
}

void TVpAlertCtrl::UpdateCountdown() { c_pLabelDecline->setText(QString::fromStdString(m_state.Caption())); }

void TVpAlertCtrl::OnTimerOut()
{
    // The timer is stopped before the handler runs, so a handler that leaves the alert in place
    // gets no further ticks and no second decline.
    if (m_state.Tick()) {
        c_pTimer->stop();
        if (m_decline)
            m_decline(this);
        return;
    }
    UpdateCountdown();
}

void TVpAlertCtrl::OnAcceptClick()
{
    // Stopping first means the countdown cannot decline the push after the user answered, even
    // when the handler keeps the alert.
    c_pTimer->stop();
    if (m_accept)
        m_accept(this);
}

void TVpAlertCtrl::OnRejectClick()
{
    c_pTimer->stop();
    if (m_decline)
        m_decline(this);
}

void TVpAlertCtrl::OnTitleMouseDown(Qt::MouseButton button)
{
    if (button == Qt::LeftButton && m_move)
        m_move(this, button);
}

void TVpAlertCtrl::OnAcceptMouseEnter() { SetPanelColour(c_pPanelAnswer, kGreenHover); }
void TVpAlertCtrl::OnAcceptMouseLeave() { SetPanelColour(c_pPanelAnswer, kGreen); }
void TVpAlertCtrl::OnRejectMouseEnter() { SetPanelColour(c_pPanelDecline, kRedHover); }
void TVpAlertCtrl::OnRejectMouseLeave() { SetPanelColour(c_pPanelDecline, kRed); }

bool TVpAlertCtrl::eventFilter(QObject *watched, QEvent *event)
{
    // These flags tell which button, if any, the event belongs to; every other watched widget
    // counts as the title area.
    const bool answer = watched == c_pPanelAnswer;
    const bool decline = watched == c_pPanelDecline;
    switch (event->type()) {
    case QEvent::Enter:
        if (answer)
            OnAcceptMouseEnter();
        else if (decline)
            OnRejectMouseEnter();
        break;
    case QEvent::Leave:
        if (answer)
            OnAcceptMouseLeave();
        else if (decline)
            OnRejectMouseLeave();
        break;
    case QEvent::MouseButtonPress:
        // A press outside the two buttons is consumed and treated as the start of a drag. A press
        // on a button is passed on, and the button acts on the release.
        if (!answer && !decline) {
            OnTitleMouseDown(static_cast<QMouseEvent *>(event)->button());
            return true;
        }
        break;
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        auto *w = static_cast<QWidget *>(watched);
        // A click counts only when the left button is released inside the button it was pressed
        // on, so pressing and then sliding off the button does nothing.
        if (me->button() == Qt::LeftButton && w->rect().contains(me->position().toPoint())) {
            if (answer) {
                OnAcceptClick();
                return true;
            }
            if (decline) {
                OnRejectClick();
                return true;
            }
        }
        break;
    }
    default:
        break;
    }
    // Events the filter did not consume go on to the watched widget as usual.
    return QWidget::eventFilter(watched, event);
}
