#include "widgets/LineBreaks.h"

#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace {

// Widths are tried this many pixels apart: a word is wider than that.
constexpr int kStep = 4;
// A word this long (a path, an address) fills its line: alone there it is no word left behind.
constexpr int kLongWord = 12;

}  // namespace

QStringList LineBreaks::lines(const QString& text, const QFont& font, int width) {
    QString laid = text;
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList out;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        out << laid.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

bool LineBreaks::hasLoneLine(const QStringList& lines) {
    if (lines.size() < 2) return false;
    for (const QString& line : lines) {
        QString bare;
        // Punctuation and the joiners that keep words together count for nothing.
        for (const QChar c : line)
            if (!c.isPunct() && c != QChar(0x2060) && c != QChar::LineSeparator) bare += c;
        bare = bare.trimmed();
        if (bare.isEmpty()) continue;
        const bool chinese = bare.at(0).unicode() >= 0x2E80;
        const bool oneWord = !bare.contains(QLatin1Char(' ')) && !bare.contains(QChar::Nbsp);
        if (chinese ? bare.size() <= 1 : oneWord && bare.size() < kLongWord) return true;
    }
    return false;
}

QString LineBreaks::loneLine(const QString& text, const QFont& font, int width) {
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        const QStringList shown = lines(paragraph, font, width);
        if (hasLoneLine(shown)) return shown.join(QStringLiteral(" | "));
    }
    return QString();
}

int LineBreaks::widthWithoutLoneLine(const QString& text, const QFont& font, int preferred, int least,
                                     int most) {
    preferred = std::clamp(preferred, least, std::max(least, most));
    if (loneLine(text, font, preferred).isEmpty()) return preferred;
    for (int d = kStep; preferred + d <= most || preferred - d >= least; d += kStep) {
        for (const int w : {preferred + d, preferred - d}) {
            if (w < least || w > most) continue;
            if (loneLine(text, font, w).isEmpty()) return w;
        }
    }
    return preferred;
}
