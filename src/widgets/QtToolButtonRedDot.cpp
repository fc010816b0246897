#include "widgets/QtToolButtonRedDot.h"

#include <QPainter>
#include <algorithm>

#include "app/ThemeSheet.h"

namespace {

// The badge's digits: a little smaller than the badge is high.
QFont badgeFont(QFont font, int height) {
    font.setHintingPreference(QFont::PreferNoHinting);
    // A badge too small for any digit still gets a valid font size.
    font.setPixelSize(std::max(1, height * 2 / 3));
    font.setLetterSpacing(QFont::PercentageSpacing, 92);
    font.setBold(true);
    return font;
}

}  // namespace

QtToolButtonRedDot::QtToolButtonRedDot(QWidget* parent) : QToolButton(parent) {}

void QtToolButtonRedDot::setCount(int count) {
    m_count = count;
    update();
}

QRect QtToolButtonRedDot::dotRect() const {
    QSize size = m_dotSize;
    if (size.width() < 0 || size.height() < 0) {
        const int side = 3 * height() / 7;
        size = QSize(side, side);
    }
    const QRect widget = rect();
    QRect r(widget.topLeft(), size);
    if (m_alignment & Qt::AlignLeft) r.moveLeft(m_margin);
    if (m_alignment & Qt::AlignRight) r.moveRight(widget.right() - m_margin);
    if (m_alignment & Qt::AlignTop) r.moveTop(m_margin);
    if (m_alignment & Qt::AlignBottom) r.moveBottom(widget.bottom() - m_margin);
    if (m_alignment & Qt::AlignHCenter) r.moveCenter(QPoint(widget.center().x(), r.center().y()));
    if (m_alignment & Qt::AlignVCenter) r.moveCenter(QPoint(r.center().x(), widget.center().y()));
    return r;
}

void QtToolButtonRedDot::paintEvent(QPaintEvent* e) {
    QToolButton::paintEvent(e);
    if (m_count <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect r = dotRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_dotColor.isValid() ? m_dotColor : ThemeSheet::colour(QStringLiteral("count-badge")));
    painter.drawRoundedRect(QRectF(r), r.height() / 2.0, r.height() / 2.0);
    painter.setFont(badgeFont(painter.font(), r.height()));
    painter.setPen(m_textColor.isValid() ? m_textColor
                                         : ThemeSheet::colour(QStringLiteral("count-badge-text")));
    painter.drawText(r, Qt::AlignCenter, QString::number(m_count));
}
