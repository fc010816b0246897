#include "base/DesktopOpener.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include "base/AppUtil2.h"
#include "base/Log.h"

Seam<DesktopOpener::Opener>& DesktopOpener::seam() {
    static auto* slot =
        new Seam<Opener>(Opener([](const QUrl& url) { return QDesktopServices::openUrl(url); }));
    return *slot;
}

bool DesktopOpener::isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

namespace {

bool hand(const QUrl& url) {
    const DesktopOpener::Opener open = DesktopOpener::seam().get();
    if (open && open(url)) return true;
    LOG_WARN("the desktop did not open {}", url.toDisplayString().toStdString());
    return false;
}

bool handLocal(const QString& path, bool folder) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.isDir() != folder) {
        LOG_WARN("not opened, no such {}: {}", folder ? "folder" : "file", path.toStdString());
        return false;
    }
    return hand(QUrl::fromLocalFile(info.absoluteFilePath()));
}

}  // namespace

bool DesktopOpener::openWebPage(const QUrl& url) {
    if (!isWebAddress(url)) {
        LOG_WARN("not a web address, not opened: {}", url.toDisplayString().toStdString());
        return false;
    }
    return hand(url);
}

bool DesktopOpener::openFolder(const QString& path) {
    return handLocal(path, true);
}

bool DesktopOpener::openFile(const QString& path) {
    return handLocal(path, false);
}

bool DesktopOpener::openWebPageOrSay(const QUrl& url, QObject* parent) {
    if (openWebPage(url)) return true;
    const QString shown = url.toDisplayString();
    if (!isWebAddress(url))
        AppUtil2::error(tr("不是网页地址，未打开：%1").arg(shown), parent);
    else
        AppUtil2::error(tr("没有程序能打开：%1").arg(shown), parent);
    return false;
}

namespace {

bool openLocalOrSay(const QString& path, bool folder, QObject* parent) {
    if (handLocal(path, folder)) return true;
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.isDir() != folder)
        AppUtil2::error(folder ? DesktopOpener::tr("文件夹不存在：%1").arg(shown)
                               : DesktopOpener::tr("文件不存在：%1").arg(shown),
                        parent);
    else
        AppUtil2::error(DesktopOpener::tr("没有程序能打开：%1").arg(shown), parent);
    return false;
}

}  // namespace

bool DesktopOpener::openFolderOrSay(const QString& path, QObject* parent) {
    return openLocalOrSay(path, true, parent);
}

bool DesktopOpener::openFileOrSay(const QString& path, QObject* parent) {
    return openLocalOrSay(path, false, parent);
}
