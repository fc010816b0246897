#include "widgets/WholeRowList.h"

#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

WholeRowList::WholeRowList(QWidget* parent) : QListWidget(parent) {
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &WholeRowList::snap);
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
            [this] { snap(verticalScrollBar()->value()); });
}

WholeRowList::Rows WholeRowList::rows() const {
    Rows out;
    if (count() < 2) return out;
    const QRect first = visualItemRect(item(0));
    out.top = first.top() + verticalOffset();
    for (int i = 1; i < count(); ++i) {
        const QRect r = visualItemRect(item(i));
        if (r.top() != first.top()) {
            out.pitch = r.top() - first.top();
            break;
        }
    }
    return out;
}

int WholeRowList::rowPitch() const {
    return rows().pitch;
}

int WholeRowList::wholeRowsShown() const {
    const int pitch = rowPitch();
    return pitch > 0 ? viewport()->height() / pitch : 0;
}

void WholeRowList::updateGeometries() {
    QListWidget::updateGeometries();
    const Rows r = rows();
    int bottom = 0;
    if (r.pitch > 0) {
        // The height the list has, less the first row's offset above and the same below the last
        // row shown: the rows that fit whole.
        const int height = contentsRect().height();
        const int whole = (height - r.top) / r.pitch;
        if (whole >= 1) bottom = height - r.top - whole * r.pitch;
        verticalScrollBar()->setSingleStep(r.pitch);
        verticalScrollBar()->setPageStep(std::max(1, whole) * r.pitch);
    }
    if (viewportMargins().bottom() != bottom) setViewportMargins(0, 0, 0, bottom);
    snap(verticalScrollBar()->value());
}

void WholeRowList::snap(int value) {
    const int pitch = rowPitch();
    QScrollBar* bar = verticalScrollBar();
    if (m_snapping || pitch <= 0 || bar->isSliderDown() || value % pitch == 0 || value == bar->maximum()) {
        m_lastValue = value;
        return;
    }
    // Onwards in the direction it moved: a row asked to be shown is shown whole.
    int row = value > m_lastValue ? (value + pitch - 1) / pitch : value / pitch;
    const int target = std::min(row * pitch, bar->maximum());
    m_snapping = true;
    bar->setValue(target);
    m_snapping = false;
    m_lastValue = bar->value();
}

void WholeRowList::wheelEvent(QWheelEvent* event) {
    const int pitch = rowPitch();
    if (pitch <= 0 || event->angleDelta().y() == 0) {
        QListWidget::wheelEvent(event);
        return;
    }
    // A notch of the wheel (120) is one row.
    m_wheel += event->angleDelta().y();
    const int steps = m_wheel / 120;
    m_wheel -= steps * 120;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(std::clamp(bar->value() - steps * pitch, 0, bar->maximum()));
    event->accept();
}
