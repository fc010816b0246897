#include "support/TestEnv.h"

#include <QDir>
#include <QUuid>

namespace testenv {
namespace {
QString g_home;
}

void setHome(const QString& dir) { g_home = dir; }

QString home() { return g_home; }

QString freshDir(const QString& hint) {
    const QString name = (hint.isEmpty() ? QStringLiteral("dir") : hint) + QLatin1Char('-') +
                         QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString path = g_home + QStringLiteral("/scratch/") + name;
    QDir().mkpath(path);
    return path;
}
}  // namespace testenv
