#include "platform/TimeZone.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {

void readTimeZoneOnce() {
    if (std::getenv("TZ")) return;  // the user's own choice stands
    // Without the file the C library takes UTC either way.
    if (access("/etc/localtime", R_OK) != 0) return;
    setenv("TZ", ":/etc/localtime", 0);
}

}  // namespace platform
