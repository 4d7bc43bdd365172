/*
 * Builds the shared borderless box and its behaviour. The constructor lays the title, middle and
 * bottom panels at fixed rectangles and registers the close picture in the image map.
 * AddBottomButton adds further picture buttons whose captions forward their clicks to them. Every
 * way out handled here calls done with kResultOk or kResultClose. The title panel and title label
 * are watched by the event filter, which drags the window, and showEvent centres the box each time
 * it is shown.
 */
#include "console/ui/SkinDialog.h"

#include "core/Edition.h"
#include "console/ui/SkinImageMap.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

namespace {
// The object name limits the style sheet to this frame, so child labels with other names keep
// their own look; border is spliced in as raw style text.
QFrame *MakePanel(QWidget *parent, const QRect &rect, const char *colour, const char *border)
{
    auto *panel = new QFrame(parent);
    panel->setGeometry(rect);
    panel->setAutoFillBackground(true);
    panel->setObjectName(QStringLiteral("panel"));
    panel->setStyleSheet(QStringLiteral("QFrame#panel { background-color: %1; %2 }").arg(colour, border));
    return panel;
}
} // namespace

TSkinDialog::TSkinDialog(QWidget *owner, const QString &title, int titleWidth, bool boldTitle,
                         const QString &closeHint)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    // The three panels stack to fill the fixed height: title 0–30, middle 30–110 and bottom
    // 110–150.
    setFixedSize(300, 150);
    setModal(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x00, 0x1C, 0x27));
    setPalette(pal);
    setAutoFillBackground(true);
    QFont font(QString::fromUtf8(zox::edition::kFormFace));
    font.setPixelSize(11);
    setFont(font);

    m_pImageMap = new SkinImageMap(4, this);
    c_pPanelTitle = MakePanel(this, QRect(0, 0, 300, 30), "#002D3E", "border-bottom: 1px solid #1B4A5C;");
    c_pLabelTitle = new QLabel(title, c_pPanelTitle);
    // The title is centred within its first titleWidth pixels, and the close picture takes 270–300
    // of the same panel.
    c_pLabelTitle->setGeometry(0, 0, titleWidth, 30);
    c_pLabelTitle->setAlignment(Qt::AlignCenter);
    QFont titleFont(QString::fromUtf8(zox::edition::kFormFace));
    titleFont.setPixelSize(13);
    titleFont.setBold(boldTitle);
    c_pLabelTitle->setFont(titleFont);
    c_pLabelTitle->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    c_pImageClose = new QLabel(c_pPanelTitle);
    c_pImageClose->setGeometry(270, 0, 30, 30);
    c_pImageClose->setAlignment(Qt::AlignCenter);
    c_pImageClose->setToolTip(closeHint);
    m_pImageMap->Add(c_pImageClose,
                     {"IMG_BTN_CLOSE_NORMAL", "IMG_BTN_CLOSE_NORMAL", "IMG_BTN_CLOSE_FOCUSED", "IMG_BTN_CLOSE_PRESSED"});
    m_pImageMap->SetOnClick(c_pImageClose, [this](QLabel *) { OnImageCloseClick(); });
    c_pPanelTitle->installEventFilter(this);
    c_pLabelTitle->installEventFilter(this);

    c_pPanelMiddle = MakePanel(this, QRect(0, 30, 300, 80), "#343D41",
                               "border-top: 1px solid #2A3236; border-bottom: 1px solid #2A3236;");
    c_pPanelBottom = MakePanel(this, QRect(0, 110, 300, 40), "#343D41", "border-top: 1px solid #2A3236;");
}

QLabel *TSkinDialog::AddBottomButton(int x, int y, const std::array<std::string, 4> &names, const QString &caption,
                                     QLabel **captionLabel, std::function<void()> onClick)
{
    auto *image = new QLabel(c_pPanelBottom);
    image->setGeometry(x, y, 60, 24);
    image->setAlignment(Qt::AlignCenter);
    m_pImageMap->Add(image, names);
    // The lambda holds its own copy of onClick, so the caller's function object may go out of
    // scope.
    m_pImageMap->SetOnClick(image, [onClick](QLabel *) { onClick(); });
    auto *label = new QLabel(caption, c_pPanelBottom);
    label->setGeometry(x, y, 60, 24);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setStyleSheet(QStringLiteral("color: #FFFFFF; background: transparent;"));
    // The caption clicks like its picture but changes no picture.
    m_pImageMap->AddClickAlias(label, image);
    // captionLabel may be null when the caller needs no handle to the caption.
    if (captionLabel)
        *captionLabel = label;
    return image;
}

void TSkinDialog::SetImageCtrlStatus(QLabel *control, int state) { m_pImageMap->SetImageCtrlStatus(control, state); }

int TSkinDialog::GetImageCtrlStatus(QLabel *control) const { return m_pImageMap->GetImageCtrlStatus(control); }

void TSkinDialog::OnImageCloseClick() { done(kResultClose); }

void TSkinDialog::OnImageOkClick() { done(kResultOk); }

void TSkinDialog::reject() { done(kResultClose); }

void TSkinDialog::keyPressEvent(QKeyEvent *event)
{
    // Return and keypad Enter both answer OK; QDialog::keyPressEvent is never called, so its own
    // key handling never runs.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        done(kResultOk);
        return;
    }
    // No other key acts, Esc included.
    event->accept();
}

void TSkinDialog::showEvent(QShowEvent *event)
{
    // Centred on the console's window when one shows, else on the screen.
    QWidget *anchor = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    // The area stays invalid when there is neither a visible anchor nor a screen, and the box then
    // keeps its position.
    QRect area;
    // The check anchor != this covers the case where the box itself is the active window.
    if (anchor && anchor != this && anchor->isVisible())
        area = anchor->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
    QDialog::showEvent(event);
}

bool TSkinDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Title panel and title label drag the window with the left button.
    if (watched == c_pPanelTitle || watched == c_pLabelTitle) {
        // Only mouse events are QMouseEvents: the type is checked before the cast.
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_dragging = true;
            // The grab point's offset from the frame corner is kept so that the window moves
            // without jumping under the pointer.
            m_dragOffset = static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - frameGeometry().topLeft();
            return true;
        }
        if (type == QEvent::MouseMove && m_dragging) {
            move(static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - m_dragOffset);
            return true;
        }
        // A release of any button ends the drag and is consumed, even when no drag was running.
        if (event->type() == QEvent::MouseButtonRelease) {
            m_dragging = false;
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
