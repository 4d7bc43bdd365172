/*
 * Wraps a ScrollBarModel in a small widget. The model holds range, view, line and position and
 * computes the thumb's height and top. The widget lays out the arrows, the track and the thumb
 * from its own size. Its event filter turns mouse events on those parts into model calls. After
 * each model call that reports a move, the thumb is re-placed and onScroll_ is called. arrows_
 * tracks the normal, focused and pressed pictures of the two arrows.
 */
#include "console/ui/TScrollBarCtrl.h"

#include "core/ui/PngResource.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

using namespace zox::skin;

namespace {
const QColor kBarColour(0x0D, 0x22, 0x2A);   // 0x2A220D as BGR
const QColor kThumbColour(0x35, 0x48, 0x50); // 0x504835 as BGR
// A one-pixel gap around the arrows and the track, which shows the bar colour painted by
// paintEvent.
constexpr int kPadding = 1;

// The track and the thumb paint themselves through the bar.
class Part : public QWidget {
public:
    using QWidget::QWidget;
    // With no paint callback set, as for the track, paintEvent draws nothing and the bar's fill
    // shows through.
    std::function<void(QPainter &)> paint;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!paint)
            return;
        QPainter p(this);
        paint(p);
    }
};
} // namespace

TScrollBarCtrl::TScrollBarCtrl(QWidget *owner)
    : QWidget(owner), upArrow_(new QLabel(this)), downArrow_(new QLabel(this)), track_(new Part(this)),
      thumb_(new Part(track_))
{
    resize(kWidth, kInitialHeight);
    setMinimumWidth(kWidth);
    for (QLabel *a : {upArrow_, downArrow_}) {
        a->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        a->setAttribute(Qt::WA_TranslucentBackground);
        a->installEventFilter(this);
    }
    track_->installEventFilter(this);
    thumb_->installEventFilter(this);
    // A plain panel in its colour, at rest, under the pointer and while dragged.
    static_cast<Part *>(thumb_)->paint = [this](QPainter &p) { p.fillRect(thumb_->rect(), kThumbColour); };
    // Geometry holds only until LayoutParts. At kWidth 14 the track is 12 wide, so x 1 and width
    // 10 leave one pixel on each side.
    thumb_->setGeometry(1, 0, 10, 10);

    arrows_.Add(upArrow_, {"IMG_SCROLL_ARROW_UP_NORMAL", "IMG_SCROLL_ARROW_UP_NORMAL", "IMG_SCROLL_ARROW_UP_FOCUSED",
                           "IMG_SCROLL_ARROW_UP_PRESSED"});
    arrows_.Add(downArrow_, {"IMG_SCROLL_ARROW_DOWN_NORMAL", "IMG_SCROLL_ARROW_DOWN_NORMAL",
                             "IMG_SCROLL_ARROW_DOWN_FOCUSED", "IMG_SCROLL_ARROW_DOWN_PRESSED"});
    SetImageCtrlStatus(upArrow_, kPictureNormal);
    SetImageCtrlStatus(downArrow_, kPictureNormal);
    // Needs the arrows and the track to exist; it also gives the model its first track height.
    LayoutParts();
}

void TScrollBarCtrl::SetImageCtrlStatus(QLabel *picture, int state)
{
    if (!picture)
        return;
    // The enabled flag is passed so a disabled arrow gets its disabled picture. The lambda loads
    // the chosen picture name into the label.
    arrows_.SetImageCtrlStatus(picture, state, picture->isEnabled(),
                               [](QObject *c, const std::string &n) { LoadPngResource(static_cast<QLabel *>(c), QString::fromStdString(n)); });
}

int TScrollBarCtrl::GetImageCtrlStatus(const QLabel *picture) const
{
    return arrows_.GetImageCtrlStatus(picture);
}

void TScrollBarCtrl::LayoutParts()
{
    // For a bar 200 high with arrows A high, the arrows sit at y 1 and y 199-A, and the track
    // spans y 1+A for 198-2A pixels.
    const int w = width() - 2 * kPadding;
    const int arrow = ScrollBarModel::kArrowHeight;
    upArrow_->setGeometry(kPadding, kPadding, w, arrow);
    downArrow_->setGeometry(kPadding, height() - kPadding - arrow, w, arrow);
    // Clamped at 0 when the bar is shorter than its two arrows and padding.
    const int trackHeight = std::max(height() - 2 * kPadding - 2 * arrow, 0);
    track_->setGeometry(kPadding, kPadding + arrow, w, trackHeight);
    model_.SetTrackHeight(trackHeight);
    PlaceThumb();
}

void TScrollBarCtrl::PlaceThumb()
{
    // The thumb is never drawn taller than the track.
    const int h = std::min(model_.ThumbHeight(), track_->height());
    thumb_->setGeometry(1, model_.ThumbTop(), 10, h);
}

void TScrollBarCtrl::resizeEvent(QResizeEvent *)
{
    LayoutParts();
}

void TScrollBarCtrl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kBarColour);
}

void TScrollBarCtrl::SetParams(int range, int view, int line, int position)
{
    // The model reports whether it had to clamp the position. In that case the owner is told,
    // since its offset changed without any user action.
    const bool clamped = model_.SetParams(range, view, line, position);
    PlaceThumb();
    if (clamped)
        ScrollChanged();
}

void TScrollBarCtrl::UpdateTrackPos()
{
    model_.UpdateTrackPos();
    PlaceThumb();
}

void TScrollBarCtrl::ScrollChanged()
{
    if (onScroll_)
        onScroll_(this);
}

// Shared by the line, page, reset and track-click moves: a call that did not move anything neither
// re-places the thumb nor notifies the owner.
void TScrollBarCtrl::Step(bool moved)
{
    if (!moved)
        return;
    PlaceThumb();
    ScrollChanged();
}

void TScrollBarCtrl::ScrollLineUp() { Step(model_.ScrollLineUp()); }
void TScrollBarCtrl::ScrollLineDown() { Step(model_.ScrollLineDown()); }
void TScrollBarCtrl::ScrollPageUp() { Step(model_.ScrollPageUp()); }
void TScrollBarCtrl::ScrollPageDown() { Step(model_.ScrollPageDown()); }
void TScrollBarCtrl::ResetViewport(int row) { Step(model_.ResetViewport(row)); }

bool TScrollBarCtrl::eventFilter(QObject *watched, QEvent *event)
{
    // Picture loader handed to the image table on each pointer change.
    auto show = [](QObject *c, const std::string &n) { LoadPngResource(static_cast<QLabel *>(c), QString::fromStdString(n)); };
    if (watched == upArrow_ || watched == downArrow_) {
        QLabel *arrow = static_cast<QLabel *>(watched);
        const bool enabled = arrow->isEnabled();
        switch (event->type()) {
        case QEvent::Enter:
            arrows_.OnPointer(arrow, PointerEvent::Enter, enabled, show);
            break;
        case QEvent::Leave:
            arrows_.OnPointer(arrow, PointerEvent::Leave, enabled, show);
            break;
        case QEvent::MouseButtonPress:
        // A double click updates the picture but disarms the arrow. Of a double click's two
        // press-release pairs, only the first scrolls.
        case QEvent::MouseButtonDblClick:
            arrows_.OnPointer(arrow, PointerEvent::Down, enabled, show);
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                armedArrow_ = event->type() == QEvent::MouseButtonPress ? arrow : nullptr;
            // Arrow presses are consumed so they go no further.
            return true;
        case QEvent::MouseButtonRelease: {
            auto *me = static_cast<QMouseEvent *>(event);
            arrows_.OnPointer(arrow, PointerEvent::Up, enabled, show);
            if (me->button() != Qt::LeftButton)
                return true;
            // A click: pressed and released over the same enabled arrow.
            const bool click = armedArrow_ == arrow && enabled && arrow->rect().contains(me->position().toPoint());
            armedArrow_ = nullptr;
            if (click)
                arrow == upArrow_ ? ScrollLineUp() : ScrollLineDown();
            return true;
        }
        default:
            break;
        }
        // Other arrow events pass through to the arrow.
        return false;
    }
    if (watched == track_) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *me = static_cast<QMouseEvent *>(event);
            // The click's y is given to the model in track coordinates. Releases with other
            // buttons or outside the track are consumed without scrolling.
            if (me->button() == Qt::LeftButton && track_->rect().contains(me->position().toPoint()))
                Step(model_.TrackClick(static_cast<int>(me->position().y())));
            return true;
        }
        return false;
    }
    if (watched == thumb_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::LeftButton) {
                dragging_ = true;
                // The press y is taken relative to the thumb.
                model_.BeginDrag(static_cast<int>(me->position().y()));
            }
            return true;
        }
        case QEvent::MouseMove: {
            auto *me = static_cast<QMouseEvent *>(event);
            // Checking buttons() ignores moves when the left button is no longer down, even though
            // dragging_ is still set.
            if (dragging_ && (me->buttons() & Qt::LeftButton)) {
                const bool changed = model_.DragTo(static_cast<int>(me->position().y()));
                PlaceThumb();
                if (changed)
                    ScrollChanged();
            }
            return true;
        }
        case QEvent::MouseButtonRelease:
            // A release of any button ends the drag.
            dragging_ = false;
            return true;
        default:
            break;
        }
    }
    // Events on any other object, and thumb events not handled above, get the default handling.
    return QWidget::eventFilter(watched, event);
}
