#include "picturecache/DecodedPictures.h"

#include <QCache>
#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>
#include <cmath>

#include "base/AppPaths.h"
#include "base/HandOff.h"
#include "base/PoolTask.h"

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

// Scales a picture already cut as the shape wants it to the drawn size and finishes the shape. Any
// thread: QImage work only.
QImage finish(QImage image, const QSize& device, qreal ratio, DecodedPictures::Shape shape, int radius) {
    if (image.isNull()) return image;
    if (shape == DecodedPictures::Shape::Fill) {
        // Never more pixels than the file has: the painter stretches the rest of the way.
        if (image.width() > device.width() || image.height() > device.height())
            image = image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        if (image.size() != device)
            image = image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        image = rounded(image, radius * ratio);
    }
    return image;
}

// GUI thread.
QPixmap toPixmap(QImage image, qreal ratio, DecodedPictures::Shape shape) {
    if (image.isNull()) return QPixmap();
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // Fill's copy may hold fewer pixels than the drawn size; it is stretched, never shown at 1:1.
    pixmap.setDevicePixelRatio(shape == DecodedPictures::Shape::Rounded ? ratio : 1.0);
    return pixmap;
}

// One copy asked for: the file, how it is drawn, and the key it is kept under.
struct Wanted {
    QString path;
    QSize size;
    QSize device;
    qreal ratio = 1.0;
    DecodedPictures::Shape shape = DecodedPictures::Shape::Fill;
    int radius = 0;
    QString key;
};

Wanted wantedOf(const QString& path, const QSize& size, qreal ratio, DecodedPictures::Shape shape,
                int radius) {
    Wanted w{path, size, devicePixels(size, ratio), ratio, shape, radius, QString()};
    w.key = QStringLiteral("%1|%2x%3|%4|%5")
                .arg(path)
                .arg(w.device.width())
                .arg(w.device.height())
                .arg(int(shape))
                .arg(radius);
    return w;
}

// Reads the file at the drawn size and finishes its shape. Any thread.
QImage decode(const Wanted& w) {
    QImageReader reader(w.path);
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    // Decoded straight at the drawn size where the format can (JPEG), else scaled once after.
    if (source.isValid()) {
        if (w.shape == DecodedPictures::Shape::Fill) {
            const QRect cut = fillCut(source, w.size);
            reader.setClipRect(cut);
            if (cut.width() > w.device.width() || cut.height() > w.device.height())
                reader.setScaledSize(w.device);
        } else {
            reader.setScaledSize(w.device);
        }
    }
    return finish(reader.read(), w.device, w.ratio, w.shape, w.radius);
}

void keep(const QString& key, const QPixmap& pixmap) {
    if (pixmap.isNull()) return;
    const qint64 bytes = qint64(pixmap.width()) * pixmap.height() * 4;
    kept().insert(key, new Kept{pixmap}, int(std::max<qint64>(1, bytes / 1024)));
}

struct Waiter {
    QPointer<const QObject> receiver;
    DecodedPictures::Done done;
};

// The decodes on their way, by key, with everyone waiting for each. GUI thread only.
QHash<QString, QList<Waiter>>& pending() {
    static QHash<QString, QList<Waiter>> waiting;
    return waiting;
}

// GUI thread: the decode of `key` is over; its copy is kept and given to those still there.
void deliver(const QString& key, QImage image, qreal ratio, DecodedPictures::Shape shape) {
    const QList<Waiter> waiters = pending().take(key);
    const QPixmap pixmap = toPixmap(std::move(image), ratio, shape);
    keep(key, pixmap);
    for (const Waiter& w : waiters)
        if (w.receiver) w.done(pixmap);
}

}  // namespace

QPixmap DecodedPictures::prepare(const QImage& picture, const QSize& size, qreal ratio, Shape shape,
                                 int radius) {
    if (picture.isNull() || size.isEmpty()) return QPixmap();
    const QSize device = devicePixels(size, ratio);
    const QImage cut = shape == Shape::Fill ? picture.copy(fillCut(picture.size(), size)) : picture;
    return toPixmap(finish(cut, device, ratio, shape, radius), ratio, shape);
}

QPixmap DecodedPictures::find(const QString& path, const QSize& size, qreal ratio, Shape shape, int radius) {
    if (path.isEmpty() || size.isEmpty()) return QPixmap();
    const Kept* hit = kept().object(wantedOf(path, size, ratio, shape, radius).key);
    return hit ? hit->pixmap : QPixmap();
}

QPixmap DecodedPictures::get(const QString& path, const QSize& size, qreal ratio, Shape shape, int radius) {
    if (path.isEmpty() || size.isEmpty()) return QPixmap();
    const Wanted w = wantedOf(path, size, ratio, shape, radius);
    if (const Kept* hit = kept().object(w.key)) return hit->pixmap;
    const QPixmap pixmap = toPixmap(decode(w), ratio, shape);
    keep(w.key, pixmap);
    return pixmap;
}

void DecodedPictures::request(const QString& path, const QSize& size, qreal ratio, Shape shape, int radius,
                              const QObject* receiver, Done done) {
    if (!done || !receiver) return;
    if (path.isEmpty() || size.isEmpty()) {
        done(QPixmap());
        return;
    }
    const Wanted w = wantedOf(path, size, ratio, shape, radius);
    if (const Kept* hit = kept().object(w.key)) {
        done(hit->pixmap);
        return;
    }
    QList<Waiter>& waiters = pending()[w.key];
    waiters.append(Waiter{receiver, std::move(done)});
    if (waiters.size() > 1) return;  // its decode is on its way
    startOnPool(threadPool(), [w] {
        QImage image;
        runCaught("picture decode", [&] { image = decode(w); });
        // Handed back through the application object, which lives on the GUI thread; also when the
        // decode threw, so the waiters are never left behind. Without one the program is ending.
        QObject* gui = QCoreApplication::instance();
        if (!gui) return;
        QMetaObject::invokeMethod(
            gui,
            [key = w.key, image, ratio = w.ratio, shape = w.shape] { deliver(key, image, ratio, shape); },
            Qt::QueuedConnection);
    });
}

int DecodedPictures::decoding() {
    return int(pending().size());
}

qint64 DecodedPictures::keptBytes() {
    return qint64(kept().totalCost()) * 1024;
}

void DecodedPictures::clear() {
    kept().clear();
}
