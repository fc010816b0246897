#pragma once
// One game of the store catalogue, as the web service sends it. Copied freely across threads and
// carried in queued signals, hence the meta-type.

#include <QMetaType>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace apifox {

struct Game {
    std::optional<std::vector<std::string>> allscreens;  // screenshot addresses
    std::optional<std::string> app_alias_name;
    std::optional<std::string> bad;
    std::optional<std::string> carfreestr;
    std::optional<std::string> categoryid;
    std::string categoryshortname;
    std::optional<std::string> description;
    std::optional<std::string> directx;
    std::optional<std::string> dotnet;
    std::optional<std::string> download_price;
    std::optional<std::string> downloads;
    std::optional<std::string> emucore;
    std::string emulatorid;  // platform code as decimal text
    std::string emulatorshortname;
    std::optional<std::string> fbnname;
    std::optional<std::string> fee;
    std::optional<std::string> fid;
    std::optional<std::string> filename;  // the store's package file name
    std::optional<std::string> filesize;
    std::string gameid;  // decimal text
    std::string gamename;
    std::optional<std::string> good;
    std::string icon;
    std::optional<std::string> is_comment;
    std::optional<std::string> is_control;
    std::optional<std::string> is_copyright;
    std::optional<std::string> is_download;
    std::optional<std::string> is_fight;
    std::optional<std::string> is_handle;
    std::optional<std::string> is_ol;
    std::optional<std::string> is_pk;
    std::optional<std::string> is_pthrough;
    std::optional<std::string> is_try;
    std::optional<std::string> isrootdir;
    std::optional<std::string> language;  // languages separated by "|"
    std::optional<std::string> max;
    std::optional<std::string> min;
    std::int64_t needsize = 0;  // a JSON number, unlike `size`
    std::optional<std::string> orgname;
    std::optional<std::string> package_name;
    std::optional<std::string> pcver;
    std::optional<std::string> playurl;  // a PC game's only file
    std::optional<std::string> rating;
    std::optional<std::string> req_device_version;
    std::optional<std::string> req_system_version;
    std::optional<std::string> share_reason;
    std::string size;  // megabytes as decimal text
    std::optional<std::string> start_sell_time;
    std::optional<std::string> storeurl;
    std::optional<std::string> topicon;
    std::optional<std::string> tv_icon;
    std::optional<std::string> uid;
    std::optional<std::string> updatedtime;
    std::optional<std::string> username;
    std::optional<std::string> vcver;
    std::optional<std::string> version;
    std::optional<std::string> versioncode;
    std::optional<std::string> video_thumbnail;
    std::optional<std::string> video_url;
    std::optional<std::string> vr;
};

void from_json(const nlohmann::json& j, Game& g);

}  // namespace apifox

Q_DECLARE_METATYPE(apifox::Game)
