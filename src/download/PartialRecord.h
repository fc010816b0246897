#pragma once
// A partial file and what is kept beside it (its path + ".info"): the address it was fetched from
// and the server's validators for it. A partial file is resumed only for the same address and
// length, only when the server gave a validator, with If-Range on it, and only when the 206 carries
// that same validator; otherwise (a file changed on the server, a server without validators) the
// file is fetched from its start. A plain value; the static calls touch only the paths they are
// given, from any thread.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "download/DownloadTask.h"

struct PartialRecord {
    QString url;
    int64_t length = 0;        // the file's whole length
    std::string etag;          // as the server sent it, quotes included; may be empty
    std::string lastModified;  // as the server sent it; may be empty

    // The validator a resume is asked with (If-Range): the entity tag when it is strong, the date
    // when there is no entity tag; empty otherwise (a weak tag may be used neither for a range nor
    // beside a date), and then the file is fetched from its start.
    std::string resumeValidator() const;

    // The item's target (DownloadMgr::getFilePath): saveDir + "/" + the item's fileName, or for a
    // volume of a multi-volume item the address's last segment. Empty when saveDir is empty or the
    // name is not one safe path component.
    static QString targetPath(const tagDownloadTaskItem& item, const tagDownloadTaskItemUrl& url);
    // The partial file of the item's target (targetPath): the target + "." + item
    // type + "-" + item id + ".cache", so that two items with the same file name in one folder
    // (two installers in the temporary folder) never share one. A name too long for that (the
    // record's name would pass 255 bytes) gets ".zq-" + a hash of the name + that suffix instead.
    // Empty when the target is.
    static QString partialPath(const tagDownloadTaskItem& item, const tagDownloadTaskItemUrl& url);
    // Where the record of that partial file is kept.
    static QString recordPath(const QString& partial);
    static bool write(const QString& partial, const PartialRecord& record);
    static std::optional<PartialRecord> read(const QString& partial);
    // Removes a record whose partial file is gone: what a kill between putting a finished file
    // in place and removing its record leaves. True when one was removed.
    static bool removeOrphan(const QString& partial);
    // The size of a file, 0 when there is none.
    static int64_t fileSize(const QString& path);
};
