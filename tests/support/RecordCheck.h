#pragma once
// Helpers for the web-service record tests: read a record the way the client core does and report
// which nlohmann::json error (if any) stopped it, plus small JSON edits for mutation tables.

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace recordcheck {

// 0 when `j` reads as T (stored into *out when given), else the library's error id
// (403 missing key, 302 wrong type, 304 not an object, 406 number out of range).
template <typename T>
int readError(const nlohmann::json& j, T* out = nullptr) {
    try {
        T v = j.get<T>();
        if (out) *out = std::move(v);
        return 0;
    } catch (const nlohmann::json::exception& e) {
        return e.id;
    }
}

inline nlohmann::json without(nlohmann::json j, const std::string& key) {
    j.erase(key);
    return j;
}

inline nlohmann::json with(nlohmann::json j, const std::string& key, nlohmann::json value) {
    j[key] = std::move(value);
    return j;
}

// A store game with every key the service may send; optional texts hold "<key>-v".
inline nlohmann::json fullGame() {
    return nlohmann::json::parse(R"({
"allscreens": ["https://img.example/s1.jpg", "https://img.example/s2.jpg"],
"app_alias_name": "app_alias_name-v", "bad": "bad-v", "carfreestr": "carfreestr-v",
"categoryid": "categoryid-v", "categoryshortname": "动作", "description": "description-v",
"directx": "directx-v", "dotnet": "dotnet-v", "download_price": "download_price-v",
"downloads": "downloads-v", "emucore": "emucore-v", "emulatorid": "125", "emulatorshortname": "FC",
"fbnname": "fbnname-v", "fee": "fee-v", "fid": "fid-v", "filename": "filename-v",
"filesize": "filesize-v", "gameid": "1000123", "gamename": "魂斗罗", "good": "good-v",
"icon": "/icon/1000123.png", "is_comment": "is_comment-v", "is_control": "is_control-v",
"is_copyright": "is_copyright-v", "is_download": "is_download-v", "is_fight": "is_fight-v",
"is_handle": "is_handle-v", "is_ol": "is_ol-v", "is_pk": "is_pk-v", "is_pthrough": "is_pthrough-v",
"is_try": "is_try-v", "isrootdir": "isrootdir-v", "language": "language-v", "max": "max-v",
"min": "min-v", "needsize": 300, "orgname": "orgname-v", "package_name": "package_name-v",
"pcver": "pcver-v", "playurl": "playurl-v", "rating": "rating-v",
"req_device_version": "req_device_version-v", "req_system_version": "req_system_version-v",
"share_reason": "share_reason-v", "size": "12.5", "start_sell_time": "start_sell_time-v",
"storeurl": "storeurl-v", "topicon": "topicon-v", "tv_icon": "tv_icon-v", "uid": "uid-v",
"updatedtime": "updatedtime-v", "username": "username-v", "vcver": "vcver-v",
"version": "version-v", "versioncode": "versioncode-v", "video_thumbnail": "video_thumbnail-v",
"video_url": "video_url-v", "vr": "vr-v"
})");
}

// Only the eight keys a game must carry.
inline nlohmann::json minimalGame() {
    return nlohmann::json::parse(R"({"categoryshortname": "射击", "emulatorid": "120",
        "emulatorshortname": "GBA", "gameid": "1000456", "gamename": "g", "icon": "i",
        "needsize": 0, "size": "1"})");
}

}  // namespace recordcheck
