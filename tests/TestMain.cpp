// Test entry: offscreen platform, UTF-8 locale and a private home before any Qt object exists.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#ifdef ZQ_TEST_WIDGETS
#include <QApplication>
#endif
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <optional>

#include "base/AppPaths.h"
#include "support/ChildEntry.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "picturecache/DownloadItemMgr.h"
#include "webapi/ZQHttp.h"

namespace testenv {
void setHome(const QString& dir);
}

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::setlocale(LC_ALL, "C.UTF-8");

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/zq-test-XXXXXX"));
    if (!home.isValid()) return 2;
    const QByteArray h = home.path().toUtf8();
    setenv("HOME", h.constData(), 1);
    for (const auto& v : testenv::makePrivateHome(home.path()))
        setenv(v.first.constData(), v.second.toUtf8().constData(), 1);
    testenv::setHome(home.path());

    ::testing::InitGoogleTest(&argc, argv);
#ifdef ZQ_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QGuiApplication app(argc, argv);
#endif
    // The data folder lies in the private home, where the program puts it: a test that does not
    // choose its own never writes below the root folder (the database, the emulators). The other
    // folders stay unset, so the reply cache and the temporary files are off unless a test sets them.
    APP_DIR = home.path() + QStringLiteral("/.local/share/Zoqari");
    QDir().mkpath(APP_DIR);
    // Started by a test to run one piece in a process of its own: that piece instead of the tests.
    if (const std::optional<int> code = testenv::runChildEntry(argc, argv)) {
        testenv::runAtEnd();
        return *code;
    }
    // The web client waits as long as a loaded machine may need: a test that wants a request to run
    // out of time says so with time-outs of its own.
    const HttpTimeouts generous{30000, 120000, 120000};
    ScopedSeam timeouts(ZQHttp::timeoutsSeam(), RequestTimeouts{generous, generous, generous});
    const int result = RUN_ALL_TESTS();
    // A picture fetch a test started may still run; it must not outlive the application.
    DownloadItemMgr::waitForFetches(60000);
    testenv::runAtEnd();
    return result;
}
