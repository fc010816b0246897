#include <gtest/gtest.h>

#include "base/AppConfig.h"
#include "db/DbConvert.h"
#include "support/TestEnv.h"

namespace {

// Settings of its own for the converters while it lives; the previous instance is put back.
class ScopedSettings : public testenv::ScopedSettings {
public:
    ScopedSettings() {
        config().update([](AppConfig::Values& v) {
            v.RomPath = QStringLiteral("/home/u/游戏");
            v.Lang = 2;
        });
    }
};

apifox::Game storeGame(const std::string& id, const std::string& emu) {
    apifox::Game g;
    g.gameid = id;
    g.emulatorid = emu;
    g.gamename = "魂斗罗";
    g.icon = "http://img/1.png";
    g.size = "12";
    return g;
}

}  // namespace

TEST(DbConvert, GameTakesCatalogueFieldsAndLeavesLibraryState) {
    ScopedSettings settings;
    apifox::Game src = storeGame("1234567", "125");
    src.filename = "contra.zip";
    src.playurl = "ignored.exe";  // not a PC game
    db::Game g;
    g.update_time = 55;
    g.installed = true;
    g.filenames = {"kept.nes"};
    ASSERT_TRUE(toDbGame(src, g));
    EXPECT_EQ(g.id, 1234567);
    EXPECT_EQ(g.name, "魂斗罗");
    EXPECT_EQ(g.icon, "http://img/1.png");
    EXPECT_EQ(g.size, "12");
    EXPECT_EQ(g.type, 1);
    EXPECT_EQ(g.lang, 2);
    EXPECT_EQ(g.emu_type, 125);
    EXPECT_EQ(g.save_menu, "/home/u/游戏/FC/1234567");
    EXPECT_EQ(g.filenames, std::vector<std::string>{"kept.nes"});
    EXPECT_EQ(g.filename, "contra.zip");
    EXPECT_EQ(g.update_time, 55);
    EXPECT_TRUE(g.installed);

    ASSERT_TRUE(toDbGame(storeGame(" 77abc", "128"),
                         g));  // leading blanks and trailing characters, a code with no name
    EXPECT_EQ(g.id, 77);
    EXPECT_EQ(g.save_menu, "/home/u/游戏//77");
    EXPECT_EQ(g.filename, "");
}

TEST(DbConvert, PcGameTakesItsPlayAddressAsOnlyFileUnlessEmpty) {
    ScopedSettings settings;
    db::Game g;
    g.filenames = {"old.exe"};
    apifox::Game src = storeGame("9", "138");
    src.playurl = "";
    ASSERT_TRUE(toDbGame(src, g));
    EXPECT_EQ(g.filenames, std::vector<std::string>{"old.exe"});
    src.playurl = "http://play/9";
    ASSERT_TRUE(toDbGame(src, g));
    EXPECT_EQ(g.filenames, std::vector<std::string>{"http://play/9"});
}

// A record whose numbers are no numbers is refused as a bad record, naming it, and the target keeps
// what it held: no exception leaves the database layer.
TEST(DbConvert, NumbersThatAreNotNumbersMakeABadRecord) {
    ScopedSettings settings;
    const struct {
        const char* id;
        const char* emu;
    } games[] = {{"abc", "125"}, {"99999999999", "125"}, {"1", ""}};
    for (const auto& c : games) {
        SCOPED_TRACE(c.id);
        db::Game g;
        g.id = 5;
        g.save_menu = "kept";
        const Status made = toDbGame(storeGame(c.id, c.emu), g);
        EXPECT_EQ(made.code(), Status::Code::BadRecord);
        EXPECT_EQ(made.args(), QStringList{QString::fromLatin1(c.id)});
        EXPECT_EQ(g.id, 5);
        EXPECT_EQ(g.save_menu, "kept");
    }
    apifox::EmulatorBase e;
    e.emulatorid = 31;
    e.system = "x64";
    db::Emulator out;
    out.name = "kept";
    const Status made = toDbEmulator(e, out);
    EXPECT_EQ(made.code(), Status::Code::BadRecord);
    EXPECT_EQ(made.args(), QStringList{QStringLiteral("31")});
    EXPECT_EQ(out.name, "kept");
}

// The game's folder is where its download lands: only an absolute download folder gives one.
TEST(DbConvert, GameNeedsAnAbsoluteDownloadFolder) {
    ScopedSettings settings;
    for (const QString& romPath : {QString(), QStringLiteral("Games"), QStringLiteral("./Games")}) {
        settings.config().update([&](AppConfig::Values& v) { v.RomPath = romPath; });
        db::Game g;
        g.save_menu = "kept";
        const Status made = toDbGame(storeGame("1234567", "125"), g);
        EXPECT_EQ(made.code(), Status::Code::BadDownloadFolder) << romPath.toStdString();
        EXPECT_EQ(made.args(), QStringList{romPath});
        EXPECT_EQ(g.save_menu, "kept");
    }
}

TEST(DbConvert, EmulatorKeepsInstallStateAndDependenciesWhenAbsent) {
    ScopedSettings settings;
    apifox::EmulatorBase src;
    src.emulatorid = 31;
    src.name = "fceux";
    src.version = "2.6";
    src.downloadurl = "http://dl/f.zip";
    src.updatetime = "2024-01-01";
    src.description = "说明";
    src.emulatortype = 125;
    src.system = "32";
    src.execute = {"fceux.exe", "x.exe"};
    src.executeparam = "{rom}";
    src.configtype = 3;
    src.keyconfig = {{std::nullopt, "a/k.cfg", "k.cfg"}};
    src.setconfig = {{std::string("d"), "s", "t"}};

    db::Emulator e;
    e.installed = true;
    e.dependencies = {"7"};
    ASSERT_TRUE(toDbEmulator(src, e));
    EXPECT_EQ(e.id, 31);
    EXPECT_EQ(e.name, "fceux");
    EXPECT_EQ(e.version, "2.6");
    EXPECT_EQ(e.download_url, "http://dl/f.zip");
    EXPECT_EQ(e.update_time, "2024-01-01");
    EXPECT_EQ(e.desc, "说明");
    EXPECT_EQ(e.emu_type, 125);
    EXPECT_EQ(e.bit, 32);
    EXPECT_EQ(e.executes, src.execute);
    EXPECT_EQ(e.execute_param, "{rom}");
    EXPECT_EQ(e.config_type, 3);
    EXPECT_EQ(e.key_configs, R"([{"defaultsource":null,"source":"a/k.cfg","target":"k.cfg"}])");
    EXPECT_EQ(e.set_configs, R"([{"defaultsource":"d","source":"s","target":"t"}])");
    EXPECT_EQ(e.dependencies, std::vector<std::string>{"7"});
    EXPECT_TRUE(e.installed);

    src.dependencies = std::vector<std::string>{};
    ASSERT_TRUE(toDbEmulator(src, e));
    EXPECT_TRUE(e.dependencies.empty());
}
