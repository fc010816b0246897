#include "widgets/QtStarRating.h"

#include <QIcon>
#include <QPainter>

QtStarRating::QtStarRating(QWidget* parent) : QWidget(parent) {}

void QtStarRating::setRating(int stars) {
    if (stars == m_rating) return;
    m_rating = stars;
    update();
}

void QtStarRating::paintEvent(QPaintEvent*) {
    if (m_rating <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QIcon star(QString::fromLatin1(kStarPath));
    for (int i = 0; i < m_rating; ++i) star.paint(&painter, QRect(16 * i, height() / 2 - 6, 12, 12));
}
