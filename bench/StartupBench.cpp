// Start-up as a person sees it: from starting the program to its main window mapped on an X server
// of the bench's own (Xvfb), and the program's resident memory 10 s after its start. Each run starts
// the real program with a private profile (HOME and XDG folders) against the stand-in web service on
// loopback and closes it through the window system afterwards. "first" starts run on an empty
// profile each; "warm" starts reuse one profile that has been started once before. Prints the
// median and the spread of each.
//
//   zq_startup_bench [runs per kind, default 5] [program, default the zoqari of this build]
//
// Needs Xvfb on the PATH.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "standin/StandIn.h"

// clang-format off
// Last: Xlib's macros (None, Bool, Status) would break the Qt headers.
#include <X11/Xlib.h>
#include <poll.h>
// clang-format on

namespace {

constexpr int kMapTimeoutMs = 30000;
constexpr int kMemoryAfterMs = 10000;
constexpr int kMainWindowMinWidth = 400;

struct Server {
    QProcess xvfb;
    QString display;
    Display* dpy = nullptr;

    bool start() {
        for (int n = 90; n < 200; ++n) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            display = QStringLiteral(":%1").arg(n);
            xvfb.start(QStringLiteral("Xvfb"),
                       {display, QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!xvfb.waitForStarted(5000)) return false;
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 10000) {
                dpy = XOpenDisplay(display.toLatin1().constData());
                if (dpy) break;
                QThread::msleep(50);
            }
            if (!dpy) return false;
            XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
            return true;
        }
        return false;
    }

    ~Server() {
        if (dpy) XCloseDisplay(dpy);
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }

    // Waits for a top-level window at least as wide as the main window to be mapped; 0 when none
    // came in time.
    Window waitForMainWindow(const QElapsedTimer& since) {
        while (since.elapsed() < kMapTimeoutMs) {
            while (XPending(dpy)) {
                XEvent e;
                XNextEvent(dpy, &e);
                if (e.type != MapNotify) continue;
                XWindowAttributes a;
                if (XGetWindowAttributes(dpy, e.xmap.window, &a) && a.width >= kMainWindowMinWidth)
                    return e.xmap.window;
            }
            pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
            poll(&fd, 1, 20);
        }
        return 0;
    }

    // Asks the window to close, as a window manager's close button does.
    void close(Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, w, False, NoEventMask, &e);
        XFlush(dpy);
    }
};

qint64 residentKiB(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLongLong();
    }
    return -1;
}

QProcessEnvironment profileEnv(const QString& home, const Server& x, const std::string& service) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    const struct {
        const char* name;
        const char* dir;
    } xdg[] = {{"XDG_DATA_HOME", "/.local/share"},
               {"XDG_CONFIG_HOME", "/.config"},
               {"XDG_CACHE_HOME", "/.cache"},
               {"XDG_STATE_HOME", "/.local/state"},
               {"XDG_RUNTIME_DIR", "/.run"}};
    for (const auto& v : xdg) {
        const QString dir = home + QLatin1String(v.dir);
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QLatin1String(v.name), dir);
    }
    QDir().mkpath(home + QStringLiteral("/Games"));
    env.insert(QStringLiteral("DISPLAY"), x.display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    for (const char* host : {"ZQ_UPDATE_HOST", "ZQ_STORE_HOST", "ZQ_API_HOST", "ZQ_IMAGE_HOST"})
        env.insert(QLatin1String(host), QString::fromStdString(service));
    env.insert(QStringLiteral("ZQ_FAQ_URL"), QString::fromStdString(service));
    return env;
}

struct Run {
    double mappedMs = -1;
    double residentMiB = -1;
};

Run runOnce(const QString& program, const QString& home, Server& x, const std::string& service) {
    Run run;
    QProcess p;
    p.setProcessEnvironment(profileEnv(home, x, service));
    p.setProgram(program);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start();
    if (!p.waitForStarted(10000)) return run;
    const Window w = x.waitForMainWindow(t);
    if (w) run.mappedMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    while (t.elapsed() < kMemoryAfterMs && p.state() == QProcess::Running) QThread::msleep(50);
    const qint64 kib = residentKiB(p.processId());
    if (kib >= 0) run.residentMiB = static_cast<double>(kib) / 1024.0;
    if (w) x.close(w);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return run;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void report(const char* kind, const std::vector<Run>& runs) {
    std::vector<double> mapped, memory;
    for (const Run& r : runs) {
        if (r.mappedMs >= 0) mapped.push_back(r.mappedMs);
        if (r.residentMiB >= 0) memory.push_back(r.residentMiB);
    }
    const auto [mn, mx] = std::minmax_element(mapped.begin(), mapped.end());
    std::printf(
        "%-5s start: main window mapped median %.0f ms (min %.0f, max %.0f, %zu of %zu runs); "
        "resident after 10 s median %.1f MiB\n",
        kind, median(mapped), mapped.empty() ? -1.0 : *mn, mapped.empty() ? -1.0 : *mx, mapped.size(),
        runs.size(), median(memory));
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString program = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(ZQ_PROGRAM_PATH);

    standin::StandIn service;
    if (!service.start()) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }
    Server x;
    if (!x.start()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    QTemporaryDir root;

    std::vector<Run> first, warm;
    for (int i = 0; i < runs; ++i)
        first.push_back(
            runOnce(program, root.filePath(QStringLiteral("first%1").arg(i)), x, service.baseUrl()));
    const QString warmHome = root.filePath(QStringLiteral("warm"));
    runOnce(program, warmHome, x, service.baseUrl());
    for (int i = 0; i < runs; ++i) warm.push_back(runOnce(program, warmHome, x, service.baseUrl()));

    report("first", first);
    report("warm", warm);
    return 0;
}
