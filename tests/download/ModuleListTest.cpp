// The component list as the start-up fills it: the service's components, sorted by name whatever
// order the service sent them in.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "download/ModuleList.h"
#include "webapi/ZQHttp.h"
#include "webapi/ZQHttpStandIn.h"

using zqhttptest::service;

namespace {

nlohmann::json component(int id, const std::string& name) {
    return {{"desc", "d"},
            {"exe_name", "setup"},
            {"id", id},
            {"name", name},
            {"params", {"--quiet"}},
            {"reg_name", name},
            {"url", "http://127.0.0.1/files/m1/module/" + std::to_string(id) + ".zip"}};
}

std::vector<std::string> names(const std::vector<apifox::Module>& modules) {
    std::vector<std::string> out;
    for (const auto& m : modules) out.push_back(m.name);
    return out;
}

}  // namespace

TEST(ModuleList, AppendsTheServicesComponentsSortedByName) {
    // Byte order of the UTF-8 text: capitals before small letters, every non-ASCII name last.
    const std::vector<std::string> sorted = {"DirectX9c x86", "VC++ 2010", "vc++ 2015", "演示运行库 A",
                                             "演示运行库 B"};
    const std::vector<std::vector<int>> orders = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {3, 0, 4, 2, 1}};
    for (const auto& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        zqhttptest::Scope http;  // a fresh reply cache: each order reaches the service
        nlohmann::json data = nlohmann::json::array();
        for (int i : order) data.push_back(component(i + 1, sorted[size_t(i)]));
        standin::Fault scrambled;
        scrambled.set = {{"/data", data}};
        service().setFault(standin::Endpoint::Modules, scrambled);

        apifox::ModuleResp reply;
        ASSERT_EQ(ZQHttp::getModules(reply, std::make_shared<std::string>()), 1);
        ASSERT_TRUE(reply.data);
        ModuleList list;
        list.appendSortedByName(*reply.data);
        EXPECT_EQ(names(list.all()), sorted);
        EXPECT_EQ(list.find(4)->name, "演示运行库 A");
    }
}

TEST(ModuleList, EqualNamesKeepTheirOrderAndComeAfterWhatIsListed) {
    ModuleList list;
    apifox::Module first;
    first.id = 9;
    first.name = "Z";
    list.append({first});
    std::vector<apifox::Module> fetched(3);
    fetched[0].id = 1;
    fetched[0].name = "B";
    fetched[1].id = 2;
    fetched[1].name = "A";
    fetched[2].id = 3;
    fetched[2].name = "A";
    list.appendSortedByName(fetched);
    const auto all = list.all();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].id, 9);
    EXPECT_EQ(all[1].id, 2);
    EXPECT_EQ(all[2].id, 3);
    EXPECT_EQ(all[3].id, 1);
}

// The service's "status" field says nothing about this machine (1 means "installer running" here):
// the list keeps no status until an installer or a lookup sets one.
TEST(ModuleList, TheServicesStatusIsNotKept) {
    ModuleList list;
    apifox::Module a, b;
    a.id = 1;
    a.name = "A";
    a.status = apifox::MODULE_INSTALLING;
    b.id = 2;
    b.name = "B";
    b.status = apifox::MODULE_INSTALLED;
    list.append({a});
    list.appendSortedByName({b});
    EXPECT_FALSE(list.find(1)->status.has_value());
    EXPECT_FALSE(list.find(2)->status.has_value());
    EXPECT_TRUE(list.setStatus(1, apifox::MODULE_INSTALLING));
    EXPECT_EQ(list.find(1)->status, std::optional<std::int64_t>(apifox::MODULE_INSTALLING));
}
