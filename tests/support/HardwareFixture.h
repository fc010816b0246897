#pragma once
// A fake file-system root for the hardware readers: while it lives, the readers see only the files the
// test puts below it, the processor id is a fixed text (or missing), no fallback id file is used and
// the cached device id is forgotten on both ends. Test thread only.

#include <QByteArray>
#include <QString>
#include <optional>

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
    QString m_previousRoot;
    QString m_previousFallback;
};

}  // namespace testenv
