#include "widgets/TrayNotice.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

TrayNotice::TrayNotice(const QString& title, const QString& text)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("TrayNotice"));
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 14);
    layout->setSpacing(4);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("lblNoticeTitle"));
    m_text = new QLabel(text, this);
    m_text->setObjectName(QStringLiteral("lblNoticeText"));
    for (QLabel* label : {m_title, m_text}) {
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }
    // A little wider than its words: a notice as narrow as its text looks squeezed.
    setMinimumWidth(220);
}

TrayNotice::~TrayNotice() = default;

void TrayNotice::placeIn(const QRect& area) {
    ensurePolished();
    adjustSize();
    const QSize size(std::min(width(), area.width() - 2 * kMargin), height());
    resize(size);
    move(area.right() - kMargin - size.width() + 1, area.bottom() - kMargin - size.height() + 1);
}

void TrayNotice::showFor(int ms) {
    show();
    raise();
    QTimer::singleShot(std::max(0, ms), this, &QWidget::close);
}

void TrayNotice::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit clicked();
        close();
        return;
    }
    QWidget::mousePressEvent(event);
}
