#pragma once
// A registry editor that records each regedit run instead of starting Wine: the arguments, the
// time-out and, for an import, the bytes of the file handed over (that file is gone afterwards).
// An export writes `exportBytes` into the file named in its arguments. Test thread only.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/RegistryEditor.h"

class FakeRegistryEditor : public platform::RegistryEditor {
public:
    struct Call {
        QStringList args;
        int timeoutMs = 0;
        QByteArray importedBytes;
    };

    bool wine = true;
    platform::RunResult result{Status::success(), 0};
    QByteArray exportBytes;
    std::vector<Call> calls;

    bool available() override { return wine; }
    platform::RunResult run(const QStringList& args, int timeoutMs) override;

    // The file a Windows path in the arguments stands for (drive Z: is the root).
    static QString unixPath(const QString& windowsPath);
};
