#pragma once
// Hands web pages, folders and files to the desktop (the user's browser, file manager or the
// program registered for the file). GUI thread only. Tests replace the opener through its slot and
// record what would have been opened.

#include <QCoreApplication>
#include <QUrl>
#include <functional>

#include "base/Seam.h"

class DesktopOpener {
    Q_DECLARE_TR_FUNCTIONS(DesktopOpener)

public:
    // Opens `url` with the desktop's handler; true when the desktop took it.
    using Opener = std::function<bool(const QUrl& url)>;

    // Opens a web page: only http and https addresses are handed on (an address from the web
    // service could otherwise name a local file or another scheme's handler). False when refused
    // or when the desktop did not take it.
    static bool openWebPage(const QUrl& url);
    // Opens an existing local folder in the file manager; false when it does not exist or the
    // desktop did not take it.
    static bool openFolder(const QString& path);
    // Opens an existing local file with the program the desktop has for it; false when it does not
    // exist or the desktop did not take it.
    static bool openFile(const QString& path);

    // The same, and when nothing was opened an error toast over `parent` says so and names what was
    // to be opened: a folder or file that is not there, an address that is no web page, or one that
    // the desktop had no program for.
    static bool openWebPageOrSay(const QUrl& url, QObject* parent);
    static bool openFolderOrSay(const QString& path, QObject* parent);
    static bool openFileOrSay(const QString& path, QObject* parent);

    // True for an absolute http or https address with a host.
    static bool isWebAddress(const QUrl& url);

    // The opener in force; by default QDesktopServices::openUrl.
    static Seam<Opener>& seam();
};
