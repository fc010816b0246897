#include "platform/RegistryEditor.h"

#include <mutex>

namespace platform {
namespace {
std::mutex g_mutex;
std::shared_ptr<RegistryEditor> g_instance;
}  // namespace

RegistryEditor::~RegistryEditor() = default;

std::shared_ptr<RegistryEditor> RegistryEditor::instance() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_instance) g_instance = createDefault();
    return g_instance;
}

void RegistryEditor::setInstance(std::shared_ptr<RegistryEditor> editor) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_instance = editor ? std::move(editor) : createDefault();
}

}  // namespace platform
