// The theme (the style sheet and its palette) and the translator of the interface (ZqUtil::applyTheme,
// themeRoot, loadTranslator).

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QTranslator>

#include "app/ThemeSheet.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/Log.h"

namespace {

// The translation files by code: 1 and 2 are the languages of the settings (Simplified Chinese,
// English); code + 10 is the second file of the same language.
QString translationFile(int code) {
    switch (code) {
        case 1:
            return QStringLiteral(":/i18n/zq_zh_CN.qm");
        case 2:
            return QStringLiteral(":/i18n/zq_en.qm");
        case 11:
            return QStringLiteral(":/i18n/zq2_zh_CN.qm");
        case 12:
            return QStringLiteral(":/i18n/zq2_en.qm");
        default:
            return QString();
    }
}

// Qt 6.4 has no colour-scheme hint; a palette whose text is lighter than its window is a dark one.
bool systemPrefersDark() {
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

}  // namespace

QString ZqUtil::themeRoot(int theme) {
    // The folder named "night" holds the light theme, whatever its name says.
    return theme == 2 ? QStringLiteral(":/theme/dark") : QStringLiteral(":/theme/night");
}

bool ZqUtil::applyTheme() {
    int theme = AppConfig::instance->get().Theme;
    if (theme == 0) theme = systemPrefersDark() ? 2 : 1;
    // The themes are compiled into the program; registering one means finding its palette, which
    // the one style sheet takes its colours from.
    const QString root = themeRoot(theme);
    if (!QFile::exists(root)) {
        LOG_ERROR("fail to register resource. {}", root);
        return false;
    }
    QString error;
    QMap<QString, QString> palette;
    const QString sheet = ThemeSheet::load(root, &error, &palette);
    if (sheet.isEmpty()) {
        LOG_ERROR("fail to register resource. {}", root);
        LOG_ERROR("theme: {}", error.toStdString());
        return false;
    }
    LOG_INFO("register resource success. {}", root);
    // Before the sheet: widgets repolished by it paint with the new palette's colours.
    ThemeSheet::setCurrent(palette);
    // Only a widgets application has a style sheet; a console or GUI-only process just keeps the
    // choice in the log.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->setStyleSheet(sheet);
    return true;
}

bool ZqUtil::loadTranslator(int code) {
    static QTranslator* uiTranslator = nullptr;
    static QTranslator* secondTranslator = nullptr;
    if (!uiTranslator) uiTranslator = new QTranslator();
    if (!secondTranslator) secondTranslator = new QTranslator();
    QCoreApplication::removeTranslator(uiTranslator);
    QCoreApplication::removeTranslator(secondTranslator);

    int lang = 1;
    bool loaded = false;
    if (code != 0) {
        lang = code;
        loaded = uiTranslator->load(translationFile(code));
    } else {
        loaded = uiTranslator->load(QLocale(), QStringLiteral("zq"), QStringLiteral("_"),
                                    QStringLiteral(":/i18n/"));
        if (loaded) {
            const QString path = uiTranslator->filePath();
            if (path.endsWith(QLatin1String("zq_en.qm"))) {
                lang = 2;
            } else if (path.endsWith(QLatin1String("zq_zh_CN.qm"))) {
                lang = 1;
            }
        }
    }

    if (loaded) {
        QCoreApplication::installTranslator(uiTranslator);
        LOG_INFO("load translator success. {}", uiTranslator->filePath());
    } else if (code == 0) {
        // A system language the program has no texts for is an ordinary state: the texts stay in
        // the source language.
        LOG_INFO("no translation for the system language {}, the texts stay in Chinese", QLocale().name());
    } else {
        LOG_ERROR("load translator fail. {}", translationFile(code));
    }
    if (secondTranslator->load(translationFile(lang + 10)))
        QCoreApplication::installTranslator(secondTranslator);

    AppConfig::instance->update([&](AppConfig::Values& v) { v.Lang = lang; });
    return loaded;
}
