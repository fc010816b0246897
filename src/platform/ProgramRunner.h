#pragma once
// Starting external programs (emulators, PC games): a Windows program (".exe", ".bat") through Wine
// with its prefix and WINEDEBUG=-all, a native one directly; always from an argument list with a
// given working folder, never through a shell. Any thread may call it; it owns only the Wine locator.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/GameProcess.h"

namespace platform {

class ProgramRunner {
public:
    struct Request {
        QString program;     // absolute path of the program file
        QStringList args;    // handed over one by one, unchanged
        QString workDir;     // the program's working folder
        QString winePrefix;  // the prefix a Windows program runs in (created by Wine when missing)
    };

    // Starts the program; null with `error` set (when given) when it could not be started.
    static std::shared_ptr<GameProcess> start(const Request& request, QString* error = nullptr);

    // A program that needs Wine, judged by its file name's suffix (ASCII case ignored).
    static bool isWindowsProgram(const QString& path);

    // Finds the Wine program; empty when it isn't installed. Replaceable so tests can take Wine away
    // (or point at a stand-in); an empty function puts the search of PATH back.
    using WineLocator = std::function<QString()>;
    static void setWineLocator(WineLocator locator);
    static QString findWine();
};

}  // namespace platform
