#include "emulator/FusionPadEmulator.h"

#include "emulator/PadDevices.h"
#include "utils/core/IniFile.h"
#include "utils/core/Log.h"

bool FusionPadEmulator::onLaunchBefore(const db::Game&, const QString&) {
    const QString path = PadDevices::wiringFile(*this);
    if (path.isEmpty()) return true;
    const PadDevices pads;
    std::vector<std::pair<QString, QString>> values;
    if (pads.count() == 1 || pads.count() == 2) {
        values.emplace_back(QStringLiteral("Joystick1Using"), QStringLiteral("2"));
    }
    if (pads.count() == 2) values.emplace_back(QStringLiteral("Joystick2Using"), QStringLiteral("3"));
    // Other counts leave Fusion's own choice alone.
    if (values.empty()) return true;
    if (!setHeadValues(path, values)) LOG_WARN("Fusion configuration {} cannot be updated", path);
    return true;
}

bool FusionPadEmulator::setHeadValues(const QString& path,
                                      const std::vector<std::pair<QString, QString>>& values) {
    IniFile original;
    if (!original.load(path)) return false;
    QByteArray data = original.toData();
    static const QByteArray kBom("\xEF\xBB\xBF");
    const bool bom = data.startsWith(kBom);
    if (bom) data.remove(0, kBom.size());
    const int firstNewline = data.indexOf('\n');
    const QByteArray newline = firstNewline > 0 && data.at(firstNewline - 1) == '\r' ? "\r\n" : "\n";

    // The INI codec edits named sections only, so the head gets a header of its own while it is
    // edited: a name that no section of the file has.
    const QStringList sections = original.sections();
    QString head = QStringLiteral("zoqari-head");
    for (int n = 2; sections.contains(head, Qt::CaseInsensitive); ++n) {
        head = QStringLiteral("zoqari-head-%1").arg(n);
    }

    IniFile ini;
    ini.loadData('[' + head.toUtf8() + ']' + newline + data);
    for (const auto& [key, value] : values) {
        if (!ini.setValue(head, key, value)) return false;
    }
    QByteArray edited = ini.toData();
    edited.remove(0, edited.indexOf('\n') + 1);
    if (bom) edited.prepend(kBom);

    IniFile result;
    result.loadData(edited);
    return result.save(path);
}
