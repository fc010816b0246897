#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "base/Log.h"

namespace platform {
namespace {

// The freedesktop autostart entry "zoqari.desktop" in the user's configuration folder
// (XDG_CONFIG_HOME, else ~/.config), read afresh on every call so a changed environment counts.
class XdgAutostart final : public Autostart {
public:
    bool setEnabled(bool on, const QString& program) override {
        const QString path = entryPath();
        if (!on) {
            if (!QFile::exists(path) || QFile::remove(path)) return true;
            LOG_WARN("cannot remove the autostart entry {}", path);
            return false;
        }
        if (program.isEmpty() || !QDir::isAbsolutePath(program)) {
            LOG_WARN("no program to start with the session: {}", program);
            return false;
        }
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
        const QByteArray text = QByteArrayLiteral(
                                    "[Desktop Entry]\n"
                                    "Type=Application\n"
                                    "Name=Zoqari\n"
                                    "Exec=") +
                                execValue(program).toUtf8() +
                                QByteArrayLiteral(
                                    "\n"
                                    "Terminal=false\n"
                                    "X-GNOME-Autostart-enabled=true\n");
        // Written whole and renamed into place, so a session never reads half an entry.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            LOG_WARN("cannot write the autostart entry {}", path);
            return false;
        }
        return true;
    }

    bool isEnabled() const override { return QFile::exists(entryPath()); }

private:
    static QString entryPath() {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/autostart/zoqari.desktop");
    }

    // The program as the Exec key wants it: one argument always in double quotes, where '"', '`',
    // '$' and '\' take a backslash; '%' doubles so it is no field code; then the string value's own
    // escapes (a backslash doubles again; control characters as escapes).
    static QString execValue(const QString& program) {
        QString quoted = QStringLiteral("\"");
        for (const QChar c : program) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
            quoted += c;
        }
        quoted += QLatin1Char('"');
        QString value;
        for (const QChar c : quoted) {
            if (c == QLatin1Char('\\'))
                value += QStringLiteral("\\\\");
            else if (c == QLatin1Char('\n'))
                value += QStringLiteral("\\n");
            else if (c == QLatin1Char('\t'))
                value += QStringLiteral("\\t");
            else if (c == QLatin1Char('\r'))
                value += QStringLiteral("\\r");
            else
                value += c;
        }
        return value;
    }
};

}  // namespace

Autostart::~Autostart() = default;

std::shared_ptr<Autostart> Autostart::createDefault() {
    return std::make_shared<XdgAutostart>();
}

Seam<std::shared_ptr<Autostart>>& Autostart::seam() {
    using Slot = Seam<std::shared_ptr<Autostart>>;
    static auto* slot = new Slot(Slot::MadeOnFirstUse{}, &Autostart::createDefault);
    return *slot;
}

std::shared_ptr<Autostart> Autostart::instance() {
    return seam().get();
}

}  // namespace platform
