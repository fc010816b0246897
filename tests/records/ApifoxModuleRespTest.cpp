#include <gtest/gtest.h>

#include "records/ModuleResp.h"
#include "support/RecordCheck.h"

using apifox::ModuleResp;
using nlohmann::json;
using recordcheck::readError;
using recordcheck::with;
using recordcheck::without;

namespace {
json fullReply() {
    return json::parse(R"({"code": 1, "data": [
        {"desc": "DirectX 运行库", "exe_name": "dxsetup.exe", "id": 10001, "name": "DirectX",
         "params": ["/silent"], "reg_name": "DirectX", "status": 0, "url": "https://dl.example/dx.zip"},
        {"desc": "VC", "id": 10002, "name": "VC++ 2015", "url": "https://dl.example/vc.zip", "status": null}
    ]})");
}
}  // namespace

TEST(ApifoxModuleResp, FullReply) {
    ModuleResp r;
    ASSERT_EQ(readError(fullReply(), &r), 0);
    EXPECT_EQ(r.code, 1);
    ASSERT_TRUE(r.data.has_value());
    ASSERT_EQ(r.data->size(), 2u);
    const apifox::Module& dx = (*r.data)[0];
    EXPECT_EQ(dx.desc, "DirectX 运行库");
    EXPECT_EQ(dx.exe_name, "dxsetup.exe");
    EXPECT_EQ(dx.id, 10001);
    EXPECT_EQ(dx.name, "DirectX");
    EXPECT_EQ(dx.params, std::vector<std::string>{"/silent"});
    EXPECT_EQ(dx.reg_name, "DirectX");
    EXPECT_EQ(dx.status, 0);
    EXPECT_EQ(dx.url, "https://dl.example/dx.zip");
    const apifox::Module& vc = (*r.data)[1];
    EXPECT_FALSE(vc.exe_name || vc.params || vc.reg_name || vc.status);
}

TEST(ApifoxModuleResp, MissingOrNullDataIsNoComponents) {
    for (const json& j : {without(fullReply(), "data"), with(fullReply(), "data", nullptr)}) {
        ModuleResp r;
        ASSERT_EQ(readError(j, &r), 0);
        EXPECT_FALSE(r.data.has_value());
    }
}

TEST(ApifoxModuleResp, RequiredKeysAndTypes) {
    EXPECT_EQ(readError<ModuleResp>(without(fullReply(), "code")), 403);
    EXPECT_EQ(readError<ModuleResp>(with(fullReply(), "data", json::object())), 302);
    for (const char* key : {"desc", "id", "name", "url"}) {
        json j = fullReply();
        j["data"][1].erase(key);
        EXPECT_EQ(readError<ModuleResp>(j), 403) << key;
    }
    json textStatus = fullReply();
    textStatus["data"][0]["status"] = "2";
    EXPECT_EQ(readError<ModuleResp>(textStatus), 302);
}
