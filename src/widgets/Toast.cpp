#include "widgets/Toast.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QThread>
#include <algorithm>
#include <cmath>

#include "app/ThemeSheet.h"
#include "base/AppConfig.h"
#include "base/Log.h"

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

QString iconOf(AppUtil2::Kind kind) {
    switch (kind) {
        case AppUtil2::Kind::Success:
            return QStringLiteral(":/icon/ic_success_24px.svg");
        case AppUtil2::Kind::Warning:
            return QStringLiteral(":/icon/ic_warn_24px.svg");
        case AppUtil2::Kind::Error:
            return QStringLiteral(":/icon/ic_error_24px.svg");
        case AppUtil2::Kind::Info:
            break;
    }
    return QStringLiteral(":/icon/ic_info_24px.svg");
}

constexpr int kFontPixelSize = 16;
constexpr int kHorizontalExtra = 72;  // icon, its gap and both paddings
constexpr int kVerticalExtra = 32;
constexpr int kTop = 8;
constexpr int kIconPos = 16;
constexpr int kIconSize = 20;
constexpr int kTextShift = 24;
constexpr int kWindowMargin = 20;
constexpr qreal kFadedOpacity = 0.5;
// The places a toast tries, this far apart, and how far above its place it starts to slide in.
constexpr int kPlaceStep = 4;
constexpr int kSlideIn = 24;

// The title strips of the window (its own, a dialog's), in the window's coordinates.
QList<QRect> titleStrips(QWidget* window) {
    QList<QRect> out;
    for (QWidget* strip : window->findChildren<QWidget*>(QStringLiteral("wigTitleBar")))
        if (strip->isVisible() && strip->window() == window)
            out << QRect(strip->mapTo(window, QPoint(0, 0)), strip->size());
    return out;
}

// Where the window shows a button, in its coordinates: only the part in sight (a row's button
// scrolled out of its list takes no room). The widget the toast is about is left out: a toast about
// a button shows over it.
QList<QRect> buttonAreas(QWidget* window, const QWidget* over) {
    QList<QRect> out;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->window() != window || button == over) continue;
        const QRect seen = button->visibleRegion().boundingRect();
        if (seen.isEmpty()) continue;
        out << seen.translated(button->mapTo(window, QPoint(0, 0)));
    }
    return out;
}

}  // namespace

Toast::Style Toast::style(AppUtil2::Kind kind, int theme) {
    // The colours of the theme the toast was raised for, by the kind's name ("toast-error-text").
    const QString root =
        theme == kThemeDark ? QStringLiteral(":/theme/dark") : QStringLiteral(":/theme/night");
    const QString stem = QStringLiteral("toast-%1-").arg(QLatin1String(kindName(kind)));
    auto colour = [&root, &stem](const char* part) {
        return ThemeSheet::colourIn(root, stem + QLatin1String(part));
    };
    return {colour("border"), colour("background"), colour("text"), iconOf(kind)};
}

Toast::Toast(AppUtil2::Kind kind, const QString& text, int theme, int durationMs, QWidget* window)
    : QWidget(window), m_text(text), m_kind(kind), m_durationMs(std::max(0, durationMs)), m_theme(theme) {
    setObjectName(QStringLiteral("Toast"));
    setProperty("kind", QString::fromLatin1(kindName(kind)));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

QFont Toast::textFont() const {
    QFont f = font();
    f.setPixelSize(kFontPixelSize);
    return f;
}

Toast* Toast::showToast(AppUtil2::Kind kind, const QString& text, QWidget* over, int durationMs, int theme) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        LOG_WARN("toast off the GUI thread dropped");
        return nullptr;
    }
    if (!over) return nullptr;
    if (theme < 0) theme = AppConfig::instance ? AppConfig::instance->get().Theme : 1;
    // In the window, not in the widget: a button or a list would clip it.
    QWidget* window = over->window();

    // One at a time per window: toasts in one place would hide each other.
    for (Toast* old : window->findChildren<Toast*>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }

    auto* toast = new Toast(kind, text, theme, durationMs, window);
    toast->placeOver(over);
    toast->showAnimated();
    return toast;
}

Toast* Toast::info(QWidget* parent, const QString& text, int theme) {
    return showToast(AppUtil2::Kind::Info, text, parent, kDefaultDurationMs, theme);
}

Toast* Toast::success(QWidget* parent, const QString& text, int theme) {
    return showToast(AppUtil2::Kind::Success, text, parent, kDefaultDurationMs, theme);
}

Toast* Toast::warning(QWidget* parent, const QString& text, int theme) {
    return showToast(AppUtil2::Kind::Warning, text, parent, kDefaultDurationMs, theme);
}

Toast* Toast::error(QWidget* parent, const QString& text, int theme) {
    return showToast(AppUtil2::Kind::Error, text, parent, kDefaultDurationMs, theme);
}

QRect Toast::textRect() const {
    // Leaves the icon's side free and centres like a box shifted right by kTextShift.
    return rect().adjusted(2 * kTextShift, 0, -kTextShift, 0);
}

void Toast::placeOver(QWidget* over) {
    QWidget* window = parentWidget();
    // The painter lays the text out at fractional widths: a whole-pixel width rounded down would
    // push the last character onto a line of its own. Measured the same way, rounded up.
    const QFontMetricsF fm(textFont());
    const int textWidth = int(std::ceil(fm.horizontalAdvance(m_text))) + 1;
    // A text wider than the window wraps to the window's width rather than running off both sides.
    const int maxWidth = std::max(kHorizontalExtra + 48, window->width() - 2 * kWindowMargin);
    const int w = std::min(textWidth + kHorizontalExtra, maxWidth);
    const QRectF textBox = fm.boundingRect(QRectF(0, 0, w - kHorizontalExtra, 1 << 20),
                                           Qt::TextWordWrap | Qt::AlignHCenter, m_text);
    QRect area(over->mapTo(window, QPoint(0, 0)), over->size());
    // Never over a title strip (a dialog's, the window's): what it concerns starts below it.
    const QList<QRect> strips = titleStrips(window);
    for (const QRect& strip : strips)
        if (strip.intersects(area) && strip.top() <= area.top())
            area.setTop(std::max(area.top(), strip.bottom() + 1));
    // What still does not fit below the toast's place in the window is cut off.
    const int lineHeight = int(std::ceil(fm.height()));
    const int minHeight = lineHeight + kVerticalExtra;
    const int h = std::min(std::max(lineHeight, int(std::ceil(textBox.height()))) + kVerticalExtra,
                           std::max(minHeight, window->height() - area.top() - kTop));
    resize(w, h);

    int x = area.left() + (area.width() - w) / 2;
    x = std::clamp(x, 0, std::max(0, window->width() - w));
    // Nor over a button: the first place from the top of what it concerns that leaves every button
    // (and title strip) clear, else the one that covers the least of them.
    QList<QRect> keepClear = strips;
    keepClear += buttonAreas(window, over);
    const int lowest = std::max(area.top() + kTop, std::min(area.bottom(), window->height()) - h - kTop);
    int best = area.top() + kTop;
    qint64 bestCovered = -1;
    for (int y = area.top() + kTop; y <= lowest; y += kPlaceStep) {
        const QRect spot(x, y, w, h);
        qint64 covered = 0;
        for (const QRect& r : keepClear) {
            const QRect common = r.intersected(spot);
            if (!common.isEmpty()) covered += qint64(common.width()) * common.height();
        }
        if (bestCovered < 0 || covered < bestCovered) {
            best = y;
            bestCovered = covered;
        }
        if (covered == 0) break;
    }
    m_restingPos = QPoint(x, best);
    // It slides in from just above its place, inside what it concerns.
    m_hiddenPos = QPoint(x, std::max(area.top(), best - kSlideIn));
    move(m_hiddenPos);
}

void Toast::showAnimated() {
    show();
    raise();

    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(kFadedOpacity);
    setGraphicsEffect(effect);

    // In: slide down and fade in together; then stay; then the same backwards, and go.
    auto makeSlide = [this, effect](QObject* parent) {
        auto* group = new QParallelAnimationGroup(parent);
        auto* move = new QPropertyAnimation(this, "pos", group);
        move->setDuration(kSlideMs);
        move->setStartValue(m_hiddenPos);
        move->setEndValue(m_restingPos);
        auto* fade = new QPropertyAnimation(effect, "opacity", group);
        // Whole before the slide's last pixel: at rest the toast is fully there.
        fade->setDuration(kSlideMs * 4 / 5);
        fade->setStartValue(kFadedOpacity);
        fade->setEndValue(1.0);
        return group;
    };
    auto* sequence = new QSequentialAnimationGroup(this);
    sequence->addAnimation(makeSlide(sequence));
    sequence->addPause(m_durationMs);
    QParallelAnimationGroup* out = makeSlide(this);
    out->setDirection(QAbstractAnimation::Backward);
    connect(sequence, &QAbstractAnimation::finished, out, [out] { out->start(); });
    connect(out, &QAbstractAnimation::finished, this, &QObject::deleteLater, Qt::SingleShotConnection);
    sequence->start();
}

void Toast::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                           QPainter::LosslessImageRendering);
    const Style s = style(m_kind, m_theme);

    painter.setPen(QPen(s.border, 2));
    painter.setBrush(s.background);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8, Qt::AbsoluteSize);

    if (!s.icon.isEmpty()) {
        const QPixmap icon = QIcon(s.icon).pixmap(QSize(kIconSize, kIconSize), QIcon::Normal, QIcon::Off);
        painter.drawPixmap(QRect(kIconPos, kIconPos, kIconSize, kIconSize), icon);
    }

    painter.setPen(s.text);
    painter.setFont(textFont());
    // As wide as the wrapping above assumed.
    painter.drawText(textRect(), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, m_text);
    painter.end();
    QWidget::paintEvent(event);
}
