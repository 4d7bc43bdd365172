/*
 * Paints the panel in one colour or in a top-to-bottom gradient, then optionally a bottom line and
 * a one-pixel frame. Each setter stores its colours and calls update(), so the change appears on
 * the next paint.
 */
#include "console/ui/SkinPanel.h"

#include <QLinearGradient>
#include <QPainter>

TSkinPanel::TSkinPanel(QWidget *parent, QColor colour) : QWidget(parent), m_top(colour), m_bottom(colour)
{
    // paintEvent fills the whole rectangle, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSkinPanel::SetColour(QColor colour)
{
    // A flat colour is stored at both ends; paintEvent reads only m_top when m_gradient is false.
    m_top = m_bottom = colour;
    m_gradient = false;
    update();
}

void TSkinPanel::SetGradient(QColor top, QColor bottom)
{
    m_top = top;
    m_bottom = bottom;
    m_gradient = true;
    update();
}

void TSkinPanel::SetBottomLine(QColor colour)
{
    m_line = colour;
    m_hasLine = true;
    update();
}

void TSkinPanel::SetFlatBorder(bool on, QColor colour)
{
    m_hasBorder = on;
    m_border = colour;
    update();
}

void TSkinPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_gradient) {
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, m_top);
        g.setColorAt(1, m_bottom);
        p.fillRect(rect(), g);
    } else {
        p.fillRect(rect(), m_top);
    }
    if (m_hasLine) {
        p.setPen(m_line);
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
    if (m_hasBorder) {
        p.setPen(m_border);
        p.setBrush(Qt::NoBrush);
        // Shrinking by one pixel keeps the one-pixel pen inside the widget: a 100x30 panel is
        // framed over x 0..99 and y 0..29.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
