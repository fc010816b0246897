#pragma once
// Zip archives: unpacking the downloaded ones into their folders and writing the ones the program
// uploads. Static and stateless; any thread may call it, each call blocks until it is done.
// The process must run with a UTF-8 locale (setlocale(LC_ALL, "C.UTF-8")): the archive library
// refuses entry names marked as UTF-8 otherwise.

#include <QString>
#include <QStringList>

class ZipUtil {
public:
    // Unpacks the archive into `folder` (created when missing), replacing files that are there. The
    // entries are unpacked first into a hidden user-only staging folder ".zq-unpack-<random>" inside
    // `folder`, and moved into place only once the whole archive has read without fault, so a
    // damaged or refused archive leaves `folder` as it was; the staging folder is deleted in every
    // case, and staging folders that a crash left behind in `folder` are deleted before the next
    // unpacking into it. A path ending in ".001" is the first of split volumes (".002", ".003", ...
    // beside it) that are read as one archive. Entries must be plain files and folders whose names
    // stay inside `folder` (and do not start with the staging prefix); a link in `folder` where the
    // archive has a folder is not written through. A damaged archive (data, checksum or format
    // error) is deleted, every volume of it, so that it is fetched again; one that failed while
    // writing (disk full, permission) is kept. False when empty arguments are given, without a log
    // line.
    static bool extract(const QString& archive, const QString& folder);
    // Writes a new zip archive of the listed files, each under its file name. A failure leaves no
    // archive behind; an empty list is a failure.
    static bool compress(const QStringList& files, const QString& archive);
};
