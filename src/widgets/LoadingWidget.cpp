#include "widgets/LoadingWidget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtSvgWidgets/QSvgWidget>
#include <algorithm>

#include "base/AppPaths.h"
#include "base/PoolTask.h"

namespace {

// The time-out picture's own size (image/timeout.svg).
constexpr QSize kTimeoutPictureSize(160, 120);

// The fully transparent rows under a picture's drawing.
int clearRowsBelow(const QImage& image) {
    for (int y = image.height() - 1; y >= 0; --y) {
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) return image.height() - 1 - y;
    }
    return 0;
}

QSpacerItem* verticalSpacer() {
    return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

}  // namespace

LoadingWidget::LoadingWidget(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content) {
    setObjectName(QStringLiteral("LoadingWidget"));
    resize(111, 212);

    auto* verticalLayout4 = new QVBoxLayout(this);
    verticalLayout4->setObjectName(QStringLiteral("verticalLayout_4"));
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("stack"));
    verticalLayout4->addWidget(m_stack);

    m_wigLoading = new QWidget();
    m_wigLoading->setObjectName(QStringLiteral("wigLoading"));
    auto* verticalLayout = new QVBoxLayout(m_wigLoading);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(4);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    auto* gif = new QSvgWidget(QStringLiteral(":/loading.svg"), this);
    gif->setObjectName(QStringLiteral("lblGif"));
    gif->setFixedSize(50, 50);
    m_lblLoading = new QLabel(m_wigLoading);
    m_lblLoading->setObjectName(QStringLiteral("lblLoading"));
    m_lblLoading->setAlignment(Qt::AlignCenter);
    verticalLayout->addItem(verticalSpacer());
    verticalLayout->addWidget(gif, 0, Qt::AlignCenter);
    verticalLayout->addWidget(m_lblLoading);
    verticalLayout->addItem(verticalSpacer());
    m_stack->addWidget(m_wigLoading);

    m_wigTimeout = new QWidget();
    m_wigTimeout->setObjectName(QStringLiteral("wigTimeout"));
    auto* verticalLayout3 = new QVBoxLayout(m_wigTimeout);
    verticalLayout3->setObjectName(QStringLiteral("verticalLayout_3"));
    auto* picture = new QLabel(m_wigTimeout);
    picture->setObjectName(QStringLiteral("label_4"));
    // Drawn when the page is first shown (most starts never show it), in a place of its size from
    // the start.
    picture->setMinimumSize(kTimeoutPictureSize);
    picture->setScaledContents(false);
    picture->setAlignment(Qt::AlignCenter);
    m_lblPicture = picture;
    m_lblTimeout = new QLabel(m_wigTimeout);
    m_lblTimeout->setObjectName(QStringLiteral("lblTimerout"));
    m_lblTimeout->setAlignment(Qt::AlignCenter);
    m_btnTry = new QPushButton(m_wigTimeout);
    m_btnTry->setObjectName(QStringLiteral("btnTry2"));
    verticalLayout3->addItem(verticalSpacer());
    verticalLayout3->addWidget(picture);
    verticalLayout3->addWidget(m_lblTimeout);
    m_buttonGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    verticalLayout3->addItem(m_buttonGap);
    // A button of its own size under the text, not a bar across the page.
    m_btnTry->setMinimumWidth(96);
    verticalLayout3->addWidget(m_btnTry, 0, Qt::AlignHCenter);
    verticalLayout3->addItem(verticalSpacer());
    m_stack->addWidget(m_wigTimeout);
    m_stack->setCurrentWidget(m_wigLoading);
    retranslate();

    verticalLayout4->setAlignment(Qt::AlignCenter);
    connect(m_btnTry, &QPushButton::clicked, this, [this] {
        if (!m_content) return;
        m_done = false;
        m_pending = true;
        schedule();
    });
    lower();
}

LoadingWidget::~LoadingWidget() = default;

void LoadingWidget::retranslate() {
    setWindowTitle(tr("LoadingWidget2"));
    m_lblLoading->setText(tr("加载中"));
    m_lblTimeout->setText(tr("处理超时"));
    m_btnTry->setText(tr("重试"));
}

void LoadingWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void LoadingWidget::showPage(int page, const QString& text) {
    if (page == 0) {
        m_lblLoading->setText(text.isEmpty() ? tr("加载中") : text);
        m_stack->setCurrentWidget(m_wigLoading);
        m_stack->setStyleSheet(QStringLiteral("#stack { background-color: transparent;}"));
    } else if (page == 1) {
        m_lblTimeout->setText(text.isEmpty() ? tr("加载失败") : text);
        if (m_lblPicture->pixmap().isNull()) {
            const QPixmap picture(QStringLiteral(":/image/timeout.svg"));
            m_lblPicture->setPixmap(picture);
            m_pictureClearBelow = clearRowsBelow(picture.toImage());
        }
        spaceRetryButton();
        m_stack->setCurrentWidget(m_wigTimeout);
    }
}

void LoadingWidget::spaceRetryButton() {
    // Where the text's drawing lies in its line's box (centred in it), from its tight outline.
    m_lblTimeout->ensurePolished();
    const QFontMetrics metrics = m_lblTimeout->fontMetrics();
    const QRect ink = metrics.tightBoundingRect(m_lblTimeout->text());
    const int box = m_lblTimeout->sizeHint().height();
    const int baseline = (box - metrics.height()) / 2 + metrics.ascent();
    const int clearAbove = baseline + ink.top();
    const int clearBelow = box - (baseline + ink.bottom() + 1);
    const int gap = m_pictureClearBelow + clearAbove - clearBelow;
    m_buttonGap->changeSize(0, std::max(0, gap), QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_wigTimeout->layout()->invalidate();
}

void LoadingWidget::showLoading(const CbTask& task) {
    if (!m_content) return;
    m_done = false;
    m_pending = true;
    m_task = task;
    // Started at once rather than after the window's first paint: the task's requests run while the
    // window draws itself.
    runSequence();
}

void LoadingWidget::setCoversContent(bool covers) {
    m_covers = covers;
    if (!m_content || m_done || !m_pending) return;
    if (covers && !m_inPlace)
        takeContentsPlace();
    else if (!covers && m_inPlace)
        giveContentBack();
}

void LoadingWidget::schedule() {
    QTimer::singleShot(0, this, &LoadingWidget::runSequence);
}

void LoadingWidget::takeContentsPlace() {
    setFixedSize(m_content->size());
    m_content->hide();
    if (QWidget* holder = m_content->parentWidget()) {
        if (QLayout* layout = holder->layout())
            delete layout->replaceWidget(m_content, this, Qt::FindChildrenRecursively);
    }
    m_inPlace = true;
    show();
    raise();
}

void LoadingWidget::giveContentBack() {
    m_content->show();
    if (QWidget* holder = m_content->parentWidget()) {
        if (QLayout* layout = holder->layout())
            delete layout->replaceWidget(this, m_content, Qt::FindChildrenRecursively);
    }
    m_inPlace = false;
    m_content->raise();
    hide();
}

void LoadingWidget::runSequence() {
    if (!m_done && m_content) {
        showPage(0, QString());
        if (m_covers && !m_inPlace) takeContentsPlace();
    }
    // Made here, read only on the GUI thread: the pool thread merely carries it back.
    QPointer<LoadingWidget> self(this);
    const int run = ++m_run;
    threadPool()->start(
        caughtTask("loading task", [self, run, task = m_task] {
            // A task that throws has failed (code 0); its answer comes back all the same.
            std::pair<int, QString> answer{0, QString()};
            if (task) runCaught("loading task", [&] { answer = task(); });
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, run, answer] {
                    if (self) self->finishSequence(run, answer.first, answer.second);
                },
                Qt::QueuedConnection);
        }),
        0);
}

void LoadingWidget::finishSequence(int run, int code, const QString& message) {
    if (run != m_run || m_done) return;
    if (code == kCodeOk) {
        m_done = true;
        m_pending = false;
        if (m_content && parentWidget() && m_inPlace) giveContentBack();
    } else {
        showPage(1, code == kCodeOffline ? tr("离线") : message);
    }
}
