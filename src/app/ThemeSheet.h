#pragma once
// The program's style sheet in one theme. There is one sheet (":/theme/style.css") in which colours
// are named (@name); each theme's folder holds its palette ("palette.css": a line "@name: value;" per
// colour), so a rule is written once and the themes differ only in their palettes. What C++ paints
// itself takes its colours from the same palette by name (colour), so a theme is changed in its one
// file. Any thread may call it; it owns the applied palette (under a lock).

#include <QColor>
#include <QMap>
#include <QString>
#include <QStringList>

#include "base/Status.h"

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
    // The sheet in the theme whose folder is `root` (":/theme/night", ":/theme/dark"). NotFound (args:
    // the file) when the sheet or the palette is missing; Failed (args: the palette, its first bad
    // line or the colours it lacks) when the palette has a bad line or lacks a colour the sheet
    // names. `palette`, when given, receives the theme's colours.
    static Result<QString> load(const QString& root, QMap<QString, QString>* palette = nullptr);

    // The palette the program's sheet was last made from (ZqUtil::applyTheme sets it).
    static void setCurrent(const QMap<QString, QString>& palette);
    // The applied palette's colour `name` ("#rrggbb", "#aarrggbb" or "rgba(r, g, b, a)" with a in
    // 0..1 or 0..255); an invalid colour when the palette lacks it or none was applied.
    static QColor colour(const QString& name);
    // The colour `name` of the theme whose folder is `root`, whether applied or not (a toast drawn in
    // the theme it was raised for); each palette is read once. Invalid when missing.
    static QColor colourIn(const QString& root, const QString& name);
    // The applied palette's colour `name` written for a style sheet ("rgba(r, g, b, a)"), for the
    // few sheets made in C++ at run time.
    static QString css(const QString& name);
    // A palette value as a colour (the forms above); invalid when unreadable.
    static QColor toColour(const QString& value);
};
