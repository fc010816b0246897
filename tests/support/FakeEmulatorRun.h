#pragma once
// Helpers around the fake emulator program (tests/support/fakeemu): where it is, how to tell it what
// to do, and what it recorded. Test thread only.

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace fakeemu {

// One run of the fake: its arguments (without the program), working folder and environment.
struct Run {
    QString program;
    QStringList args;
    QString cwd;
    QJsonObject env;
};

inline QString programPath() {
#ifdef ZQ_FAKE_EMULATOR_PATH
    return QStringLiteral(ZQ_FAKE_EMULATOR_PATH);
#else
    return QString();
#endif
}

// Sets what the next runs do; the environment reaches every program the test starts.
inline void configure(const QString& recordFile, int sleepMs = 0, int exitCode = 0) {
    qputenv("ZQ_FAKE_EMU_RECORD", QFile::encodeName(recordFile));
    qputenv("ZQ_FAKE_EMU_SLEEP_MS", QByteArray::number(sleepMs));
    qputenv("ZQ_FAKE_EMU_EXIT_CODE", QByteArray::number(exitCode));
}

// Makes the next runs keep running after they recorded, until release(holdFile) is called; a test
// then sees them running for certain instead of for as long as a pause lasts.
inline void hold(const QString& holdFile) {
    QFile::remove(holdFile);
    qputenv("ZQ_FAKE_EMU_HOLD", QFile::encodeName(holdFile));
}

// Lets the runs held by holdFile end.
inline bool release(const QString& holdFile) {
    QFile file(holdFile);
    return file.open(QIODevice::WriteOnly);
}

inline void reset() {
    for (const char* name :
         {"ZQ_FAKE_EMU_RECORD", "ZQ_FAKE_EMU_SLEEP_MS", "ZQ_FAKE_EMU_EXIT_CODE", "ZQ_FAKE_EMU_HOLD"})
        qunsetenv(name);
}

inline std::vector<Run> runs(const QString& recordFile) {
    std::vector<Run> out;
    QFile file(recordFile);
    if (!file.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        Run run;
        run.program = o.value(QStringLiteral("program")).toString();
        for (const QJsonValue& a : o.value(QStringLiteral("args")).toArray()) run.args << a.toString();
        run.cwd = o.value(QStringLiteral("cwd")).toString();
        run.env = o.value(QStringLiteral("env")).toObject();
        out.push_back(run);
    }
    return out;
}

// Copies the fake to path as an executable program file.
inline bool install(const QString& path) {
    QFile::remove(path);
    return QFile::copy(programPath(), path) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace fakeemu
