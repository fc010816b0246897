#include "platform/Gamepads.h"

namespace platform {

// The slot is never freed: pool threads may still ask the pads while the process's statics are torn
// down.
Seam<std::shared_ptr<Gamepads>>& Gamepads::seam() {
    using Slot = Seam<std::shared_ptr<Gamepads>>;
    static auto* slot = new Slot(Slot::MadeOnFirstUse{}, &createSystemGamepads);
    return *slot;
}

std::shared_ptr<Gamepads> Gamepads::instance() {
    return seam().get();
}

}  // namespace platform
