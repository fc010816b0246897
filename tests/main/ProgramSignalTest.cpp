// The program ended by a signal (a desktop logout's SIGTERM, Ctrl+C's SIGINT, a closed terminal's
// SIGHUP) while it downloads a game: it ends as its own quit does. The real program runs with its own
// profile against the stand-in service; the game's package comes slowly and then stops coming, so
// the download is under way when the signal comes.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>

#include "db/DbUtil.h"
#include "download/DownloadTask.h"
#include "records/EmuType.h"
#include "standin/StandIn.h"
#include "support/ArchiveFixture.h"
#include "support/DbFile.h"
#include "support/HelperProgram.h"
#include "support/TestEnv.h"
#include "support/Wait.h"

using standin::Endpoint;
using standin::Fault;
using testenv::HelperProgram;

namespace {

// A start of the program, and its download, may take long on a loaded machine.
constexpr int kTimeoutMs = 120000;
// The quit ends the downloads, games and programs it started and waits for its pools, each within a
// few seconds: the same bound holds after a signal.
constexpr int kEndMs = 20000;
// The package, and the part of it that comes before it stops coming: more than the transfer keeps in
// memory before it writes (1 MiB), so the partial file shows that the download is under way.
constexpr int kPackageBytes = 3 << 20;
constexpr int kPiece = 64 << 10;
constexpr int kPiecesBeforeTheHold = 24;

const QString& programPath() {
    static const QString path = QFileInfo(QStringLiteral(ZQ_PROGRAM_PATH)).canonicalFilePath();
    return path;
}

standin::StandIn& service() {
    static standin::StandIn* s = [] {
        auto* made = new standin::StandIn();  // lives until the tests are over
        EXPECT_TRUE(made->start());
        testenv::atEnd([made] { made->stop(); });
        return made;
    }();
    return *s;
}

// Lets the first pieces of the package through and holds the rest until released.
struct Gate {
    std::atomic<int> pieces{0};
    std::atomic<bool> released{false};
};

// One user's profile: home, data folder and the game being downloaded.
class Profile {
public:
    Profile() : m_home(testenv::freshDir(QStringLiteral("signal"))) {
        for (const auto& v : testenv::makePrivateHome(m_home)) m_env.emplace_back(v.first, v.second);
        m_env.emplace_back("HOME", m_home);
        const QString base = QString::fromStdString(service().baseUrl());
        for (const char* host : {"ZQ_UPDATE_HOST", "ZQ_STORE_HOST", "ZQ_API_HOST", "ZQ_IMAGE_HOST"})
            m_env.emplace_back(host, base);
        m_env.emplace_back("ZQ_TEST_RESUME_DOWNLOADS", QStringLiteral("1"));
    }

    QString appDir() const { return m_home + QStringLiteral("/.local/share/Zoqari"); }
    QString dbPath() const { return appDir() + QStringLiteral("/zoqari.db"); }
    QByteArray log() const { return testenv::readFile(appDir() + QStringLiteral("/logs/zoqari.log")); }
    // The game's folder in the default download folder.
    QString gameDir(const standin::CatalogueGame& game) const {
        return m_home + QStringLiteral("/Games/") + EmuType::name(game.platform->code) + QLatin1Char('/') +
               QString::number(game.id);
    }

    std::unique_ptr<HelperProgram> start() const {
        return std::make_unique<HelperProgram>(
            QStringList{programPath()},
            HelperProgram::Options{HelperProgram::Output::Discard, HelperProgram::Errors::Forward, m_env});
    }

    // The copies of the library the start makes ("zoqari.db.with-log-...", ".damaged-...", ...).
    QStringList libraryCopies() const {
        return QDir(appDir()).entryList({QStringLiteral("zoqari.db.*")}, QDir::Files);
    }

private:
    QString m_home;
    HelperProgram::Environment m_env;
};

// The partial file of the game's package, once there is one.
QFileInfo partialFile(const QString& dir) {
    const QFileInfoList found = QDir(dir).entryInfoList({QStringLiteral("*.cache")}, QDir::Files);
    return found.isEmpty() ? QFileInfo() : found.first();
}

// The status of the history row, read through a connection of the test's own that is closed again
// at once (a connection left open would keep the program's log file from going at its end).
int storedStatus(const QString& db, int64_t taskId) {
    SQLite::Database file(db.toUtf8().toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement q(file, "SELECT status FROM DownloadTask WHERE id = ?");
    q.bind(1, taskId);
    return q.executeStep() ? q.getColumn(0).getInt() : -1;
}

struct SignalCase {
    const char* name;
    int signal;
    bool twice;  // a second one while the program is quitting
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name << (c.twice ? " twice" : "");
}

class ProgramSignal : public ::testing::TestWithParam<SignalCase> {};

}  // namespace

TEST_P(ProgramSignal, EndsAsTheQuitDoesWithTheLibraryClosedAndTheDownloadKept) {
    const SignalCase c = GetParam();
    ASSERT_TRUE(QFileInfo(programPath()).isExecutable()) << programPath().toStdString();
    Profile profile;
    const auto& games = service().catalogue().games();
    const auto picked = std::find_if(games.begin(), games.end(), [](const standin::CatalogueGame& g) {
        return g.volumes == 0 && !g.platform->arcade && g.platform->code != EmuType::PC;
    });
    ASSERT_NE(picked, games.end());
    const standin::CatalogueGame& game = *picked;
    const std::string packagePath = "/game/" + std::to_string(game.id) + ".zip";

    // The package: the game's file, large enough to come in several writes.
    QByteArray rom(kPackageBytes, Qt::Uninitialized);
    QRandomGenerator random(uint32_t(game.id));
    for (char& b : rom) b = char(random.generate() & 0xff);
    const QString romName =
        QString::fromStdString(game.slug) + QLatin1Char('.') + QLatin1String(game.platform->extension);
    const QByteArray package = testenv::ArchiveFixture::zip({testenv::ArchiveFixture::file(romName, rom)});
    service().putFile("/files" + packagePath, package.toStdString());
    Fault digest;
    digest.set = {
        {"/filemd5", QCryptographicHash::hash(package, QCryptographicHash::Md5).toHex().toStdString()}};
    service().setFault(Endpoint::DownFile, digest);
    auto gate = std::make_shared<Gate>();
    Fault slow;
    slow.pathContains = packagePath;
    slow.method = "GET";
    slow.chunkBytes = kPiece;
    slow.holdUntil = [gate] {
        if (gate->released) return true;
        if (gate->pieces >= kPiecesBeforeTheHold) return false;
        ++gate->pieces;
        return true;
    };
    service().setFault(Endpoint::File, slow);
    struct Reset {
        std::shared_ptr<Gate> gate;
        ~Reset() {
            gate->released = true;
            service().clearFaults();
        }
    } reset{gate};

    // The library as an earlier run left it: the game's download paused.
    ASSERT_TRUE(QDir().mkpath(profile.appDir()));
    QFile::setPermissions(profile.appDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(DbUtil::init(profile.dbPath()));
    {
        db::Game row;
        row.id = game.id;
        row.name = game.name;
        row.emu_type = game.platform->code;
        row.type = 1;
        row.save_menu = profile.gameDir(game).toStdString();
        ASSERT_TRUE(DbUtil::replace(row));
        db::DownloadTask task;
        task.id = 1;
        task.name = QString::fromStdString(game.name);
        task.status = PAUSE;
        task.item_type = ITEM_GAME;
        task.tid = int32_t(game.id);
        task.parts = QStringLiteral("%1:%2:0:0").arg(ITEM_GAME).arg(game.id);
        ASSERT_TRUE(DbUtil::replace(task));
    }
    DbUtil::close();
    ASSERT_FALSE(QFile::exists(profile.dbPath() + QStringLiteral("-wal")));

    // The first run resumes the download; once part of the package is on disk, the signal comes.
    {
        const std::unique_ptr<HelperProgram> run = profile.start();
        ASSERT_TRUE(run->started());
        ASSERT_TRUE(testenv::waitFor(
            [&] { return partialFile(profile.gameDir(game)).size() >= (1 << 20) || !run->running(); },
            kTimeoutMs))
            << profile.log().right(4000).constData();
        ASSERT_TRUE(run->running()) << profile.log().right(4000).constData();
        // The library is open and written to: its write-ahead log lies beside it.
        ASSERT_TRUE(QFile::exists(profile.dbPath() + QStringLiteral("-wal")));

        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(::kill(pid_t(run->pid()), c.signal), 0);
        if (c.twice) {
            testenv::waitFor([&] { return profile.log().contains("received: ending as on quit"); },
                             kTimeoutMs);
            ::kill(pid_t(run->pid()), c.signal);
        }
        ASSERT_TRUE(run->wait(kTimeoutMs));
        const qint64 endMs = clock.elapsed();
        RecordProperty("endMs", int(endMs));
        std::cout << c.name << ": ended " << endMs << " ms after the signal\n";
        EXPECT_EQ(run->endSignal(), 0) << "ended by the signal itself";
        EXPECT_EQ(run->exitCode(), 0);
        EXPECT_LT(endMs, kEndMs);
        const QByteArray log = profile.log();
        EXPECT_TRUE(log.contains(QByteArray(c.name) + " received: ending as on quit"))
            << log.right(4000).constData();
        EXPECT_TRUE(log.contains("I | over\r\n")) << log.right(4000).constData();
        EXPECT_FALSE(log.contains("download fail")) << log.right(4000).constData();
    }
    // The library closed: no log left to replay. The download's bytes kept, with their record.
    EXPECT_FALSE(QFile::exists(profile.dbPath() + QStringLiteral("-wal")));
    const QFileInfo partial = partialFile(profile.gameDir(game));
    ASSERT_TRUE(partial.exists());
    const qint64 kept = partial.size();
    EXPECT_GE(kept, 1 << 20);
    EXPECT_TRUE(QFile::exists(partial.filePath() + QStringLiteral(".info")));

    // The next run starts without copying the library, finds the download paused and goes on from
    // the bytes on disk to the end.
    gate->released = true;
    service().clearRequests();
    {
        const std::unique_ptr<HelperProgram> run = profile.start();
        ASSERT_TRUE(run->started());
        // The library is read here only once the program has opened it: a connection of the test's
        // own before that would leave a log beside it for the start to find.
        ASSERT_TRUE(testenv::waitFor(
            [&] { return profile.log().count("system info. ") == 2 || !run->running(); }, kTimeoutMs));
        ASSERT_TRUE(testenv::waitFor(
            [&] { return storedStatus(profile.dbPath(), 1) == FINISHED || !run->running(); }, kTimeoutMs))
            << profile.log().right(4000).constData();
        ASSERT_TRUE(run->running()) << profile.log().right(4000).constData();
        EXPECT_TRUE(profile.libraryCopies().isEmpty())
            << profile.libraryCopies().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(profile.log().contains("download history restored: 1 of 1 rows"));
        ASSERT_EQ(::kill(pid_t(run->pid()), c.signal), 0);
        ASSERT_TRUE(run->wait(kTimeoutMs));
        EXPECT_EQ(run->exitCode(), 0);
    }
    EXPECT_FALSE(QFile::exists(profile.dbPath() + QStringLiteral("-wal")));
    bool resumed = false;
    for (const standin::RecordedRequest& r : service().requests(Endpoint::File))
        if (r.method == "GET" && r.path.find(packagePath) != std::string::npos)
            resumed = resumed || r.header("Range") == "bytes=" + std::to_string(kept) + "-";
    EXPECT_TRUE(resumed) << "the next run did not go on from byte " << kept;
    EXPECT_EQ(testenv::readFile(profile.gameDir(game) + QLatin1Char('/') + romName), rom);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignal,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM, false},
                                           SignalCase{"SIGINT", SIGINT, false},
                                           SignalCase{"SIGHUP", SIGHUP, false},
                                           SignalCase{"SIGTERM", SIGTERM, true}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name) + (info.param.twice ? "Twice" : "");
                         });
