#include "support/HardwareFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/HardwareInfo.h"
#include "support/TestEnv.h"
#include "system/ComputerUtil.h"

namespace testenv {

HardwareFixture::HardwareFixture()
    : m_root(freshDir(QStringLiteral("hw"))),
      m_processorId(std::make_shared<std::optional<QString>>(QStringLiteral("BFEBFBFF000906EA"))),
      m_rootSeam(platform::HardwareInfo::rootSeam(), m_root),
      m_fallbackSeam(platform::HardwareInfo::fallbackIdFileSeam(), QString()),
      m_processorSeam(platform::HardwareInfo::processorReaderSeam(),
                      [id = m_processorId](QString& out) {
                          if (!*id) return false;
                          out = **id;
                          return true;
                      }),
      m_cacheSeam(ComputerUtil::cacheSeam(), std::make_shared<ComputerUtil::IdCache>()) {}

HardwareFixture::~HardwareFixture() = default;

void HardwareFixture::write(const QString& path, const QByteArray& content) const {
    const QString full = m_root + path;
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(content);
}

void HardwareFixture::link(const QString& path, const QString& target) const {
    const QString full = m_root + path;
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile::remove(full);
    QFile::link(target, full);
}

void HardwareFixture::remove(const QString& path) const {
    QFile::remove(m_root + path);
}

void HardwareFixture::setProcessorId(std::optional<QString> id) const {
    *m_processorId = std::move(id);
}

void HardwareFixture::addRootDisk() const {
    write(QStringLiteral("/proc/self/mountinfo"),
          "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
          "27 1 8:2 / / rw,relatime - ext4 /dev/sda2 rw\n"
          "40 27 8:3 / /home rw,relatime - ext4 /dev/sda3 rw\n");
    const QString disk = QStringLiteral("/sys/devices/pci0000:00/ata1/block/sda");
    write(disk + QStringLiteral("/dev"), "8:0\n");
    write(disk + QStringLiteral("/sda2/dev"), "8:2\n");
    write(disk + QStringLiteral("/sda2/partition"), "2\n");
    QDir().mkpath(m_root + disk + QStringLiteral("/device"));
    link(QStringLiteral("/sys/dev/block/8:2"),
         QStringLiteral("../../devices/pci0000:00/ata1/block/sda/sda2"));
    link(QStringLiteral("/sys/dev/block/8:0"), QStringLiteral("../../devices/pci0000:00/ata1/block/sda"));
}

}  // namespace testenv
