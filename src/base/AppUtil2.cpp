#include "base/AppUtil2.h"

#include <QObject>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <atomic>

#include "base/Handler.h"
#include "base/Log.h"

void AppUtil2::info(const QString& text, QObject* parent) {
    LOG_INFO("{}", text);
    show(Kind::Info, text, parent);
}

void AppUtil2::success(const QString& text, QObject* parent) {
    LOG_INFO("{}", text);
    show(Kind::Success, text, parent);
}

void AppUtil2::warning(const QString& text, QObject* parent) {
    LOG_WARN("{}", text);
    show(Kind::Warning, text, parent);
}

void AppUtil2::error(const QString& text, QObject* parent) {
    LOG_ERROR("{}", text);
    show(Kind::Error, text, parent);
}

Seam<AppUtil2::Presenter>& AppUtil2::presenterSeam() {
    static auto* slot = new Seam<Presenter>();
    return *slot;
}

void AppUtil2::show(Kind kind, const QString& text, QObject* parent) {
    const bool parentGiven = parent != nullptr;
    QPointer<QObject> guard(parent);
    Handler::runInMain([kind, text, parentGiven, guard]() {
        const Presenter presenter = presenterSeam().get();
        if (!presenter) return;
        // A parent closed while the toast was on its way: the message still matters to the user, so
        // it goes over the main window rather than being lost.
        QObject* over = guard.data();
        if (parentGiven && !over) LOG_DEBUG("toast parent gone, showing over the main window");
        presenter(kind, text, over);
    });
}

QPixmap AppUtil2::roundedPixmap(const QPixmap& picture, const QSize& size, int radius) {
    if (picture.isNull()) return picture;
    return QPixmap::fromImage(roundedImage(picture.toImage(), size, radius));
}

namespace {
std::atomic<double> g_pictureScale{2.0};
}  // namespace

void AppUtil2::setPictureScale(qreal scale) {
    if (scale > 0) g_pictureScale = scale;
}

qreal AppUtil2::pictureScale() {
    return g_pictureScale;
}

QImage AppUtil2::roundedImage(const QImage& picture, const QSize& size, int radius) {
    if (picture.isNull()) return picture;
    const qreal scale = g_pictureScale;
    const int w = qRound(scale * size.width());
    const int h = qRound(scale * size.height());
    const qreal r = scale * radius;
    const QImage scaled = picture.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    QImage result(w, h, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, w, h), r, r, Qt::AbsoluteSize);
    painter.setClipPath(clip);
    painter.drawImage(QRect(0, 0, w, h), scaled);
    return result;
}
