// The catalogue and account requests of ZQHttp: the store's pages, game details, search suggestions,
// the emulator catalogue, the contact details, the registration and the version check.

#include <vector>

#include "base/AppConfig.h"
#include "base/RandomUtil.h"
#include "base/StringUtil.h"
#include "base/Version.h"
#include "webapi/ZQHttp.h"

namespace {

const std::string kClientApi = "/clientapi/";

// The fields every store request carries; the registration goes without the client parameters.
FormParams storeForm(const std::string& action, const std::string& model, bool withClientParams = true) {
    FormParams form;
    form.emplace("action", action);
    if (withClientParams) form.emplace("clientparams", ZQHttp::getClientParams());
    form.emplace("model", model);
    form.emplace("source", "pc");
    return form;
}

// A member of the reply, null when the reply has none (or is no object).
nlohmann::json member(const nlohmann::json& reply, const char* name) {
    if (reply.is_object()) {
        const auto it = reply.find(name);
        if (it != reply.end()) return *it;
    }
    return nullptr;
}

apifox::Game readGameInfo(const nlohmann::json& reply) {
    return member(reply, "gameinfo").get<apifox::Game>();
}

std::vector<std::string> readGameNames(const nlohmann::json& reply) {
    return member(reply, "data").get<std::vector<std::string>>();
}

apifox::EmulatorCatalogue readEmulators(const nlohmann::json& reply) {
    return member(reply, "data").get<apifox::EmulatorCatalogue>();
}

}  // namespace

std::string ZQHttp::getClientParams() {
    const int lang = AppConfig::instance ? AppConfig::instance->get().Lang : 0;
    return std::string(zq::kVersion) + (lang == 2 ? "| |en| | |pc1.0" : "| |zh| | |pc1.0");
}

int ZQHttp::getFeatured(apifox::Featured& out, ErrorText errorText) {
    const std::string cp = getClientParams();
    return post(out, STORE_HOST, kClientApi, storeForm("pc_index", "appstore"), errorText, "featured" + cp);
}

int ZQHttp::getCarousel(apifox::CarouselResp& out, ErrorText errorText) {
    return get(out, "/index/index/getAdList/", errorText, "carousel" + getClientParams());
}

int ZQHttp::getClassifyItemData(apifox::GameList& out, ErrorText errorText) {
    FormParams form = storeForm("gamelist", "appstore");
    form.emplace("orderby", "new");
    form.emplace("page", "0");
    form.emplace("pagesize", "1");
    return post(out, STORE_HOST, kClientApi, form, errorText, "classifyItemData" + getClientParams());
}

int ZQHttp::getClassifyGames(apifox::GameList& out, int32_t page, const std::string& categoryId,
                             const std::string& emulatorId, int32_t order, const std::string& language,
                             const std::string& keyword, ErrorText errorText) {
    const std::string cp = getClientParams();
    FormParams form = storeForm("gamelist", "appstore");
    form.emplace("page", std::to_string(page));
    form.emplace("pagesize", "40");
    if (!StringUtil::trim(keyword).empty()) form.emplace("keyword", keyword);
    // "0" is the filters' "everything" entry; any other text, the empty one included, is a choice.
    if (categoryId != "0") form.emplace("categoryid", categoryId);
    if (emulatorId != "0") form.emplace("emulatorid", emulatorId);
    if (language != "0") form.emplace("language", language);
    form.emplace("orderby", order == 0 ? "recommend" : order == 1 ? "new" : "hot");
    const std::string key = fmt::format("classify-{}-{}-{}-{}-{}-{}-{}-{}", page, 40, categoryId, emulatorId,
                                        order, language, keyword, cp);
    return loopPost(out, STORE_HOST, kClientApi, form, errorText, key);
}

int ZQHttp::getGameInfo(apifox::Game& out, int32_t gameId, ErrorText errorText) {
    const std::string cp = getClientParams();
    FormParams form = storeForm("gameinfo", "appstore");
    form.emplace("gameid", std::to_string(gameId));
    nlohmann::json reply;
    int code =
        loopPost(reply, STORE_HOST, kClientApi, form, errorText, "getGameInfo-" + std::to_string(gameId) + cp,
                 [](const nlohmann::json& r) { readGameInfo(r); });
    if (code != 1) return code;
    try {
        out = readGameInfo(reply);
    } catch (const std::exception& e) {
        printException(e, code, errorText, reply);
    }
    return code;
}

bool ZQHttp::getGameNames(const std::string& keyword, QStringList& names) {
    const std::string cp = getClientParams();
    FormParams form = storeForm("searchforkey", "appstore");
    form.emplace("keyword", keyword);
    nlohmann::json reply;
    int code =
        loopPost(reply, STORE_HOST, kClientApi, form, ErrorText(), "getGameNames-" + cp + "-" + keyword,
                 [](const nlohmann::json& r) { readGameNames(r); });
    if (code != 1) return false;
    try {
        for (const std::string& name : readGameNames(reply)) names.append(QString::fromStdString(name));
    } catch (const std::exception& e) {
        printException(e, code, ErrorText(), reply);
    }
    return code == 1;
}

int ZQHttp::getEmulators(apifox::EmulatorCatalogue& out, ErrorText errorText) {
    nlohmann::json reply;
    int code = get(reply, "/index/index/emulators/", errorText, "getEmulators",
                   [](const nlohmann::json& r) { readEmulators(r); });
    if (code != 1) return code;
    try {
        out = readEmulators(reply);
    } catch (const std::exception& e) {
        printException(e, code, errorText, reply);
    }
    return code;
}

int ZQHttp::getModules(apifox::ModuleResp& out, ErrorText errorText) {
    return get(out, "/index/index/modules/", errorText, "getModules");
}

int ZQHttp::contactUs(apifox::ContactUs& out, ErrorText errorText) {
    // The user panel asks for it on the GUI thread.
    return loopGet(out, "/api/index/contactus/", errorText, "contactUs");
}

int ZQHttp::registerUser(apifox::UserInfo& out, ErrorText errorText) {
    FormParams form = storeForm("register", "user", false);
    form.emplace("is_app", "9");
    // Only the service needs it; it is not kept anywhere.
    form.emplace("password", RandomUtil::randomString(8));
    return loopPost(out, STORE_HOST, kClientApi, form, errorText);
}

int ZQHttp::getPcVersion(apifox::UpdateInfo& out, ErrorText errorText) {
    FormParams form;
    form.emplace("v", zq::kVersion);
    return loopPost(out, UPDATE_HOST, "/pc_version.php", form, errorText);
}
