// The start-up's question about a damaged library, answered in the real message box the program
// shows (a nested event loop), with the library then going on as answered.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPointer>

#include "app/ZqUtil.h"
#include "base/AppPaths.h"
#include "db/DbUtil.h"
#include "dialogs/MessageBox2.h"
#include "support/DamagedLibrary.h"
#include "support/ModalDriver.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"

TEST(ZqUtil, DamagedLibraryIsAskedAboutInTheRealMessageBox) {
    const QString dir = testenv::freshDir(QStringLiteral("startbox"));
    const ScopedSeam appDir(APP_DIR, dir);
    testenv::writeFile(DB_PATH(), QByteArray(8192, 'x'));  // no database at all

    QString asked;
    ModalDriver driver([&](QWidget* modal) {
        auto* box = qobject_cast<MessageBox2*>(modal);
        if (!box) return false;
        asked = box->messageBox()->text();
        box->messageBox()->button(QMessageBox::No)->click();
        return true;
    });
    std::vector<QString> errors;
    const ScopedSeam errorBox(ZqUtil::errorBoxSeam(),
                              [&](const QString&, const QString& text) { errors.push_back(text); });
    // As the program asks: a warning with Yes and No, Yes the default.
    EXPECT_TRUE(ZqUtil::openDatabase([](const QString& title, const QString& text) {
        return MessageBox2::showMessage(nullptr, title, text, QMessageBox::Warning,
                                        QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::Yes) != QMessageBox::No;
    }));
    EXPECT_TRUE(driver.done());
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(asked.contains(QDir::toNativeSeparators(DB_PATH()))) << asked.toStdString();
    const QStringList kept = QDir(dir).entryList({QStringLiteral("zoqari.db.damaged-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(testenv::readFile(dir + QLatin1Char('/') + kept.first()), QByteArray(8192, 'x'));
    // "No": a new, empty library that works.
    std::vector<db::Game> games;
    EXPECT_FALSE(DbUtil::getAll(games));
    db::Game g;
    g.id = 3;
    EXPECT_TRUE(DbUtil::replace(g));
}

// Going on with what can be read, the start tells in a second real message box how many games came
// back and offers the library scan; "Yes" asks the window for it.
TEST(ZqUtil, RecoveredGamesAreToldAndTheScanOfferedInTheRealMessageBox) {
    const QString dir = testenv::freshDir(QStringLiteral("startbox"));
    const ScopedSeam appDir(APP_DIR, dir);
    testenv::writeDamagedLibrary(300);
    if (HasFatalFailure()) return;

    QStringList asked;
    QPointer<MessageBox2> answered;
    ModalDriver driver([&](QWidget* modal) {
        auto* box = qobject_cast<MessageBox2*>(modal);
        if (!box || box == answered) return false;
        answered = box;
        asked.append(box->messageBox()->text());
        box->messageBox()->button(QMessageBox::Yes)->click();
        return asked.size() == 2;
    });
    std::vector<QString> errors;
    const ScopedSeam errorBox(ZqUtil::errorBoxSeam(),
                              [&](const QString&, const QString& text) { errors.push_back(text); });
    EXPECT_TRUE(ZqUtil::openDatabase([](const QString& title, const QString& text) {
        return MessageBox2::showMessage(nullptr, title, text, QMessageBox::Warning,
                                        QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::Yes) != QMessageBox::No;
    }));
    EXPECT_TRUE(driver.done());
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(asked.size(), 2);
    std::vector<db::Game> games;
    DbUtil::getAll(games);
    ASSERT_GT(games.size(), 250u);
    EXPECT_TRUE(asked[1].contains(QString::number(games.size()))) << asked[1].toStdString();
    EXPECT_TRUE(ZqUtil::takeLibraryScanRequest());
}
