#pragma once
// A folder in which this process can neither make nor remove an entry while this lives: its mode
// allows reading only, and where the mode does not hold (the superuser, as in CI) the folder is
// made immutable too (chattr +i), which holds for every user. Both are undone when this goes.
// Test thread only.

#include <QString>

namespace testenv {

class LockedFolder {
public:
    // `path` is an existing folder.
    explicit LockedFolder(const QString& path);
    ~LockedFolder();
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    // False, with why(), when neither the mode nor the attribute keeps this process out.
    bool locked() const { return m_why.isEmpty(); }
    const QString& why() const { return m_why; }

private:
    // Whether making an entry in the folder fails (a probe made meanwhile is taken away again).
    bool refusesEntries() const;
    bool setImmutable(bool on) const;

    QString m_path;
    bool m_immutable = false;
    QString m_why;
};

}  // namespace testenv
