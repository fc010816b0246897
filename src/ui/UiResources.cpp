#include "ui/UiResources.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QtCore/qresource.h>

#include "app/ThemeSheet.h"
#include "app/ZqUtil.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void initUiResources() {
    Q_INIT_RESOURCE(zq_theme);
    Q_INIT_RESOURCE(zq_icons);
    Q_INIT_RESOURCE(zq_gamepad);
    Q_INIT_RESOURCE(zq_files);
}

void UiResources::init() {
    initUiResources();
}

QIcon UiResources::themedIcon(const QString& svgPath, const QSize& size, qreal ratio) {
    QFile file(svgPath);
    if (!file.open(QIODevice::ReadOnly)) return QIcon();
    QString svg = QString::fromUtf8(file.readAll());
    static const QRegularExpression named(QStringLiteral("@([A-Za-z][A-Za-z0-9-]*)"));
    QString out;
    qsizetype from = 0;
    for (auto it = named.globalMatch(svg); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QColor colour = ThemeSheet::colour(m.captured(1));
        if (!colour.isValid()) colour = ThemeSheet::colourIn(ZqUtil::themeRoot(1), m.captured(1));
        out += svg.mid(from, m.capturedStart() - from) + colour.name();
        from = m.capturedEnd();
    }
    out += svg.mid(from);

    QSvgRenderer renderer(out.toUtf8());
    if (!renderer.isValid()) return QIcon();
    QPixmap pixmap(size * ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return QIcon(pixmap);
}
