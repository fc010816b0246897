// Times unpacking with ZipUtil::extract against bsdtar on the same archives, in a scratch folder (a
// temporary folder, or the folder given as the second argument): "small", 1 GiB in about 16,000
// files of 4-124 KiB; "many", 1 GiB in about 160,000 files of 0.4-12.4 KiB; "large", 1 GiB in 8
// files; "mixed", 3,000 small files and 12 large ones. The
// content is mostly random with some compressible stretches, as packed game images are. Each round
// runs both sides back to back on the same archive, alternating which goes first; the ratio is taken
// within each round. Prints the median, minimum and maximum of each side, the ratio and the CPU
// seconds per GiB; checks every run's files, their sizes and a checksum of each file's content
// against the archive (outside the timed part); removes everything it wrote. Targets: the speed
// ratio to bsdtar (1.5 with many files, 1.0 with large ones) and CPU per GiB no more than bsdtar's;
// the time per entry is printed beside, so "small" and "many" show how the cost grows with entries.
//
//   zq_unzip_bench [rounds, default 5] [scratch folder]
//   ZQ_BENCH_ARCHIVES=small,large   only these archives
//   ZQ_BENCH_ZIP=path               time this archive instead (kept), for a profiler

#include <archive.h>
#include <archive_entry.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "download/ZipUtil.h"
#include "platform/TimeZone.h"

namespace {

QProcessEnvironment g_startEnvironment;

using Clock = std::chrono::steady_clock;

constexpr qint64 kMiB = 1024 * 1024;
constexpr double kGiB = 1024.0 * kMiB;
constexpr qint64 kTotal = 1024 * kMiB;

// An archive's make-up: small files of a size range until `smallBytes`, then `largeFiles` that share
// the rest of the GiB.
// `minRatio` is the target for the speed ratio to bsdtar.
struct Kind {
    const char* name;
    qint64 smallMin, smallMax, smallBytes;
    int largeFiles;
    double minRatio;
};
const Kind kKinds[] = {
    {"small", 4 * 1024, 124 * 1024, kTotal, 0, 1.5},
    // Ten times the entries of "small" at a tenth of their size: the cost of an entry as such.
    {"many", 400, 12400, kTotal, 0, 1.5},
    {"large", 0, 0, 0, 8, 1.0},
    {"mixed", 4 * 1024, 84 * 1024, 130 * kMiB, 12, 1.0},
};

// A 64-bit FNV-1a checksum of a file's content, fed block by block.
struct Checksum {
    uint64_t value = 1469598103934665603ull;
    void add(const char* data, size_t n) {
        for (size_t i = 0; i < n; ++i) value = (value ^ uint8_t(data[i])) * 1099511628211ull;
    }
};

struct Made {
    qint64 content = -1;
    int files = 0;
    // Each file's path inside the archive, with its size and checksum.
    std::map<std::string, std::pair<qint64, uint64_t>> sums;
};

// One fourth of every 64 KiB run is text-like and compresses; the rest is noise and does not.
void fill(std::vector<char>& buffer, std::mt19937_64& rng) {
    static const char kText[] = "ROM TRACK 01 MODE2/2352 INDEX 01 00:00:00 ";
    const size_t n = buffer.size();
    size_t i = 0;
    while (i < n) {
        const size_t run = std::min<size_t>(64 * 1024, n - i);
        const size_t noise = run - run / 4;
        for (size_t k = 0; k + 8 <= noise; k += 8) {
            const uint64_t v = rng();
            std::memcpy(buffer.data() + i + k, &v, 8);
        }
        for (size_t k = noise - noise % 8; k < run; ++k) buffer[i + k] = kText[k % (sizeof kText - 1)];
        i += run;
    }
}

bool writeEntry(struct archive* w, const std::string& name, qint64 size, std::mt19937_64& rng) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, size);
    const bool ok = archive_write_header(w, entry) == ARCHIVE_OK;
    archive_entry_free(entry);
    if (!ok) return false;
    std::vector<char> buffer(size_t(std::min<qint64>(size, 4 * kMiB)));
    for (qint64 left = size; left > 0;) {
        const size_t n = size_t(std::min<qint64>(left, qint64(buffer.size())));
        buffer.resize(n);
        fill(buffer, rng);
        if (archive_write_data(w, buffer.data(), n) != la_ssize_t(n)) return false;
        left -= qint64(n);
    }
    return archive_write_finish_entry(w) == ARCHIVE_OK;
}

// Writes the archive of `kind`; its content bytes and files, content -1 on failure.
Made makeZip(const QString& path, const Kind& kind) {
    struct archive* w = archive_write_new();
    archive_write_set_format_zip(w);
    archive_write_zip_set_compression_deflate(w);
    archive_write_set_options(w, "zip:compression-level=1");
    if (archive_write_open_filename(w, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        archive_write_free(w);
        return {};
    }
    std::mt19937_64 rng(20240910);
    Made made;
    made.content = 0;
    bool ok = true;
    std::uniform_int_distribution<qint64> smallSize(kind.smallMin, std::max(kind.smallMin, kind.smallMax));
    for (int i = 0; ok && made.content < kind.smallBytes; ++i) {
        const qint64 size = std::min(smallSize(rng), kind.smallBytes - made.content);
        ok = writeEntry(w, "data/part" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".bin", size,
                        rng);
        made.content += size;
        ++made.files;
    }
    const qint64 large = kind.largeFiles > 0 ? (kTotal - made.content) / kind.largeFiles : 0;
    for (int i = 0; ok && i < kind.largeFiles; ++i) {
        ok = writeEntry(w, "disc" + std::to_string(i) + ".iso", large, rng);
        made.content += large;
        ++made.files;
    }
    ok = archive_write_close(w) == ARCHIVE_OK && ok;
    archive_write_free(w);
    return ok ? made : Made{};
}

// The archive's files as libarchive reads them: their count, bytes and checksums.
Made contentOf(const QString& path) {
    struct archive* a = archive_read_new();
    archive_read_support_format_zip_seekable(a);
    Made made;
    if (archive_read_open_filename(a, QFile::encodeName(path).constData(), 1 << 20) == ARCHIVE_OK) {
        made.content = 0;
        struct archive_entry* entry = nullptr;
        std::vector<char> buffer(1 << 20);
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
            if (archive_entry_filetype(entry) != AE_IFREG) continue;
            Checksum sum;
            qint64 size = 0;
            la_ssize_t n;
            while ((n = archive_read_data(a, buffer.data(), buffer.size())) > 0) {
                sum.add(buffer.data(), size_t(n));
                size += n;
            }
            if (n < 0) {
                made.content = -1;
                break;
            }
            made.sums[archive_entry_pathname(entry)] = {size, sum.value};
            made.content += size;
            ++made.files;
        }
    }
    archive_read_free(a);
    return made;
}

// The files below `dir` with their bytes and checksums, named by their path below `dir`.
Made counted(const QString& dir) {
    Made made;
    made.content = 0;
    std::vector<char> buffer(1 << 20);
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        QFile file(it.filePath());
        Checksum sum;
        qint64 size = 0;
        if (file.open(QIODevice::ReadOnly)) {
            qint64 n;
            while ((n = file.read(buffer.data(), qint64(buffer.size()))) > 0) {
                sum.add(buffer.data(), size_t(n));
                size += n;
            }
        }
        made.sums[QDir(dir).relativeFilePath(it.filePath()).toStdString()] = {size, sum.value};
        made.content += size;
        ++made.files;
    }
    return made;
}

// The first file whose content differs from the archive's, or "" when every file is as packed.
std::string firstDifference(const Made& expected, const Made& got) {
    for (const auto& [name, sum] : expected.sums) {
        const auto it = got.sums.find(name);
        if (it == got.sums.end()) return name + " is missing";
        if (it->second != sum) return name + " differs from the archive";
    }
    for (const auto& entry : got.sums)
        if (!expected.sums.count(entry.first)) return entry.first + " is not in the archive";
    return {};
}

struct Run {
    double seconds = -1;
    double cpu = -1;
};

// One run into an empty output folder, which is checked against the archive and removed after.
Run timedRun(const QString& out, const Made& expected, bool child, const std::function<bool()>& run) {
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QProcess::execute(QStringLiteral("sync"), {});
    const bench::Cpu before = bench::cpuNow();
    const auto start = Clock::now();
    const bool ok = run();
    Run r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bench::Cpu after = bench::cpuNow();
    r.cpu = child ? after.children - before.children : after.self - before.self;
    const Made got = counted(out);
    QDir(out).removeRecursively();
    const std::string difference = firstDifference(expected, got);
    if (!ok || got.files != expected.files || got.content != expected.content || !difference.empty()) {
        std::fprintf(stderr, "run %s: %d files, %lld bytes; expected %d, %lld%s%s\n",
                     ok ? "incomplete" : "failed", got.files, got.content, expected.files, expected.content,
                     difference.empty() ? "" : "; ", difference.c_str());
        return {};
    }
    return r;
}

// Times both sides on one archive for `rounds` rounds; false when a run failed.
bool timeArchive(const QString& zip, const QString& out, const Made& made, const char* name, int rounds,
                 double minRatio, bench::Verdict& verdict) {
    // With a stop check, as the download run passes one: it is asked after every block.
    std::atomic<bool> stop{false};
    const auto zipUtil = [&] { return ZipUtil::extract(zip, out, [&] { return stop.load(); }).ok(); };
    const auto bsdtar = [&] {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        // bsdtar runs in the environment the bench was started in, without the program's own settings.
        p.setProcessEnvironment(g_startEnvironment);
        p.start(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), zip, QStringLiteral("-C"), out});
        if (!p.waitForStarted()) {
            std::fprintf(stderr, "bsdtar did not start: %s\n", qPrintable(p.errorString()));
            return false;
        }
        return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    std::vector<double> ours, theirs, ratio, oursCpu, theirsCpu, oursPerEntry, theirsPerEntry;
    const double gib = double(made.content) / kGiB;
    for (int round = 0; round < rounds; ++round) {
        Run r[2];
        for (int k = 0; k < 2; ++k) {
            const int which = (round + k) % 2;  // alternate which side goes first
            r[which] = which == 0 ? timedRun(out, made, false, zipUtil) : timedRun(out, made, true, bsdtar);
            if (r[which].seconds < 0) {
                verdict.work(false, std::string(name) + (which == 0 ? ": ZipUtil::extract" : ": bsdtar"));
                return false;
            }
        }
        ours.push_back(double(made.content) / 1e6 / r[0].seconds);
        theirs.push_back(double(made.content) / 1e6 / r[1].seconds);
        ratio.push_back(r[1].seconds / r[0].seconds);
        oursCpu.push_back(r[0].cpu / gib);
        theirsCpu.push_back(r[1].cpu / gib);
        oursPerEntry.push_back(r[0].seconds * 1e6 / std::max(1, made.files));
        theirsPerEntry.push_back(r[1].seconds * 1e6 / std::max(1, made.files));
        std::printf("  round %d: ZipUtil %7.1f MB/s, bsdtar %7.1f MB/s, ratio %.2f, load %.1f\n", round + 1,
                    ours.back(), theirs.back(), ratio.back(), bench::loadNow());
    }
    const auto line = [](const char* who, const bench::Spread& mbs, const bench::Spread& cpu) {
        std::printf("  %-17s median %7.1f MB/s (min %7.1f, max %7.1f); CPU %.2f s/GiB (min %.2f, max %.2f)\n",
                    who, mbs.median, mbs.min, mbs.max, cpu.median, cpu.min, cpu.max);
    };
    line("ZipUtil::extract", bench::spread(ours), bench::spread(oursCpu));
    line("bsdtar -xf", bench::spread(theirs), bench::spread(theirsCpu));
    const bench::Spread r = bench::spread(ratio);
    std::printf("  ratio ZipUtil/bsdtar median %.2f (min %.2f, max %.2f) over %zu rounds\n", r.median, r.min,
                r.max, r.runs);
    std::printf("  per entry: ZipUtil %.1f us, bsdtar %.1f us (medians)\n",
                bench::spread(oursPerEntry).median, bench::spread(theirsPerEntry).median);
    verdict.target(std::string("unpacking ") + name + ", speed ratio to bsdtar", r.median, minRatio, false,
                   "x");
    verdict.target(std::string("unpacking ") + name + ", CPU per GiB / bsdtar's",
                   bench::spread(oursCpu).median / bench::spread(theirsCpu).median, 1.0, true, "x");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    g_startEnvironment = QProcessEnvironment::systemEnvironment();
    // As the program starts: the locale for the entry names, the time zone read once.
    std::setlocale(LC_ALL, "C.UTF-8");
    platform::readTimeZoneOnce();
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir scratch((argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath()) +
                          QStringLiteral("/zq-unzip-bench-XXXXXX"));
    if (!scratch.isValid()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 2;
    }
    bench::printMachine();
    bench::Verdict verdict;
    const QString out = scratch.filePath(QStringLiteral("out"));
    const QString given = qEnvironmentVariable("ZQ_BENCH_ZIP");
    if (!given.isEmpty()) {
        const Made made = contentOf(given);
        verdict.work(made.content >= 0, "reading " + given.toStdString());
        if (made.content >= 0) timeArchive(given, out, made, "given", rounds, 1.0, verdict);
        return verdict.exit();
    }
    const QStringList wanted =
        qEnvironmentVariable("ZQ_BENCH_ARCHIVES", QStringLiteral("small,many,large,mixed"))
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const Kind& kind : kKinds) {
        if (!wanted.contains(QLatin1String(kind.name))) continue;
        const QString zip = scratch.filePath(QStringLiteral("%1.zip").arg(QLatin1String(kind.name)));
        const auto madeAt = Clock::now();
        const Made written = makeZip(zip, kind);
        // What each run is checked against: the archive as read back, file by file.
        const Made made = written.content < 0 ? written : contentOf(zip);
        if (made.content < 0 || made.files != written.files || made.content != written.content) {
            verdict.work(false, std::string("writing the archive ") + kind.name);
            continue;
        }
        std::printf("archive %s: %d files, %.0f MiB content, %.0f MiB zip (made in %.1f s)\n", kind.name,
                    made.files, double(made.content) / kMiB, double(QFileInfo(zip).size()) / kMiB,
                    std::chrono::duration<double>(Clock::now() - madeAt).count());
        timeArchive(zip, out, made, kind.name, rounds, kind.minRatio, verdict);
        QFile::remove(zip);
    }
    return verdict.exit();
}
