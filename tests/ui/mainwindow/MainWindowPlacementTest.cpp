// Where the main window and its popups open under a real X server with a real window manager: Xvfb
// and openbox, started by the test, and the window built in a process of its own on them (the test
// process itself draws offscreen). The window manager places windows while the program places its
// own, so a window moved while it is being shown ends up elsewhere than Qt believes, and the popups
// Qt places from that belief open away from their controls.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

namespace {

// A process that is ended (terminated, then killed) when the test ends, however it ends.
class Child {
public:
    ~Child() { stop(); }
    QProcess process;
    void stop() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
};

// Starts Xvfb on a display number it picks itself (so parallel tests don't collide); the display's
// name, or "" when it did not start.
QString startXvfb(Child& xvfb) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) return QString();
    xvfb.process.setProgram(program);
    xvfb.process.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1280x800x24")});
    xvfb.process.setStandardErrorFile(QProcess::nullDevice());
    xvfb.process.start();
    if (!xvfb.process.waitForStarted(120000)) return QString();
    // A loaded machine may take its time before the server says its display.
    QDeadlineTimer deadline(120000);
    while (!xvfb.process.canReadLine() && xvfb.process.state() == QProcess::Running && !deadline.hasExpired())
        xvfb.process.waitForReadyRead(50);
    bool ok = false;
    const int number = xvfb.process.readLine().trimmed().toInt(&ok);
    return ok ? QStringLiteral(":%1").arg(number) : QString();
}

}  // namespace

// The window is placed before it is shown, so the window manager never races the program's own
// move: after the first show of each of several windows, and after the window manager moved one, the
// window is where Qt believes it is, and the user panel and the platform list open at their controls.
TEST(MainWindowPlacement, PopupsOpenAtTheirControlsUnderAWindowManager) {
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    // The machine's packages (zq.sh) bring both; without them this test cannot say anything.
    ASSERT_FALSE(openbox.isEmpty()) << "openbox is not installed";
    Child xvfb;
    const QString display = startXvfb(xvfb);
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    Child wm;
    wm.process.setProcessEnvironment(env);
    wm.process.setProgram(openbox);
    wm.process.setArguments({QStringLiteral("--sm-disable")});
    wm.process.setStandardOutputFile(QProcess::nullDevice());
    wm.process.setStandardErrorFile(QProcess::nullDevice());
    wm.process.start();
    ASSERT_TRUE(wm.process.waitForStarted(5000));

    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    Child probe;
    probe.process.setProcessEnvironment(env);
    probe.process.setProcessChannelMode(QProcess::MergedChannels);
    // Several windows: the race, when there is one, shows in about every second first show.
    probe.process.start(QStringLiteral(ZQ_WINDOW_PROBE_PATH), {QStringLiteral("6")});
    ASSERT_TRUE(probe.process.waitForStarted(5000));
    const bool ended = probe.process.waitForFinished(150000);
    const QString output = QString::fromLocal8Bit(probe.process.readAll());
    ASSERT_TRUE(ended) << "the probe did not end: " << output.toStdString();
    EXPECT_EQ(probe.process.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(probe.process.exitCode(), 0) << output.toStdString();
}
