#pragma once
// The toasts of the shell as the core sees them: log the text, then hand the showing to the GUI
// thread. Any thread may call the toast functions; the UI installs its presenter in its slot once
// at start-up. roundedPixmap needs a QGuiApplication and belongs to the GUI thread; roundedImage
// runs on any thread.

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <functional>

#include "base/Seam.h"

class QObject;

class AppUtil2 {
public:
    enum class Kind { Info, Success, Warning, Error };
    // Shows one toast on the GUI thread; parent is the widget to show it over, null for the main
    // window. Called only on the GUI thread, and only while parent (when given) still exists.
    using Presenter = std::function<void(Kind kind, const QString& text, QObject* parent)>;

    // Log at info, info, warning and error level respectively, then queue the toast. Without a
    // presenter (or before Handler::instance exists) only the log line is written.
    static void info(const QString& text, QObject* parent = nullptr);
    static void success(const QString& text, QObject* parent = nullptr);
    static void warning(const QString& text, QObject* parent = nullptr);
    static void error(const QString& text, QObject* parent = nullptr);

    // The presenter in use; the UI installs its own at start-up.
    static Seam<Presenter>& presenterSeam();

    // The picture scaled to fit `size` times the picture scale (aspect ratio kept) and stretched into
    // a transparent picture of that size clipped to rounded corners of `radius` times the scale. The
    // scale keeps the edges sharp when the caller draws it into a rectangle of `size`. A null picture
    // comes back as is.
    static QPixmap roundedPixmap(const QPixmap& picture, const QSize& size, int radius);
    // The same for a picture in memory, on any thread (QImage work only): for pictures decoded on
    // the pool and made into a pixmap on the GUI thread.
    static QImage roundedImage(const QImage& picture, const QSize& size, int radius);
    // Device pixels per logical pixel of the rounded pictures: 2 (sharp on any screen) until the
    // start-up sets the screens' own ratio, so a plain screen keeps a quarter of the pixels. Any
    // thread; set on the GUI thread before the first picture is made.
    static void setPictureScale(qreal scale);
    static qreal pictureScale();

private:
    static void show(Kind kind, const QString& text, QObject* parent);
};
