#pragma once
// How far apart two colours read, as the web's accessibility rules measure it: the contrast ratio,
// from 1 (the same) to 21 (black on white). Body text needs 4.5, large text and edges 3.

#include <QColor>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace testenv {

// The relative luminance of a colour (0 black, 1 white).
inline double luminance(const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The contrast ratio of two colours.
inline double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast of any pixel inside `area` of `image` with `ground`: a text's ink at its
// darkest, which anti-aliasing leaves only at the strokes' cores.
inline double strongestContrast(const QImage& image, const QRect& area, const QColor& ground) {
    double best = 1.0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), ground));
    return best;
}

}  // namespace testenv
