#include "records/DownloadUrl.h"

#include "records/JsonField.h"

namespace apifox {

void from_json(const nlohmann::json& j, SourceData& s) {
    readField(j, "address", s.address);
    readField(j, "share_name", s.share_name);
}

void from_json(const nlohmann::json& j, DownloadUrl& d) {
    readField(j, "filelist", d.filelist);
    readField(j, "filelist2", d.filelist2);
    readField(j, "filemd5", d.filemd5);
    readField(j, "fileurl", d.fileurl);
    readField(j, "fileurl2", d.fileurl2);
    readField(j, "msg", d.msg);
    readField(j, "source_data", d.source_data);
    readField(j, "status", d.status);
    readField(j, "volume", d.volume);
    readField(j, "volumeurl", d.volumeurl);
}

}  // namespace apifox
