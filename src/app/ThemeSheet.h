#pragma once
// The program's style sheet in one theme. There is one sheet (":/theme/style.css") in which colours
// are named (@name); each theme's folder holds its palette ("palette.css": a line "@name: value;" per
// colour), so a rule is written once and the themes differ only in their palettes. Any thread may
// call it; it owns nothing.

#include <QMap>
#include <QString>
#include <QStringList>

class ThemeSheet {
public:
    // The one sheet in the resources.
    static QString sheetPath();
    // The palette's colours by name. A line that is neither "@name: value;", blank nor a comment
    // goes to `errors` (when given).
    static QMap<QString, QString> parsePalette(const QString& text, QStringList* errors = nullptr);
    // The sheet with each @name replaced by its value; a name the palette lacks stays as it is and
    // goes to `unknown` (when given), once.
    static QString resolve(const QString& sheet, const QMap<QString, QString>& palette,
                           QStringList* unknown = nullptr);
    // The sheet in the theme whose folder is `root` (":/theme/night", ":/theme/dark"). Empty, with
    // the reason in `error`, when the sheet or the palette is missing, or when the palette has a bad
    // line or lacks a colour the sheet names.
    static QString load(const QString& root, QString* error = nullptr);
};
