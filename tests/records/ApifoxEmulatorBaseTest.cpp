#include <gtest/gtest.h>

#include "records/EmulatorBase.h"
#include "support/RecordCheck.h"

using apifox::EmulatorBase;
using apifox::EmulatorCatalogue;
using nlohmann::json;
using recordcheck::readError;
using recordcheck::with;
using recordcheck::without;

namespace {
json fceux() {
    return json::parse(R"({
        "configtype": 1,
        "dependencies": ["10001|10002", "10003"],
        "description": "FC 模拟器",
        "downloadurl": "https://dl.example/fceux.zip",
        "emulatorid": 7,
        "emulatortype": 125,
        "execute": ["fceux.exe"],
        "executeparam": "\"{rom}\"",
        "keyconfig": [{"source": "GamePadCfg/fceux.cfg", "target": "fceux.cfg", "defaultsource": "KeyBoardCfg/fceux.cfg"}],
        "name": "fceux",
        "setconfig": [{"source": "a.ini", "target": "b.ini"}, {"source": "c", "target": "d", "defaultsource": null}],
        "system": "64",
        "updatetime": "2023-05-01",
        "version": "2.6.4",
        "icon": "unused"
    })");
}

json catalogue() {
    json mame = without(fceux(), "dependencies");
    mame["emulatorid"] = 9;
    mame["emulatortype"] = 146;
    mame["name"] = "mameplus";
    return json{{"FC", json::array({fceux()})}, {"MAMEPlus", json::array({mame})}, {"PSP", json::array()}};
}
}  // namespace

TEST(ApifoxEmulatorBase, CatalogueReply) {
    EmulatorCatalogue c;
    ASSERT_EQ(readError(catalogue(), &c), 0);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_TRUE(c.at("PSP").empty());
    const EmulatorBase& e = c.at("FC").at(0);
    EXPECT_EQ(e.configtype, 1);
    EXPECT_EQ(e.dependencies, (std::vector<std::string>{"10001|10002", "10003"}));
    EXPECT_EQ(e.description, "FC 模拟器");
    EXPECT_EQ(e.downloadurl, "https://dl.example/fceux.zip");
    EXPECT_EQ(e.emulatorid, 7);
    EXPECT_EQ(e.emulatortype, 125);
    EXPECT_EQ(e.execute, std::vector<std::string>{"fceux.exe"});
    EXPECT_EQ(e.executeparam, "\"{rom}\"");
    ASSERT_EQ(e.keyconfig.size(), 1u);
    EXPECT_EQ(e.keyconfig[0].source, "GamePadCfg/fceux.cfg");
    EXPECT_EQ(e.keyconfig[0].target, "fceux.cfg");
    EXPECT_EQ(e.keyconfig[0].defaultsource, "KeyBoardCfg/fceux.cfg");
    EXPECT_EQ(e.name, "fceux");
    ASSERT_EQ(e.setconfig.size(), 2u);
    EXPECT_FALSE(e.setconfig[0].defaultsource.has_value());
    EXPECT_FALSE(e.setconfig[1].defaultsource.has_value());
    EXPECT_EQ(e.system, "64");
    EXPECT_EQ(e.updatetime, "2023-05-01");
    EXPECT_EQ(e.version, "2.6.4");

    const EmulatorBase& m = c.at("MAMEPlus").at(0);
    EXPECT_FALSE(m.dependencies.has_value());
    EXPECT_EQ(m.emulatortype, 146);
}

TEST(ApifoxEmulatorBase, EveryKeyButDependenciesIsRequired) {
    for (const char* key :
         {"configtype", "description", "downloadurl", "emulatorid", "emulatortype", "execute", "executeparam",
          "keyconfig", "name", "setconfig", "system", "updatetime", "version"})
        EXPECT_EQ(readError<EmulatorBase>(without(fceux(), key)), 403) << key;
    EXPECT_EQ(readError<EmulatorBase>(with(fceux(), "system", 64)), 302);
    EXPECT_EQ(readError<EmulatorBase>(with(fceux(), "emulatortype", "125")), 302);
    EXPECT_EQ(readError<EmulatorBase>(with(fceux(), "emulatortype", true)), 302);
    EXPECT_EQ(readError<EmulatorBase>(with(fceux(), "execute", "fceux.exe")), 302);
    EXPECT_EQ(readError<EmulatorBase>(with(fceux(), "dependencies", json::array({1}))), 302);
}

TEST(ApifoxEmulatorBase, OneBadItemFailsTheWholeCatalogue) {
    json noTarget = catalogue();
    noTarget["MAMEPlus"][0]["keyconfig"][0].erase("target");
    EXPECT_EQ(readError<EmulatorCatalogue>(noTarget), 403);

    json notArray = catalogue();
    notArray["PSP"] = fceux();
    EXPECT_EQ(readError<EmulatorCatalogue>(notArray), 302);

    EXPECT_EQ(readError<EmulatorCatalogue>(json::array({fceux()})), 302);
    EXPECT_EQ(readError<EmulatorCatalogue>(json(nullptr)), 302);
}
