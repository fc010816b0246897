#pragma once
// Ending running programs by name. Any thread may call it; it owns nothing.

#include <QString>

#include "platform/ProcessTable.h"

class ProcessUtil {
public:
    // Ends every process of the current user, other than this program, that goes by the bare file
    // name `name` (see matchesName). True when at least one of them could be signalled.
    static bool killByName(const QString& name);

    // A process goes by a name when its program file's name, the last component of its first argument
    // (split at '/' and '\', as Wine shows Windows paths there), or its short system name (the first
    // 15 bytes of a longer name) equals it, ignoring the case of ASCII letters only.
    static bool matchesName(const platform::ProcessInfo& process, const QString& name);
};
