#pragma once
// The Wine prefix as the rest of the program asks for it; everything else about Wine is in
// WineEnvironment, and programs run through ProgramRunner. Any thread.

#include <QString>

#include "platform/ProgramRunner.h"
#include "platform/WineEnvironment.h"

namespace platform {

class WineRunner {
public:
    // WineEnvironment::prefix().
    static QString prefix() { return WineEnvironment::prefix(); }
};

}  // namespace platform
