#pragma once
// Starting the program with the user's session. Any thread may call it; the process-wide instance
// sits in a slot so tests can put one on a private configuration folder. Owns nothing but the entry
// it writes.

#include <QString>
#include <memory>

#include "base/Seam.h"

namespace platform {

class Autostart {
public:
    virtual ~Autostart();

    // Makes the session start `program` (a full path; on: the entry is written or replaced) or stop
    // starting it (off: the entry is removed; nothing there counts as done). False when the entry
    // could not be written or removed.
    virtual bool setEnabled(bool on, const QString& program) = 0;
    // Whether the session starts the program now.
    virtual bool isEnabled() const = 0;

    static std::shared_ptr<Autostart> instance();
    static Seam<std::shared_ptr<Autostart>>& seam();

private:
    static std::shared_ptr<Autostart> createDefault();
};

}  // namespace platform
