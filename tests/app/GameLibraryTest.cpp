// The library's scan of the download folder, the name refresh and the removal of a game's files,
// against a scratch download folder, a private database and the stand-in catalogue.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <algorithm>
#include <map>
#include <set>
#include <variant>

#include "app/GameLibrary.h"
#include "base/AppConfig.h"
#include "db/DbUtil.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"
#include "emulator/GameUtil.h"
#include "platform/MountPoints.h"
#include "records/EmuType.h"
#include "support/BindMount.h"
#include "support/DownloadMgrProbe.h"
#include "support/HelperProgram.h"
#include "support/TestEnv.h"
#include "webapi/ZQHttpStandIn.h"

using zqhttptest::service;

using Lib = ::GameLibrary;

// The suite bears the class's name; inside it the class is Lib.
namespace gamelibrary_test {

class GameLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testenv::freshDir(QStringLiteral("library"));
        root = dir + QStringLiteral("/Games");
        AppConfig::instance->update([this](AppConfig::Values& v) {
            v.RomPath = root;
            v.Lang = 1;
        });
        ASSERT_TRUE(DbUtil::init(dir + QStringLiteral("/zoqari.db")));
    }

    static db::Game row(int64_t id, int type, int emuType, const QString& folder,
                        std::vector<std::string> files, bool installed = true, int lang = 1,
                        const std::string& name = "Stored") {
        db::Game g;
        g.id = id;
        g.type = type;
        g.emu_type = emuType;
        g.save_menu = folder.toStdString();
        g.filenames = std::move(files);
        g.installed = installed;
        g.lang = lang;
        g.name = name;
        g.update_time = 1700000000 + id % 1000;
        return g;
    }
    static std::map<int64_t, db::Game> table() {
        std::vector<db::Game> all;
        DbUtil::getAll(all);
        std::map<int64_t, db::Game> out;
        for (const db::Game& g : all) out[g.id] = g;
        return out;
    }
    // A store game of the stand-in catalogue: its id and its platform's folder.
    static std::pair<int64_t, QString> storeGame(std::size_t index, int* code = nullptr) {
        const auto& game = service().catalogue().games().at(index);
        if (code) *code = game.platform->code;
        return {game.id, QString::fromLatin1(game.platform->name)};
    }
    // A game file of that store game's platform.
    static QString gameFile(std::size_t index, const char* stem) {
        const auto& game = service().catalogue().games().at(index);
        return QLatin1String(stem) + QLatin1Char('.') + QLatin1String(game.platform->extension);
    }
    QString storeFolder(std::size_t index) const {
        const auto [id, platform] = storeGame(index);
        return root + QLatin1Char('/') + platform + QLatin1Char('/') + QString::number(id);
    }

    zqhttptest::Scope http;
    QString dir, root;
};

TEST_F(GameLibrary, CollectTakesNonEmptyFoldersOnEachSideOfTheThreshold) {
    testenv::writeFile(root + QStringLiteral("/PS/999999/a.iso"));
    testenv::writeFile(root + QStringLiteral("/PS/1000000/a.iso"));
    QDir().mkpath(root + QStringLiteral("/PS/1000001"));
    testenv::writeFile(root + QStringLiteral("/PS/1000002/.hidden"));
    testenv::writeFile(root + QStringLiteral("/GBA/abc/a.gba"));
    testenv::writeFile(root + QStringLiteral("/LocalGame/GBA/42/a.gba"));
    testenv::writeFile(root + QStringLiteral("/LocalGame/GBA/mygame/a.gba"));
    testenv::writeFile(root + QStringLiteral("/LocalGame/GBA/1000003/a.gba"));
    QDir().mkpath(root + QStringLiteral("/LocalGame/GBA/44"));
    // A link among the game folders is never followed out of the download folder.
    testenv::writeFile(dir + QStringLiteral("/elsewhere/a.gba"));
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/elsewhere"), root + QStringLiteral("/LocalGame/GBA/45")));

    std::set<std::tuple<int64_t, int, int, QString>> got;
    for (const auto& f : Lib::collect(root)) got.insert({f.id, f.type, f.emuType, f.folder});
    const std::set<std::tuple<int64_t, int, int, QString>> want = {
        {1000000, 1, EmuType::PS, root + QStringLiteral("/PS/1000000")},
        {42, 2, EmuType::GBA, root + QStringLiteral("/LocalGame/GBA/42")},
        {0, 2, EmuType::GBA, root + QStringLiteral("/LocalGame/GBA/mygame")},
    };
    EXPECT_EQ(got, want);
    EXPECT_TRUE(Lib::collect(testenv::freshDir()).empty());
}

TEST_F(GameLibrary, ScanKeepsStoredRowsImportsNewLocalFoldersAndDropsVanishedOnes) {
    const QString local = root + QStringLiteral("/LocalGame/GBA");
    testenv::writeFile(local + QStringLiteral("/0000042/kept.gba"));
    ASSERT_TRUE(DbUtil::replace(
        row(42, 2, EmuType::GBA, local + QStringLiteral("/0000042"), {"kept.gba"}, true, 0, "Kept local")));
    testenv::writeFile(local + QStringLiteral("/43/numbered.gba"));
    testenv::writeFile(local + QStringLiteral("/mine/named.gba"));
    // Stored rows whose folders are gone: one goes, one stays while its download runs.
    ASSERT_TRUE(DbUtil::replace(row(50, 2, EmuType::GBA, local + QStringLiteral("/0000050"), {"gone.gba"})));
    ASSERT_TRUE(
        DbUtil::replace(row(1000200, 1, EmuType::PS, root + QStringLiteral("/PS/1000200"), {}, false)));
    const auto [storeId, platform] = storeGame(3);
    testenv::writeFile(storeFolder(3) + QStringLiteral("/game.bin"));
    ASSERT_TRUE(DbUtil::replace(row(storeId, 1, 0, storeFolder(3), {"game.bin"}, true, 1, "Same language")));
    const auto before = table();

    Lib::Hooks hooks;
    hooks.isLive = [](int64_t id) { return id == 1000200; };
    const auto result = Lib::scan(hooks);
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.total, 4);

    const auto after = table();
    EXPECT_EQ(after.at(42).name, "Kept local");
    EXPECT_EQ(after.at(storeId).name, "Same language");
    EXPECT_EQ(after.at(storeId).update_time, before.at(storeId).update_time);
    EXPECT_FALSE(after.count(50));
    EXPECT_TRUE(after.count(1000200));
    // The numbered folder keeps its number; the named one gets an id above every stored and found id.
    ASSERT_TRUE(after.count(43));
    EXPECT_EQ(after.at(43).save_menu, (local + QStringLiteral("/0000043")).toStdString());
    EXPECT_TRUE(QFile::exists(local + QStringLiteral("/0000043/numbered.gba")));
    ASSERT_TRUE(after.count(51));
    EXPECT_EQ(after.at(51).name, "named");
    EXPECT_EQ(after.size(), 5u);
    (void)platform;
}

TEST_F(GameLibrary, ScanFetchesNewAndOtherLanguageStoreGamesAndSetsInstalledOnlyWhenNoDownloadRuns) {
    const auto put = [this](std::size_t index, const char* stem) {
        testenv::writeFile(storeFolder(index) + QLatin1Char('/') + gameFile(index, stem));
        return gameFile(index, stem).toStdString();
    };
    const int64_t newId = storeGame(5).first;
    const std::string newFile = put(5, "a");
    const int64_t otherId = storeGame(6).first;
    ASSERT_TRUE(DbUtil::replace(row(otherId, 1, 0, storeFolder(6), {put(6, "b")}, true, 2, "English name")));
    const int64_t liveId = storeGame(7).first;
    put(7, "c");
    // Not installed, files there: becomes installed unless its download still runs.
    const int64_t doneId = storeGame(8).first;
    ASSERT_TRUE(DbUtil::replace(row(doneId, 1, 0, storeFolder(8), {put(8, "d")}, false, 1)));
    const int64_t busyId = storeGame(9).first;
    ASSERT_TRUE(DbUtil::replace(row(busyId, 1, 0, storeFolder(9), {put(9, "e")}, false, 1)));

    Lib::Hooks hooks;
    hooks.isLive = [&](int64_t id) { return id == liveId || id == busyId; };
    Lib::scan(hooks);
    const auto after = table();
    ASSERT_TRUE(after.count(newId));
    EXPECT_EQ(after.at(newId).name, service().catalogue().find(newId)->name);
    EXPECT_TRUE(after.at(newId).installed);
    EXPECT_EQ(after.at(newId).filenames, std::vector<std::string>{newFile});
    EXPECT_EQ(after.at(otherId).name, service().catalogue().find(otherId)->name);
    EXPECT_EQ(after.at(otherId).lang, 1);
    ASSERT_TRUE(after.count(liveId));
    EXPECT_FALSE(after.at(liveId).installed);
    EXPECT_TRUE(after.at(doneId).installed);
    EXPECT_FALSE(after.at(busyId).installed);
}

TEST_F(GameLibrary, OfflineScanLosesNothing) {
    const QString local = root + QStringLiteral("/LocalGame/PS");
    testenv::writeFile(local + QStringLiteral("/0000007/disc.iso"));
    ASSERT_TRUE(DbUtil::replace(row(7, 2, EmuType::PS, local + QStringLiteral("/0000007"), {"disc.iso"})));
    const auto [otherId, p1] = storeGame(10);
    testenv::writeFile(storeFolder(10) + QStringLiteral("/b.bin"));
    ASSERT_TRUE(DbUtil::replace(row(otherId, 1, 0, storeFolder(10), {"b.bin"}, true, 2, "Kept name")));
    const auto [newId, p2] = storeGame(11);
    testenv::writeFile(storeFolder(11) + QLatin1Char('/') + gameFile(11, "a"));
    const auto before = table();

    service().setFault(standin::Endpoint::GameInfo, standin::Fault::status(503));
    Lib::scan({});
    const auto after = table();
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.at(otherId).name, "Kept name");
    EXPECT_EQ(after.at(otherId).lang, 2);
    EXPECT_TRUE(after.count(7));
    EXPECT_FALSE(after.count(newId));
    EXPECT_TRUE(QFile::exists(storeFolder(11) + QLatin1Char('/') + gameFile(11, "a")));
    (void)p1, (void)p2;
}

TEST_F(GameLibrary, ScanCutShortByTheProgramsEndWritesNothing) {
    testenv::writeFile(root + QStringLiteral("/LocalGame/GBA/9/x.gba"));
    testenv::writeFile(storeFolder(12) + QStringLiteral("/a.bin"));
    // Rows the finished scan would drop or change.
    ASSERT_TRUE(
        DbUtil::replace(row(3, 2, EmuType::GBA, root + QStringLiteral("/LocalGame/GBA/0000003"), {"g.gba"})));
    ASSERT_TRUE(
        DbUtil::replace(row(1000150, 1, EmuType::PS, root + QStringLiteral("/PS/1000150"), {"p.iso"})));
    const auto before = table();
    for (int stopAfter : {1, 2}) {
        int calls = 0;
        Lib::Hooks hooks;
        hooks.progress = [&](int, int) { ++calls; };
        hooks.stopped = [&] { return calls >= stopAfter; };
        const auto result = Lib::scan(hooks);
        EXPECT_TRUE(result.stopped) << stopAfter;
        EXPECT_FALSE(result.written) << stopAfter;
        const auto after = table();
        ASSERT_EQ(after.size(), before.size()) << stopAfter;
        for (const auto& [id, g] : before) EXPECT_EQ(after.at(id).save_menu, g.save_menu) << id;
    }
}

TEST_F(GameLibrary, RowsChangedWhileTheScanRunsKeepTheirNewerState) {
    const QString local = root + QStringLiteral("/LocalGame/GBA/0000042");
    testenv::writeFile(local + QStringLiteral("/a.gba"));
    ASSERT_TRUE(DbUtil::replace(row(42, 2, EmuType::GBA, local, {"a.gba"})));
    // Two rows without a folder: the scan would drop both.
    ASSERT_TRUE(
        DbUtil::replace(row(1000150, 1, EmuType::PS, root + QStringLiteral("/PS/1000150"), {"p.iso"})));
    ASSERT_TRUE(DbUtil::replace(
        row(60, 2, EmuType::GBA, root + QStringLiteral("/LocalGame/GBA/0000060"), {"x.gba"})));
    bool changed = false;
    Lib::Hooks hooks;
    hooks.progress = [&](int, int) {
        if (changed) return;
        changed = true;
        // Meanwhile: a download adds a row, another finishes, and the user removes a game.
        EXPECT_TRUE(
            DbUtil::replace(row(1000170, 1, EmuType::PS, root + QStringLiteral("/PS/1000170"), {}, false)));
        db::Game finished = row(1000150, 1, EmuType::PS, root + QStringLiteral("/PS/1000150"), {"p.iso"});
        finished.update_time += 1;
        EXPECT_TRUE(DbUtil::replace(finished));
        EXPECT_TRUE(DbUtil::remove<db::Game>(42));
    };
    EXPECT_TRUE(Lib::scan(hooks).written);
    const auto after = table();
    EXPECT_TRUE(after.count(1000170));
    EXPECT_TRUE(after.count(1000150));
    EXPECT_FALSE(after.count(42));
    EXPECT_FALSE(after.count(60));
}

TEST_F(GameLibrary, EmptyDownloadFolderEmptiesTheTableButDeletesNoFile) {
    testenv::writeFile(dir + QStringLiteral("/kept.iso"));
    ASSERT_TRUE(DbUtil::replace(row(1000150, 1, EmuType::PS, dir, {"kept.iso"})));
    const auto result = Lib::scan({});
    EXPECT_TRUE(result.written);
    EXPECT_TRUE(table().empty());
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("/kept.iso")));
}

TEST_F(GameLibrary, RefreshTakesOnlyNameCoverSizeAndLanguage) {
    const auto [id, platform] = storeGame(14);
    const QString folder = dir + QStringLiteral("/my own place");
    db::Game stored = row(id, 1, 0, folder, {"keep.bin"}, true, 2, "English name");
    stored.icon = "old.png";
    stored.size = "1.00";
    ASSERT_TRUE(DbUtil::replace(stored));
    ASSERT_TRUE(DbUtil::replace(row(5, 2, EmuType::GBA, dir, {"x.gba"}, true, 2, "Local")));

    EXPECT_EQ(Lib::refreshNames({}), 1);
    db::Game after;
    ASSERT_TRUE(DbUtil::getById(id, after));
    EXPECT_EQ(after.name, service().catalogue().find(id)->name);
    EXPECT_EQ(after.lang, 1);
    EXPECT_NE(after.icon, "old.png");
    EXPECT_EQ(after.save_menu, folder.toStdString());
    EXPECT_EQ(after.filenames, std::vector<std::string>{"keep.bin"});
    EXPECT_EQ(after.update_time, stored.update_time);
    ASSERT_TRUE(DbUtil::getById(5, after));
    EXPECT_EQ(after.name, "Local");
    (void)platform;
}

TEST_F(GameLibrary, RemoveDeletesOnlyTheGamesOwnFolder) {
    const QString outside = dir + QStringLiteral("/outside");
    testenv::writeFile(outside + QStringLiteral("/precious.iso"));
    testenv::writeFile(outside + QStringLiteral("/other.txt"));
    QDir().mkpath(root + QStringLiteral("/PS"));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/PS/1000077")));
    testenv::writeFile(root + QStringLiteral("/shared/precious.iso"));
    testenv::writeFile(root + QStringLiteral("/shared/neighbour.iso"));

    using Want = std::variant<Lib::Deleted, Status::Code>;
    const struct {
        const char* what;
        db::Game game;
        const char* file;  // made inside the game's folder first, when not null
        // What went (Folder, Files), or the failure's code where nothing did (Refused).
        Want want;
        QString gone;  // what must be gone afterwards
    } cases[] = {
        {"store folder", row(1000011, 1, EmuType::PS, root + QStringLiteral("/PS/1000011"), {"a.iso"}),
         "a.iso", Lib::Deleted::Folder, root + QStringLiteral("/PS/1000011")},
        {"local folder", row(42, 2, EmuType::GBA, root + QStringLiteral("/LocalGame/GBA/0000042"), {"a.gba"}),
         "a.gba", Lib::Deleted::Folder, root + QStringLiteral("/LocalGame/GBA/0000042")},
        {"not named after the id",
         row(43, 2, EmuType::GBA, root + QStringLiteral("/shared"), {"precious.iso"}), nullptr,
         Lib::Deleted::Files, root + QStringLiteral("/shared/precious.iso")},
        {"the download folder itself", row(44, 2, EmuType::GBA, root, {"../outside/precious.iso"}), nullptr,
         Status::Code::Refused, QString()},
        {"outside the download folder", row(1000012, 1, EmuType::PS, outside, {"precious.iso"}), nullptr,
         Status::Code::Refused, QString()},
        {"climbs out",
         row(1000013, 1, EmuType::PS, root + QStringLiteral("/PS/../../outside"), {"precious.iso"}), nullptr,
         Status::Code::Refused, QString()},
        {"a link to elsewhere",
         row(1000077, 1, EmuType::PS, root + QStringLiteral("/PS/1000077"), {"precious.iso"}), nullptr,
         Status::Code::Refused, QString()},
    };
    for (const auto& c : cases) {
        if (c.file) testenv::writeFile(QString::fromStdString(c.game.save_menu) + QLatin1Char('/') + c.file);
        const Result<Lib::Deleted> removal = Lib::removeFiles(c.game);
        const Want got = removal ? Want(removal.value()) : Want(removal.status().code());
        EXPECT_EQ(got, c.want) << c.what;
        if (!c.gone.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(c.gone)) << c.what;
        }
        EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/precious.iso"))) << c.what;
        EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/other.txt"))) << c.what;
        EXPECT_TRUE(QFile::exists(root + QStringLiteral("/shared/neighbour.iso"))) << c.what;
    }
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/PS")).isDir());
}

TEST_F(GameLibrary, NoLevelOfTheScanFollowsALink) {
    const QString elsewhere = dir + QStringLiteral("/elsewhere");
    const struct {
        const char* what;
        QString link;    // made to point at `elsewhere`
        QString inside;  // the layout below `elsewhere`
    } cases[] = {
        {"a linked platform folder of imported games", root + QStringLiteral("/LocalGame/GBA"),
         QStringLiteral("/mine/a.gba")},
        {"a linked local-games folder", root + QStringLiteral("/LocalGame"),
         QStringLiteral("/GBA/mine/a.gba")},
        {"a linked platform folder of store games", root + QStringLiteral("/PS"),
         QStringLiteral("/1000123/a.iso")},
    };
    for (const auto& c : cases) {
        QDir(root).removeRecursively();
        QDir(elsewhere).removeRecursively();
        testenv::writeFile(elsewhere + c.inside);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(c.link).path())) << c.what;
        ASSERT_TRUE(QFile::link(elsewhere, c.link)) << c.what;

        EXPECT_TRUE(Lib::collect(root).empty()) << c.what;
        const auto result = Lib::scan({});
        EXPECT_EQ(result.imported, 0) << c.what;
        EXPECT_TRUE(table().empty()) << c.what;
        // Nothing moved, copied or made through the link.
        EXPECT_TRUE(QFile::exists(elsewhere + c.inside)) << c.what;
        QStringList made;
        QDirIterator it(elsewhere, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) made.append(it.next().mid(elsewhere.size()));
        made.sort();
        QStringList want;
        for (QString p = c.inside; p.lastIndexOf(QLatin1Char('/')) >= 0;
             p = p.left(p.lastIndexOf(QLatin1Char('/'))))
            if (!p.isEmpty()) want.append(p);
        want.sort();
        EXPECT_EQ(made, want) << c.what;
    }
    // The import of picked files doesn't go through a linked folder either.
    QDir(root).removeRecursively();
    QDir(elsewhere).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/LocalGame")));
    ASSERT_TRUE(QFile::link(elsewhere, root + QStringLiteral("/LocalGame/GBA")));
    const QString picked = dir + QStringLiteral("/picked/b.gba");
    testenv::writeFile(picked);
    EXPECT_FALSE(GameUtil::importGame({picked}, EmuType::GBA, 0));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_TRUE(table().empty());
}

// A link to a file inside a local game's folder is not one of its files: its target (a private file
// anywhere) is neither imported, copied nor moved, and the folder's real files still are.
TEST_F(GameLibrary, ScanImportsNoLinkedFile) {
    const QString secret = dir + QStringLiteral("/private/diary.gba");
    testenv::writeFile(secret, "secret");
    const QString local = root + QStringLiteral("/LocalGame/GBA");
    testenv::writeFile(local + QStringLiteral("/mixed/a.gba"), "game");
    ASSERT_TRUE(QFile::link(secret, local + QStringLiteral("/mixed/b.gba")));
    ASSERT_TRUE(QDir().mkpath(local + QStringLiteral("/onlylink")));
    ASSERT_TRUE(QFile::link(secret, local + QStringLiteral("/onlylink/c.gba")));

    const auto result = Lib::scan({});
    EXPECT_EQ(result.imported, 1);
    const auto rows = table();
    ASSERT_EQ(rows.size(), 1u);
    const db::Game& game = rows.begin()->second;
    EXPECT_EQ(game.filenames, std::vector<std::string>{"a.gba"});
    // No byte of the private file reached the library, and the file itself is where it was.
    QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).isSymLink()) continue;
        EXPECT_NE(testenv::readFile(path), QByteArray("secret")) << path.toStdString();
    }
    EXPECT_EQ(testenv::readFile(secret), QByteArray("secret"));
}

TEST_F(GameLibrary, ScanStoppedDuringTheImportsWritesAllOrNothing) {
    const QString local = root + QStringLiteral("/LocalGame/GBA");
    testenv::writeFile(local + QStringLiteral("/first/a.gba"));
    testenv::writeFile(local + QStringLiteral("/second/b.gba"));
    const std::size_t folders = Lib::collect(root).size();
    ASSERT_EQ(folders, 2u);
    // Every stop check up to the one after the first import answers "go on"; that one says stop.
    for (std::size_t goOn = folders; goOn <= folders + 2; ++goOn) {
        DbUtil::removeAll<db::Game>();
        int asked = 0;
        Lib::Hooks hooks;
        hooks.stopped = [&] { return std::size_t(++asked) > goOn; };
        const auto result = Lib::scan(hooks);
        const auto after = table();
        EXPECT_NE(result.stopped, result.written) << goOn;
        if (result.stopped) {
            EXPECT_TRUE(after.empty()) << goOn;
            EXPECT_TRUE(QFile::exists(local + QStringLiteral("/first/a.gba"))) << goOn;
            EXPECT_TRUE(QFile::exists(local + QStringLiteral("/second/b.gba"))) << goOn;
        } else {
            EXPECT_EQ(after.size(), 2u) << goOn;
            EXPECT_EQ(result.imported, 2) << goOn;
        }
    }
}

namespace {

// Clears the immutable mark it set, so the scratch folder can go.
struct Immutable {
    static constexpr int kChattrMs = 30000;
    QString path;
    bool set = false;
    explicit Immutable(const QString& p) : path(p) {
        set =
            testenv::HelperProgram::run({QStringLiteral("chattr"), QStringLiteral("+i"), p}, kChattrMs) == 0;
    }
    ~Immutable() {
        if (set)
            testenv::HelperProgram::run({QStringLiteral("chattr"), QStringLiteral("-i"), path}, kChattrMs);
    }
};

bool inCi() {
    return !qEnvironmentVariableIsEmpty("CI");
}

// A removal that stopped, with `code`, at `where`.
void expectStopped(const Result<Lib::Deleted>& removal, Status::Code code, const QString& where) {
    ASSERT_FALSE(removal);
    EXPECT_EQ(removal.status().code(), code);
    EXPECT_EQ(removal.status().args(), QStringList{where});
}

}  // namespace

TEST_F(GameLibrary, RemovalStopsAtTheFirstFailureAndSaysWhatWent) {
    const QString folder = root + QStringLiteral("/PS/1000011");
    testenv::writeFile(folder + QStringLiteral("/a.iso"));
    // A save folder that can't go (the root user ignores permissions; an immutable folder stops it).
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/b-save")));
    testenv::writeFile(folder + QStringLiteral("/c.iso"));
    const Immutable stuck(folder + QStringLiteral("/b-save"));
    if (!stuck.set) {
        ASSERT_FALSE(inCi()) << "chattr +i refused";
        GTEST_SKIP() << "this file system takes no immutable mark";
    }
    const Result<Lib::Deleted> removal =
        Lib::removeFiles(row(1000011, 1, EmuType::PS, folder, {"a.iso", "c.iso"}));
    expectStopped(removal, Status::Code::Failed, folder + QStringLiteral("/b-save"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/a.iso")));
    // Nothing after the failure is touched.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/c.iso")));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/b-save")).isDir());
}

TEST_F(GameLibrary, RemovalNeverCrossesAMountPoint) {
    const QString folder = root + QStringLiteral("/PS/1000012");
    testenv::writeFile(folder + QStringLiteral("/a.iso"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/save")));
    const QString outside = dir + QStringLiteral("/outside");
    testenv::writeFile(outside + QStringLiteral("/precious.sav"));
    const testenv::BindMount mount(outside, folder + QStringLiteral("/save"));
    ZQ_REQUIRE_MOUNT(mount);
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/save/precious.sav")));
    const Result<Lib::Deleted> removal = Lib::removeFiles(row(1000012, 1, EmuType::PS, folder, {"a.iso"}));
    expectStopped(removal, Status::Code::Refused, folder + QStringLiteral("/save"));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/precious.sav")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/a.iso")));
}

// A game whose folder is not its own loses only its listed files, and a listed file on another file
// system mounted inside the folder is not one of them.
TEST_F(GameLibrary, RemovalOfListedFilesNeverCrossesAMountPoint) {
    const QString folder = root + QStringLiteral("/Mine");
    testenv::writeFile(folder + QStringLiteral("/a.iso"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/save")));
    const QString outside = dir + QStringLiteral("/outside");
    testenv::writeFile(outside + QStringLiteral("/precious.sav"));
    const testenv::BindMount mount(outside, folder + QStringLiteral("/save"));
    ZQ_REQUIRE_MOUNT(mount);
    const Result<Lib::Deleted> removal =
        Lib::removeFiles(row(1000013, 1, EmuType::PS, folder, {"a.iso", "save/precious.sav"}));
    expectStopped(removal, Status::Code::Failed, folder + QStringLiteral("/save/precious.sav"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/a.iso")));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/precious.sav")));
}

// Without the mount table nothing can tell whether a mount lies in the folder: nothing goes.
TEST_F(GameLibrary, RemovalKeepsTheFolderWhenTheMountTableCannotBeRead) {
    const QString folder = root + QStringLiteral("/PS/1000014");
    testenv::writeFile(folder + QStringLiteral("/a.iso"));
    for (const QString& table :
         {dir + QStringLiteral("/missing-table"), dir + QStringLiteral("/empty-table")}) {
        SCOPED_TRACE(table.toStdString());
        if (table.endsWith(QLatin1String("empty-table"))) testenv::writeFile(table, QByteArray());
        const ScopedSeam unreadable(platform::mountTableSeam(), table);
        expectStopped(Lib::removeFiles(row(1000014, 1, EmuType::PS, folder, {"a.iso"})),
                      Status::Code::Refused, folder);
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/a.iso")));
    }
}

TEST_F(GameLibrary, LiveMeansAnUnfinishedTaskOfTheManagerHoldsTheGame) {
    DownloadMgr manager;
    manager.threadStarted = true;
    ScopedSeam seam(DownloadMgr::instance, &manager);
    // A removed task whose run has not ended yet still holds the game: what it fetched is deleted
    // only then, and a scan meanwhile must not take it for an installed game.
    const struct {
        int64_t gameId;
        int status;
        bool running;
        bool live;
    } cases[] = {
        {1000001, PAUSE, false, true},    {1000002, FINISHED, false, false}, {1000004, REMOVED, true, true},
        {1000005, REMOVED, false, false}, {1000006, FAILED, false, true},
    };
    int64_t taskId = 0;
    for (const auto& c : cases) {
        auto item = std::make_shared<tagDownloadTaskItem>();
        item->type = ITEM_GAME;
        item->id = item->sourceId = int32_t(c.gameId);
        auto task = std::make_shared<DownloadTask>();
        task->id = ++taskId;
        task->status = c.status;
        task->items.push_back(item);
        DownloadMgrProbe::list(manager, task);
        if (c.running) manager.currentTaskId = task->id;
    }
    for (const auto& c : cases) EXPECT_EQ(Lib::isLive(c.gameId), c.live) << c.gameId;
    EXPECT_FALSE(Lib::isLive(1000003));
    manager.currentTaskId = 0;
}

}  // namespace gamelibrary_test
