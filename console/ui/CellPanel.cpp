#include "console/ui/CellPanel.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
// Colours of the tiles (0x56534B and 0x353026 as BGR).
const QColor kTop(0x4B, 0x53, 0x56);
const QColor kBottom(0x26, 0x30, 0x35);
const QColor kBorder(0x26, 0x30, 0x35);
const QColor kSelection(0xFF, 0xFF, 0x00); // 0xFFFF as BGR
constexpr int kBorderWidth = 2;
constexpr int kFrameWidth = 2; // a flat bold border
} // namespace

CellPanel::CellPanel(QWidget *owner) : QWidget(owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::TabFocus);
}

void CellPanel::SetSelected(bool selected)
{
    if (IsSelected() == selected)
        return;
    SetSelectedLook(selected);
}

void CellPanel::SetSelectedLook(bool selected)
{
    selected_ = selected;
    update();
}

void CellPanel::SetRaised(bool raised)
{
    if (raised_ == raised)
        return;
    raised_ = raised;
    update();
}

void CellPanel::paintEvent(QPaintEvent *)
{
    // From the edge inwards: the outer border while raised (its highlight and shadow are
    // the border colour, so one more pixel of it), the border width in the border colour,
    // the selection's bold frame while selected, and the gradient within them.
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, kBorder);
    const int band = kBorderWidth + (raised_ ? 1 : 0);
    r.adjust(band, band, -band, -band);
    if (selected_) {
        p.fillRect(r, kSelection);
        r.adjust(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth);
    }
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kTop);
    g.setColorAt(1, kBottom);
    p.fillRect(r, g);
}

void CellPanel::OnMouseDownHandler(Qt::MouseButton button)
{
    if (button == Qt::LeftButton)
        SetRaised(true);
}

void CellPanel::OnMouseUpHandler(Qt::MouseButton button)
{
    if (button == Qt::LeftButton)
        SetRaised(false);
}

void CellPanel::mousePressEvent(QMouseEvent *event)
{
    OnMouseDownHandler(event->button());
    if (event->button() == Qt::LeftButton)
        armed_ = true;
}

void CellPanel::mouseReleaseEvent(QMouseEvent *event)
{
    OnMouseUpHandler(event->button());
    if (event->button() != Qt::LeftButton)
        return;
    const bool click = armed_ && rect().contains(event->position().toPoint());
    armed_ = false;
    if (click)
        OnClickHandler(this);
}

void CellPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    OnMouseDownHandler(event->button());
}
