// The emulator configuration copy on a temporary application folder (whose path holds a "~") with a
// stand-in Documents folder and a recording regedit: both directions, per-game files and their
// defaults, input modes, repeated items, hostile items, registry items.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <nlohmann/json.hpp>

#include "emulator/ConfigCopy.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorUtil.h"
#include "emulator/RegFile.h"
#include "platform/RegistryEditor.h"
#include "platform/WineEnvironment.h"
#include "support/FakeRegistryEditor.h"
#include "support/LogCapture.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/WineTestEnv.h"
#include "base/AppPaths.h"

namespace {

using testenv::writeFile;

using apifox::ConfigItem;

ConfigItem item(const std::string& source, const std::string& target, const char* defaultSource = nullptr) {
    ConfigItem i;
    i.source = source;
    i.target = target;
    if (defaultSource) i.defaultsource = defaultSource;
    return i;
}

std::string listText(const std::vector<ConfigItem>& items) {
    return nlohmann::json(items).dump();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

int countContaining(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const std::string& l : lines) {
        if (l.find(text) != std::string::npos) ++n;
    }
    return n;
}

// Every entry below root with its content ("<dir>", "<link:...>" for folders and links).
std::map<QString, QByteArray> snapshot(const QString& root) {
    std::map<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi(path);
        if (fi.isSymLink()) {
            out[path] = "<link:" + fi.symLinkTarget().toUtf8() + ">";
        } else if (fi.isDir()) {
            out[path] = "<dir>";
        } else {
            out[path] = readFile(path);
        }
    }
    return out;
}

// A private application folder with one emulator (FC, "fceux"), a Documents folder and a folder
// outside both, all below `root`; regedit is the recording fake.
struct CopyEnv {
    CopyEnv()
        : root(testenv::freshDir(QStringLiteral("cfg~copy"))),
          appDir(APP_DIR, root + QStringLiteral("/app~dir")),
          emuDir(EmulatorUtil::getEmulatorDir(125, "fceux")),
          docs(root + QStringLiteral("/Documents")),
          outside(root + QStringLiteral("/outside")),
          editor(std::make_shared<FakeRegistryEditor>()),
          documentsSeam(ConfigCopy::documentsSeam(), docs),
          editorSeam(platform::RegistryEditor::seam(), editor) {
        QDir().mkpath(emuDir);
        QDir().mkpath(docs);
        writeFile(outside + QStringLiteral("/keep.txt"), "keep");
    }

    db::Emulator row(const std::vector<ConfigItem>& keyItems,
                     const std::vector<ConfigItem>& setItems = {}) const {
        db::Emulator r;
        r.id = 900001;
        r.name = "fceux";
        r.emu_type = 125;
        r.executes = {"fceux.exe"};
        r.key_configs = listText(keyItems);
        r.set_configs = listText(setItems);
        return r;
    }
    void copy(const db::Emulator& r, const QString& romPath, bool back, int mode) const {
        std::shared_ptr<Emulator> launcher = Emulator::create(r);
        ASSERT_EQ(launcher->emuDir, emuDir);
        EXPECT_TRUE(launcher->onCopyConfig(romPath, back, mode));
    }
    QString emu(const QString& rel) const { return emuDir + QLatin1Char('/') + rel; }
    QString pad(const QString& rel) const { return emu(QStringLiteral("UserGamePadCfg/") + rel); }

    const QString root;
    ScopedSeam appDir;
    QString emuDir, docs, outside;
    std::shared_ptr<FakeRegistryEditor> editor;
    ScopedSeam documentsSeam, editorSeam;
};

const QString kRom = QStringLiteral("/games/FC/Contra.nes");

}  // namespace

TEST(ConfigCopy, WorkedExampleGoesInBeforeTheRunAndBackAfterIt) {
    CopyEnv env;
    writeFile(env.emu("GamePadCfg/sav/Contra.sav"), "mine");
    writeFile(env.emu("GamePadCfg/sav/default.sav"), "default");
    const db::Emulator r = env.row({item("sav/~.sav", "~.sav", "default.sav")});
    testenv::LogCapture log;

    env.copy(r, kRom, false, 1);
    EXPECT_EQ(readFile(env.pad("sav/Contra.sav")), "mine");  // the user folder was made from the default
    EXPECT_EQ(readFile(env.emu("Contra.sav")), "mine");
    EXPECT_FALSE(QFile::exists(env.emu("default.sav")));

    writeFile(env.emu("Contra.sav"), "played");  // what the emulator leaves behind
    env.copy(r, kRom, true, 1);
    EXPECT_EQ(readFile(env.pad("sav/Contra.sav")), "played");
    EXPECT_EQ(readFile(env.emu("GamePadCfg/sav/Contra.sav")), "mine");

    // The log shows the application folder as users know it.
    EXPECT_EQ(countContaining(log.lines("debug"), "copy config：true. %appdata%\\Zoqari/Emulator/FC/fceux/"),
              2);
    for (const std::string& line : log.lines("debug")) {
        if (line.find("copy config") != std::string::npos) {
            EXPECT_EQ(line.find(APP_DIR.toStdString()), std::string::npos) << line;
        }
    }
}

TEST(ConfigCopy, DefaultSourceStandsInForAMissingPerGameFile) {
    const struct {
        const char* name;
        QString romPath;
        const char* defaultSource;
        const char* expectFile;  // file written in the emulator folder, null for none
        QByteArray expectBytes;
    } cases[] = {
        {"own file", kRom, "default.sav", "Contra.sav", "own"},
        {"no own file yet", QStringLiteral("/games/Mario.nes"), "dflt/default.sav", "default.sav", "default"},
        {"own file, no default", kRom, nullptr, "Contra.sav", "own"},
        {"no own file, no default", QStringLiteral("/games/Mario.nes"), nullptr, nullptr, ""},
        {"configuration run", QString(), "default.sav", "default.sav", "default"},
        {"configuration run, no default", QString(), nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CopyEnv env;
        writeFile(env.emu("GamePadCfg/sav/Contra.sav"), "own");
        writeFile(env.emu("GamePadCfg/sav/default.sav"), "default");
        env.copy(env.row({item("sav/~.sav", "~.sav", c.defaultSource)}), c.romPath, false, 1);
        QStringList written = QDir(env.emuDir).entryList(QDir::Files);
        if (c.expectFile) {
            EXPECT_EQ(written, QStringList{QString::fromLatin1(c.expectFile)});
            EXPECT_EQ(readFile(env.emu(QString::fromLatin1(c.expectFile))), c.expectBytes);
        } else {
            EXPECT_TRUE(written.isEmpty()) << written.join(',').toStdString();
        }
    }
}

TEST(ConfigCopy, BackwardCopyUsesTheGameNameAndMakesTheFolderItWrites) {
    CopyEnv env;
    const db::Emulator r = env.row({item("saves/deep/~.sav", "~.sav", "default.sav")});
    testenv::LogCapture log;

    env.copy(r, QStringLiteral("/games/Mario.nes"), true, 2);  // the emulator wrote nothing
    EXPECT_EQ(countContaining(log.lines("debug"), "source not exist. " + env.emu("Mario.sav").toStdString()),
              1);
    EXPECT_FALSE(QFile::exists(env.emu("UserKeyBoardCfg/saves")));

    writeFile(env.emu("Mario.sav"), "progress");
    env.copy(r, QStringLiteral("/games/Mario.nes"), true, 2);
    EXPECT_EQ(readFile(env.emu("UserKeyBoardCfg/saves/deep/Mario.sav")), "progress");
}

TEST(ConfigCopy, InputModePicksTheUserFolder) {
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        CopyEnv env;
        writeFile(env.emu("GamePadCfg/input.cfg"), "pad");
        writeFile(env.emu("KeyBoardCfg/input.cfg"), "keys");
        const db::Emulator r = env.row({item("input.cfg", "cfg/input.cfg")});

        env.copy(r, kRom, false, mode);
        EXPECT_EQ(readFile(env.emu("cfg/input.cfg")), mode == 2 ? "keys" : "pad");

        writeFile(env.emu("cfg/input.cfg"), "changed");
        env.copy(r, kRom, true, mode);
        EXPECT_EQ(readFile(env.emu("UserKeyBoardCfg/input.cfg")), mode == 2 ? "changed" : "keys");
        EXPECT_EQ(readFile(env.emu("UserGamePadCfg/input.cfg")), mode == 2 ? "pad" : "changed");
    }
}

TEST(ConfigCopy, WindowsPathsFindFilesOfAnotherLetterCase) {
    CopyEnv env;
    writeFile(env.emu("GamePadCfg/sav/Contra.sav"), "own");
    writeFile(env.emu("GamePadCfg/My Games/emu.ini"), "ini");
    QDir().mkpath(env.emu("save"));
    QDir().mkpath(env.docs + QStringLiteral("/my games/Emu"));
    const db::Emulator r =
        env.row({item("Sav\\~.SAV", "SAVE\\~.sav"), item("my games/EMU.INI", "$\\My Games\\emu\\emu.ini")});

    env.copy(r, kRom, false, 1);
    EXPECT_EQ(readFile(env.emu("save/Contra.sav")), "own");
    EXPECT_EQ(readFile(env.docs + QStringLiteral("/my games/Emu/emu.ini")), "ini");
    EXPECT_FALSE(QFile::exists(env.emu("SAVE")));
}

TEST(ConfigCopy, UniqueConfigItemsKeepsTheFirstOfEachPair) {
    const struct {
        std::vector<ConfigItem> in;
        std::vector<std::string> out;  // source + "|" + target + "|" + defaultsource
    } cases[] = {
        {{item("A", "a"), item("B", "b"), item("C", "c"), item("B", "b"), item("A", "a")},
         {"A|a|", "C|c|", "B|b|"}},
        {{item("A", "a", "first"), item("A", "a", "second")}, {"A|a|first"}},
        {{item("A", "a"), item("A", "b"), item("B", "a")}, {"A|a|", "A|b|", "B|a|"}},
        {{item("A", "a"), item("A", "a"), item("A", "a")}, {"A|a|"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::vector<ConfigItem> items = c.in;
        ConfigCopy::uniqueConfigItems(items);
        std::vector<std::string> got;
        for (const ConfigItem& i : items)
            got.push_back(i.source + "|" + i.target + "|" + i.defaultsource.value_or(""));
        EXPECT_EQ(got, c.out);
    }

    // An item listed among the key items and the set items is copied once.
    CopyEnv env;
    writeFile(env.emu("GamePadCfg/a.cfg"), "a");
    testenv::LogCapture log;
    env.copy(env.row({item("a.cfg", "a.cfg")}, {item("a.cfg", "a.cfg", "other.cfg")}), kRom, false, 1);
    EXPECT_EQ(countContaining(log.lines("debug"), "copy config："), 1);
}

TEST(ConfigCopy, HostileItemsAreSkippedAndNothingOutsideChanges) {
    const ConfigItem hostile[] = {
        item("../../../outside/keep.txt", "x.cfg"),  // reads outside the user folder
        item("a.cfg", "../../../../outside/keep.txt"),
        item("/etc/hostname", "x.cfg"),
        item("a.cfg", "/tmp/x.cfg"),
        item("a.cfg", "C:\\Windows\\x.cfg"),
        item("a.cfg", ""),  // would replace the emulator folder
        item("a.cfg", "."),
        item("a.cfg", "sub/.."),
        item("", "x.cfg"),   // the user folder itself
        item("a.cfg", "$"),  // the Documents folder itself
        item("a.cfg", "$/"),
        item("a.cfg", "$x.cfg"),
        item("a.cfg", "cfg/$/x.cfg"),
        item("a$.cfg", "x.cfg"),
        item("a.cfg", "link/x.cfg"),  // a link out of the emulator folder
        item("a.cfg", "$\\..\\outside\\keep.txt"),
        item("~/../../../../outside/keep.txt", "~.cfg", "x"),
        item("emu.reg", "HKEY_LOCAL_MACHINE\\Software\\Emu"),
        item("emu.reg", "HKEY_CURRENT_USER\\Software"),
        item("emu.reg", "HKEY_CURRENT_USER\\Software\\..\\Emu"),
        item("emu.reg", "HKEY_CURRENT_USER\\Environment"),
        item("emu.reg", "cfg/emu.reg"),
        item("a.cfg", "HKEY_CURRENT_USER\\Software\\Emu"),
    };
    for (const ConfigItem& h : hostile) {
        SCOPED_TRACE(h.source + " -> " + h.target);
        CopyEnv env;
        writeFile(env.emu("GamePadCfg/a.cfg"), "a");
        writeFile(env.emu("GamePadCfg/a$.cfg"), "a");
        writeFile(env.emu("GamePadCfg/emu.reg"),
                  "Windows Registry Editor Version "
                  "5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Emu]\r\n\"k\"=\"v\"\r\n");
        writeFile(env.emu("x.cfg"), "emu");
        writeFile(env.docs + QStringLiteral("/x.cfg"), "doc");
        ASSERT_TRUE(QFile::link(env.outside, env.emu("link")));
        ConfigCopy::createUserConfigIfNeed(env.emuDir);
        const auto before = snapshot(env.root);
        testenv::LogCapture log;

        const db::Emulator r = env.row({h});
        env.copy(r, kRom, false, 1);
        env.copy(r, kRom, true, 1);

        EXPECT_EQ(snapshot(env.root), before);
        EXPECT_EQ(countContaining(log.lines("warning"), "skipped configuration item"), 2);
        EXPECT_TRUE(env.editor->calls.empty());
    }
}

TEST(ConfigCopy, RegistryItemsRunRegeditAndWaitForIt) {
    CopyEnv env;
    const QByteArray text =
        "Windows Registry Editor Version "
        "5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Emu]\r\n\"Name\"=\"Ünïcode\"\r\n"
        "\r\n[HKEY_CURRENT_USER\\Software\\Emu\\Keys]\r\n\"Up\"=dword:00000026\r\n";
    writeFile(env.emu("GamePadCfg/reg/emu.reg"), text);
    const db::Emulator r = env.row({item("reg/emu.reg", "HKEY_CURRENT_USER/Software/Emu")});
    testenv::LogCapture log;

    env.copy(r, kRom, false, 1);
    ASSERT_EQ(env.editor->calls.size(), 1u);
    const FakeRegistryEditor::Call& in = env.editor->calls[0];
    ASSERT_EQ(in.args.size(), 2);
    EXPECT_EQ(in.args[0], QStringLiteral("/S"));
    EXPECT_TRUE(in.args[1].startsWith(QStringLiteral("Z:\\"))) << in.args[1].toStdString();
    EXPECT_GT(in.timeoutMs, 0);
    // Wine reads a file without a UTF-16 BOM in the ANSI code page, so it gets UTF-16.
    EXPECT_EQ(in.importedBytes, RegFile::toUtf16(QString::fromUtf8(text)));
    EXPECT_FALSE(QFile::exists(FakeRegistryEditor::unixPath(in.args[1])));  // the handed-over copy is gone
    EXPECT_EQ(countContaining(log.lines("debug"), "import reg："), 1);

    // Back: the key goes into the user's file, even when its folder has gone.
    QDir(env.pad("reg")).removeRecursively();
    env.editor->exportBytes = RegFile::toUtf16(QStringLiteral("Windows Registry Editor Version 5.00\r\n"));
    env.copy(r, kRom, true, 1);
    ASSERT_EQ(env.editor->calls.size(), 2u);
    const QStringList& out = env.editor->calls[1].args;
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0], QStringLiteral("/E"));
    EXPECT_TRUE(out[1].startsWith(QStringLiteral("Z:\\")));
    EXPECT_EQ(out[2], QStringLiteral("HKEY_CURRENT_USER\\Software\\Emu"));
    EXPECT_EQ(readFile(env.pad("reg/emu.reg")), env.editor->exportBytes);

    // A failed export leaves the user's file as it was.
    env.editor->result = {Status::cause(Status::Code::TimedOut), -1};
    env.editor->exportBytes = "half";
    env.copy(r, kRom, true, 1);
    EXPECT_EQ(env.editor->calls.size(), 3u);
    EXPECT_EQ(readFile(env.pad("reg/emu.reg")),
              RegFile::toUtf16(QStringLiteral("Windows Registry Editor Version 5.00\r\n")));
}

TEST(ConfigCopy, RegistryFilesNamingOtherKeysAreNotImported) {
    const QByteArray files[] = {
        "Windows Registry Editor Version "
        "5.00\r\n[HKEY_CURRENT_USER\\Software\\Emu]\r\n[HKEY_LOCAL_MACHINE\\Software\\X]\r\n",
        "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\EmuOther]\r\n",
        "Windows Registry Editor Version 5.00\r\n[-HKEY_CURRENT_USER\\Software]\r\n",
        "Windows Registry Editor Version 5.00\r\n\"a\"=\"b\"\r[HKEY_CURRENT_USER\\Environment]\r\n",
        "REGEDIT4\n\n  [HKEY_CURRENT_USER\\Software\\Emu\\..]\n",
        "not a registry file\r\n",
    };
    for (const QByteArray& file : files) {
        SCOPED_TRACE(file.toStdString());
        CopyEnv env;
        writeFile(env.emu("GamePadCfg/emu.reg"), file);
        testenv::LogCapture log;
        env.copy(env.row({item("emu.reg", "HKEY_CURRENT_USER\\Software\\Emu")}), kRom, false, 1);
        EXPECT_TRUE(env.editor->calls.empty());
        EXPECT_EQ(countContaining(log.lines("warning"), "skipped registry file"), 1);
    }
}

TEST(ConfigCopy, RegistryItemsAreSkippedWithoutWine) {
    CopyEnv env;
    env.editor->wine = false;
    writeFile(env.emu("GamePadCfg/emu.reg"), "REGEDIT4\r\n");
    writeFile(env.emu("GamePadCfg/a.cfg"), "a");
    testenv::LogCapture log;
    env.copy(env.row({item("emu.reg", "HKEY_CURRENT_USER\\Software\\Emu"), item("a.cfg", "a.cfg")}), kRom,
             false, 1);
    env.copy(env.row({item("emu.reg", "HKEY_CURRENT_USER\\Software\\Emu")}), kRom, true, 1);
    EXPECT_TRUE(env.editor->calls.empty());
    EXPECT_EQ(countContaining(log.lines("debug"), "Wine is not installed"), 2);
    EXPECT_EQ(readFile(env.emu("a.cfg")), "a");  // the other items go on
}

TEST(ConfigCopy, RealRegistryRoundTripThroughWine) {
    CopyEnv env;
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    ScopedSeam realRegedit(platform::RegistryEditor::seam(), platform::RegistryEditor::seam().makeDefault());
    // The run's prefix outlives the test: a key of this run's own.
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\ZoqariTest\\Emu") +
                        QString::number(QDateTime::currentMSecsSinceEpoch());
    writeFile(env.emu("GamePadCfg/emu.reg"),
              RegFile::toUtf16(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n[") + key +
                               QStringLiteral("]\r\n\"Player\"=\"Zoë\"\r\n")));
    const db::Emulator r = env.row({item("emu.reg", key.toStdString())});

    env.copy(r, kRom, false, 1);
    QFile::remove(env.pad("emu.reg"));
    env.copy(r, kRom, true, 1);

    RegFile exported;
    ASSERT_TRUE(exported.parse(readFile(env.pad("emu.reg"))));
    EXPECT_TRUE(exported.keysWithin(key));
    EXPECT_TRUE(RegFile::decode(readFile(env.pad("emu.reg"))).contains(QStringLiteral("\"Player\"=\"Zoë\"")));
}

// Wine links the prefix's Documents to the home folder; an item aimed at "$/.bashrc" must land in
// the prefix (the program's own, whose link is replaced by a folder), never in the user's shell
// start-up file.
TEST(ConfigCopy, DollarTargetStaysInsideTheWinePrefix) {
    CopyEnv env;
    ScopedSeam prefixDocuments(ConfigCopy::documentsSeam());
    const QString home = testenv::freshDir(QStringLiteral("home"));
    writeFile(home + QStringLiteral("/.bashrc"), "mine");
    const QString prefix = env.root + QStringLiteral("/prefix");
    ScopedSeam own(platform::WineEnvironment::prefixSeam(), prefix);
    const QString profile = prefix + QStringLiteral("/drive_c/users/player");
    ASSERT_TRUE(QDir().mkpath(profile));
    ASSERT_TRUE(QFile::link(home, profile + QStringLiteral("/Documents")));
    const QByteArray savedPrefix = qgetenv("WINEPREFIX"), savedUser = qgetenv("USER");
    qputenv("WINEPREFIX", QFile::encodeName(prefix));
    qputenv("USER", "player");
    writeFile(env.emu("GamePadCfg/shell.rc"), "emulator's");

    env.copy(env.row({item("shell.rc", "$/.bashrc")}), kRom, false, 1);

    EXPECT_EQ(readFile(home + QStringLiteral("/.bashrc")), "mine");
    EXPECT_EQ(readFile(profile + QStringLiteral("/Documents/.bashrc")), "emulator's");
    EXPECT_FALSE(QFileInfo(profile + QStringLiteral("/Documents")).isSymLink());
    savedPrefix.isNull() ? qunsetenv("WINEPREFIX") : qputenv("WINEPREFIX", savedPrefix);
    qputenv("USER", savedUser);
}

// In a prefix the user named, the links are the user's own setup: they stay, and a "$" target that
// resolves through one out of the prefix (Documents itself, or a folder below it) is refused.
TEST(ConfigCopy, DollarTargetThroughALinkOutOfAUserNamedPrefixIsRefused) {
    CopyEnv env;
    ScopedSeam prefixDocuments(ConfigCopy::documentsSeam());
    const QString home = testenv::freshDir(QStringLiteral("home"));
    writeFile(home + QStringLiteral("/.bashrc"), "mine");
    const QString prefix = env.root + QStringLiteral("/prefix");
    ScopedSeam own(platform::WineEnvironment::prefixSeam(), env.root + QStringLiteral("/own prefix"));
    const QString profile = prefix + QStringLiteral("/drive_c/users/player");
    ASSERT_TRUE(QDir().mkpath(profile + QStringLiteral("/Documents")));
    ASSERT_TRUE(QFile::link(home, profile + QStringLiteral("/Documents/My Games")));
    const QByteArray savedPrefix = qgetenv("WINEPREFIX"), savedUser = qgetenv("USER");
    qputenv("WINEPREFIX", QFile::encodeName(prefix));
    qputenv("USER", "player");
    writeFile(env.emu("GamePadCfg/shell.rc"), "emulator's");
    writeFile(env.emu("GamePadCfg/emu.ini"), "ini");
    testenv::LogCapture log;

    // Documents is a folder of the prefix here, but "My Games" below it leads to the home folder.
    env.copy(env.row({item("shell.rc", "$/My Games/.bashrc"), item("emu.ini", "$/emu.ini")}), kRom, false, 1);
    EXPECT_EQ(readFile(home + QStringLiteral("/.bashrc")), "mine");
    EXPECT_TRUE(QFileInfo(profile + QStringLiteral("/Documents/My Games")).isSymLink());
    EXPECT_EQ(readFile(profile + QStringLiteral("/Documents/emu.ini")), "ini");

    // Documents itself linked out, as Wine makes it: nothing is copied, the link stays.
    ASSERT_TRUE(QDir(profile + QStringLiteral("/Documents")).removeRecursively());
    ASSERT_TRUE(QFile::link(home, profile + QStringLiteral("/Documents")));
    env.copy(env.row({item("shell.rc", "$/.bashrc")}), kRom, false, 1);
    EXPECT_EQ(readFile(home + QStringLiteral("/.bashrc")), "mine");
    EXPECT_TRUE(QFileInfo(profile + QStringLiteral("/Documents")).isSymLink());
    savedPrefix.isNull() ? qunsetenv("WINEPREFIX") : qputenv("WINEPREFIX", savedPrefix);
    qputenv("USER", savedUser);
}
