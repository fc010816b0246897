#include "widgets/LoadingWidget2.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <QtSvgWidgets/QSvgWidget>

LoadingWidget2::Owner& LoadingWidget2::Owner::operator=(Owner&& other) noexcept {
    if (this != &other) {
        reset();
        m_overlay = other.m_overlay;
        other.m_overlay = nullptr;
    }
    return *this;
}

void LoadingWidget2::Owner::reset() {
    delete m_overlay.data();
    m_overlay = nullptr;
}

LoadingWidget2::LoadingWidget2(QWidget* parent, Mode mode) : QFrame(parent), m_mode(mode), m_covered(parent) {
    setObjectName(mode == Mode::Note ? QStringLiteral("LoadingNote") : QStringLiteral("LoadingWidget2"));
    // A child widget of parent, not a window of its own.
    setWindowFlags(Qt::FramelessWindowHint);
    if (mode == Mode::Blocking) {
        setWindowModality(Qt::WindowModal);
        // Its look (a dimmed layer) is the theme's: "LoadingWidget2" in the style sheet.
        setAttribute(Qt::WA_StyledBackground);
    } else {
        // Clicks go on to what lies below; it never takes the focus.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // Its look (a dark rounded note) is the theme's: "#LoadingNote" in the style sheet.
        setAttribute(Qt::WA_StyledBackground);
    }

    auto* layout = new QVBoxLayout(this);
    m_box = new QWidget(this);
    layout->addWidget(m_box, 0, Qt::AlignCenter);
    auto* innerLayout = new QVBoxLayout(m_box);
    auto* svg = new QSvgWidget(QStringLiteral(":/loading.svg"), m_box);
    svg->setFixedSize(50, 50);
    m_label = new QLabel(tr("加载中"), m_box);
    m_label->setObjectName(QStringLiteral("lblLoading"));
    m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    innerLayout->addWidget(svg, 0, Qt::AlignHCenter);
    innerLayout->addWidget(m_label, 0, Qt::AlignHCenter);
    fitToCovered();

    if (mode == Mode::Blocking) {
        // Keys go to the focus widget and shortcuts to their owners, wherever the overlay is: only a
        // look at every event of the application catches those of the covered window.
        qApp->installEventFilter(this);
    } else if (parent) {
        // Only to follow the covered widget's size.
        parent->installEventFilter(this);
    }
}

LoadingWidget2::~LoadingWidget2() = default;

LoadingWidget2::Owner LoadingWidget2::showLoading(QWidget* parent, const QString& text) {
    auto* overlay = new LoadingWidget2(parent);
    if (!text.isEmpty()) overlay->m_label->setText(text);
    overlay->show();
    overlay->raise();
    return Owner(overlay);
}

LoadingWidget2::Owner LoadingWidget2::showNote(QWidget* parent, const QString& text) {
    auto* note = new LoadingWidget2(parent, Mode::Note);
    if (!text.isEmpty()) note->m_label->setText(text);
    note->fitToCovered();
    note->show();
    note->raise();
    return Owner(note);
}

void LoadingWidget2::fitToCovered() {
    if (!m_covered) return;
    if (m_mode == Mode::Blocking) {
        resize(m_covered->size());
        return;
    }
    m_label->adjustSize();
    adjustSize();
    move((m_covered->width() - width()) / 2, (m_covered->height() - height()) / 2);
}

QString LoadingWidget2::text() const {
    return m_label->text();
}

namespace {

bool isKeyboard(QEvent::Type type) {
    return type == QEvent::KeyPress || type == QEvent::KeyRelease;
}

bool isMouse(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
    }
}

// The window a shortcut belongs to: its parent's for a QShortcut, any of its widgets' for an action.
bool shortcutIn(QObject* receiver, const QWidget* window) {
    if (auto* shortcut = qobject_cast<QShortcut*>(receiver)) {
        auto* owner = qobject_cast<QWidget*>(shortcut->parent());
        return owner && owner->window() == window;
    }
    if (auto* action = qobject_cast<QAction*>(receiver)) {
        const auto objects = action->associatedObjects();
        for (QObject* o : objects) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && w->window() == window) return true;
        }
    }
    return false;
}

}  // namespace

bool LoadingWidget2::blocks(QObject* receiver, QEvent* event) const {
    if (m_mode == Mode::Note || !m_covered || !isVisible()) return false;
    const QEvent::Type type = event->type();
    const QWidget* window = m_covered->window();
    if (type == QEvent::Shortcut) return shortcutIn(receiver, window);
    if (!isKeyboard(type) && !isMouse(type)) return false;

    if (auto* w = qobject_cast<QWidget*>(receiver)) {
        if (w == this || isAncestorOf(w)) return false;
        if (isKeyboard(type)) return w->window() == window;
        return w == m_covered || m_covered->isAncestorOf(w);
    }
    if (auto* qwindow = qobject_cast<QWindow*>(receiver))
        return isKeyboard(type) && qwindow == window->windowHandle();
    return false;
}

bool LoadingWidget2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == m_covered) fitToCovered();
    return blocks(watched, event);
}

// The layer takes every click and wheel turn over the covered widget: ignored, they would go on to
// the covered widget, its parent.
void LoadingWidget2::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void LoadingWidget2::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void LoadingWidget2::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void LoadingWidget2::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void LoadingWidget2::wheelEvent(QWheelEvent* event) {
    event->accept();
}
