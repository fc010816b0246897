#pragma once
// The test process's private home: HOME and XDG_* point below it, so no test touches the real profile.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "support/ScopedSeam.h"

class AppConfig;
class QThreadPool;

namespace testenv {
// The temporary folder that stands in for the user's home during this test run.
QString home();
// A fresh, empty folder below the test home, unique per call.
QString freshDir(const QString& hint = QString());
// Makes the XDG folders of a private home below `home` (runtime folder user-only) and returns each
// variable with its folder, for the test process itself or for a child's environment.
QList<QPair<QByteArray, QString>> makePrivateHome(const QString& home);
// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString& path);
// Every path below `dir`, relative and sorted, links and hidden entries included.
QStringList tree(const QString& dir);
// Writes the bytes, replacing the file and making its folders; a failure fails the running test.
void writeFile(const QString& path, const QByteArray& data = QByteArrayLiteral("x"));
// A pool sized like the program's (8 threads), for a ScopedSeam on THREAD_POOL; deleting it waits
// for its tasks.
std::unique_ptr<QThreadPool> makePool();
// Runs `work` when the tests are over, while the application object still lives (newest first):
// for what lives as long as the process but must end before the application, such as a stand-in
// service whose threads may still be answering.
void atEnd(std::function<void()> work);
// Runs what atEnd collected; the test entry calls it once after the tests.
void runAtEnd();

// A settings object of the test's own (a fresh file, nothing else changed) in force while this
// lives; the one in force before is put back.
class ScopedSettings {
public:
    explicit ScopedSettings(const QString& hint = QStringLiteral("cfg"));
    ~ScopedSettings();
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;

    AppConfig& config() { return *m_config; }
    // The folder holding the settings file, free for the test's other files.
    const QString& dir() const { return m_dir; }

private:
    QString m_dir;
    std::unique_ptr<AppConfig> m_config;
    ScopedSeam m_seam;
};
}  // namespace testenv
