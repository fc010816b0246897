#include "widgets/QtCarousel.h"

#include <QCursor>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>

#include "app/ThemeSheet.h"

QtCarousel::QtCarousel(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    setMouseTracking(true);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &QtCarousel::onTimeout);
}

QtCarousel::~QtCarousel() {
    m_timer->stop();
}

void QtCarousel::setItemSize(const QSize& size) {
    m_itemSize = size;
    setFixedHeight(size.height() + (m_indicatorInside ? 0 : kIndicatorHeight));
}

void QtCarousel::setIndicatorInside(bool inside) {
    m_indicatorInside = inside;
    if (m_itemSize.isValid()) setFixedHeight(m_itemSize.height() + (inside ? 0 : kIndicatorHeight));
}

void QtCarousel::setItems(QList<BannerItem> items) {
    m_items = std::move(items);
    m_drawn.clear();
    m_timer->start(10);
}

void QtCarousel::clear() {
    m_timer->stop();
    m_items.clear();
    m_drawn.clear();
    m_current = -1;
}

void QtCarousel::onTimeout() {
    const int n = m_items.size();
    if (n == 0) return;
    const int candidate = ((m_current + 1) % n + n) % n;
    // With loop off the end of the list ends the show: nothing is drawn until something moves it.
    if (m_current != -1 && candidate == 0 && !m_loop) {
        m_current = -1;
        return;
    }
    showIndex(candidate);
}

void QtCarousel::prev() {
    const int n = m_items.size();
    if (n == 0) return;
    // Nothing shown (before the first tick, after a loop-off end): one back is the last item.
    showIndex(m_current <= 0 || m_current >= n ? n - 1 : m_current - 1);
}

void QtCarousel::next() {
    const int n = m_items.size();
    if (n == 0) return;
    showIndex(m_current < 0 || m_current >= n - 1 ? 0 : m_current + 1);
}

void QtCarousel::showIndex(int index) {
    m_current = index;
    emit changed(index, m_items.at(index).userData);
    update();
    restartIfPlaying();
}

void QtCarousel::restartIfPlaying() {
    if (m_autoPlay && m_items.size() >= 2) m_timer->start(m_interval);
}

QRect QtCarousel::contentRect() const {
    QRect r = rect();
    if (!m_arrowsInside) r.adjust(kArrowMargin, 0, -kArrowMargin, 0);
    if (!m_indicatorInside) r.adjust(0, 0, 0, -kIndicatorHeight);
    return r;
}

QRect QtCarousel::indicatorRect(int i) const {
    const int n = m_items.size();
    return QRect((width() - 20 * n + 4) / 2 + 20 * i, height() - 10, 16, 4);
}

QRect QtCarousel::leftArrowRect() const {
    return QRect(18, (contentRect().height() - kArrowSize) / 2, kArrowSize, kArrowSize);
}

QRect QtCarousel::rightArrowRect() const {
    return QRect(width() - 54, (contentRect().height() - kArrowSize) / 2, kArrowSize, kArrowSize);
}

int QtCarousel::wholeRowGap() const {
    if (m_displayMode != Row || !m_itemSize.isValid()) return -1;
    const int n = m_items.size();
    const int w = m_itemSize.width();
    const int rw = contentRect().width();
    // The gap may narrow down to half the spacing.
    const bool fewEnough = m_maxVisible == -1 || n <= m_maxVisible;
    const int spare = rw - w * n;
    const int widest = n > 1 ? spare / (n - 1) : m_spacing;
    if (!fewEnough || spare < 0 || widest < m_spacing / 2) return -1;
    return m_alignment == Qt::AlignJustify ? widest : std::min(m_spacing, widest);
}

bool QtCarousel::hasControls() const {
    // A still row that dims none of its pictures shows no current one: nothing to move to.
    return wholeRowGap() < 0 || m_dimOpacity != 1.0f;
}

QVector<QtCarousel::Drawn> QtCarousel::layoutItems() const {
    QVector<Drawn> out;
    const int n = m_items.size();
    if (!hasShownItem()) return out;
    const int c = m_current;
    const QRect r = contentRect();
    const int rw = r.width();
    const int rh = r.height();
    const int prevIndex = c == 0 ? n - 1 : c - 1;
    const int nextIndex = c == n - 1 ? 0 : c + 1;
    // The centre card of the three-card arrangement; its x counts from the widget's left edge.
    const QRect centre(rw / 4, 0, rw / 2, rh);

    if (m_displayMode == ThreeCards) {
        if (n < 3) return out;
        out.push_back({prevIndex, centre.translated(-rw / 4, 0).adjusted(0, 16, 0, -16)});
        out.push_back({nextIndex, centre.translated(rw / 4, 0).adjusted(0, 16, 0, -16)});
        out.push_back({c, centre});
    } else if (m_displayMode == Single) {
        out.push_back({c, r});
    } else if (m_itemSize.isValid()) {
        const int w = m_itemSize.width();
        const int h = m_itemSize.height();
        // A short list that fits whole stands still in its own order, each picture once: centred,
        // or spread over the width when justified.
        const int stillGap = wholeRowGap();
        if (stillGap >= 0) {
            const int left = r.left() + (rw - w * n - stillGap * (n - 1)) / 2;
            for (int i = 0; i < n; ++i) out.push_back({i, QRect(left + i * (w + stillGap), 0, w, h)});
            return out;
        }
        const QRect current(r.center().x() - w / 2, 0, w, h);
        // Each side holds other items only, never one already drawn on the other side.
        int most = (n - 1) / 2;
        if (m_maxVisible != -1) most = std::min(most, m_maxVisible / 2);
        // Only whole cards: k at each side of the current one, as many as fit inside the content
        // area with the spacing, or with a gap narrowed down to half of it for one pair more.
        const int room = std::min(current.left() - r.left(), r.right() - current.right());
        const auto gapFor = [w, room](int pairs) { return room / pairs - w; };
        int k = 0;
        while (k < most && gapFor(k + 1) >= m_spacing) ++k;
        int gap = m_spacing;
        if (k < most && gapFor(k + 1) >= m_spacing / 2) {
            ++k;
            gap = gapFor(k);
        }
        out.push_back({c, current});
        for (int j = 1; j <= k; ++j) {
            out.push_back({(c + j) % n, current.translated(j * (w + gap), 0)});
            out.push_back({(c + n - j) % n, current.translated(-j * (w + gap), 0)});
        }
    } else {
        if (n < 3) return out;
        const int shift = rw / 2 + m_spacing;
        out.push_back({prevIndex, centre.translated(-shift, 0)});
        out.push_back({nextIndex, centre.translated(shift, 0)});
        out.push_back({c, centre});
    }
    return out;
}

int QtCarousel::itemAt(const QPoint& pos) const {
    for (auto it = m_drawn.crbegin(); it != m_drawn.crend(); ++it)
        if (it->rect.contains(pos) && it->index < m_items.size()) return it->index;
    return -1;
}

void QtCarousel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_drawn.clear();
    const QRect content = contentRect();
    const bool controls = hasControls();

    if (hasShownItem()) {
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        for (BannerItem& item : m_items) item.rect = QRect();
        const QVector<Drawn> chosen = layoutItems();

        painter.save();
        painter.setClipRect(content);
        for (const Drawn& d : chosen) {
            if (!d.rect.isValid()) continue;
            BannerItem& item = m_items[d.index];
            item.rect = d.rect;
            // A click reaches only what can be seen: the part inside the content area.
            m_drawn.push_back({d.index, d.rect.intersected(content)});
            painter.setOpacity(1.0);
            const QPixmap scaled =
                item.pixmap.isNull()
                    ? QPixmap()
                    : item.pixmap.scaled(d.rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (m_radius > 0) {
                painter.save();
                QPainterPath path;
                path.addRoundedRect(QRectF(d.rect), m_radius, m_radius, Qt::AbsoluteSize);
                painter.setClipPath(path, Qt::IntersectClip);
                painter.drawPixmap(d.rect, scaled);
                painter.restore();
            } else {
                painter.drawPixmap(d.rect, scaled);
            }
            if (m_dimOpacity != 1.0f && d.index != m_current) {
                painter.setOpacity(m_dimOpacity);
                const QColor shade = ThemeSheet::colour(QStringLiteral("banner-shade"));
                painter.setPen(shade);
                painter.setBrush(shade);
                painter.drawRoundedRect(d.rect, m_radius, m_radius, Qt::AbsoluteSize);
            }
        }
        painter.restore();

        painter.setPen(Qt::NoPen);
        if (!controls) return;
        painter.setBrush(m_indicatorColor.isValid() ? m_indicatorColor
                                                    : ThemeSheet::colour(QStringLiteral("banner-indicator")));
        for (int i = 0; i < m_items.size(); ++i) {
            painter.setOpacity(i == m_current ? 1.0 : 0.2);
            painter.drawRoundedRect(indicatorRect(i), 2, 2, Qt::AbsoluteSize);
        }
    }

    const bool arrows =
        m_arrowMode == ArrowsAlways || (m_arrowMode == ArrowsOnHover && m_hovered) || m_items.isEmpty();
    if (!arrows || !controls) return;
    painter.setRenderHint(QPainter::Antialiasing);
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    for (const bool left : {true, false}) {
        const QRect square = left ? leftArrowRect() : rightArrowRect();
        // A dark disc under a light arrow, ringed in the arrow's colour: the arrow reads on its disc,
        // the disc against a light picture or page, the ring against a dark one.
        const QColor arrow = ThemeSheet::colour(QStringLiteral("banner-arrow"));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemeSheet::colour(QStringLiteral("banner-arrow-disc")));
        painter.setOpacity(m_hovered && square.contains(pointer) ? 0.9 : 0.7);
        painter.drawEllipse(square);
        painter.setOpacity(0.7);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(arrow, 1.5));
        painter.drawEllipse(QRectF(square).adjusted(0.75, 0.75, -0.75, -0.75));
        painter.setOpacity(1.0);
        painter.setPen(QPen(arrow, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPoint c = square.center();
        const int tip = left ? -3 : 3;
        painter.drawLine(c + QPoint(tip, 0), c + QPoint(-tip, -6));
        painter.drawLine(c + QPoint(tip, 0), c + QPoint(-tip, 6));
    }
}

void QtCarousel::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (m_arrowMode != ArrowsNever && hasControls()) {
        if (leftArrowRect().contains(pos)) {
            prev();
            e->ignore();
            return;
        }
        if (rightArrowRect().contains(pos)) {
            next();
            e->ignore();
            return;
        }
    }
    if (m_current != -1) {
        // Only the topmost picture under the pointer: the side cards lie under the centre card.
        const int hit = itemAt(pos);
        if (hit != -1) emit clicked(hit, m_items.at(hit).userData);
    }
    QWidget::mouseReleaseEvent(e);
}

void QtCarousel::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    const bool controls = hasControls();
    for (int i = 0; controls && i < m_items.size(); ++i) {
        if (indicatorRect(i).contains(pos)) {
            showIndex(i);
            QWidget::mouseMoveEvent(e);
            return;
        }
    }
    if (controls && m_arrowMode != ArrowsNever &&
        (leftArrowRect().contains(pos) || rightArrowRect().contains(pos))) {
        update();
    } else if (m_current != -1) {
        static const QMetaMethod clickedSignal = QMetaMethod::fromSignal(&QtCarousel::clicked);
        const bool pointing = itemAt(pos) != -1 && isSignalConnected(clickedSignal);
        const Qt::CursorShape shape = pointing ? Qt::PointingHandCursor : Qt::ArrowCursor;
        if (cursor().shape() != shape) setCursor(shape);
    }
    QWidget::mouseMoveEvent(e);
}

void QtCarousel::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Left)
        prev();
    else if (e->key() == Qt::Key_Right)
        next();
    QWidget::keyReleaseEvent(e);
}

void QtCarousel::enterEvent(QEnterEvent* e) {
    m_hovered = true;
    if (m_pauseOnHover && m_current != -1) m_timer->stop();
    update();
    QWidget::enterEvent(e);
}

void QtCarousel::leaveEvent(QEvent* e) {
    m_hovered = false;
    if (m_autoPlay && !m_timer->isActive()) m_timer->start(m_interval);
    update();
    QWidget::leaveEvent(e);
}
