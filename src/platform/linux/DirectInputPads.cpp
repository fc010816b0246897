#include "platform/DirectInputPads.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/ProgramRunner.h"

namespace platform {

bool DirectInputPads::parseGuid(const QString& text, DeviceGuid* guid) {
    static const QRegularExpression form(QStringLiteral(
        "^\\{?([0-9A-Fa-f]{8})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{12})\\}?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) return false;
    DeviceGuid g;
    g.data1 = m.captured(1).toUInt(nullptr, 16);
    g.data2 = quint16(m.captured(2).toUInt(nullptr, 16));
    g.data3 = quint16(m.captured(3).toUInt(nullptr, 16));
    const QString tail = m.captured(4) + m.captured(5);
    for (int i = 0; i < 8; ++i) g.data4[size_t(i)] = quint8(tail.mid(2 * i, 2).toUInt(nullptr, 16));
    *guid = g;
    return true;
}

std::vector<DirectInputPad> DirectInputPads::parse(const QByteArray& output) {
    std::vector<DirectInputPad> pads;
    for (const QByteArray& raw : output.split('\n')) {
        const QString line = QString::fromUtf8(raw).remove(QLatin1Char('\r'));
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 3) continue;
        DirectInputPad pad;
        if (!parseGuid(fields[0], &pad.instanceGuid) || !parseGuid(fields[1], &pad.productGuid)) continue;
        if (pad.instanceGuid.isNull()) continue;
        pad.name = fields.mid(2).join(QLatin1Char(' ')).trimmed();
        pads.push_back(pad);
    }
    return pads;
}

Seam<QString>& DirectInputPads::listerSeam() {
    static auto* slot = new Seam<QString>();
    return *slot;
}

QString DirectInputPads::listerPath() {
    const QString named = listerSeam().get();
    if (!named.isEmpty()) return named;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zqpads.exe"));
}

Result<std::vector<DirectInputPad>> DirectInputPads::list(int timeoutMs) {
    const QString lister = listerPath();
    ProgramRunner::Request request;
    request.program = lister;
    request.workDir = QFileInfo(lister).absolutePath();
    ProgramRunner::Limits limits;
    limits.finishTimeoutMs = timeoutMs;
    QByteArray output;
    const RunResult result = ProgramRunner::run(request, limits, &output);
    if (result.status.ok() && result.exitCode == 0) return parse(output);
    if (result.status.ok())
        return Status::cause(Status::Code::Failed, {}, int(result.exitCode))
            .withLogWords(QStringLiteral("the controller lister failed with code %1").arg(result.exitCode));
    return Status::cause(result.status.code() == Status::Code::TimedOut ? Status::Code::TimedOut
                                                                        : Status::Code::Failed)
        .withLogWords(result.status.logWords());
}

}  // namespace platform
