#include "dialogs/BaseDialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/FramelessHelper.h"
#include "widgets/TitleBarCtrlWidget.h"

namespace {
constexpr int kResizeBorder = 3;
}

BaseDialog::BaseDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::MSWindowsFixedSizeDialogHint);
}

BaseDialog::~BaseDialog() = default;

void BaseDialog::retranslate() {}

BaseDialog::Frame BaseDialog::buildFrame(const QString& layoutName, int centralStretch) {
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(layoutName);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    Frame frame{new QWidget(this), new QWidget(this)};
    frame.titleBar->setObjectName(QStringLiteral("wigTitleBar"));
    // The strip is as high as its window buttons, and its height is the caption's from the start.
    frame.titleBar->setFixedHeight(40);
    frame.central->setObjectName(QStringLiteral("centralWidget"));
    layout->addWidget(frame.titleBar);
    layout->addWidget(frame.central, centralStretch);
    return frame;
}

void BaseDialog::initTitleBar(QWidget* titleBar) {
    auto* layout = new QHBoxLayout(titleBar);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* icon = new QLabel(titleBar);
    icon->setObjectName(QStringLiteral("lblTitleIcon"));
    icon->setScaledContents(true);
    layout->addWidget(icon, 0, Qt::AlignLeft | Qt::AlignVCenter);

    auto* title = new QLabel(windowTitle(), titleBar);
    title->setObjectName(QStringLiteral("lblTitle"));
    layout->addWidget(title, 1, Qt::AlignLeft | Qt::AlignVCenter);

    m_titleBarCtrl = new TitleBarCtrlWidget(this);
    layout->addWidget(m_titleBarCtrl, 0, Qt::AlignRight | Qt::AlignTop);
    m_titleBarCtrl->btnMax()->hide();
    m_titleBarCtrl->btnMin()->hide();

    m_frameless = new FramelessHelper(this);
    m_frameless->setDraggableMargins(kResizeBorder, kResizeBorder, kResizeBorder, kResizeBorder);
    m_frameless->setTitleBarHeight(titleBar->height());
    m_frameless->addExcludeItem(icon);
    m_frameless->addExcludeItem(title);
    m_frameless->addExcludeItem(m_titleBarCtrl);
    m_frameless->addExcludeItem(m_titleBarCtrl->btnClose());
    m_frameless->addExcludeItem(m_titleBarCtrl->btnMax());
    m_frameless->addExcludeItem(m_titleBarCtrl->btnMin());
}

void BaseDialog::keyPressEvent(QKeyEvent* event) {
    QDialog::keyPressEvent(event);
}

void BaseDialog::showEvent(QShowEvent* event) {
    if (m_firstShow && parentWidget()) {
        m_firstShow = false;
        const QWidget* top = parentWidget()->window();
        move(top->x() + (top->width() - width()) / 2, top->y() + (top->height() - height()) / 2);
    }
    QDialog::showEvent(event);
}

void BaseDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}
