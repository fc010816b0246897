#pragma once
// The resources compiled into the UI library (the theme style sheets and the pictures; the
// translations come in through their own object library). GUI thread only; owns nothing.

#include <QIcon>
#include <QSize>
#include <QString>

class UiResources {
public:
    // Registers them with Qt. A static library's resources are dropped by the linker unless some
    // code names them, so the program and the tests call this once before they use them.
    static void init();

    // A picture whose SVG names its colours as the style sheet does ("@accent"), drawn in the
    // applied theme's colours (the light theme's before one is applied) at `size` in the screen's
    // pixels of `ratio`. Null when the file cannot be read.
    static QIcon themedIcon(const QString& svgPath, const QSize& size, qreal ratio);
};
