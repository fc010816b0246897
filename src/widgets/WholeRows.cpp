#include "widgets/WholeRows.h"

#include <QAbstractItemModel>
#include <QListWidget>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

template <class View>
WholeRows<View>::WholeRows(QWidget* parent) : View(parent) {
    QObject::connect(this->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { snap(v); });
    QObject::connect(this->verticalScrollBar(), &QScrollBar::sliderReleased, this,
                     [this] { snap(this->verticalScrollBar()->value()); });
}

template <class View>
typename WholeRows<View>::Rows WholeRows<View>::rows() const {
    Rows out;
    const QAbstractItemModel* model = this->model();
    const int count = model ? model->rowCount(this->rootIndex()) : 0;
    bool haveFirst = false;
    QRect first;
    for (int i = 0; i < count; ++i) {
        if (this->isRowHidden(i)) continue;
        const QRect r = this->visualRect(model->index(i, this->modelColumn(), this->rootIndex()));
        if (!haveFirst) {
            first = r;
            haveFirst = true;
            out.top = first.top() + this->verticalOffset();
        } else if (r.top() != first.top()) {
            out.pitch = r.top() - first.top();
            break;
        }
    }
    return out;
}

template <class View>
int WholeRows<View>::rowPitch() const {
    return rows().pitch;
}

template <class View>
int WholeRows<View>::wholeRowsShown() const {
    const int pitch = rowPitch();
    return pitch > 0 ? this->viewport()->height() / pitch : 0;
}

template <class View>
int WholeRows<View>::wholeRowsHeight(int height) const {
    const Rows r = rows();
    // The frame and the contents margins around the rows.
    const int around = this->height() - this->contentsRect().height();
    if (r.pitch <= 0) return height;
    const int whole = (height - around - r.top) / r.pitch;
    return whole >= 1 ? around + r.top + whole * r.pitch : height;
}

template <class View>
void WholeRows<View>::updateGeometries() {
    View::updateGeometries();
    const Rows r = rows();
    int bottom = 0;
    if (r.pitch > 0) {
        // The height the list has, less the first row's offset above and the same below the last
        // row shown: the rows that fit whole.
        const int height = this->contentsRect().height();
        const int whole = (height - r.top) / r.pitch;
        if (whole >= 1) bottom = height - r.top - whole * r.pitch;
        this->verticalScrollBar()->setSingleStep(r.pitch);
        this->verticalScrollBar()->setPageStep(std::max(1, whole) * r.pitch);
    }
    if (this->viewportMargins().bottom() != bottom) this->setViewportMargins(0, 0, 0, bottom);
    snap(this->verticalScrollBar()->value());
}

template <class View>
void WholeRows<View>::snap(int value) {
    const int pitch = rowPitch();
    QScrollBar* bar = this->verticalScrollBar();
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

template <class View>
void WholeRows<View>::wheelEvent(QWheelEvent* event) {
    const int pitch = rowPitch();
    if (pitch <= 0 || event->angleDelta().y() == 0) {
        View::wheelEvent(event);
        return;
    }
    // A notch of the wheel (120) is one row.
    m_wheel += event->angleDelta().y();
    const int steps = m_wheel / 120;
    m_wheel -= steps * 120;
    QScrollBar* bar = this->verticalScrollBar();
    bar->setValue(std::clamp(bar->value() - steps * pitch, 0, bar->maximum()));
    event->accept();
}

template class WholeRows<QListView>;
template class WholeRows<QListWidget>;
