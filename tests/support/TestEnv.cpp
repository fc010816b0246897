#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QUuid>
#include <utility>
#include <vector>

#include "base/AppConfig.h"

namespace testenv {
namespace {
QString g_home;
}

void setHome(const QString& dir) {
    g_home = dir;
}

QString home() {
    return g_home;
}

QString freshDir(const QString& hint) {
    const QString name = (hint.isEmpty() ? QStringLiteral("dir") : hint) + QLatin1Char('-') +
                         QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString path = g_home + QStringLiteral("/scratch/") + name;
    QDir().mkpath(path);
    return path;
}
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
    }
}

QList<QPair<QByteArray, QString>> makePrivateHome(const QString& home) {
    const struct {
        const char* var;
        const char* sub;
    } xdg[] = {{"XDG_DATA_HOME", "/.local/share"},
               {"XDG_CONFIG_HOME", "/.config"},
               {"XDG_CACHE_HOME", "/.cache"},
               {"XDG_STATE_HOME", "/.local/state"},
               {"XDG_RUNTIME_DIR", "/run"}};
    QList<QPair<QByteArray, QString>> vars;
    for (const auto& x : xdg) {
        const QString dir = home + QLatin1String(x.sub);
        QDir().mkpath(dir);
        vars.append({QByteArray(x.var), dir});
    }
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return vars;
}
namespace {
std::vector<std::function<void()>>& endWork() {
    static std::vector<std::function<void()>> work;
    return work;
}
}  // namespace

void atEnd(std::function<void()> work) {
    endWork().push_back(std::move(work));
}

void runAtEnd() {
    auto& work = endWork();
    while (!work.empty()) {
        const std::function<void()> next = std::move(work.back());
        work.pop_back();
        next();
    }
}

std::unique_ptr<QThreadPool> makePool() {
    auto pool = std::make_unique<QThreadPool>();
    pool->setMaxThreadCount(8);
    return pool;
}

ScopedSettings::ScopedSettings(const QString& hint)
    : m_dir(freshDir(hint)),
      m_config(std::make_unique<AppConfig>(m_dir + QStringLiteral("/zoqari.cfg"))),
      m_seam(AppConfig::instance, m_config.get()) {}

ScopedSettings::~ScopedSettings() = default;

QStringList tree(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out.append(QDir(dir).relativeFilePath(it.next()));
    out.sort();
    return out;
}

}  // namespace testenv
