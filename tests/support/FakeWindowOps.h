#pragma once
// A scripted window system with a virtual clock for the launchers' window handling: sleeps advance
// the clock at once, every clock reading advances it by one millisecond (so busy loops end), and
// windows appear from a given time on. Records what was done to them. Test thread only.

#include <QFile>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/WindowOps.h"

class FakeWindowOps : public platform::WindowOps {
public:
    struct Window {
        QString className;
        QString title;
        qint64 appearsAtMs = 0;
        bool visible = true;
        // The program whose process shows it, by file name (as the process table shows its first
        // argument); empty: whichever process is asked about. An ended process shows none.
        QString owner = QString();
    };

    std::vector<Window> windows;
    QStringList actions;  // "front:<title>", "minimise:<title>", "key:Escape"
    qint64 clockMs = 100000;
    int lookups = 0;

    bool available() const override { return true; }
    WindowId findWindow(const QString& className, const QString& title) override {
        ++lookups;
        for (size_t i = 0; i < windows.size(); ++i) {
            const Window& w = windows[i];
            if (clockMs < w.appearsAtMs) continue;
            if ((className.isEmpty() || className == w.className) && (title.isEmpty() || title == w.title))
                return WindowId(i + 1);
        }
        return 0;
    }
    WindowId findProcessWindow(qint64 pid, const QString& titleStart) override {
        ++lookups;
        const QString program = programOf(pid);
        WindowId hidden = 0;
        for (size_t i = 0; i < windows.size(); ++i) {
            const Window& w = windows[i];
            if (clockMs < w.appearsAtMs || program.isEmpty()) continue;
            if (!(w.owner.isEmpty() || w.owner == program) || !w.title.startsWith(titleStart)) continue;
            // As on X11: a shown window before any hidden one.
            if (w.visible) return WindowId(i + 1);
            if (hidden == 0) hidden = WindowId(i + 1);
        }
        return hidden;
    }
    QString windowTitle(WindowId id) override { return windows.at(size_t(id - 1)).title; }
    bool isVisible(WindowId id) override { return windows.at(size_t(id - 1)).visible; }
    void bringToFront(WindowId id) override { actions << QStringLiteral("front:") + windowTitle(id); }
    void minimise(WindowId id) override {
        actions << QStringLiteral("minimise:") + windowTitle(id);
        windows.at(size_t(id - 1)).visible = false;
    }
    void tapKey(Key) override { actions << QStringLiteral("key:Escape"); }
    qint64 nowMs() override { return clockMs++; }
    void sleepMs(int ms) override { clockMs += ms; }

private:
    // The file name of the process's first argument; empty once it has ended (a process that
    // ended but was not collected yet has no arguments left).
    static QString programOf(qint64 pid) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (pid <= 0 || !cmdline.open(QIODevice::ReadOnly)) return QString();
        const QByteArray argv0 = cmdline.readAll().split('\0').value(0);
        return QFile::decodeName(argv0.mid(argv0.lastIndexOf('/') + 1));
    }
};
