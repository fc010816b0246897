#pragma once
// The rules for the program's update package: which addresses it is fetched from and the name it
// is saved under. Any thread.

#include <QString>

class QUrl;

class UpdatePackage {
public:
    // A package address the program fetches: http or https on one of the configured service hosts
    // (host and port as configured), taken exactly as given.
    static bool isAcceptedUrl(const QUrl& url);
    // The package's file name: the address's last path segment, decoded, with characters a file name
    // can't hold replaced by '_' and leading dots and blanks dropped; `fallback` when nothing usable
    // remains.
    static QString fileName(const QUrl& url, const QString& fallback);
};
