#pragma once
// A palette of the test's own in force while this lives, so what a widget paints in the theme's
// named colours can be checked against known values; no palette is in force afterwards.

#include <QMap>
#include <QString>

#include "app/ThemeSheet.h"

namespace testenv {

class ScopedPalette {
public:
    explicit ScopedPalette(const QMap<QString, QString>& colours) { ThemeSheet::setCurrent(colours); }
    ~ScopedPalette() { ThemeSheet::setCurrent({}); }
    ScopedPalette(const ScopedPalette&) = delete;
    ScopedPalette& operator=(const ScopedPalette&) = delete;
};

}  // namespace testenv
