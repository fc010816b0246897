// Start-up as a person sees it: from starting the program to its main window mapped on an X server
// of the bench's own (Xvfb), to the featured page drawn with its games (the program logs the moment
// of that first paint), and the program's resident memory 10 s after its start. Each run starts the
// real program with a private profile (HOME and XDG folders) against the stand-in web service on
// loopback and closes it through the window system afterwards. Kinds: "empty" starts on a new
// profile each; "warm" starts reuse one profile started before; "cold" is a warm start after the
// program's files and libraries were dropped from the page cache (those no other process maps).
// The reference is a minimal Qt widgets program that shows one window of the main window's size,
// timed the same way in every round, right before the warm start in even rounds and right after it
// in odd ones; rounds interleave all kinds. Prints the median, minimum and
// maximum of each figure and the ratio to the reference within each round.
//
//   zq_startup_bench [rounds, default 5] [program, default the zoqari of this build]
//
// Needs Xvfb on the PATH.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "standin/StandIn.h"

// clang-format off
// Last: Xlib's macros (None, Bool, Status) would break the Qt headers.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
// clang-format on

namespace {

constexpr int kMapTimeoutMs = 30000;
constexpr int kDrawnTimeoutMs = 30000;
// The main window's size on a new profile.
constexpr int kWindowWidth = 1440;
constexpr int kWindowHeight = 900;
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
    double drawnMs = -1;
    double residentMiB = -1;
};

// When the profile's log says the featured page was drawn, in ms after `start` (wall clock); -1
// while it does not say so.
double drawnAfter(const QString& home, const QDateTime& start) {
    QFile log(home + QStringLiteral("/.local/share/Zoqari/logs/zoqari.log"));
    if (!log.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> lines = log.readAll().split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!line->contains("featured page drawn")) continue;
        // "MM-dd HH:mm:ss.zzz I | ...", local time, without the year.
        const QDateTime at = QDateTime::fromString(
            QString::number(start.date().year()) + QLatin1Char('-') + QString::fromLatin1(line->left(18)),
            QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        if (!at.isValid()) continue;
        const double ms = double(start.msecsTo(at));
        return ms >= 0 ? ms : -1;
    }
    return -1;
}

// The files the process maps, for the cold starts.
QSet<QString> mappedFiles(qint64 pid) {
    QSet<QString> files;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) return files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash > 0) files.insert(QString::fromLocal8Bit(line.mid(slash).trimmed()));
    }
    return files;
}

// Asks the kernel to drop the files' pages from its cache; pages another process maps stay.
void dropFromCache(const QSet<QString>& files) {
    for (const QString& path : files) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

Run runOnce(const QString& program, const QStringList& args, const QString& home, Server& x,
            const std::string& service, bool program2, QSet<QString>* maps = nullptr) {
    Run run;
    QProcess p;
    p.setProcessEnvironment(profileEnv(home, x, service));
    p.setProgram(program);
    p.setArguments(args);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    const QDateTime wallStart = QDateTime::currentDateTime();
    QElapsedTimer t;
    t.start();
    p.start();
    if (!p.waitForStarted(10000)) return run;
    const Window w = x.waitForMainWindow(t);
    if (w) run.mappedMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    while (program2 && run.drawnMs < 0 && t.elapsed() < kDrawnTimeoutMs && p.state() == QProcess::Running) {
        run.drawnMs = drawnAfter(home, wallStart);
        if (run.drawnMs < 0) QThread::msleep(20);
    }
    while (t.elapsed() < kMemoryAfterMs && p.state() == QProcess::Running) QThread::msleep(50);
    const qint64 kib = residentKiB(p.processId());
    if (kib >= 0) run.residentMiB = static_cast<double>(kib) / 1024.0;
    if (maps) *maps = mappedFiles(p.processId());
    if (w) x.close(w);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return run;
}

struct Series {
    std::vector<double> mapped, drawn, memory, ratio;
    void add(const Run& r, double reference) {
        if (r.mappedMs >= 0) mapped.push_back(r.mappedMs);
        if (r.drawnMs >= 0) drawn.push_back(r.drawnMs);
        if (r.residentMiB >= 0) memory.push_back(r.residentMiB);
        if (r.mappedMs >= 0 && reference > 0) ratio.push_back(r.mappedMs / reference);
    }
};

void report(const char* kind, const Series& s, int runs, bool withPage) {
    const auto line = [&](const char* what, const std::vector<double>& v, const char* unit) {
        const bench::Spread sp = bench::spread(v);
        std::printf("%-8s %-24s median %7.1f %s (min %7.1f, max %7.1f; %zu of %d runs)\n", kind, what,
                    sp.median, unit, sp.min, sp.max, sp.runs, runs);
    };
    line("main window mapped", s.mapped, "ms ");
    if (withPage) {
        line("featured page drawn", s.drawn, "ms ");
        line("mapped / reference", s.ratio, "x  ");
    }
    line("resident after 10 s", s.memory, "MiB");
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString program = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(ZQ_PROGRAM_PATH);
    const QString minimal = QStringLiteral(ZQ_MINIMAL_PATH);
    const QStringList minimalArgs{QString::number(kWindowWidth), QString::number(kWindowHeight)};

    standin::StandIn service;
    if (!service.start()) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 2;
    }
    Server x;
    if (!x.start()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 2;
    }
    bench::printMachine();
    QTemporaryDir root;
    const std::string url = service.baseUrl();

    // The warm profile and the files to drop for the cold starts come from a first start.
    const QString warmHome = root.filePath(QStringLiteral("warm"));
    QSet<QString> files;
    runOnce(program, {}, warmHome, x, url, true, &files);
    // The profile's own files are warm data, not the program's.
    for (auto it = files.begin(); it != files.end();)
        it = it->startsWith(root.path()) ? files.erase(it) : ++it;

    Series reference, empty, warm, cold;
    for (int i = 0; i < runs; ++i) {
        // The minimal window and the warm start go back to back, the one first in even rounds and the
        // other in odd ones: whichever runs second finds the shared libraries the first one touched.
        const bool minimalFirst = i % 2 == 0;
        Run ref, warmRun;
        if (!minimalFirst) warmRun = runOnce(program, {}, warmHome, x, url, true);
        ref = runOnce(minimal, minimalArgs, root.filePath(QStringLiteral("minimal")), x, url, false);
        if (minimalFirst) warmRun = runOnce(program, {}, warmHome, x, url, true);
        reference.add(ref, -1);
        warm.add(warmRun, ref.mappedMs);
        empty.add(runOnce(program, {}, root.filePath(QStringLiteral("empty%1").arg(i)), x, url, true),
                  ref.mappedMs);
        // Last in the round: dropping the files from the cache would make the next start a cold one.
        dropFromCache(files);
        cold.add(runOnce(program, {}, warmHome, x, url, true), ref.mappedMs);
        std::printf("round %d done (%s first), load %.1f\n", i + 1, minimalFirst ? "minimal" : "warm",
                    bench::loadNow());
    }

    report("minimal", reference, runs, false);
    report("empty", empty, runs, true);
    report("warm", warm, runs, true);
    report("cold", cold, runs, true);

    bench::Verdict verdict;
    for (const Series* s : {&reference, &empty, &warm, &cold})
        verdict.work(s->mapped.size() == size_t(runs), "every start mapped its window");
    for (const Series* s : {&empty, &warm, &cold})
        verdict.work(s->drawn.size() == size_t(runs), "every start drew the featured page");
    verdict.target("warm: mapped / minimal program (median)", bench::spread(warm.ratio).median, 2.0, true,
                   "x");
    verdict.target("warm: featured page drawn (median)", bench::spread(warm.drawn).median, 200, true, "ms");
    verdict.target("warm: resident after 10 s (median)", bench::spread(warm.memory).median, 60, true, "MiB");
    return verdict.exit();
}
