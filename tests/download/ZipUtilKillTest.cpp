// An unpacking over a game that is there, killed (SIGKILL) at random moments of a real child process:
// after the next start, or the next unpacking into the folder, the folder is wholly as it was or
// wholly unpacked, never a mix, and nothing it held is lost.
//
// ZQ_KILL_FILES (files of the game, default 600) and ZQ_KILL_ROUNDS (default 40) make it larger for
// a check by hand, e.g. ZQ_KILL_FILES=20000.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "app/ZqUtil.h"
#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "download/ZipUtil.h"
#include "support/ArchiveFixture.h"
#include "support/ChildEntry.h"
#include "support/HelperProgram.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"

using testenv::ArchiveFixture;
using testenv::HelperProgram;
using testenv::ZipFixtureEntry;

namespace {

constexpr char kArchiveVar[] = "ZQ_KILL_ARCHIVE";
constexpr char kTargetVar[] = "ZQ_KILL_TARGET";
constexpr char kDataHomeVar[] = "ZQ_KILL_DATA_HOME";
constexpr int kChildWaitMs = 300000;

QString fromEnv(const char* name) {
    return QFile::decodeName(qgetenv(name));
}

// A line on the child's output that the test times its kill by.
void mark(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int sizeFromEnv(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

}  // namespace

// Run in a process of its own by the test below (no test itself): the download's unpacking over the
// game, the archive lying in the game's folder as a download leaves it. "moving" marks the move's
// first rename.
ZQ_CHILD_ENTRY(UnpackOverAGame) {
    ScopedSeam appDir(APP_DIR, fromEnv(kDataHomeVar) + QStringLiteral("/Zoqari"));
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> first{-1}, last{-1};
    ScopedSeam observe(ZipUtil::moveFaultSeam(), ZipUtil::MoveFault([&](const QString&, const QString&) {
                           qint64 none = -1;
                           if (first.compare_exchange_strong(none, clock.nsecsElapsed())) mark("moving");
                           last = clock.nsecsElapsed();
                           return 0;
                       }));
    const QString archive = fromEnv(kArchiveVar);
    mark("start");
    const bool ok = ZipUtil::extract(archive, fromEnv(kTargetVar), {}, {archive}).ok();
    // How long the renames took, from the first to the last.
    mark(QByteArray("renames " + QByteArray::number(last - first)).constData());
    mark(ok ? "done" : "failed");
    return ok ? 0 : 1;
}

// Run in a process of its own by the test below: the program's start-up steps before its window, in
// the data folder the unpacking recorded itself in.
ZQ_CHILD_ENTRY(StartTheProgram) {
    qputenv("XDG_DATA_HOME", qgetenv(kDataHomeVar));
    mark("start");
    ZqUtil::initPathAndLog();
    ZqUtil::initEnv();
    mark("done");
    return 0;
}

namespace {

// A child run of the test program, read line by line; killed if it still runs when this goes.
class Child {
public:
    Child(const char* entry, const HelperProgram::Environment& env)
        : m_process(testenv::childCommand(entry),
                    {HelperProgram::Output::Read, HelperProgram::Errors::Forward, env}) {}

    // Waits for a line that starts so, and gives it; empty when the child ended first or the bound
    // passed.
    QByteArray waitForLine(const QByteArray& start) {
        return m_process.waitForLineStarting(start, kChildWaitMs);
    }
    bool waitForMark(const QByteArray& line) { return m_process.waitForLine(line, kChildWaitMs); }

    // SIGKILL after `delay`, unless it ended before; true when the kill ended it.
    bool killAfter(std::chrono::microseconds delay) {
        std::this_thread::sleep_for(delay);
        m_process.kill();
        m_process.wait(kChildWaitMs);
        return m_process.endSignal() != 0;
    }

    // Waits for its end; true when it ended by itself with 0.
    bool succeeds() { return m_process.wait(kChildWaitMs) && m_process.exitCode() == 0; }

private:
    HelperProgram m_process;
};

using testenv::tree;

// Every path below `dir` with its kind, mode and content, one line each.
QString snapshot(const QString& dir) {
    QStringList out;
    for (const QString& path : tree(dir)) {
        const QString full = dir + QLatin1Char('/') + path;
        const QFileInfo info(full);
        QString state = path + QStringLiteral(" %1 ").arg(int(info.permissions()), 0, 16);
        state +=
            info.isDir() ? QStringLiteral("folder") : QString::fromLatin1(testenv::readFile(full).toHex());
        out.append(state);
    }
    return out.join(QLatin1Char('\n'));
}

// The folders' names in an order that shows where they differ.
std::string difference(const QString& actual, const QString& old, const QString& unpacked) {
    const QStringList lines = actual.split(QLatin1Char('\n'));
    const QStringList oldLines = old.split(QLatin1Char('\n'));
    const QStringList newLines = unpacked.split(QLatin1Char('\n'));
    int asOld = 0, asNew = 0;
    QStringList other;
    for (const QString& line : lines) {
        if (oldLines.contains(line)) ++asOld;
        if (newLines.contains(line)) ++asNew;
        if (!oldLines.contains(line) && !newLines.contains(line) && other.size() < 5) other << line.left(80);
    }
    QStringList missing;
    for (const QString& line : oldLines)
        if (!lines.contains(line) && !newLines.contains(line) && missing.size() < 5) missing << line.left(80);
    return QStringLiteral("%1 entries: %2 as before, %3 as unpacked; neither: %4; lost: %5")
        .arg(lines.size())
        .arg(asOld)
        .arg(asNew)
        .arg(other.join(QStringLiteral(", ")), missing.join(QStringLiteral(", ")))
        .toStdString();
}

// The installed game: files the archive replaces, one it lacks (a save), a file where the archive has
// a folder; and the archive's new version with more files, a whole new folder, and the folder.
struct Game {
    QString target;
    QString archive;
    QByteArray archiveBytes;
    int files;

    Game(const QString& folder, int count)
        : target(folder), archive(folder + QStringLiteral("/1001.zip")), files(count) {
        std::vector<ZipFixtureEntry> entries;
        entries.push_back(ArchiveFixture::file(QStringLiteral("game.bin"), "new game"));
        for (int i = 0; i < files; ++i) {
            entries.push_back(ArchiveFixture::file(dataFile(i), "new " + dataFile(i).toUtf8()));
            if (i % 4 == 0) entries.push_back(ArchiveFixture::file(addedFile(i), "added"));
        }
        for (int i = 0; i < 20; ++i)
            entries.push_back(ArchiveFixture::file(QStringLiteral("extras/e%1.txt").arg(i), "extra"));
        entries.push_back(ArchiveFixture::file(QStringLiteral("manual/p1.txt"), "page 1"));
        entries.push_back(ArchiveFixture::file(QStringLiteral("manual/p2.txt"), "page 2"));
        archiveBytes = ArchiveFixture::zip(entries);
    }

    static QString dataFile(int i) { return QStringLiteral("data/d%1/f%2.dat").arg(i / 50).arg(i % 50); }
    static QString addedFile(int i) { return QStringLiteral("data/d%1/g%2.dat").arg(i / 50).arg(i % 50); }

    // The game as installed, with the downloaded archive beside it.
    void install() const {
        if (QFileInfo::exists(target)) {
            ASSERT_TRUE(QDir(target).removeRecursively());
        }
        testenv::writeFile(target + QStringLiteral("/game.bin"), "old game");
        for (int i = 0; i < files; ++i)
            testenv::writeFile(target + QLatin1Char('/') + dataFile(i), "old " + dataFile(i).toUtf8());
        testenv::writeFile(target + QStringLiteral("/save/slot1.sav"), "the player's save");
        testenv::writeFile(target + QStringLiteral("/manual"), "old manual");
        ASSERT_TRUE(ArchiveFixture::write(archive, archiveBytes));
    }
};

std::chrono::microseconds randomUpTo(std::mt19937& random, qint64 ns) {
    return std::chrono::microseconds(
        std::uniform_int_distribution<qint64>(0, std::max<qint64>(ns / 1000, 1))(random));
}

}  // namespace

TEST(ZipUtil, AnUnpackingKilledAtAnyMomentEndsWhollyOldOrWhollyNew) {
    const QString base = testenv::freshDir(QStringLiteral("zipkill"));
    const QString dataHome = base + QStringLiteral("/data");
    const QString records = dataHome + QStringLiteral("/Zoqari/unpacking");
    ScopedSeam appDir(APP_DIR, dataHome + QStringLiteral("/Zoqari"));
    const Game game(base + QStringLiteral("/games/1001"), sizeFromEnv("ZQ_KILL_FILES", 600));
    // A killed child leaves its private home behind: below this test's folder, not in the shared one.
    QDir().mkpath(base + QStringLiteral("/tmp"));
    const HelperProgram::Environment env = {{kArchiveVar, game.archive},
                                            {kTargetVar, game.target},
                                            {kDataHomeVar, dataHome},
                                            {"TMPDIR", base + QStringLiteral("/tmp")}};
    const int rounds = sizeFromEnv("ZQ_KILL_ROUNDS", 40);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);

    // One unkilled run gives the folder wholly unpacked, and how long the unpacking and its move take.
    game.install();
    const QString old = snapshot(game.target);
    qint64 unpackNs = 0, moveNs = 0, startNs = 0;
    {
        QElapsedTimer timer;
        Child child("UnpackOverAGame", env);
        ASSERT_TRUE(child.waitForMark("start"));
        timer.start();
        const QByteArray renames = child.waitForLine("renames ");
        ASSERT_TRUE(child.succeeds());
        unpackNs = timer.nsecsElapsed();
        moveNs = renames.mid(8).toLongLong();
        ASSERT_GT(moveNs, 0) << renames.data();
    }
    const QString unpacked = snapshot(game.target);
    ASSERT_NE(unpacked, old);
    EXPECT_EQ(testenv::readFile(game.target + QStringLiteral("/game.bin")), "new game");
    EXPECT_EQ(testenv::readFile(game.target + QStringLiteral("/save/slot1.sav")), "the player's save");
    EXPECT_FALSE(QFileInfo::exists(game.archive));
    EXPECT_TRUE(tree(records).isEmpty());
    {
        QElapsedTimer timer;
        Child child("StartTheProgram", env);
        ASSERT_TRUE(child.waitForMark("start"));
        timer.start();
        ASSERT_TRUE(child.succeeds());
        startNs = timer.nsecsElapsed();
    }

    // Rounds go on until `rounds` kills ended an unpacking before its end (a delay may outlast it),
    // a fifth of them inside the move.
    int kills = 0, interruptedMoves = 0, interruptedStarts = 0, round = 0;
    for (; (kills < rounds || interruptedMoves < rounds / 5) && round < 4 * rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        game.install();
        const bool inMove = round % 2 == 1;
        bool killed = false;
        {
            Child child("UnpackOverAGame", env);
            // Every other kill lands anywhere in the unpacking, the rest in its move.
            ASSERT_TRUE(child.waitForMark("start"));
            if (inMove) {
                ASSERT_TRUE(child.waitForMark("moving"));
            }
            qint64& spanNs = inMove ? moveNs : unpackNs;
            if (child.killAfter(randomUpTo(random, spanNs))) {
                ++kills;
                killed = true;
            } else {
                // It ended before the kill: the measured run was slower than the child is now (a
                // machine's load comes and goes). The kills go on within a shorter span.
                spanNs = std::max<qint64>(spanNs / 2, 1000);
            }
        }
        const QStringList left = tree(game.target);
        const auto has = [&left](const char* name) {
            return std::any_of(left.begin(), left.end(),
                               [name](const QString& p) { return p.endsWith(QLatin1String(name)); });
        };
        const bool interrupted = has("/.zq-unpack-journal") && !has("/.zq-unpack-done");
        if (interrupted) ++interruptedMoves;
        if (inMove && killed && !interrupted) {
            // The kill missed the renames: it came after them (the move is done, its mark or the
            // new game in place) or before the journal. The renames' pace changes with the
            // machine's load: the next move kills aim sooner or later.
            const bool late = has("/.zq-unpack-done") ||
                              testenv::readFile(game.target + QStringLiteral("/game.bin")) == "new game";
            moveNs = late ? std::max<qint64>(moveNs / 2, 1000) : moveNs + moveNs / 2;
        }

        // Half the rounds (a whole-unpacking kill and a move kill each) go on with the next start,
        // half with the next unpacking into the folder.
        if (round % 4 < 2) {
            // The next start, itself killed first at a random moment while it puts the folder right.
            if (interrupted) {
                Child start("StartTheProgram", env);
                ASSERT_TRUE(start.waitForMark("start"));
                if (start.killAfter(randomUpTo(random, startNs + moveNs))) ++interruptedStarts;
            }
            Child start("StartTheProgram", env);
            ASSERT_TRUE(start.succeeds());
            const QString now = snapshot(game.target);
            EXPECT_TRUE(now == old || now == unpacked) << difference(now, old, unpacked);
            // The archive stays exactly as long as the game's old version does.
            EXPECT_EQ(QFileInfo::exists(game.archive), now == old);
            // Once more changes nothing.
            ZipUtil::recoverInterrupted();
            EXPECT_EQ(snapshot(game.target), now);
        } else {
            // The next unpacking into the folder, the download resumed: it finds the archive again
            // unless the killed one had put everything in place.
            const bool ok = ZipUtil::extract(game.archive, game.target, {}, {game.archive}).ok();
            const QString now = snapshot(game.target);
            EXPECT_EQ(now, unpacked) << "unpacked again: " << ok << "; " << difference(now, old, unpacked);
        }
        EXPECT_TRUE(tree(records).isEmpty()) << tree(records).join(QLatin1Char(' ')).toStdString();
        if (HasFailure()) break;
    }
    // The kills hit what they were meant to.
    EXPECT_GE(kills, rounds);
    EXPECT_GE(interruptedMoves, rounds / 5);
    std::printf(
        "%d kills in %d rounds, %d during the move, %d starts killed; unpacking %lld ms, renames %lld ms\n",
        kills, round, interruptedMoves, interruptedStarts, unpackNs / 1000000, moveNs / 1000000);
}
