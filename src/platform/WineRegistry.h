#pragma once
// Read-only view of one registry file of a Wine prefix (system.reg for HKEY_LOCAL_MACHINE, user.reg
// for HKEY_CURRENT_USER). A plain value: any thread may use its own copy; it owns the parsed keys.
//
// Key paths are given relative to the file's root with single backslashes ("Software\Wine") and are
// matched without regard to case, as the registry does. Only string values are kept.

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

class WineRegistry {
public:
    // Replaces the contents with the file's; false when it cannot be read or is no registry file.
    bool load(const QString& path);
    // The same from text; escapes such as \\, \" and \x4e2d (or \x{4e2d}) are decoded.
    bool parse(const QByteArray& text);

    // "win32" or "win64" as the prefix declares it; empty when the file says nothing.
    QString arch() const { return m_arch; }
    // A key exists when it is written itself or any key below it is (Wine leaves out keys that only
    // hold subkeys).
    bool hasKey(const QString& key) const;
    // Names of the direct subkeys, without repetition.
    QStringList subkeys(const QString& key) const;
    // A REG_SZ or REG_EXPAND_SZ value; the name "" is the key's default value.
    std::optional<QString> stringValue(const QString& key, const QString& name) const;

private:
    struct Key {
        QString path;
        QHash<QString, QString> strings;  // by lower-case value name
    };
    QMap<QString, Key> m_keys;  // by lower-case path, so a key's descendants follow it
    QString m_arch;
};

}  // namespace platform
