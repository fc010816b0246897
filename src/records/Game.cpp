#include "records/Game.h"

#include "records/JsonField.h"

namespace apifox {

void from_json(const nlohmann::json& j, Game& g) {
    readField(j, "allscreens", g.allscreens);
    readField(j, "app_alias_name", g.app_alias_name);
    readField(j, "bad", g.bad);
    readField(j, "carfreestr", g.carfreestr);
    readField(j, "categoryid", g.categoryid);
    readField(j, "categoryshortname", g.categoryshortname);
    readField(j, "description", g.description);
    readField(j, "directx", g.directx);
    readField(j, "dotnet", g.dotnet);
    readField(j, "download_price", g.download_price);
    readField(j, "downloads", g.downloads);
    readField(j, "emucore", g.emucore);
    readField(j, "emulatorid", g.emulatorid);
    readField(j, "emulatorshortname", g.emulatorshortname);
    readField(j, "fbnname", g.fbnname);
    readField(j, "fee", g.fee);
    readField(j, "fid", g.fid);
    readField(j, "filename", g.filename);
    readField(j, "filesize", g.filesize);
    readField(j, "gameid", g.gameid);
    readField(j, "gamename", g.gamename);
    readField(j, "good", g.good);
    readField(j, "icon", g.icon);
    readField(j, "is_comment", g.is_comment);
    readField(j, "is_control", g.is_control);
    readField(j, "is_copyright", g.is_copyright);
    readField(j, "is_download", g.is_download);
    readField(j, "is_fight", g.is_fight);
    readField(j, "is_handle", g.is_handle);
    readField(j, "is_ol", g.is_ol);
    readField(j, "is_pk", g.is_pk);
    readField(j, "is_pthrough", g.is_pthrough);
    readField(j, "is_try", g.is_try);
    readField(j, "isrootdir", g.isrootdir);
    readField(j, "language", g.language);
    readField(j, "max", g.max);
    readField(j, "min", g.min);
    readField(j, "needsize", g.needsize);
    readField(j, "orgname", g.orgname);
    readField(j, "package_name", g.package_name);
    readField(j, "pcver", g.pcver);
    readField(j, "playurl", g.playurl);
    readField(j, "rating", g.rating);
    readField(j, "req_device_version", g.req_device_version);
    readField(j, "req_system_version", g.req_system_version);
    readField(j, "share_reason", g.share_reason);
    readField(j, "size", g.size);
    readField(j, "start_sell_time", g.start_sell_time);
    readField(j, "storeurl", g.storeurl);
    readField(j, "topicon", g.topicon);
    readField(j, "tv_icon", g.tv_icon);
    readField(j, "uid", g.uid);
    readField(j, "updatedtime", g.updatedtime);
    readField(j, "username", g.username);
    readField(j, "vcver", g.vcver);
    readField(j, "version", g.version);
    readField(j, "versioncode", g.versioncode);
    readField(j, "video_thumbnail", g.video_thumbnail);
    readField(j, "video_url", g.video_url);
    readField(j, "vr", g.vr);
}

}  // namespace apifox
