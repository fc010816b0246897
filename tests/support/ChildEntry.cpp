#include "support/ChildEntry.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace testenv {
namespace {

constexpr char kOption[] = "--zq-child=";

std::map<std::string, ChildEntry>& entries() {
    static std::map<std::string, ChildEntry> all;
    return all;
}

}  // namespace

bool registerChildEntry(const char* name, ChildEntry entry) {
    entries()[name] = entry;
    return true;
}

QStringList childArguments(const char* name) {
    return {QString::fromLatin1(kOption) + QString::fromLatin1(name)};
}

QStringList childCommand(const char* name) {
    return QStringList{QCoreApplication::applicationFilePath()} + childArguments(name);
}

std::optional<int> runChildEntry(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kOption, sizeof(kOption) - 1) != 0) continue;
        const std::string name = argv[i] + sizeof(kOption) - 1;
        const auto it = entries().find(name);
        if (it == entries().end()) {
            std::fprintf(stderr, "no child entry named %s\n", name.c_str());
            return 3;
        }
        return it->second();
    }
    return std::nullopt;
}

}  // namespace testenv
