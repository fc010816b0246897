#include "widgets/TitleBarCtrlWidget.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton* makeButton(QWidget* parent, const char* name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    button->setMinimumWidth(60);
    button->setMaximumWidth(60);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

TitleBarCtrlWidget::TitleBarCtrlWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TitleBarCtrlWidget"));
    resize(182, 40);
    setMinimumHeight(40);
    setMaximumHeight(40);

    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    auto* horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    verticalLayout->addLayout(horizontalLayout);
    m_btnMin = makeButton(this, "btnMin");
    m_btnMax = makeButton(this, "btnMax");
    m_btnClose = makeButton(this, "btnClose");
    horizontalLayout->addWidget(m_btnMin);
    horizontalLayout->addWidget(m_btnMax);
    horizontalLayout->addWidget(m_btnClose);
    retranslate();
    QMetaObject::connectSlotsByName(this);

    // A window maximised or restored anywhere in the program: each strip looks at its own window.
    qApp->installEventFilter(this);
    m_btnClose->installEventFilter(this);
    m_btnMin->setIcon(QIcon(QStringLiteral(":/icon/ic_min.svg")));
    m_btnMax->setIcon(QIcon(QStringLiteral(":/icon/ic_max.svg")));
    m_btnClose->setIcon(QIcon(QStringLiteral(":/icon/ic_close.svg")));
}

void TitleBarCtrlWidget::retranslate() {
    setWindowTitle(tr("TitleBarCtrlWidget"));
    m_btnMin->setToolTip(tr("最小化"));
    m_btnMax->setToolTip(tr("最大化"));
    m_btnMax->setWhatsThis(tr("最大化"));
    m_btnClose->setToolTip(tr("关闭"));
    updateMaxButton();
}

void TitleBarCtrlWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void TitleBarCtrlWidget::on_btnClose_clicked() {
    window()->close();
}

void TitleBarCtrlWidget::on_btnMax_clicked() {
    QWidget* w = window();
    if (w->isMaximized())
        w->showNormal();
    else
        w->showMaximized();
}

void TitleBarCtrlWidget::on_btnMin_clicked() {
    window()->showMinimized();
}

void TitleBarCtrlWidget::updateMaxButton() {
    if (window()->isMaximized()) {
        m_btnMax->setToolTip(tr("恢复"));
        m_btnMax->setIcon(QIcon(QStringLiteral(":/icon/ic_restore.svg")));
    } else {
        m_btnMax->setToolTip(tr("最大化"));
        m_btnMax->setIcon(QIcon(QStringLiteral(":/icon/ic_max.svg")));
    }
}

bool TitleBarCtrlWidget::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowStateChange) {
        updateMaxButton();
    } else if (watched == m_btnClose) {
        if (type == QEvent::Enter && m_btnClose->isEnabled())
            m_btnClose->setIcon(QIcon(QStringLiteral(":/icon/ic_close_hover.svg")));
        else if (type == QEvent::Leave)
            m_btnClose->setIcon(QIcon(QStringLiteral(":/icon/ic_close.svg")));
    }
    return false;
}
