#pragma once
// The picture cache's files decoded at the size they are drawn, one copy for every widget that draws
// the same file at the same size: a tile holds a few kilobytes of its own cover instead of the whole
// decoded file. GUI thread only; request() decodes on the pool and hands the copy back to the GUI
// thread. Keeps the copies most recently asked for, up to kMaxBytes, beside those the widgets hold.

#include <QPixmap>
#include <QSize>
#include <QString>
#include <functional>

class QObject;

class DecodedPictures {
public:
    // What the drawn copy is cut to.
    enum class Shape {
        Fill,     // cut to the aspect of `size` from the middle (top-aligned), then scaled to it, but
                  // never beyond the file's own pixels: the painter stretches it
        Rounded,  // scaled to `size`, its corners rounded with `radius`
    };

    static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;

    // The picture at `path` drawn at `size` (logical pixels) on a screen of `ratio` device pixels per
    // logical pixel; its device pixel ratio is set. A null pixmap when the file cannot be read.
    static QPixmap get(const QString& path, const QSize& size, qreal ratio, Shape shape, int radius = 0);
    // The copy get() gives when one is kept; else a null pixmap, and nothing is read.
    static QPixmap find(const QString& path, const QSize& size, qreal ratio, Shape shape, int radius = 0);
    // The copy get() gives, without decoding on the GUI thread: the file is decoded on the pool and
    // `done` runs on the GUI thread with the copy (null when the file cannot be read), unless
    // `receiver` is gone by then. A kept copy is given before request() returns. Requests for one
    // copy while it is being decoded share that decode.
    using Done = std::function<void(const QPixmap& copy)>;
    static void request(const QString& path, const QSize& size, qreal ratio, Shape shape, int radius,
                        const QObject* receiver, Done done);
    // Draws an in-memory picture as get() draws a file (not kept).
    static QPixmap prepare(const QImage& picture, const QSize& size, qreal ratio, Shape shape, int radius);

    // The bytes of the copies kept, and drops them all (tests).
    static qint64 keptBytes();
    // Decodes asked for and not yet handed back (tests).
    static int decoding();
    static void clear();
};
