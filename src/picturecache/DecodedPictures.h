#pragma once
// The picture cache's files decoded at the size they are drawn, one copy for every widget that draws
// the same file at the same size: a tile holds a few kilobytes of its own cover instead of the whole
// decoded file. GUI thread only. Keeps the copies most recently asked for, up to kMaxBytes, beside
// those the widgets hold.

#include <QPixmap>
#include <QSize>
#include <QString>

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
    // Draws an in-memory picture as get() draws a file (not kept).
    static QPixmap prepare(const QImage& picture, const QSize& size, qreal ratio, Shape shape, int radius);

    // The bytes of the copies kept, and drops them all (tests).
    static qint64 keptBytes();
    static void clear();
};
