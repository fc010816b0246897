#include "system/ComputerUtil.h"

#include <fmt/format.h>

#include <array>
#include <mutex>

#include "base/AppConfig.h"
#include "base/CryptoUtil.h"
#include "base/Log.h"
#include "base/Md5.h"
#include "base/StringUtil.h"
#include "system/HardwareUtil.h"

namespace {

constexpr const char* DEVICE_INFO_FORMAT = "machineGuid:{}, diskDriveSn:{}, cpuId:{}, smBoisUuid:{}";

// The hardware parts in their fixed order, each padded on the left with '0' to its width (in bytes).
struct Parts {
    std::string bios;  // width 8
    std::string disk;  // width 4
    std::string cpu;   // width 4
    std::string uuid;  // width 13

    std::string deviceInfoText() const { return fmt::format(DEVICE_INFO_FORMAT, bios, disk, cpu, uuid); }
    std::string joined() const {
        return bios.substr(0, 8) + disk.substr(0, 4) + cpu.substr(0, 4) + uuid.substr(uuid.size() - 12);
    }
};

std::string normalised(const QString& value) {
    const QByteArray utf8 = StringUtil::toUpperW(value).toUtf8();
    return std::string(utf8.constData());  // cut at the first zero byte
}

bool readParts(const QString& diskDriveSn, Parts& parts) {
    QString disk = diskDriveSn;
    const int32_t diskStatus = disk.isEmpty() ? HardwareUtil::diskSerial(disk) : 0;
    QString bios, cpu, uuid;
    const int32_t biosStatus = HardwareUtil::biosSerial(bios);
    const int32_t cpuStatus = HardwareUtil::processorId(cpu);
    const int32_t uuidStatus = HardwareUtil::systemUuid(uuid);

    struct Part {
        const char* letter;
        int32_t status;
        const QString& value;
        size_t width;
        std::string& out;
    };
    const std::array<Part, 4> table = {{
        {"F", biosStatus, bios, 8, parts.bios},
        {"A", diskStatus, disk, 4, parts.disk},
        {"B", cpuStatus, cpu, 4, parts.cpu},
        {"E", uuidStatus, uuid, 13, parts.uuid},
    }};
    for (const Part& part : table) {
        if (part.status != 0) {
            LOG_ERROR("failed to obtain device information. ps: {}, ns: {}", part.letter, part.status);
            return false;
        }
        std::string value = normalised(part.value);
        if (value.empty()) {
            LOG_ERROR("failed to obtain device information. ps: {}, vs: 0", part.letter);
            return false;
        }
        if (value.size() < part.width) value.insert(0, part.width - value.size(), '0');
        part.out = std::move(value);
    }
    return true;
}

}  // namespace

std::string ComputerUtil::getDeviceId3(const QString& diskDriveSn) {
    const std::shared_ptr<IdCache> cache = cacheSeam().get();
    {
        std::lock_guard<std::mutex> guard(cache->mutex);
        if (!cache->id.empty()) return cache->id;
    }
    Parts parts;
    if (!readParts(diskDriveSn, parts)) return std::string();

    const std::string joined = parts.joined();
    LOG_INFO("A-{}", CryptoUtil::aesEncryptHex(parts.deviceInfoText()));
    LOG_INFO("A-{}", CryptoUtil::aesEncryptHex(fmt::format("generate deviceId:{}", joined)));
    const std::string md5 = StringUtil::toUpper(Md5(joined).hexdigest());
    const std::string id = md5.substr(8, 16);
    LOG_INFO("A-{}", CryptoUtil::aesEncryptHex(fmt::format("md5_32 {}, md5_16 {}", md5, id)));

    std::lock_guard<std::mutex> guard(cache->mutex);
    // Two threads that raced here computed from the same hardware; the first one's id stays.
    if (cache->id.empty()) cache->id = id;
    return cache->id;
}

std::string ComputerUtil::getDeviceInfo(const QString& diskDriveSn) {
    Parts parts;
    if (!readParts(diskDriveSn, parts)) return std::string();
    return CryptoUtil::aesEncryptHex(parts.deviceInfoText());
}

Seam<std::shared_ptr<ComputerUtil::IdCache>>& ComputerUtil::cacheSeam() {
    using Slot = Seam<std::shared_ptr<IdCache>>;
    static auto* slot = new Slot(Slot::MadeOnFirstUse{}, [] { return std::make_shared<IdCache>(); });
    return *slot;
}

std::string ComputerUtil::deviceId() {
    AppConfig* config = AppConfig::instance;
    const QString storedSerial = config ? config->get().DiskDriveSN : QString();
    const std::string id = ComputerUtil::getDeviceId3(storedSerial);
    if (config && storedSerial.isEmpty()) {
        // Kept the first time, so the id stays put when the disk changes later.
        QString serial;
        HardwareUtil::diskSerial(serial);
        config->update([&serial](AppConfig::Values& v) {
            if (v.DiskDriveSN.isEmpty()) v.DiskDriveSN = serial;
        });
        if (!config->save()) LOG_ERROR("save settings fail. {}", config->filePath());
    }
    return id;
}
