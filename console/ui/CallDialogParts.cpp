/*
 * Builds the coloured button panels of the two small call dialogs and handles their events. A
 * dialog fills in a TwoButtonDialogParts with its pointers and two actions, then passes each
 * filtered event to Filter. Filter recolours a hovered panel and runs its action on a left release
 * inside it. It also moves the dialog while its client panel is dragged, and the drag state stays
 * in the struct between events.
 */
#include "console/ui/CallDialogParts.h"

#include "core/Edition.h"

#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QMouseEvent>

namespace zox::calldlg {

void SetPanelColour(QFrame *panel, const QColor &colour)
{
    // The whole rule is replaced on each call, so setting the normal colour after a hover colour
    // leaves nothing of the hover behind.
    panel->setStyleSheet(QStringLiteral("QFrame { background: %1; border: none; }").arg(colour.name()));
}

QFrame *MakeButtonPanel(QWidget *parent, const QRect &geometry, const QColor &colour, const QString &caption,
                        int pixelSize, bool bold, QLabel **captionOut)
{
    auto *panel = new QFrame(parent);
    panel->setGeometry(geometry);
    SetPanelColour(panel, colour);
    panel->setCursor(Qt::PointingHandCursor);
    auto *label = new QLabel(caption, panel);
    // The label covers the panel exactly, so the centre alignment puts the caption in the middle
    // of the button.
    label->setGeometry(0, 0, geometry.width(), geometry.height());
    label->setAlignment(Qt::AlignCenter);
    QFont f(QString::fromUtf8(zox::edition::kFormFaceArial));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // The caption reacts like its panel: its mouse events go to the panel's filter.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    *captionOut = label;
    return panel;
}

bool TwoButtonDialogParts::Filter(QObject *watched, QEvent *event)
{
    const bool isRed = watched == red;
    if (isRed || watched == green) {
        auto *panel = static_cast<QFrame *>(watched);
        switch (event->type()) {
        case QEvent::Enter:
            SetPanelColour(panel, isRed ? kRedHover : kGreenHover);
            break;
        case QEvent::Leave:
            SetPanelColour(panel, isRed ? kRed : kGreen);
            break;
        case QEvent::MouseButtonRelease: {
            // A click is a press and a release on the button: a press dragged off it
            // and let go elsewhere does nothing.
            const auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::LeftButton && panel->rect().contains(me->position().toPoint())) {
                // Returning true takes the release, so the dialog's base filter never sees it; the
                // action may end the dialog with done().
                isRed ? onRed() : onGreen();
                return true;
            }
            break;
        }
        default:
            break;
        }
    } else if (watched == client) {
        // Only mouse events are QMouseEvents: the type is checked before the cast.
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            dragging = true;
            // The offset is the press point relative to the window's outer top-left, so each move
            // keeps that grip point under the cursor. Example: frame at (100,100), press at
            // (130,110), offset (30,10); cursor at (200,150) moves the frame to (170,140).
            dragOffset = static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - dialog->frameGeometry().topLeft();
        } else if (type == QEvent::MouseMove && dragging) {
            dialog->move(static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - dragOffset);
        } else if (type == QEvent::MouseButtonRelease) {
            dragging = false;
        }
    }
    return false;
}

} // namespace zox::calldlg
