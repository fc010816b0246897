#include "widgets/QtMarqueeLabel.h"

#include <QPainter>
#include <QTextDocument>
#include <QTimerEvent>

QtMarqueeLabel::QtMarqueeLabel(QWidget* parent) : QLabel(parent) {
    setAttribute(Qt::WA_MouseTracking);
}

QtMarqueeLabel::~QtMarqueeLabel() {
    killRollTimer();
}

void QtMarqueeLabel::killRollTimer() {
    if (m_timerId != -1) killTimer(m_timerId);
    m_timerId = -1;
}

void QtMarqueeLabel::startRoll() {
    const bool rich =
        textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text()));
    if (!rich && pixmap().isNull()) m_rolling = true;
    updateRolling();
}

void QtMarqueeLabel::stopRoll() {
    m_rolling = false;
    killRollTimer();
    update();
}

void QtMarqueeLabel::updateRolling() {
    if (m_rolling) {
        const QFontMetrics metrics(font());
        m_textWidth = metrics.horizontalAdvance(text());
        if (width() < m_textWidth) {
            m_offset = 0;
            m_separator = QStringLiteral(" ");
            m_separatorWidth = metrics.horizontalAdvance(m_separator);
            killRollTimer();
            m_timerId = startTimer(m_speed, Qt::CoarseTimer);
            return;
        }
    }
    m_rolling = false;
    killRollTimer();
}

void QtMarqueeLabel::timerEvent(QTimerEvent* e) {
    if (e->timerId() != m_timerId) {
        QLabel::timerEvent(e);
        return;
    }
    if (!isVisible()) return;
    const int old = m_offset++;
    // Once the text has gone out at the left it comes back in from the right.
    if (old + 21 > m_separatorWidth + m_textWidth) m_offset = 1 - width();
    update();
}

void QtMarqueeLabel::paintEvent(QPaintEvent* e) {
    if (!m_rolling) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter painter(this);
    painter.drawText(rect().translated(-m_offset, 0), Qt::AlignVCenter | Qt::AlignLeft, m_separator + text());
}

void QtMarqueeLabel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    updateRolling();
}
