#include "picturecache/DecodedPictures.h"

#include <QCache>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

struct Kept {
    QPixmap pixmap;
};

QCache<QString, Kept>& kept() {
    // Cost in kilobytes: QCache counts in int.
    static QCache<QString, Kept> cache(int(DecodedPictures::kMaxBytes / 1024));
    return cache;
}

QSize devicePixels(const QSize& size, qreal ratio) {
    return QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
}

// The part of a picture of `source` pixels that Fill keeps: the aspect of `target`, from the middle
// across and from the top.
QRect fillCut(const QSize& source, const QSize& target) {
    const double pw = source.width(), ph = source.height();
    const double r = double(target.height()) / double(target.width());
    if (std::fabs(r - ph / pw) < 0.01) return QRect(QPoint(0, 0), source);
    double cutW = pw, cutH = r * pw;
    if (r * pw > ph) {
        cutH = ph;
        cutW = ph / r;
    }
    return QRect(int(pw - cutW) / 2, 0, int(cutW), int(cutH));
}

QImage rounded(const QImage& scaled, qreal radius) {
    QImage out(scaled.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(out.size())), radius, radius, Qt::AbsoluteSize);
    painter.setClipPath(clip);
    painter.drawImage(QPoint(0, 0), scaled);
    return out;
}

// Scales a picture already cut as the shape wants it to the drawn size and finishes the shape.
QPixmap finish(QImage image, const QSize& device, qreal ratio, DecodedPictures::Shape shape, int radius) {
    if (image.isNull()) return QPixmap();
    if (shape == DecodedPictures::Shape::Fill) {
        // Never more pixels than the file has: the painter stretches the rest of the way.
        if (image.width() > device.width() || image.height() > device.height())
            image = image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        if (image.size() != device)
            image = image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        image = rounded(image, radius * ratio);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // Fill's copy may hold fewer pixels than the drawn size; it is stretched, never shown at 1:1.
    pixmap.setDevicePixelRatio(shape == DecodedPictures::Shape::Rounded ? ratio : 1.0);
    return pixmap;
}

}  // namespace

QPixmap DecodedPictures::prepare(const QImage& picture, const QSize& size, qreal ratio, Shape shape,
                                 int radius) {
    if (picture.isNull() || size.isEmpty()) return QPixmap();
    const QSize device = devicePixels(size, ratio);
    const QImage cut = shape == Shape::Fill ? picture.copy(fillCut(picture.size(), size)) : picture;
    return finish(cut, device, ratio, shape, radius);
}

QPixmap DecodedPictures::get(const QString& path, const QSize& size, qreal ratio, Shape shape, int radius) {
    if (path.isEmpty() || size.isEmpty()) return QPixmap();
    const QSize device = devicePixels(size, ratio);
    const QString key = QStringLiteral("%1|%2x%3|%4|%5")
                            .arg(path)
                            .arg(device.width())
                            .arg(device.height())
                            .arg(int(shape))
                            .arg(radius);
    if (const Kept* hit = kept().object(key)) return hit->pixmap;

    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    // Decoded straight at the drawn size where the format can (JPEG), else scaled once after.
    if (source.isValid()) {
        if (shape == Shape::Fill) {
            const QRect cut = fillCut(source, size);
            reader.setClipRect(cut);
            if (cut.width() > device.width() || cut.height() > device.height()) reader.setScaledSize(device);
        } else {
            reader.setScaledSize(device);
        }
    }
    const QPixmap pixmap = finish(reader.read(), device, ratio, shape, radius);
    if (pixmap.isNull()) return pixmap;
    const qint64 bytes = qint64(pixmap.width()) * pixmap.height() * 4;
    kept().insert(key, new Kept{pixmap}, int(std::max<qint64>(1, bytes / 1024)));
    return pixmap;
}

qint64 DecodedPictures::keptBytes() {
    return qint64(kept().totalCost()) * 1024;
}

void DecodedPictures::clear() {
    kept().clear();
}
