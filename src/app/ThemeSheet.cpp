#include "app/ThemeSheet.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

namespace {

// A colour's name: a letter, then letters, digits and dashes.
const QRegularExpression& nameReference() {
    static const QRegularExpression re(QStringLiteral("@([A-Za-z][A-Za-z0-9-]*)"));
    return re;
}

bool readText(const QString& path, QString* text) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    *text = QString::fromUtf8(file.readAll());
    return true;
}

QMutex& paletteLock() {
    static QMutex lock;
    return lock;
}

QMap<QString, QString>& currentPalette() {
    static QMap<QString, QString> palette;
    return palette;
}

}  // namespace

QString ThemeSheet::sheetPath() {
    return QStringLiteral(":/theme/style.css");
}

QMap<QString, QString> ThemeSheet::parsePalette(const QString& text, QStringList* errors) {
    static const QRegularExpression entry(QStringLiteral("^@([A-Za-z][A-Za-z0-9-]*)\\s*:\\s*([^;]+?)\\s*;$"));
    static const QRegularExpression comments(QStringLiteral("/\\*.*?\\*/"),
                                             QRegularExpression::DotMatchesEverythingOption);
    QMap<QString, QString> colours;
    const QString plain = QString(text).remove(comments);
    for (const QString& raw : plain.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        const QRegularExpressionMatch m = entry.match(line);
        if (!m.hasMatch()) {
            if (errors) errors->append(line);
            continue;
        }
        colours.insert(m.captured(1), m.captured(2));
    }
    return colours;
}

QString ThemeSheet::resolve(const QString& sheet, const QMap<QString, QString>& palette,
                            QStringList* unknown) {
    QString out;
    out.reserve(sheet.size());
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = nameReference().globalMatch(sheet);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(sheet).mid(done, m.capturedStart() - done);
        const auto value = palette.constFind(m.captured(1));
        if (value != palette.constEnd()) {
            out += *value;
        } else {
            out += m.captured(0);
            if (unknown && !unknown->contains(m.captured(1))) unknown->append(m.captured(1));
        }
        done = m.capturedEnd();
    }
    out += QStringView(sheet).mid(done);
    return out;
}

Result<QString> ThemeSheet::load(const QString& root, QMap<QString, QString>* paletteOut) {
    QString sheet;
    QString paletteText;
    if (!readText(sheetPath(), &sheet)) return Status::cause(Status::Code::NotFound, {sheetPath()});
    const QString palettePath = root + QStringLiteral("/palette.css");
    if (!readText(palettePath, &paletteText)) return Status::cause(Status::Code::NotFound, {palettePath});
    QStringList bad;
    const QMap<QString, QString> palette = parsePalette(paletteText, &bad);
    if (!bad.isEmpty()) return Status::cause(Status::Code::Failed, {palettePath, bad.first()});
    QStringList unknown;
    QString resolved = resolve(sheet, palette, &unknown);
    if (!unknown.isEmpty())
        return Status::cause(Status::Code::Failed, {palettePath, unknown.join(QLatin1Char(','))});
    if (paletteOut) *paletteOut = palette;
    return resolved;
}

void ThemeSheet::setCurrent(const QMap<QString, QString>& palette) {
    QMutexLocker locker(&paletteLock());
    currentPalette() = palette;
}

QColor ThemeSheet::colour(const QString& name) {
    QString value;
    {
        QMutexLocker locker(&paletteLock());
        value = currentPalette().value(name);
    }
    return toColour(value);
}

QColor ThemeSheet::colourIn(const QString& root, const QString& name) {
    static QMap<QString, QMap<QString, QString>> read;
    QString value;
    {
        QMutexLocker locker(&paletteLock());
        auto it = read.find(root);
        if (it == read.end()) {
            QString text;
            QMap<QString, QString> palette;
            if (readText(root + QStringLiteral("/palette.css"), &text)) palette = parsePalette(text);
            // An unreadable palette is asked for again next time (the resources may come later).
            if (palette.isEmpty()) return QColor();
            it = read.insert(root, palette);
        }
        value = it->value(name);
    }
    return toColour(value);
}

QString ThemeSheet::css(const QString& name) {
    const QColor c = colour(name);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QColor ThemeSheet::toColour(const QString& value) {
    static const QRegularExpression rgba(
        QStringLiteral("^rgba?\\(\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)\\s*(?:,\\s*([0-9.]+)\\s*)?\\)$"));
    const QString text = value.trimmed();
    const QRegularExpressionMatch m = rgba.match(text);
    if (!m.hasMatch()) return QColor::fromString(text);
    QColor colour(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (m.hasCaptured(4)) {
        const double alpha = m.captured(4).toDouble();
        // Style sheets give alpha as 0..1 or as 0..255; a value above 1 is the latter.
        colour.setAlpha(alpha > 1.0 ? qBound(0, int(alpha), 255) : qRound(alpha * 255));
    }
    if (!colour.isValid()) return QColor();
    return colour;
}
