// The launchers that write the attached pads into FCEUX's, Fusion's and Project64's own files
// before a run, driven with fake pads.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <memory>
#include <nlohmann/json.hpp>

#include "emulator/FceuxConfigCodec.h"
#include "emulator/FceuxPadEmulator.h"
#include "emulator/FusionPadEmulator.h"
#include "emulator/PadDevices.h"
#include "emulator/Project64PadEmulator.h"
#include "support/FakeGamepads.h"
#include "support/FakePadLister.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/WineTestEnv.h"
#include "base/AppPaths.h"

namespace {

using testenv::readFile;
using testenv::writeFile;

using testenv::FakeGamepads;
using testenv::FakePadLister;

std::vector<platform::DeviceGuid> fakeGuids(int count) {
    std::vector<platform::DeviceGuid> out;
    for (int i = 0; i < count; ++i) out.push_back(FakeGamepads::fakeGuid(i));
    return out;
}

// A private application folder and a fake set of pads, plugged into slots 0, 1, ... in order, so
// pad i has the instance GUID FakeGamepads::fakeGuid(i), listed in that order by a stand-in for
// the controller lister that Wine runs.
struct PadEnv {
    explicit PadEnv(int padCount)
        : appDir(APP_DIR, testenv::freshDir(QStringLiteral("pads-app"))),
          pads(std::make_shared<FakeGamepads>()),
          padsSeam(platform::Gamepads::seam(), pads),
          lister(fakeGuids(padCount)) {
        for (int i = 0; i < padCount; ++i) pads->plug(i);
    }

    // The launcher of an installed emulator whose first configuration item targets `target`.
    template <class Launcher>
    std::shared_ptr<Launcher> launcher(int64_t id, int64_t emuType, const char* target) {
        db::Emulator row;
        row.id = id;
        row.emu_type = emuType;
        row.name = "emu";
        row.key_configs = nlohmann::json::array({{{"source", "GamePadCfg/x"}, {"target", target}}}).dump();
        auto made = std::make_shared<Launcher>(row);
        EXPECT_TRUE(QDir().mkpath(made->emuDir));
        return made;
    }

    ScopedSeam appDir;
    std::shared_ptr<FakeGamepads> pads;
    ScopedSeam padsSeam;
    FakePadLister lister;
};

QByteArray padBlock() {
    QByteArray b(3360, '\0');
    for (int i = 0; i < b.size(); ++i) b[i] = char((i * 7 + 1) & 0xFF);
    return b;
}

// The block with the first `pads` fake pads wired into all ten of their button records.
QByteArray wiredBlock(int pads) {
    QByteArray b = padBlock();
    for (int p = 0; p < pads; ++p) {
        for (int r = 0; r < 10; ++r) {
            b.replace((p * 10 + r) * 84 + 20, 16, PadDevices::guidToBytes(FakeGamepads::fakeGuid(p)));
        }
    }
    return b;
}

const QByteArray kFceuxFile =
    "# FCEUX configuration\r\nsoundrate 22050\r\nGamePadConfig base64:" + padBlock().toBase64() +
    "\r\nzzUnknown stays  \r\n";

FceuxConfigCodec::ConfigMap parseFceux(const QString& path) {
    FceuxConfigCodec::ConfigMap map;
    FceuxConfigCodec::readConfigLines(map, readFile(path));
    return map;
}

QByteArray gamePadConfig(const FceuxConfigCodec::ConfigMap& map) {
    const std::string& v = map.at("GamePadConfig");
    EXPECT_EQ(v.rfind("base64:", 0), 0u);
    return QByteArray::fromBase64(QByteArray::fromStdString(v.substr(7)));
}

}  // namespace

TEST(FceuxPadEmulator, WiresEachAttachedPadAndKeepsEverythingElse) {
    for (int padCount : {0, 1, 3}) {
        SCOPED_TRACE(padCount);
        PadEnv env(padCount);
        auto fceux = env.launcher<FceuxPadEmulator>(1250001, 125, "fceux.cfg");
        const QString path = fceux->emuDir + QStringLiteral("/fceux.cfg");
        writeFile(path, kFceuxFile);

        EXPECT_TRUE(fceux->onLaunchBefore(db::Game(), QString()));

        const QByteArray written = readFile(path);
        if (padCount == 0) {
            EXPECT_EQ(written, kFceuxFile) << "no controller known: the user's bindings stay";
            continue;
        }
        EXPECT_FALSE(written.contains('#'));
        EXPECT_FALSE(written.contains('\r'));
        const auto map = parseFceux(path);
        EXPECT_EQ(map.size(), 304u) << "the table's keys, \"!version\" and the unknown key";
        EXPECT_EQ(map.at("!version"), "1");
        EXPECT_EQ(map.at("soundrate"), "22050");
        EXPECT_EQ(map.at("soundvolume"), "150");
        EXPECT_EQ(map.at("zzUnknown"), "stays  ");
        EXPECT_EQ(gamePadConfig(map), wiredBlock(padCount));
        EXPECT_EQ(written, FceuxConfigCodec::formatConfig(map)) << "sorted, one entry per line";
    }
}

TEST(FceuxPadEmulator, WiresOnlyTheFourPadsTheBlockHolds) {
    PadEnv env(0);
    FakePadLister five(fakeGuids(5));
    auto fceux = env.launcher<FceuxPadEmulator>(1250001, 125, "fceux.cfg");
    const QString path = fceux->emuDir + QStringLiteral("/fceux.cfg");
    writeFile(path, kFceuxFile);
    EXPECT_TRUE(fceux->onLaunchBefore(db::Game(), QString()));
    EXPECT_EQ(gamePadConfig(parseFceux(path)), wiredBlock(4));
}

TEST(FceuxPadEmulator, CreatesAMissingFileAndNeverWritesOutsideTheFolder) {
    PadEnv env(1);
    auto fceux = env.launcher<FceuxPadEmulator>(1250001, 125, "fceux.cfg");
    EXPECT_TRUE(fceux->onLaunchBefore(db::Game(), QString()));
    const auto map = parseFceux(fceux->emuDir + QStringLiteral("/fceux.cfg"));
    EXPECT_EQ(map.size(), 303u);
    const QByteArray block = gamePadConfig(map);
    EXPECT_EQ(block.mid(20, 16), PadDevices::guidToBytes(FakeGamepads::fakeGuid(0)));
    EXPECT_EQ(block.mid(10 * 84 + 20, 16), QByteArray(16, '\0')) << "pad 1 stays unbound";

    auto escaping = env.launcher<FceuxPadEmulator>(1250001, 125, "..\\outside.cfg");
    EXPECT_TRUE(escaping->onLaunchBefore(db::Game(), QString()));
    EXPECT_FALSE(QFile::exists(escaping->emuDir + QStringLiteral("/../outside.cfg")));
}

TEST(FceuxPadEmulator, LeavesTheFilesAsTheyAreWhenWineListsNoController) {
    // Attached pads on our side count for nothing: the emulator binds what Wine's DirectInput shows.
    PadEnv env(2);
    const QByteArray p64File = "[DirectInput-Controller 0]\r\nGUID=mine\r\n";
    const auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        auto fceux = env.launcher<FceuxPadEmulator>(1250001, 125, "fceux.cfg");
        auto p64 = env.launcher<Project64PadEmulator>(1300001, 130, "Project64.cfg");
        writeFile(fceux->emuDir + QStringLiteral("/fceux.cfg"), kFceuxFile);
        writeFile(p64->emuDir + QStringLiteral("/Project64.cfg"), p64File);
        EXPECT_TRUE(fceux->onLaunchBefore(db::Game(), QString()));
        EXPECT_TRUE(p64->onLaunchBefore(db::Game(), QString()));
        EXPECT_EQ(readFile(fceux->emuDir + QStringLiteral("/fceux.cfg")), kFceuxFile);
        EXPECT_EQ(readFile(p64->emuDir + QStringLiteral("/Project64.cfg")), p64File);
    };
    {
        FakePadLister none(std::vector<platform::DeviceGuid>{});
        check("lists none");
    }
    {
        FakePadLister failing(fakeGuids(2), 1);
        check("fails");
    }
    {
        FakePadLister missing{FakePadLister::Missing()};
        check("missing");
    }
#ifdef ZQ_PAD_LISTER_PATH
    {
        // The real lister on a machine whose Wine is gone.
        ScopedSeam realLister(platform::DirectInputPads::listerSeam(), QStringLiteral(ZQ_PAD_LISTER_PATH));
        ScopedSeam noWine(platform::WineEnvironment::probeSeam(),
                          winetest::reporting(platform::WineInstall{}));
        check("no Wine");
    }
#endif
}

TEST(FusionPadEmulator, SetsTheJoystickKeysForOneOrTwoPads) {
    const QByteArray original = "joystick1using=0\n; players\n[Keys]\nJoystick2Using=9\n";
    const struct {
        int pads;
        QByteArray expected;
    } cases[] = {
        {0, original},
        {1, "joystick1using=2\n; players\n[Keys]\nJoystick2Using=9\n"},
        {2, "joystick1using=2\nJoystick2Using=3\n; players\n[Keys]\nJoystick2Using=9\n"},
        {3, original},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pads);
        PadEnv env(c.pads);
        auto fusion = env.launcher<FusionPadEmulator>(1220001, 122, "Fusion.ini");
        const QString path = fusion->emuDir + QStringLiteral("/Fusion.ini");
        writeFile(path, original);
        EXPECT_TRUE(fusion->onLaunchBefore(db::Game(), QString()));
        EXPECT_EQ(readFile(path), c.expected);
    }
}

TEST(FusionPadEmulator, HeadKeysKeepTheFilesBytesAndLineEnds) {
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"no file yet", QByteArray(), "Joystick1Using=2\n"},
        {"byte-order mark, CR LF, no head keys, a section with the helper's name",
         "\xEF\xBB\xBF; Fusion\r\n[zoqari-head]\r\nJoystick1Using=5\r\n",
         "\xEF\xBB\xBFJoystick1Using=2\r\n; Fusion\r\n[zoqari-head]\r\nJoystick1Using=5\r\n"},
        {"no line end at the end", "Other=1", "Other=1\nJoystick1Using=2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PadEnv env(1);
        auto fusion = env.launcher<FusionPadEmulator>(1220001, 122, "Fusion.ini");
        const QString path = fusion->emuDir + QStringLiteral("/Fusion.ini");
        if (!c.before.isNull()) writeFile(path, c.before);
        EXPECT_TRUE(fusion->onLaunchBefore(db::Game(), QString()));
        EXPECT_EQ(readFile(path), c.after);
    }
}

TEST(Project64PadEmulator, NamesOneOrTwoPadsByTheirGuids) {
    const QByteArray original = "[directinput-controller 0]\r\nguid=old\r\nOther=1\r\n[Settings]\r\nX=1\r\n";
    const QByteArray g0 = PadDevices::formatGuid(FakeGamepads::fakeGuid(0)).toLatin1();
    const QByteArray g1 = PadDevices::formatGuid(FakeGamepads::fakeGuid(1)).toLatin1();
    const QByteArray one =
        "[directinput-controller 0]\r\nguid=" + g0 + "\r\nOther=1\r\n[Settings]\r\nX=1\r\n";
    const struct {
        int pads;
        QByteArray expected;
    } cases[] = {
        {0, original},
        {1, one},
        {2, one + "[DirectInput-Controller 1]\r\nGUID=" + g1 + "\r\n"},
        {3, original},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pads);
        PadEnv env(c.pads);
        auto p64 = env.launcher<Project64PadEmulator>(1300001, 130, "Config/Project64.cfg");
        ASSERT_TRUE(QDir().mkpath(p64->emuDir + QStringLiteral("/Config")));
        const QString path = p64->emuDir + QStringLiteral("/Config/Project64.cfg");
        writeFile(path, original);
        EXPECT_TRUE(p64->onLaunchBefore(db::Game(), QString()));
        EXPECT_EQ(readFile(path), c.expected);
    }
}
