#pragma once
// A fake file-system root for the hardware readers: while it lives, the readers see only the files the
// test puts below it, the processor id is a fixed text (or missing), no fallback id file is used and
// the device id is computed into a cache of its own; all is put back after. Test thread only.

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "support/ScopedSeam.h"

namespace testenv {

class HardwareFixture {
public:
    HardwareFixture();
    ~HardwareFixture();
    HardwareFixture(const HardwareFixture&) = delete;
    HardwareFixture& operator=(const HardwareFixture&) = delete;

    QString root() const { return m_root; }
    // Creates the file (and its folders) below the root; the path starts with '/'.
    void write(const QString& path, const QByteArray& content) const;
    // A symbolic link at path pointing to target, as written (relative targets stay relative).
    void link(const QString& path, const QString& target) const;
    void remove(const QString& path) const;
    // The processor's answer; nullopt makes the processor give none.
    void setProcessorId(std::optional<QString> id) const;
    // "/" mounted from partition 8:2 of disk sda (8:0), with no serial anywhere yet.
    void addRootDisk() const;

private:
    QString m_root;
    // What the processor says; the fixture's reader answers from it.
    std::shared_ptr<std::optional<QString>> m_processorId;
    ScopedSeam m_rootSeam, m_fallbackSeam, m_processorSeam, m_cacheSeam;
};

}  // namespace testenv
