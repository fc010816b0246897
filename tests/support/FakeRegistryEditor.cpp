#include "support/FakeRegistryEditor.h"

#include <QFile>

#include "platform/WinePath.h"

platform::RunResult FakeRegistryEditor::run(const QStringList& args, int timeoutMs) {
    Call call{args, timeoutMs, {}};
    const QString switchName = args.value(0).toUpper();
    if (switchName == QStringLiteral("/S")) {
        QFile in(unixPath(args.value(1)));
        if (in.open(QIODevice::ReadOnly)) call.importedBytes = in.readAll();
    } else if (switchName == QStringLiteral("/E") && !exportBytes.isEmpty() &&
               result.status.code() == Status::Code::Ok) {
        QFile out(unixPath(args.value(1)));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(exportBytes);
    }
    calls.push_back(call);
    return result;
}

QString FakeRegistryEditor::unixPath(const QString& windowsPath) {
    return platform::WinePath::toUnix(windowsPath, QString());
}
