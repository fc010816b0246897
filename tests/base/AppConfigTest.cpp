#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "base/AppConfig.h"
#include "base/CryptoUtil.h"
#include "base/IniFile.h"
#include "support/LockedFolder.h"
#include "support/TestEnv.h"

namespace {

using testenv::readFile;
const QString kSet = QStringLiteral("Set");
const QString kUser = QStringLiteral("User");

QString configPath() {
    return testenv::freshDir(QStringLiteral("config")) + QStringLiteral("/zoqari.cfg");
}

QString writeConfig(const QByteArray& text) {
    const QString path = configPath();
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(text);
    return path;
}

IniFile iniOf(const QString& path) {
    IniFile ini;
    ini.load(path);
    return ini;
}

const QStringList kSetKeys = {QStringLiteral("RomPath"),
                              QStringLiteral("ControlMode"),
                              QStringLiteral("CheckUpdate"),
                              QStringLiteral("ShowKeyMapTips"),
                              QStringLiteral("Startup"),
                              QStringLiteral("IsTray"),
                              QStringLiteral("NoTipModuleDownloadOfPc"),
                              QStringLiteral("LeftNavFolded"),
                              QStringLiteral("Maximized"),
                              QStringLiteral("W"),
                              QStringLiteral("H"),
                              QStringLiteral("FirstRun"),
                              QStringLiteral("SkipVersion"),
                              QStringLiteral("LeftNavIndex"),
                              QStringLiteral("Lang"),
                              QStringLiteral("NextLang"),
                              QStringLiteral("SearchHistories"),
                              QStringLiteral("LastInteriorVersion"),
                              QStringLiteral("Theme"),
                              QStringLiteral("LastDeviceId"),
                              QStringLiteral("DiskDriveSN")};
const QStringList kUserKeys = {QStringLiteral("Uid"), QStringLiteral("Ticket")};

QFileDevice::Permissions modeOf(const QString& path) {
    return QFileInfo(path).permissions() &
           ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}
const QFileDevice::Permissions kUserOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Every path below the folder with its content, one line each.
std::string snapshotOf(const QString& dir) {
    QStringList out;
    for (const QString& path : testenv::tree(dir))
        out << path + QLatin1Char(' ') + QString::fromLatin1(readFile(dir + QLatin1Char('/') + path).toHex());
    return out.join(QLatin1Char('\n')).toStdString();
}
}  // namespace

TEST(AppConfig, MissingFileGivesDefaultsAndLoadWritesNothing) {
    const QString path = configPath();
    AppConfig cfg(path);
    const AppConfig::Values v = cfg.get();
    EXPECT_EQ(v.RomPath, QDir::homePath() + QStringLiteral("/Games"));
    EXPECT_EQ(v.ControlMode, 0);
    EXPECT_TRUE(v.CheckUpdate);
    EXPECT_TRUE(v.ShowKeyMapTips);
    EXPECT_FALSE(v.Startup || v.IsTray || v.NoTipModuleDownloadOfPc || v.LeftNavFolded || v.Maximized);
    EXPECT_EQ(v.W, 1440);
    EXPECT_EQ(v.H, 900);
    EXPECT_EQ(v.FirstRun, 1);
    EXPECT_EQ(v.Theme, 1);
    EXPECT_EQ(v.LeftNavIndex + v.Lang + v.NextLang, 0);
    EXPECT_TRUE(v.Uid.isEmpty() && v.Ticket.isEmpty() && v.SkipVersion.isEmpty() &&
                v.LastInteriorVersion.isEmpty() && v.LastDeviceId.isEmpty() && v.DiskDriveSN.isEmpty());
    EXPECT_TRUE(v.SearchHistories.isEmpty());
    EXPECT_EQ(cfg.filePath(), path);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(AppConfig, LoadAppliesTheCorrections) {
    using Field = std::function<int(const AppConfig::Values&)>;
    const Field controlMode = [](const AppConfig::Values& v) { return v.ControlMode; };
    const Field w = [](const AppConfig::Values& v) { return v.W; };
    const Field h = [](const AppConfig::Values& v) { return v.H; };
    const struct {
        const char* file;
        Field field;
        int expected;
    } cases[] = {
        {"[Set]\nControlMode=2\n", controlMode, 2},
        {"[Set]\nControlMode=3\n", controlMode, 0},
        {"[Set]\nControlMode=-1\n", controlMode, -1},
        {"[Set]\nW=200\n", w, 1440},
        {"[Set]\nW=201\n", w, 201},
        {"[Set]\nW=-5000\n", w, 1440},
        {"[Set]\nH=100\n", h, 900},
        {"[Set]\nH=101\n", h, 101},
        {"[Set]\nW=12abc\n", w, 1440},  // 12, then corrected
        {"[Set]\nW=1920px\n", w, 1920},
        {"[Set]\nW=99999999999\n", w, 1440},
        {"[Set]\nLang=2\n", [](const AppConfig::Values& v) { return v.NextLang; }, 2},
        {"[Set]\nLang=2\nNextLang=0\n", [](const AppConfig::Values& v) { return v.NextLang; }, 0},
        {"[Set]\nLeftNavIndex=12abc\n", [](const AppConfig::Values& v) { return v.LeftNavIndex; }, 12},
        {"[Set]\nTheme=abc\n", [](const AppConfig::Values& v) { return v.Theme; }, 1},
        {"[Set]\nIsTray=2\n", [](const AppConfig::Values& v) { return int(v.IsTray); }, 1},
        {"[Set]\nCheckUpdate=0\n", [](const AppConfig::Values& v) { return int(v.CheckUpdate); }, 0},
        {"[Set]\nCheckUpdate=x\n", [](const AppConfig::Values& v) { return int(v.CheckUpdate); }, 1},
        {"[User]\nControlMode=1\n", controlMode, 0},  // keys count in their own section only
    };
    for (const auto& c : cases) {
        AppConfig cfg(writeConfig(c.file));
        EXPECT_EQ(c.field(cfg.get()), c.expected) << c.file;
    }

    // A bool stored as 2 goes back as 1.
    AppConfig cfg(writeConfig("[Set]\nIsTray=2\n"));
    ASSERT_TRUE(cfg.save());
    EXPECT_EQ(iniOf(cfg.filePath()).value(kSet, QStringLiteral("IsTray")), QStringLiteral("1"));
}

TEST(AppConfig, SearchHistoriesRoundTrip) {
    AppConfig cfg(writeConfig("[Set]\nSearchHistories=a||b|c|d|e|f\n"));
    EXPECT_EQ(cfg.get().SearchHistories,
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                           QStringLiteral("e")}));

    const QStringList history = {QStringLiteral("mario"), QStringLiteral("魂斗罗"),
                                 QStringLiteral(" space ")};
    cfg.update([&](AppConfig::Values& v) { v.SearchHistories = history; });
    ASSERT_TRUE(cfg.save());
    EXPECT_EQ(iniOf(cfg.filePath()).value(kSet, QStringLiteral("SearchHistories")),
              QStringLiteral("mario|魂斗罗| space "));
    AppConfig back(cfg.filePath());
    EXPECT_EQ(back.get().SearchHistories, history);

    // An entry holding the separator comes back split.
    cfg.update([](AppConfig::Values& v) { v.SearchHistories = {QStringLiteral("a|b")}; });
    ASSERT_TRUE(cfg.save());
    cfg.load();
    EXPECT_EQ(cfg.get().SearchHistories, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(AppConfig, DiskDriveSNIsEncipheredInTheFile) {
    const QString path = configPath();
    AppConfig cfg(path);
    const struct {
        QString serial;
        int hexLength;
    } cases[] = {{QStringLiteral("WD-WCC4N1234567890AB"), 64},
                 {QStringLiteral("0123456789ABCDEF"), 32},
                 {QStringLiteral("序列号"), 32},
                 {QString(), 0}};
    for (const auto& c : cases) {
        cfg.update([&](AppConfig::Values& v) { v.DiskDriveSN = c.serial; });
        ASSERT_TRUE(cfg.save());
        const QString stored =
            iniOf(path).value(kSet, QStringLiteral("DiskDriveSN"), QStringLiteral("<missing>"));
        EXPECT_EQ(stored.size(), c.hexLength) << stored.toStdString();
        EXPECT_EQ(stored, stored.toLower());
        if (!c.serial.isEmpty()) {
            EXPECT_FALSE(stored.contains(c.serial));
        }
        AppConfig back(path);
        EXPECT_EQ(back.get().DiskDriveSN, c.serial);
    }
}

TEST(AppConfig, UndecipherableDiskDriveSNReadsEmpty) {
    const std::string notUtf8 = CryptoUtil::aesEncryptHex(std::string("\xFF\xFE serial"));
    const QByteArray values[] = {
        "abc",                               // odd length
        "zz",                                // no hex digit
        "00112233445566778899aabbccddee",    // not whole blocks
        QByteArray::fromStdString(notUtf8),  // deciphers to bytes that are no text
    };
    for (const QByteArray& value : values) {
        AppConfig cfg(writeConfig("[Set]\nW=1024\nDiskDriveSN=" + value + "\nTheme=2\n"));
        const AppConfig::Values v = cfg.get();
        EXPECT_TRUE(v.DiskDriveSN.isEmpty()) << value.constData();
        EXPECT_EQ(v.W, 1024);  // the rest of the file still loads
        EXPECT_EQ(v.Theme, 2);
    }
}

TEST(AppConfig, SaveWritesEveryKeyInOrder) {
    AppConfig cfg(writeConfig("[Set]\nRomPath=/data/游戏\n"));
    cfg.update([](AppConfig::Values& v) {
        v.Uid = QStringLiteral("10086");
        v.Ticket = QStringLiteral("t-1");
        v.ControlMode = 2;
        v.Maximized = true;
    });
    ASSERT_TRUE(cfg.save());
    const IniFile ini = iniOf(cfg.filePath());
    EXPECT_EQ(ini.sections(), (QStringList{kSet, kUser}));
    EXPECT_EQ(ini.keys(kSet), kSetKeys);
    EXPECT_EQ(ini.keys(kUser), kUserKeys);

    AppConfig back(cfg.filePath());
    const AppConfig::Values v = back.get();
    EXPECT_EQ(v.RomPath, QStringLiteral("/data/游戏"));
    EXPECT_EQ(v.Uid, QStringLiteral("10086"));
    EXPECT_EQ(v.Ticket, QStringLiteral("t-1"));
    EXPECT_EQ(v.ControlMode, 2);
    EXPECT_TRUE(v.Maximized);
    EXPECT_EQ(iniOf(cfg.filePath()).value(kSet, QStringLiteral("Maximized")), QStringLiteral("1"));

    AppConfig nowhere(testenv::freshDir() + QStringLiteral("/missing/zoqari.cfg"));
    EXPECT_FALSE(nowhere.save());
}

TEST(AppConfig, HandOrderedFileKeepsItsOrderAndComments) {
    const QByteArray handMade =
        "; my settings\r\n"
        "[User]\r\n"
        "Ticket=old\r\n"
        "uid=1\r\n"
        "\r\n"
        "[Set]\r\n"
        "Theme=2\r\n"
        "; where the games are\r\n"
        "ROMPATH = /srv/games\r\n"
        "Custom=kept\r\n"
        "\r\n"
        "[Extra]\r\n"
        "x=1\r\n";
    AppConfig cfg(writeConfig(handMade));
    cfg.update([](AppConfig::Values& v) { v.Ticket = QStringLiteral("new"); });
    ASSERT_TRUE(cfg.save());

    QByteArray expected =
        "; my settings\r\n"
        "[User]\r\n"
        "Ticket=new\r\n"
        "uid=1\r\n"
        "\r\n"
        "[Set]\r\n"
        "Theme=2\r\n"
        "; where the games are\r\n"
        "ROMPATH = /srv/games\r\n"
        "Custom=kept\r\n";
    // The keys the file lacked follow its last entry of Set, in the order of the table.
    for (const QString& key : kSetKeys) {
        if (key == QStringLiteral("RomPath") || key == QStringLiteral("Theme")) continue;
        expected += key.toUtf8() + "=" + iniOf(cfg.filePath()).value(kSet, key).toUtf8() + "\r\n";
    }
    expected +=
        "\r\n"
        "[Extra]\r\n"
        "x=1\r\n";
    EXPECT_EQ(readFile(cfg.filePath()), expected);

    // A second save changes nothing more.
    ASSERT_TRUE(cfg.save());
    EXPECT_EQ(readFile(cfg.filePath()), expected);
}

TEST(AppConfig, ConcurrentSavesNeverLoseKeys) {
    AppConfig cfg(writeConfig("; keep me\n[Set]\nRomPath=/games\n"));
    constexpr int kThreads = 6;
    constexpr int kRounds = 25;
    std::atomic<bool> done{false};
    std::atomic<int> incomplete{0};
    std::atomic<int> failedSaves{0};
    ASSERT_TRUE(cfg.save());

    // Every look at the file, at any moment, must find a whole file.
    std::thread reader([&] {
        while (!done) {
            const IniFile ini = iniOf(cfg.filePath());
            if (ini.keys(kSet) != kSetKeys || ini.keys(kUser) != kUserKeys ||
                !ini.toData().startsWith("; keep me\n"))
                ++incomplete;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                cfg.update([&](AppConfig::Values& v) {
                    v.LeftNavIndex = t;
                    v.SearchHistories = {QStringLiteral("t%1").arg(t), QStringLiteral("i%1").arg(i)};
                    v.Uid = QString::number(t * 1000 + i);
                });
                if (!cfg.save()) ++failedSaves;
                const AppConfig::Values seen = cfg.get();
                if (seen.SearchHistories.size() != 2) ++incomplete;
            }
        });
    }
    for (auto& w : writers) w.join();
    done = true;
    reader.join();

    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(incomplete, 0);
    // The file holds the last values set, as one consistent state.
    const AppConfig::Values last = cfg.get();
    AppConfig back(cfg.filePath());
    const AppConfig::Values v = back.get();
    EXPECT_EQ(v.Uid, last.Uid);
    EXPECT_EQ(v.SearchHistories, last.SearchHistories);
    EXPECT_EQ(v.LeftNavIndex, last.LeftNavIndex);
    EXPECT_EQ(v.RomPath, QStringLiteral("/games"));
}

TEST(AppConfig, UpdateAndSaveIsOneStepAndSavesOnlyAChange) {
    AppConfig cfg(configPath());
    // A change that says it changed nothing writes no file.
    ASSERT_TRUE(cfg.updateAndSave([](AppConfig::Values&) { return false; }));
    EXPECT_FALSE(QFileInfo::exists(cfg.filePath()));

    // Read, decide and write by several threads at once: no increment is lost, in memory or in
    // the file, and the lock is not taken twice (get and save inside would deadlock it).
    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    std::atomic<int> failedSaves{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i)
                if (!cfg.updateAndSave([](AppConfig::Values& v) { ++v.FirstRun; })) ++failedSaves;
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(cfg.get().FirstRun, 1 + kThreads * kRounds);
    EXPECT_EQ(AppConfig(cfg.filePath()).get().FirstRun, 1 + kThreads * kRounds);
}

TEST(AppConfig, SettingsFileIsUserOnly) {
    AppConfig fresh(configPath());
    ASSERT_TRUE(fresh.save());
    EXPECT_EQ(modeOf(fresh.filePath()), kUserOnly);

    // A file copied in with wider rights (an older installation's) is narrowed by the next save.
    AppConfig copied(writeConfig("[Set]\nTheme=2\n"));
    ASSERT_TRUE(QFile::setPermissions(copied.filePath(),
                                      kUserOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ASSERT_TRUE(copied.save());
    EXPECT_EQ(modeOf(copied.filePath()), kUserOnly);
}

TEST(AppConfig, ResolveControlMode) {
    AppConfig cfg(configPath());
    std::vector<int> asked;
    const struct {
        int controlMode;
        int answeringSlot;  // -1: none
        int expected;
        std::vector<int> slotsAsked;
    } cases[] = {
        {1, 0, 1, {}}, {2, 0, 2, {}}, {0, 0, 1, {0}}, {0, 2, 1, {0, 1, 2}}, {0, -1, 2, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        asked.clear();
        cfg.update([&](AppConfig::Values& v) { v.ControlMode = c.controlMode; });
        cfg.setPadProbe([&asked, slot = c.answeringSlot](int s) {
            asked.push_back(s);
            return s == slot;
        });
        EXPECT_EQ(cfg.resolveControlMode(), c.expected) << c.controlMode << "/" << c.answeringSlot;
        EXPECT_EQ(asked, c.slotsAsked);
    }
    cfg.setPadProbe(nullptr);
    cfg.update([](AppConfig::Values& v) { v.ControlMode = 0; });
    EXPECT_EQ(cfg.resolveControlMode(), 2);
}

// Bytes that are no settings text (random, as a damaged disk leaves them) give the defaults, are
// kept aside whole, and the next save writes a clean file instead of adding keys after them. A
// hand-edited file with a stray line is still the user's settings.
TEST(AppConfig, UnreadableFileIsKeptAsideAndDefaultsTakeOver) {
    QByteArray garbage(2000, Qt::Uninitialized);
    uint32_t state = 2463534242u;
    for (char& c : garbage) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = char(state & 0xff);
    }
    garbage.prepend("[Set]\nW=1000\n");
    const QString path = writeConfig(garbage);
    AppConfig cfg(path);
    EXPECT_TRUE(cfg.unreadable());
    EXPECT_EQ(cfg.get().W, 1440);
    const QString kept = cfg.unreadableKeptAs();
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(QFileInfo(kept).path(), QFileInfo(path).path());
    EXPECT_EQ(readFile(kept), garbage);
    EXPECT_FALSE(QFile::exists(path));

    cfg.update([](AppConfig::Values& v) { v.H = 700; });
    ASSERT_TRUE(cfg.save());
    const QByteArray written = readFile(path);
    EXPECT_TRUE(written.startsWith("[Set]")) << written.left(40).toStdString();
    EXPECT_TRUE(iniOf(path).isText());
    EXPECT_EQ(iniOf(path).intValue(kSet, QStringLiteral("H"), 0), 700);
    // Said once: the next start finds a clean file.
    AppConfig next(path);
    EXPECT_FALSE(next.unreadable());
    EXPECT_EQ(next.get().H, 700);

    const QString handEdited = writeConfig("[Set]\nW=1000\nthis line is a slip\n");
    AppConfig edited(handEdited);
    EXPECT_FALSE(edited.unreadable());
    EXPECT_EQ(edited.get().W, 1000);
}

// A file that turned into bytes of no settings text after the load (or could not be moved aside) is
// left exactly as it is: no save adds keys after them.
TEST(AppConfig, SaveNeverWritesIntoAFileThatIsNoText) {
    const QString path = configPath();
    AppConfig cfg(path);
    const QByteArray garbage("\x01\x02\xff\xfe binary\0 bytes", 18);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(garbage);
    f.close();
    EXPECT_FALSE(cfg.save());
    EXPECT_EQ(readFile(path), garbage);
}

// Before a save replaces the file, its bytes are kept beside it (user-only: it holds the same
// secrets); a save that changes nothing leaves that copy, so it is always the settings before the
// last change.
TEST(AppConfig, SaveKeepsACopyOfTheFileItReplaces) {
    const QByteArray first("; mine\n[Set]\nTheme=2\n");
    AppConfig cfg(writeConfig(first));
    const QString copy = cfg.filePath() + QStringLiteral(".bak");
    ASSERT_TRUE(cfg.save());
    EXPECT_EQ(readFile(copy), first);
    EXPECT_EQ(modeOf(copy), kUserOnly);
    const QByteArray second = readFile(cfg.filePath());
    ASSERT_TRUE(cfg.save());
    EXPECT_EQ(readFile(copy), first);
    cfg.update([](AppConfig::Values& v) { v.H = 700; });
    ASSERT_TRUE(cfg.save());
    EXPECT_EQ(readFile(copy), second);
    EXPECT_EQ(AppConfig(cfg.filePath()).get().H, 700);

    AppConfig fresh(configPath());
    ASSERT_TRUE(fresh.save());
    EXPECT_FALSE(QFileInfo::exists(fresh.filePath() + QStringLiteral(".bak")));
}

// A save that cannot be made (the folder locked for everyone, the file's place taken by a folder,
// the copy's place taken by one) fails with a reason that names where, and changes nothing on disk.
TEST(AppConfig, AFailedSaveSaysWhereAndChangesNothing) {
    enum class Fault { LockedFolder, FolderAsFile, FolderAsCopy };
    const struct {
        Fault fault;
        const char* says;
    } cases[] = {
        {Fault::LockedFolder, "副本"}, {Fault::FolderAsFile, "文件夹"}, {Fault::FolderAsCopy, "副本"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.fault));
        const QString path = writeConfig("; mine\n[Set]\nTheme=2\n");
        const QString dir = QFileInfo(path).absolutePath();
        AppConfig cfg(path);
        cfg.update([](AppConfig::Values& v) { v.Theme = 1; });
        if (c.fault == Fault::FolderAsFile) {
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inner")));
        } else if (c.fault == Fault::FolderAsCopy) {
            ASSERT_TRUE(QDir().mkpath(cfg.backupPath() + QStringLiteral("/inner")));
        }
        std::optional<testenv::LockedFolder> lock;
        if (c.fault == Fault::LockedFolder) {
            lock.emplace(dir);
            ASSERT_TRUE(lock->locked()) << lock->why().toStdString();
        }
        const std::string before = snapshotOf(dir);

        const Status saved = cfg.save();

        EXPECT_FALSE(saved);
        EXPECT_TRUE(saved.reason().contains(QString::fromUtf8(c.says))) << saved.reason().toStdString();
        EXPECT_TRUE(saved.reason().contains(QDir::toNativeSeparators(dir))) << saved.reason().toStdString();
        EXPECT_EQ(snapshotOf(dir), before);
        EXPECT_EQ(cfg.get().Theme, 1) << "the values stay for this run";
    }
}
