#include "ui/common/CatalogueNames.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace {

// Listed here so that they reach the translation files; the service may send others, which are
// shown as sent.
const char* const kNames[] = {
    // categories
    QT_TRANSLATE_NOOP("ZQ", "动作"),
    QT_TRANSLATE_NOOP("ZQ", "射击"),
    QT_TRANSLATE_NOOP("ZQ", "格斗"),
    QT_TRANSLATE_NOOP("ZQ", "赛车"),
    QT_TRANSLATE_NOOP("ZQ", "角色扮演"),
    QT_TRANSLATE_NOOP("ZQ", "益智"),
    QT_TRANSLATE_NOOP("ZQ", "体育"),
    QT_TRANSLATE_NOOP("ZQ", "冒险"),
    QT_TRANSLATE_NOOP("ZQ", "策略"),
    QT_TRANSLATE_NOOP("ZQ", "模拟"),
    QT_TRANSLATE_NOOP("ZQ", "休闲"),
    QT_TRANSLATE_NOOP("ZQ", "棋牌"),
    QT_TRANSLATE_NOOP("ZQ", "音乐"),
    // languages
    QT_TRANSLATE_NOOP("ZQ", "中文"),
    QT_TRANSLATE_NOOP("ZQ", "简体中文"),
    QT_TRANSLATE_NOOP("ZQ", "繁体中文"),
    QT_TRANSLATE_NOOP("ZQ", "英文"),
    QT_TRANSLATE_NOOP("ZQ", "日文"),
    QT_TRANSLATE_NOOP("ZQ", "韩文"),
};

}  // namespace

QString CatalogueNames::shown(const QString& name) {
    return QCoreApplication::translate("ZQ", name.toUtf8().constData());
}

QString CatalogueNames::shownList(const QString& names) {
    QStringList out;
    for (const QString& name : names.split(QLatin1Char('|'), Qt::SkipEmptyParts))
        out << shown(name.trimmed());
    // Spaced, so that a list of several words reads as a list.
    return out.join(QStringLiteral(" | "));
}

QStringList CatalogueNames::known() {
    QStringList out;
    for (const char* name : kNames) out << QString::fromUtf8(name);
    return out;
}
