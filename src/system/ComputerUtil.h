#pragma once
// The device id and the enciphered device-information text. Any thread may call it; the id is
// computed once per process (normally on the GUI thread during start-up) and then served from a
// cache guarded by a mutex, held in a slot.

#include <QString>
#include <memory>
#include <mutex>
#include <string>

#include "base/Seam.h"

class ComputerUtil {
public:
    // 16 upper-case hex characters naming this machine, or "" when a hardware part cannot be read.
    // diskDriveSn is the disk serial kept in the settings (DiskDriveSN); when it is empty the disk is
    // read instead. Every caller passes DiskDriveSN, then, when DiskDriveSN is empty, fills it with
    // HardwareUtil::diskSerial and saves the settings. Only a successful id is cached.
    static std::string getDeviceId3(const QString& diskDriveSn);

    // The four padded hardware parts, enciphered under the fixed key (lower-case hex), or "" when a
    // part cannot be read. Not cached: reads the hardware on every call.
    static std::string getDeviceInfo(const QString& diskDriveSn);

    // The id of this machine from the settings' DiskDriveSN (getDeviceId3); when DiskDriveSN is
    // empty it is filled from the disk and the settings saved, so the id stays put when the disk
    // changes later. "" when the hardware cannot be identified.
    static std::string deviceId();

    // The computed id, kept for the rest of the process once a computation succeeded; a test puts
    // a fresh cache in the slot to compute it again from a different fixture.
    struct IdCache {
        std::mutex mutex;
        std::string id;
    };
    static Seam<std::shared_ptr<IdCache>>& cacheSeam();
};
