#pragma once
// A stand-in for the controller lister: a native script that prints what the Windows lister prints
// (one "{instance}\t{product}\tname" line per controller) and exits with a chosen code, run by the
// same program runner. In force while this lives; the real lister is put back after. Test thread.

#include <QFile>
#include <QString>
#include <optional>

#include "emulator/PadDevices.h"
#include "platform/DirectInputPads.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"

namespace testenv {

class FakePadLister {
public:
    // Lists `guids` (named "Pad 0", "Pad 1", ...) and exits with `exitCode`.
    explicit FakePadLister(const std::vector<platform::DeviceGuid>& guids, int exitCode = 0) {
        QByteArray text;
        for (size_t i = 0; i < guids.size(); ++i) {
            const QByteArray g = "{" + PadDevices::formatGuid(guids[i]).toLatin1() + "}";
            text +=
                g + "\t{0E5D0079-0000-0000-0000-504944564944}\tPad " + QByteArray::number(int(i)) + "\r\n";
        }
        m_path = freshDir(QStringLiteral("pad-lister")) + QStringLiteral("/lister.sh");
        writeFile(m_path,
                  "#!/bin/sh\nprintf '%s' '" + text + "'\nexit " + QByteArray::number(exitCode) + "\n");
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_seam.emplace(platform::DirectInputPads::listerSeam(), m_path);
    }
    // A lister that cannot be started at all.
    struct Missing {};
    explicit FakePadLister(Missing) {
        m_seam.emplace(platform::DirectInputPads::listerSeam(),
                       freshDir(QStringLiteral("pad-lister")) + QStringLiteral("/missing.exe"));
    }
    FakePadLister(const FakePadLister&) = delete;
    FakePadLister& operator=(const FakePadLister&) = delete;

private:
    QString m_path;
    std::optional<ScopedSeam> m_seam;
};

}  // namespace testenv
