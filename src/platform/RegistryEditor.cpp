#include "platform/RegistryEditor.h"

namespace platform {

RegistryEditor::~RegistryEditor() = default;

Seam<std::shared_ptr<RegistryEditor>>& RegistryEditor::seam() {
    using Slot = Seam<std::shared_ptr<RegistryEditor>>;
    static auto* slot = new Slot(Slot::MadeOnFirstUse{}, &RegistryEditor::createDefault);
    return *slot;
}

std::shared_ptr<RegistryEditor> RegistryEditor::instance() {
    return seam().get();
}

}  // namespace platform
