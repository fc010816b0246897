// A stand-in for an emulator program in tests. It appends one JSON line to the file named by
// ZQ_FAKE_EMU_RECORD (its arguments, working folder and environment), then sleeps
// ZQ_FAKE_EMU_SLEEP_MS milliseconds, keeps running until the file named by ZQ_FAKE_EMU_HOLD exists
// (when set), and exits with ZQ_FAKE_EMU_EXIT_CODE.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QThread>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    QJsonArray args;
    // The raw argv, not QCoreApplication::arguments(), which may eat Qt's own options.
    for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    QJsonObject environment;
    for (const QString& key : env.keys()) environment.insert(key, env.value(key));
    QJsonObject record{{QStringLiteral("program"), QString::fromLocal8Bit(argv[0])},
                       {QStringLiteral("args"), args},
                       {QStringLiteral("cwd"), QDir::currentPath()},
                       {QStringLiteral("env"), environment}};

    const QString recordPath = env.value(QStringLiteral("ZQ_FAKE_EMU_RECORD"));
    if (!recordPath.isEmpty()) {
        QFile file(recordPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return 125;
        file.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
    }
    const int sleepMs = env.value(QStringLiteral("ZQ_FAKE_EMU_SLEEP_MS")).toInt();
    if (sleepMs > 0) QThread::msleep(ulong(sleepMs));
    // The test decides when the run ends, so it can look at a running program without racing it.
    // The bound only keeps a forgotten hold from leaving the fake behind.
    const QString hold = env.value(QStringLiteral("ZQ_FAKE_EMU_HOLD"));
    if (!hold.isEmpty()) {
        QElapsedTimer held;
        held.start();
        while (!QFile::exists(hold)) {
            if (held.elapsed() > 120000) return 124;
            QThread::msleep(2);
        }
    }
    return env.value(QStringLiteral("ZQ_FAKE_EMU_EXIT_CODE")).toInt();
}
