#include "widgets/QtPagination.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace {

const QString kEllipsis = QStringLiteral("...");

}  // namespace

QtPagination::QtPagination(QWidget* parent) : QWidget(parent), m_layout(new QHBoxLayout(this)) {
    setMouseTracking(true);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
    m_prev = makeButton(QStringLiteral("btnPrev"));
    m_next = makeButton(QStringLiteral("btnNext"));
    m_layout->addWidget(m_prev);
    m_layout->addWidget(m_next);
    connect(m_prev, &QToolButton::clicked, this, &QtPagination::onPrevClicked);
    connect(m_next, &QToolButton::clicked, this, &QtPagination::onNextClicked);
}

QToolButton* QtPagination::makeButton(const QString& name) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setFixedSize(32, 32);
    button->setAutoRaise(true);
    // The pointer over a button moves the button, not the pager: its entering and leaving tell.
    button->installEventFilter(this);
    return button;
}

int QtPagination::pageCount() const {
    if (m_pageSize == 0) return 0;
    return static_cast<int>(std::ceil(static_cast<double>(m_total) / m_pageSize));
}

int QtPagination::layoutCase() const {
    const int pages = pageCount();
    const int c = m_pagerCount;
    if (c >= pages) return 1;
    if (m_current <= c / 2 + 1) return 2;
    if (m_current < pages - c / 2) return 3;
    return 4;
}

int QtPagination::buttonCount() const {
    switch (layoutCase()) {
        case 1:
            return std::max(pageCount(), 0);
        case 3:
            return m_pagerCount + 2;
        default:
            return m_pagerCount + 1;
    }
}

QSize QtPagination::sizeHint() const {
    return QSize(36 * buttonCount() - 4, 32);
}

void QtPagination::refresh() {
    m_leftStep = nullptr;
    m_rightStep = nullptr;
    const int pages = pageCount();
    const int c = m_pagerCount;
    const int n = m_current;
    const int layoutKind = layoutCase();
    const int count = buttonCount();

    while (m_pages.size() < count) {
        QToolButton* button = makeButton(QStringLiteral("btnPage"));
        button->setCheckable(true);
        connect(button, &QToolButton::clicked, this, [this, button] { onPageClicked(button); });
        m_pages.prepend(button);
        m_layout->insertWidget(1, button);
    }
    while (m_pages.size() > count) {
        // The button may be the one whose click led here: it goes once its click has returned.
        QToolButton* surplus = m_pages.takeLast();
        m_layout->removeWidget(surplus);
        surplus->hide();
        surplus->deleteLater();
    }

    auto label = [&](int j) -> QString {
        if (j == 1) return QStringLiteral("1");
        switch (layoutKind) {
            case 1:
                return QString::number(j);
            case 2:
                if (j == count) return QString::number(pages);
                if (j == count - 1) return kEllipsis;
                return QString::number(j);
            case 3:
                if (j == 2 || j == count - 1) return kEllipsis;
                if (j == count) return QString::number(pages);
                return QString::number(n + j - c / 2 - 2);
            default:
                if (j == 2) return kEllipsis;
                return QString::number(pages + j - c - 1);
        }
    };

    const QString currentText = QString::number(n);
    QList<QToolButton*> all{m_prev};
    all += m_pages;
    all += m_next;
    for (int i = 0; i < all.size(); ++i) {
        QToolButton* button = all.at(i);
        button->setProperty(kBigStepProperty, 0);
        if (button == m_prev) {
            button->setText(m_prevText);
        } else if (button == m_next) {
            button->setText(m_nextText);
        } else {
            const int j = i;  // 1-based among the page buttons: the previous button is at 0
            button->setText(label(j));
            if ((layoutKind == 3 || layoutKind == 4) && j == 2) {
                button->setProperty(kBigStepProperty, -1);
                m_leftStep = button;
            } else if ((layoutKind == 2 || layoutKind == 3) && j == count - 1) {
                button->setProperty(kBigStepProperty, 1);
                m_rightStep = button;
            }
        }
        button->setChecked(button->text() == currentText);
        button->setAutoRaise(true);
    }

    m_prev->setVisible(true);
    m_prev->setEnabled(!(n == 1 || pages < 1));
    m_next->setVisible(true);
    m_next->setEnabled(!(n == pages || pages < 1));

    setVisible(true);
    updateBigStepTexts();
    updateGeometry();
}

void QtPagination::updateBigStepTexts() {
    if (m_leftStep) m_leftStep->setText(m_leftStep->underMouse() ? QStringLiteral("<<") : kEllipsis);
    if (m_rightStep) m_rightStep->setText(m_rightStep->underMouse() ? QStringLiteral(">>") : kEllipsis);
}

bool QtPagination::eventFilter(QObject* watched, QEvent* event) {
    const bool enter = event->type() == QEvent::Enter;
    if ((enter || event->type() == QEvent::Leave) && (watched == m_leftStep || watched == m_rightStep)) {
        const QString arrow = watched == m_leftStep ? QStringLiteral("<<") : QStringLiteral(">>");
        static_cast<QToolButton*>(watched)->setText(enter ? arrow : kEllipsis);
    }
    return QWidget::eventFilter(watched, event);
}

void QtPagination::mouseMoveEvent(QMouseEvent* e) {
    updateBigStepTexts();
    QWidget::mouseMoveEvent(e);
}

void QtPagination::onPageClicked(QToolButton* button) {
    const int pages = pageCount();
    const int step = button->property(kBigStepProperty).toInt();
    if (step != 0)
        m_current += step * (m_pagerCount - 2);
    else
        m_current = button->text().toInt();
    if (m_current <= 0) m_current = 1;
    if (pages < m_current) m_current = pages;
    refresh();
    emit currentChanged(m_current);
    emit changed(m_current);
}

void QtPagination::onNextClicked() {
    const int pages = pageCount();
    m_current += 1;
    if (pages < m_current) m_current = pages;
    refresh();
    emit currentChanged(m_current);
    emit nextClicked(m_current);
    emit changed(m_current);
}

void QtPagination::onPrevClicked() {
    m_current -= 1;
    if (m_current < 1) m_current = 1;
    refresh();
    emit currentChanged(m_current);
    emit prevClicked(m_current);
    emit changed(m_current);
}
