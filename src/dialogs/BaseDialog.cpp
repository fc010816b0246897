#include "dialogs/BaseDialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ThemeSheet.h"
#include "widgets/FramelessHelper.h"
#include "widgets/TitleBarCtrlWidget.h"

namespace {

constexpr int kResizeBorder = 3;
// How far the shadow reaches out from the dialog's edge, and how far it falls below.
constexpr int kShadowReach = 18;
constexpr int kShadowDrop = 6;

// The dialogs shown, in the order they were shown: the last one still open is what a new dialog
// stands in front of.
QList<QPointer<BaseDialog>>& shownDialogs() {
    static QList<QPointer<BaseDialog>> shown;
    return shown;
}

// The 1 px edge: a child laid over the whole dialog, above its other children, that lets every
// input through.
class DialogEdge : public QWidget {
public:
    explicit DialogEdge(QWidget* dialog) : QWidget(dialog) {
        setObjectName(QStringLiteral("dialogEdge"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemeSheet::colour(QStringLiteral("dialog-edge")));
        const QRect r = rect();
        const int w = BaseDialog::kEdgeWidth;
        painter.drawRect(QRect(r.left(), r.top(), r.width(), w));
        painter.drawRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w));
        painter.drawRect(QRect(r.left(), r.top() + w, w, r.height() - 2 * w));
        painter.drawRect(QRect(r.right() - w + 1, r.top() + w, w, r.height() - 2 * w));
    }
};

// The layer over the window behind a dialog: it dims that window and draws the dialog's shadow on
// it, where the dialog stands. Painted by the program, so it shows without a compositor too.
class DialogBackdrop : public QWidget {
public:
    DialogBackdrop(QWidget* behind, BaseDialog* dialog) : QWidget(behind), m_dialog(dialog) {
        setObjectName(QStringLiteral("dialogBackdrop"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        behind->installEventFilter(this);
        follow();
        show();
        raise();
    }

    void follow() {
        setGeometry(parentWidget()->rect());
        update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) follow();
        if (watched == parentWidget() && event->type() == QEvent::ChildAdded) raise();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ThemeSheet::colour(QStringLiteral("backdrop")));
        if (!m_dialog) return;
        // Where the dialog stands over the window behind (this layer's parent, at its origin), from the
        // two windows' geometries: on X11 a dialog's mapToGlobal was seen to answer the screen's
        // origin while its geometry was right, which drew the shadow as a dark block in the window's
        // corner and none around the dialog.
        const QRect dialog(m_dialog->geometry().topLeft() - parentWidget()->geometry().topLeft(),
                           m_dialog->size());
        // A soft shadow: rings of falling strength around the dialog, each a little larger.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Each ring adds a little: where more rings overlap, nearer the dialog, the shadow is darker.
        QColor shade = ThemeSheet::colour(QStringLiteral("dialog-shadow"));
        shade.setAlpha(qMax(1, shade.alpha() / kShadowReach));
        painter.setBrush(shade);
        for (int i = kShadowReach; i >= 1; --i) {
            const QRectF ring = QRectF(dialog).adjusted(-i, -i + kShadowDrop / 2, i, i + kShadowDrop);
            painter.drawRoundedRect(ring, i + 2, i + 2);
        }
    }

private:
    QPointer<BaseDialog> m_dialog;
};

}  // namespace

BaseDialog::BaseDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::MSWindowsFixedSizeDialogHint);
    m_edge = new DialogEdge(this);
}

BaseDialog::~BaseDialog() {
    dropBackdrop();
}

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
    layout->setContentsMargins(kTitleInset, 0, 0, 0);
    m_titleLayout = layout;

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
    m_edge->setGeometry(rect());
    m_edge->raise();
    alignTitle();
    QDialog::showEvent(event);
    layBackdrop();
}

void BaseDialog::hideEvent(QHideEvent* event) {
    dropBackdrop();
    QDialog::hideEvent(event);
}

void BaseDialog::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (m_backdrop) m_backdrop->update();
}

void BaseDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    m_edge->setGeometry(rect());
    m_edge->raise();
    if (m_backdrop) m_backdrop->update();
}

void BaseDialog::alignTitle() {
    if (!m_titleLayout) return;
    // The content's left edge: the margin of the frame's content widget, when it keeps one.
    int inset = kTitleInset;
    const auto* central = findChild<QWidget*>(QStringLiteral("centralWidget"), Qt::FindDirectChildrenOnly);
    if (central && central->layout() && central->layout()->contentsMargins().left() > 0)
        inset = central->layout()->contentsMargins().left();
    QMargins margins = m_titleLayout->contentsMargins();
    if (margins.left() == inset) return;
    margins.setLeft(inset);
    m_titleLayout->setContentsMargins(margins);
}

void BaseDialog::layBackdrop() {
    if (m_backdrop) return;
    QList<QPointer<BaseDialog>>& shown = shownDialogs();
    shown.removeIf([](const QPointer<BaseDialog>& d) { return d.isNull(); });
    QWidget* behind = nullptr;
    for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
        if (*it != this && (*it)->isVisible()) {
            behind = it->data();
            break;
        }
    }
    if (!behind && parentWidget()) behind = parentWidget()->window();
    shown.removeIf([this](const QPointer<BaseDialog>& d) { return d.data() == this; });
    shown.append(QPointer<BaseDialog>(this));
    if (!behind || behind == this) return;
    m_backdrop = new DialogBackdrop(behind, this);
}

void BaseDialog::dropBackdrop() {
    shownDialogs().removeIf([this](const QPointer<BaseDialog>& d) { return d.data() == this || d.isNull(); });
    delete m_backdrop.data();
    m_backdrop = nullptr;
}

void BaseDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}
