#pragma once
// The names the catalogue tags its games with (categories, languages), shown in the interface's
// language: the service sends them in Chinese, the translation files carry them in context "ZQ".
// GUI thread (it reads the installed translators).

#include <QString>
#include <QStringList>

class CatalogueNames {
public:
    // `name` in the interface's language; a name the program does not know stays as sent.
    static QString shown(const QString& name);
    // A "|"-separated list of names (a game's languages), each shown in the interface's language,
    // joined as the details show them.
    static QString shownList(const QString& names);
    // Every category and language name the program knows.
    static QStringList known();
};
