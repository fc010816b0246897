#pragma once
// A bind mount for the length of a test: another folder shown at a path inside the test's tree, as
// a user's mount would be. Unmounted when it goes, also when an assertion ends the test early.
// Mounting needs the root user; in CI the tests run as root and a refusal fails instead of skipping.

#include <QString>
#include <QStringList>

#include "support/HelperProgram.h"

namespace testenv {

class BindMount {
public:
    enum class Access { ReadWrite, ReadOnly };

    BindMount(const QString& source, const QString& target, Access access = Access::ReadWrite)
        : m_target(target) {
        m_mounted = HelperProgram::run({QStringLiteral("mount"), QStringLiteral("--bind"), source, target},
                                       kMountMs) == 0;
        // A bind mount takes its own flags only in a second step.
        if (m_mounted && access == Access::ReadOnly)
            m_readOnly = HelperProgram::run({QStringLiteral("mount"), QStringLiteral("-o"),
                                             QStringLiteral("remount,bind,ro"), target},
                                            kMountMs) == 0;
    }
    ~BindMount() {
        if (m_mounted) HelperProgram::run({QStringLiteral("umount"), m_target}, kMountMs);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mounted() const { return m_mounted; }
    bool readOnly() const { return m_readOnly; }
    // How long mount and umount may take on a loaded machine.
    static constexpr int kMountMs = 60000;

    // Whether a refused mount may skip the test: never in CI.
    static bool maySkip() { return qEnvironmentVariableIsEmpty("CI"); }

private:
    QString m_target;
    bool m_mounted = false;
    bool m_readOnly = false;
};

}  // namespace testenv

// Skips the running test when the mount was refused outside CI; fails it in CI.
#define ZQ_REQUIRE_MOUNT(mount)                                                                      \
    do {                                                                                             \
        if (!(mount).mounted()) {                                                                    \
            ASSERT_TRUE(::testenv::BindMount::maySkip()) << "mount --bind refused";                  \
            GTEST_SKIP() << "mount(2) refused: a bind mount needs the root user with CAP_SYS_ADMIN"; \
        }                                                                                            \
    } while (0)
