#pragma once
// What every benchmark reports the same way: the median of its runs with their minimum and maximum
// (never the best alone), the machine's load while it ran, CPU seconds of this process and of its
// waited-for children, and one verdict whose exit status agrees with what it printed.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSysInfo>
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace bench {

struct Spread {
    double median = -1;
    double min = -1;
    double max = -1;
    size_t runs = 0;
};

inline Spread spread(std::vector<double> v) {
    Spread s;
    s.runs = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.min = v.front();
    s.max = v.back();
    return s;
}

// CPU seconds of this process (self) and of its waited-for children, from /proc/self/stat (the
// kernel's fixed 100 ticks a second).
struct Cpu {
    double self = 0;
    double children = 0;
};
inline Cpu cpuNow() {
    QFile f(QStringLiteral("/proc/self/stat"));
    Cpu cpu;
    if (!f.open(QIODevice::ReadOnly)) return cpu;
    const QByteArray line = f.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks; utime, stime,
    // cutime and cstime are fields 14-17 of the line, 12-15 here.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 16) return cpu;
    cpu.self = (fields[11].toDouble() + fields[12].toDouble()) / 100.0;
    cpu.children = (fields[13].toDouble() + fields[14].toDouble()) / 100.0;
    return cpu;
}

// The 1-minute load average, as /proc/loadavg gives it.
inline double loadNow() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

inline void printMachine() {
    std::printf("machine: %u cores, %s, load %.1f at the start\n", std::thread::hardware_concurrency(),
                QSysInfo::prettyProductName().toUtf8().constData(), loadNow());
}

// Collects the targets met and missed; exit() is the program's status: 0 all met, 1 one missed,
// 2 when the work itself was not done (a run failed or counted the wrong number of rows or files).
// ZQ_BENCH_TARGET_SCALE=F moves every target F times closer to zero ("at most" limits times F, "at
// least" ones divided by F), so a run with F = 0.01 shows that each verdict can fail.
class Verdict {
public:
    Verdict() {
        const double scale = qEnvironmentVariable("ZQ_BENCH_TARGET_SCALE").toDouble();
        if (scale > 0) {
            m_scale = scale;
            std::printf("targets scaled by %.3g (ZQ_BENCH_TARGET_SCALE)\n", scale);
        }
    }
    bool target(const std::string& what, double value, double limit, bool atMost, const char* unit) {
        limit = atMost ? limit * m_scale : limit / m_scale;
        const bool met = atMost ? value <= limit : value >= limit;
        std::printf("TARGET %-48s %10.2f %s (target %s %.2f %s)  %s\n", what.c_str(), value, unit,
                    atMost ? "<=" : ">=", limit, unit, met ? "met" : "MISSED");
        m_missed = m_missed || !met;
        ++m_targets;
        return met;
    }
    void work(bool done, const std::string& what) {
        if (!done) std::printf("WORK NOT DONE: %s\n", what.c_str());
        m_failed = m_failed || !done;
    }
    int exit() const {
        std::printf("load %.1f at the end\n", loadNow());
        if (m_failed) {
            std::printf("verdict: FAILED (the work was not done)\n");
            return 2;
        }
        if (!m_targets) {
            std::printf("verdict: work done (no targets)\n");
            return 0;
        }
        std::printf("verdict: %s\n", m_missed ? "some targets MISSED" : "all targets met");
        return m_missed ? 1 : 0;
    }

private:
    double m_scale = 1;
    bool m_missed = false;
    bool m_failed = false;
    int m_targets = 0;
};

}  // namespace bench
