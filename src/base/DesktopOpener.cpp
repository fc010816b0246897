#include "base/DesktopOpener.h"

#include <QDesktopServices>
#include <QFileInfo>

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
