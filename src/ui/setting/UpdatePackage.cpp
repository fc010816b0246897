#include "ui/setting/UpdatePackage.h"

#include <QUrl>

#include "base/FileUtil.h"
#include "webapi/ZQHttp.h"

bool UpdatePackage::isAcceptedUrl(const QUrl& url) {
    // The same rule the download applies to every hop of the package's redirects.
    return url.isValid() && ZQHttp::isServiceAddress(url.toString(QUrl::FullyEncoded).toStdString());
}

QString UpdatePackage::fileName(const QUrl& url, const QString& fallback) {
    // The segment is cut from the encoded path, so an encoded '/' stays inside it (and is replaced).
    const QString encoded = url.path(QUrl::FullyEncoded);
    const QString segment =
        QUrl::fromPercentEncoding(encoded.mid(encoded.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
    QString name;
    for (const QChar c : segment) {
        const bool bad = c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('/') ||
                         c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('*') ||
                         c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<') ||
                         c == QLatin1Char('>') || c == QLatin1Char('|');
        name += bad ? QLatin1Char('_') : c;
    }
    // A leading dot would hide the file, and blanks at either end confuse the user.
    while (!name.isEmpty() && (name.front() == QLatin1Char('.') || name.front().isSpace())) name.remove(0, 1);
    while (!name.isEmpty() && name.back().isSpace()) name.chop(1);
    if (name.size() > 200) name = name.right(200);
    return FileUtil::isSafeName(name) ? name : fallback;
}
