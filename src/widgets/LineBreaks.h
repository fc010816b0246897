#pragma once
// Where a word-wrapped text breaks into lines, as a label breaks it, and the width at which it
// leaves no word alone on a line: a line of one short word, or of one Chinese character
// (punctuation aside), reads as if it had fallen off the text above it. A long word (a path) fills
// its line and may stand alone. Any thread (fonts and text layouts only).

#include <QFont>
#include <QString>
#include <QStringList>

class LineBreaks {
public:
    // The lines `text` shows in at `width` pixels in `font`, word-wrapped as a label wraps it; a
    // "\n" starts a new line.
    static QStringList lines(const QString& text, const QFont& font, int width);
    // Whether a line holds one short word, or one Chinese character, alone; never for a text of one
    // line.
    static bool hasLoneLine(const QStringList& lines);
    // The lines of the first paragraph of `text` that leaves a word alone at `width`, as
    // "line 1 | line 2"; empty when none does. A paragraph of one line is never at fault.
    static QString loneLine(const QString& text, const QFont& font, int width);
    // The width nearest `preferred` within [least, most] at which `text` leaves no word alone on a
    // line, trying wider before narrower at each distance; `preferred` when no width does.
    static int widthWithoutLoneLine(const QString& text, const QFont& font, int preferred, int least,
                                    int most);
    // `text` with its paths (runs of letters, digits and signs holding a "/" or "\\") made to break
    // after their separators only: a zero-width space after each separator, a word joiner at every
    // other place a line could break inside them, and where a piece between two separators is wider
    // than `width` pixels in `font`, a break wherever its line is full. So a path wraps at its
    // folders instead of running past the edge or splitting a name. The rest is left as it is.
    static QString breakPaths(const QString& text, const QFont& font, int width);
};
