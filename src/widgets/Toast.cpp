#include "widgets/Toast.h"

#include <QCoreApplication>
#include <QRect>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "utils/core/Log.h"

namespace {

// The property the themes can select on ("Toast[kind=\"error\"]").
const char* kindName(AppUtil2::Kind kind) {
    switch (kind) {
        case AppUtil2::Kind::Info:
            return "info";
        case AppUtil2::Kind::Success:
            return "success";
        case AppUtil2::Kind::Warning:
            return "warning";
        case AppUtil2::Kind::Error:
            return "error";
    }
    return "info";
}

const char* background(AppUtil2::Kind kind) {
    switch (kind) {
        case AppUtil2::Kind::Success:
            return "rgba(35, 130, 70, 230)";
        case AppUtil2::Kind::Warning:
            return "rgba(200, 120, 20, 235)";
        case AppUtil2::Kind::Error:
            return "rgba(200, 50, 50, 235)";
        case AppUtil2::Kind::Info:
            break;
    }
    return "rgba(40, 40, 40, 220)";
}

constexpr int kMargin = 20;

}  // namespace

Toast::Toast(AppUtil2::Kind kind, const QString& text, QWidget* window) : QLabel(window), m_kind(kind) {
    setObjectName(QStringLiteral("Toast"));
    setProperty("kind", QString::fromLatin1(kindName(kind)));
    setText(text);
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Its own sheet wins over the application's, which colours every widget's background.
    setStyleSheet(QStringLiteral("QLabel#Toast { background-color: %1; color: #ffffff; border-radius: 6px;"
                                 " padding: 10px 18px; }")
                      .arg(QLatin1String(background(kind))));
}

Toast* Toast::showToast(AppUtil2::Kind kind, const QString& text, QWidget* over, int durationMs) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        LOG_WARN("toast off the GUI thread dropped");
        return nullptr;
    }
    if (!over) return nullptr;
    QWidget* window = over->window();

    // One at a time per window: stacked toasts would hide each other anyway.
    for (Toast* old : window->findChildren<Toast*>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }

    auto* toast = new Toast(kind, text, window);
    toast->placeOver(over);
    toast->show();
    toast->raise();
    QTimer::singleShot(std::max(0, durationMs), toast, [toast] {
        toast->hide();
        toast->deleteLater();
    });
    return toast;
}

void Toast::placeOver(QWidget* over) {
    QWidget* window = parentWidget();
    setMaximumWidth(std::max(120, window->width() - 2 * kMargin));
    adjustSize();
    // A long text wraps to the width it got; what still does not fit the window is cut off.
    const int w = std::min(width(), window->width());
    const int h = std::min(hasHeightForWidth() ? heightForWidth(w) : height(), window->height());
    const QRect area(over->mapTo(window, QPoint(0, 0)), over->size());
    QRect box(0, 0, w, h);
    box.moveCenter(area.center());
    // Kept inside the window, however small or off-centre the widget it belongs to.
    box.moveLeft(std::clamp(box.left(), 0, window->width() - w));
    box.moveTop(std::clamp(box.top(), 0, window->height() - h));
    setGeometry(box);
}
