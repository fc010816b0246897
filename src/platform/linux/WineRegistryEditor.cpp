#include "platform/ProgramRunner.h"
#include "platform/RegistryEditor.h"
#include "platform/WineEnvironment.h"

namespace platform {
namespace {

// regedit of the Wine prefix the emulators run in, through the one program runner: the same prefix
// and environment, or an import would land in another registry.
class WineRegistryEditor : public RegistryEditor {
public:
    bool available() override { return !WineEnvironment::install().wine.isEmpty(); }

    RunResult run(const QStringList& args, int timeoutMs) override {
        ProgramRunner::Limits limits;
        limits.finishTimeoutMs = timeoutMs;
        return ProgramRunner::runWineTool(QStringList{QStringLiteral("regedit")} + args, limits);
    }
};

}  // namespace

std::shared_ptr<RegistryEditor> RegistryEditor::createDefault() {
    return std::make_shared<WineRegistryEditor>();
}

}  // namespace platform
