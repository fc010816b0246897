#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/Autostart.h"
#include "support/TestEnv.h"

namespace {

// The entry goes to a configuration folder of the test's own for the scope of the object.
class PrivateConfigHome {
public:
    PrivateConfigHome()
        : m_old(qgetenv("XDG_CONFIG_HOME")), m_dir(testenv::freshDir(QStringLiteral("xdgcfg"))) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir));
    }
    ~PrivateConfigHome() { qputenv("XDG_CONFIG_HOME", m_old); }
    QString entry() const { return m_dir + QStringLiteral("/autostart/zoqari.desktop"); }
    QString autostartDir() const { return m_dir + QStringLiteral("/autostart"); }

private:
    QByteArray m_old;
    QString m_dir;
};

QByteArray execLine(const QByteArray& entry) {
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith("Exec=")) return line.mid(5);
    return QByteArray();
}

}  // namespace

// Switching on writes the entry with the program quoted for the Exec key; switching off removes it.
TEST(Autostart, EntryAppearsQuotedAndDisappears) {
    PrivateConfigHome home;
    const std::shared_ptr<platform::Autostart> autostart = platform::Autostart::instance();
    const struct {
        const char* program;
        const char* exec;
    } cases[] = {
        {"/usr/bin/zoqari", R"("/usr/bin/zoqari")"},
        {"/opt/My Games/zoqari", R"("/opt/My Games/zoqari")"},
        {"/opt/a\"b$c`d/zoqari", R"("/opt/a\\"b\\$c\\`d/zoqari")"},
        {"/opt/back\\slash/zoqari", R"("/opt/back\\\\slash/zoqari")"},
        {"/opt/100%/zoqari", R"("/opt/100%%/zoqari")"},
        {"/opt/游戏/zoqari", "\"/opt/游戏/zoqari\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ASSERT_TRUE(autostart->setEnabled(true, QString::fromUtf8(c.program)));
        EXPECT_TRUE(autostart->isEnabled());
        const QByteArray entry = testenv::readFile(home.entry());
        EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
        EXPECT_TRUE(entry.contains("\nType=Application\n"));
        EXPECT_EQ(execLine(entry), QByteArray(c.exec));
        // Written in place by a rename: nothing else is left in the folder.
        EXPECT_EQ(QDir(home.autostartDir()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("zoqari.desktop")});
    }
    ASSERT_TRUE(autostart->setEnabled(false, QString()));
    EXPECT_FALSE(QFile::exists(home.entry()));
    EXPECT_FALSE(autostart->isEnabled());
    // Off again with nothing there is no failure.
    EXPECT_TRUE(autostart->setEnabled(false, QString()));
}

// Without a full program path nothing is written.
TEST(Autostart, RefusesAProgramWithoutAFullPath) {
    PrivateConfigHome home;
    const std::shared_ptr<platform::Autostart> autostart = platform::Autostart::instance();
    for (const char* program : {"", "zoqari", "bin/zoqari"}) {
        EXPECT_FALSE(autostart->setEnabled(true, QString::fromUtf8(program))) << program;
        EXPECT_FALSE(QFile::exists(home.entry())) << program;
    }
}
