#include "widgets/LineBreaks.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace {

// Widths are tried this many pixels apart: a word is wider than that.
constexpr int kStep = 4;
// A word this long (a path, an address) fills its line: alone there it is no word left behind.
constexpr int kLongWord = 12;
// Where a line may break inside a path, and where it may not: both invisible.
constexpr char16_t kBreak = 0x200B;
constexpr char16_t kJoiner = 0x2060;

bool isSeparator(QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// What a path is made of: no space, and nothing of the Chinese script or its punctuation, which
// the sentence around a path is written in.
bool inPath(QChar c) {
    return !c.isSpace() && c.unicode() < 0x2E80;
}

// A piece wider than a line (a long file name): broken where the line is full, never between the
// halves of a character outside the basic plane.
QString fillLines(const QString& piece, const QFontMetricsF& metrics, qreal width) {
    QString out;
    qreal line = 0;
    for (int i = 0; i < piece.size(); ++i) {
        const int length = piece.at(i).isHighSurrogate() && i + 1 < piece.size() ? 2 : 1;
        const QString character = piece.mid(i, length);
        const qreal w = metrics.horizontalAdvance(character);
        if (line > 0 && line + w > width) {
            out += QChar(kBreak);
            line = 0;
        }
        out += character;
        line += w;
        i += length - 1;
    }
    return out;
}

// A path breaks after its separators only: a break after each, a joiner wherever else a line could
// break inside it (after a hyphen, before a bracket).
QString breakPath(const QString& path, const QFontMetricsF& metrics, qreal width) {
    QList<int> breaks;  // the places before which a line could break, inside the path
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, path);
    for (int at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary())
        if (at > 0 && at < path.size()) breaks << at;
    QString out;
    int start = 0;
    while (start < path.size()) {
        int end = start;
        while (end < path.size() && !isSeparator(path.at(end))) ++end;
        end = std::min(int(path.size()), end + 1);  // the separator ends its piece
        const QString piece = path.mid(start, end - start);
        if (metrics.horizontalAdvance(piece) > width) {
            out += fillLines(piece, metrics, width);
        } else {
            for (int i = start; i < end; ++i) {
                if (i > start && breaks.contains(i)) out += QChar(kJoiner);
                out += path.at(i);
            }
        }
        if (end < path.size()) out += QChar(kBreak);
        start = end;
    }
    return out;
}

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
        // Punctuation and the invisible marks that keep words together or let them break count for
        // nothing.
        for (const QChar c : line)
            if (!c.isPunct() && c.category() != QChar::Other_Format && c != QChar::LineSeparator) bare += c;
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

QString LineBreaks::breakPaths(const QString& text, const QFont& font, int width) {
    const QFontMetricsF metrics(font);
    // A little room for the rounding of the label's own layout.
    const qreal room = std::max(1, width - 2);
    QString out;
    for (int i = 0; i < text.size();) {
        if (!inPath(text.at(i))) {
            out += text.at(i++);
            continue;
        }
        int end = i;
        while (end < text.size() && inPath(text.at(end))) ++end;
        const QString run = text.mid(i, end - i);
        const bool isPath = std::any_of(run.begin(), run.end(), isSeparator);
        out += isPath ? breakPath(run, metrics, room) : run;
        i = end;
    }
    return out;
}
