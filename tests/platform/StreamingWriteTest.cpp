#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/StreamingWrite.h"
#include "support/TestEnv.h"

namespace {

// The pages wholly inside [from, to) of the file that are in the page cache.
int residentPages(int fd, int64_t from, int64_t to) {
    const long page = ::sysconf(_SC_PAGESIZE);
    void* map = ::mmap(nullptr, size_t(to), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return -1;
    std::vector<unsigned char> in(size_t((to + page - 1) / page));
    const int result = ::mincore(map, size_t(to), in.data());
    ::munmap(map, size_t(to));
    if (result != 0) return -1;
    int count = 0;
    for (int64_t p = (from + page - 1) / page; p < to / page; ++p) count += in[size_t(p)] & 1;
    return count;
}

}  // namespace

// A resumed file (its first bytes already there, at an odd length) written on in blocks of many
// sizes: every byte lands where plain writes put it, whether the writes stay plain (cheap), go to
// the disk from the first step, or once two steps in a row cost more than the limit. Once they go
// to the disk, what is more than the window behind the write has left the page cache (on a file
// system that has one to leave: not tmpfs).
TEST(StreamingWrite, EveryByteLandsAndOnceCostlyTheCacheKeepsOnlyTheWindow) {
    constexpr int64_t kStep = 64 * 1024;
    constexpr int64_t kPrefix = 12345;
    QByteArray expected(int(kPrefix), 'p');
    for (int i = 0; expected.size() < 3 * 1024 * 1024; ++i)
        expected.append(QByteArray(1 + (i * 7919) % 200000, char('a' + i % 26)));
    const struct {
        int64_t costlyNsPerMiB;
        bool streaming;
    } cases[] = {
        {0, true},                                     // from the first step
        {1, true},                                     // any write costs more: from the second step
        {std::numeric_limits<int64_t>::max(), false},  // never costly: plain writes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.costlyNsPerMiB);
        const QString path = testenv::freshDir(QStringLiteral("streaming")) + QStringLiteral("/file.bin");
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, expected.constData(), kPrefix), kPrefix);

        platform::StreamingWrite stream;
        stream.reset(fd, kPrefix, kStep, c.costlyNsPerMiB);
        for (int i = 0; stream.end() < expected.size(); ++i) {
            const int64_t n =
                std::min<int64_t>(1 + (int64_t(i) * 104729) % 300000, expected.size() - stream.end());
            ASSERT_TRUE(stream.append(expected.constData() + stream.end(), size_t(n)));
        }
        EXPECT_EQ(stream.streaming(), c.streaming);
        ::close(fd);

        // Before the bytes are read back, which brings them into the cache again.
        const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        ASSERT_GE(reader, 0);
        struct statfs fs {};
        ASSERT_EQ(::fstatfs(reader, &fs), 0);
        if (c.streaming && fs.f_type != TMPFS_MAGIC) {
            // Let go at least up to the window and two steps (the last, unfinished one and the
            // one a release waits for) short of the end.
            const int64_t behind = expected.size() - (platform::StreamingWrite::kWindowSteps + 2) * kStep;
            EXPECT_EQ(residentPages(reader, kPrefix, behind), 0);
        }
        ::close(reader);

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == expected);
        file.close();
    }
}
