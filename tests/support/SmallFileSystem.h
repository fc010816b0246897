#pragma once
// A small file system of its own (tmpfs) mounted at a folder for the length of a test: so many bytes
// and so many files (inodes) at most, so a test can fill it as a full disk is full, and find the
// kernel's own refusals (ENOSPC). Unmounted when it goes, also when an assertion ends the test
// early. Mounting needs the root user; in CI the tests run as root and a refusal fails the test
// instead of skipping it (ZQ_REQUIRE_MOUNT of BindMount.h works on it). Test thread only.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include "support/BindMount.h"
#include "support/HelperProgram.h"

namespace testenv {

class SmallFileSystem {
public:
    // `folder` exists (and is empty); `files` counts the root folder too.
    SmallFileSystem(const QString& folder, qint64 bytes, qint64 files) : m_folder(folder) {
        const QString options = QStringLiteral("size=%1,nr_inodes=%2,mode=0755").arg(bytes).arg(files);
        m_mounted =
            HelperProgram::run({QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                QStringLiteral("-o"), options, QStringLiteral("zq-small"), folder},
                               BindMount::kMountMs) == 0;
    }
    ~SmallFileSystem() {
        if (m_mounted) HelperProgram::run({QStringLiteral("umount"), m_folder}, BindMount::kMountMs);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    const QString& folder() const { return m_folder; }

    // Fills what space is left with one file in `dir` (below the folder): a write then fails with
    // ENOSPC while files can still be made. Returns how many bytes it took.
    static qint64 fillSpace(const QString& dir) {
        QFile filler(dir + QStringLiteral("/.space-filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return 0;
        const QByteArray block(64 * 1024, 'f');
        qint64 written = 0;
        for (;;) {
            const qint64 n = filler.write(block.constData(), block.size());
            if (n <= 0) break;
            written += n;
        }
        // The last partial block: the file system may take a few bytes more one at a time.
        while (filler.write("f", 1) == 1) ++written;
        return written;
    }
    // Makes empty files in `dir` (below the folder) until no more can be made: then making a file
    // or folder fails with ENOSPC while bytes are left. Returns how many it made.
    static int fillFiles(const QString& dir) {
        int made = 0;
        for (;; ++made) {
            QFile f(dir + QStringLiteral("/.file-filler-%1").arg(made));
            if (!f.open(QIODevice::WriteOnly)) break;
        }
        return made;
    }

private:
    QString m_folder;
    bool m_mounted = false;
};

}  // namespace testenv
