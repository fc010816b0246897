// Times unpacking a 1 GiB zip of mixed small and large files with ZipUtil::extract against bsdtar on
// the same archive, in a scratch folder (a temporary folder, or the folder given as the first
// argument). The content is mostly random with some compressible stretches, as packed game images
// are. Prints MB/s of each run and the ratio of the best runs; removes everything it wrote.

#include <archive.h>
#include <archive_entry.h>

#include <QCoreApplication>
#include <QDir>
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
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "download/ZipUtil.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr qint64 kMiB = 1024 * 1024;
constexpr int kSmallFiles = 3000;  // 4 KiB to 84 KiB each, about 130 MiB together
constexpr int kLargeFiles = 12;    // the rest of the GiB in equal parts
constexpr qint64 kTotal = 1024 * kMiB;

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

// Returns the bytes of file content written.
qint64 makeZip(const QString& path) {
    struct archive* w = archive_write_new();
    archive_write_set_format_zip(w);
    archive_write_zip_set_compression_deflate(w);
    archive_write_set_options(w, "zip:compression-level=1");
    if (archive_write_open_filename(w, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        archive_write_free(w);
        return -1;
    }
    std::mt19937_64 rng(20240910);
    std::uniform_int_distribution<qint64> smallSize(4 * 1024, 84 * 1024);
    qint64 content = 0;
    bool ok = true;
    for (int i = 0; ok && i < kSmallFiles; ++i) {
        const qint64 size = smallSize(rng);
        ok = writeEntry(w, "data/part" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".bin", size,
                        rng);
        content += size;
    }
    const qint64 large = (kTotal - content) / kLargeFiles;
    for (int i = 0; ok && i < kLargeFiles; ++i) {
        ok = writeEntry(w, "disc" + std::to_string(i) + ".iso", large, rng);
        content += large;
    }
    ok = archive_write_close(w) == ARCHIVE_OK && ok;
    archive_write_free(w);
    return ok ? content : -1;
}

qint64 contentOf(const QString& path) {
    struct archive* a = archive_read_new();
    archive_read_support_format_zip_seekable(a);
    qint64 content = -1;
    if (archive_read_open_filename(a, QFile::encodeName(path).constData(), 1 << 20) == ARCHIVE_OK) {
        content = 0;
        struct archive_entry* entry = nullptr;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK) content += archive_entry_size(entry);
    }
    archive_read_free(a);
    return content;
}

// Seconds of one run; the output folder is made empty before and removed after. -1 on failure.
double timedRun(const QString& out, const std::function<bool()>& run) {
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QProcess::execute(QStringLiteral("sync"), {});
    const auto start = Clock::now();
    const bool ok = run();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    QDir(out).removeRecursively();
    return ok ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch((argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath()) +
                          QStringLiteral("/zq-unzip-bench-XXXXXX"));
    if (!scratch.isValid()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 2;
    }
    // ZQ_BENCH_ZIP names an archive to time instead (kept), so a profiler can watch the unpacking alone.
    const QString given = qEnvironmentVariable("ZQ_BENCH_ZIP");
    const QString zip = given.isEmpty() ? scratch.filePath(QStringLiteral("bench.zip")) : given;
    const QString out = scratch.filePath(QStringLiteral("out"));

    const auto made = Clock::now();
    const qint64 content = given.isEmpty() ? makeZip(zip) : contentOf(zip);
    if (content < 0) {
        std::fprintf(stderr, "writing the archive failed\n");
        return 2;
    }
    std::printf("archive: %d small + %d large files, %.0f MiB content, %.0f MiB zip (made in %.1f s)\n",
                kSmallFiles, kLargeFiles, double(content) / kMiB, double(QFileInfo(zip).size()) / kMiB,
                std::chrono::duration<double>(Clock::now() - made).count());

    // With a stop check, as the download run passes one: it is asked after every block.
    std::atomic<bool> stop{false};
    const auto zipUtil = [&] { return ZipUtil::extract(zip, out, [&] { return stop.load(); }); };
    const auto bsdtar = [&] {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), zip, QStringLiteral("-C"), out});
        return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };

    double best[2] = {1e30, 1e30};
    const char* names[2] = {"ZipUtil::extract", "bsdtar -xf"};
    for (int round = 0; round < 2; ++round) {
        for (int which = 0; which < 2; ++which) {
            const double s = timedRun(out, which == 0 ? std::function<bool()>(zipUtil) : bsdtar);
            if (s < 0) {
                std::fprintf(stderr, "%s failed\n", names[which]);
                return 1;
            }
            best[which] = std::min(best[which], s);
            std::printf("round %d  %-18s %7.2f s  %8.1f MB/s\n", round + 1, names[which], s,
                        double(content) / 1e6 / s);
        }
    }
    std::printf("best: ZipUtil %.1f MB/s, bsdtar %.1f MB/s, ratio %.2f (target >= 0.80)\n",
                double(content) / 1e6 / best[0], double(content) / 1e6 / best[1], best[1] / best[0]);
    return 0;
}
