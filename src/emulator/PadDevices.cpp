#include "emulator/PadDevices.h"

#include <nlohmann/json.hpp>

#include "emulator/ConfigCopy.h"
#include "emulator/Emulator.h"
#include "records/ConfigItem.h"
#include "base/FileUtil.h"
#include "base/Log.h"

PadDevices::PadDevices() : PadDevices(*platform::Gamepads::instance()) {}

PadDevices::PadDevices(platform::Gamepads& backend) : m_devices(backend.list()) {}

PadDevices::PadDevices(const std::vector<platform::DirectInputPad>& pads) {
    for (const platform::DirectInputPad& pad : pads) {
        platform::GamepadInfo info;
        info.slot = int(m_devices.size());
        info.name = pad.name;
        info.instanceGuid = pad.instanceGuid;
        m_devices.push_back(info);
    }
}

bool PadDevices::seenThroughWine(PadDevices* out) {
    const Result<std::vector<platform::DirectInputPad>> listed = platform::DirectInputPads::list();
    if (!listed) {
        LOG_WARN("the controllers Wine shows cannot be listed ({}); pad wiring left as it is",
                 listed.status().logText());
        return false;
    }
    const std::vector<platform::DirectInputPad>& pads = listed.value();
    if (pads.empty()) {
        LOG_INFO("Wine shows no game controller; pad wiring left as it is");
        return false;
    }
    *out = PadDevices(pads);
    return true;
}

platform::DeviceGuid PadDevices::guidAt(int index) const {
    if (index < 0 || index >= count()) return platform::DeviceGuid();
    return m_devices[size_t(index)].instanceGuid;
}

QString PadDevices::guidString(int index) const {
    return formatGuid(guidAt(index));
}

QByteArray PadDevices::guidBytes(int index) const {
    return guidToBytes(guidAt(index));
}

QString PadDevices::formatGuid(const platform::DeviceGuid& g) {
    const auto hex = [](quint64 v, int digits) {
        return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
    };
    QString s = hex(g.data1, 8) + QLatin1Char('-') + hex(g.data2, 4) + QLatin1Char('-') + hex(g.data3, 4) +
                QLatin1Char('-') + hex(g.data4[0], 2) + hex(g.data4[1], 2) + QLatin1Char('-');
    for (size_t i = 2; i < g.data4.size(); ++i) s += hex(g.data4[i], 2);
    return s;
}

QByteArray PadDevices::guidToBytes(const platform::DeviceGuid& g) {
    QByteArray b(16, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char((g.data1 >> (8 * i)) & 0xFF);
    for (int i = 0; i < 2; ++i) {
        b[4 + i] = char((g.data2 >> (8 * i)) & 0xFF);
        b[6 + i] = char((g.data3 >> (8 * i)) & 0xFF);
    }
    for (size_t i = 0; i < g.data4.size(); ++i) b[int(8 + i)] = char(g.data4[i]);
    return b;
}

QString PadDevices::wiringFile(const Emulator& launcher) {
    const std::string& name = launcher.emulator.name;
    if (launcher.emuDir.isEmpty()) return QString();
    const nlohmann::json items = nlohmann::json::parse(launcher.emulator.key_configs, nullptr, false);
    if (!items.is_array() || items.empty()) {
        LOG_WARN("emulator {} names no configuration file for its pads", name);
        return QString();
    }
    apifox::ConfigItem first;
    try {
        first = items.front().get<apifox::ConfigItem>();
    } catch (const std::exception& e) {
        LOG_WARN("emulator {}: unreadable configuration item: {}", name, e.what());
        return QString();
    }
    QString path;
    // Found the way the configuration copy finds it, so a differently cased name is the same file.
    if (!ConfigCopy::resolveCaseless(launcher.emuDir, QString::fromStdString(first.target), &path)) {
        LOG_WARN("emulator {}: refused configuration file '{}': not inside its folder", name, first.target);
        return QString();
    }
    return path;
}
