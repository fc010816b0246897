#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/AppUtil2.h"
#include "base/Handler.h"
#include "db/DbUtil.h"
#include "dialogs/MessageBox2.h"
#include "support/DownloadPageFixture.h"
#include "support/LockedFolder.h"
#include "support/ModalDriver.h"
#include "support/RecordingModal.h"
#include "support/RecordingOpener.h"
#include "support/ScopedLanguage.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "ui/UiResources.h"
#include "ui/gameitem/ProgressButton.h"
#include "ui/setting/EmuItemWidget.h"
#include "ui/setting/ModuleItemWidget.h"
#include "ui/setting/SettingDialog.h"

namespace {

// Settings, a configuration folder (for the session start entry) and a download folder of the
// test's own; toasts, prompts and the program's exit recorded.
class SettingDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiResources::init();
        m_oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        m_configHome = testenv::freshDir(QStringLiteral("xdgcfg"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome));
        m_games = testenv::freshDir(QStringLiteral("games"));
        m_settings.config().update([this](AppConfig::Values& v) {
            v.RomPath = m_games;
            v.Lang = 1;
            v.NextLang = 1;
            v.Theme = 1;
        });
        ASSERT_TRUE(m_settings.config().save());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", m_oldConfigHome); }

    QString entry() const { return m_configHome + QStringLiteral("/autostart/zoqari.desktop"); }
    AppConfig::Values stored() { return AppConfig(m_settings.config().filePath()).get(); }
    template <typename T>
    static T* child(const QWidget& dialog, const char* name) {
        T* w = dialog.findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    bool toasted(const QString& text) {
        QCoreApplication::processEvents();
        for (const auto& t : *m_toasts)
            if (t.second == text) return true;
        return false;
    }

    QByteArray m_oldConfigHome;
    QString m_configHome;
    QString m_games;
    testenv::ScopedSettings m_settings;
    Handler m_handler;
    ScopedSeam m_handlerSeam{Handler::instance, &m_handler};
    std::shared_ptr<std::vector<std::pair<AppUtil2::Kind, QString>>> m_toasts =
        std::make_shared<std::vector<std::pair<AppUtil2::Kind, QString>>>();
    // Where each toast was shown.
    std::shared_ptr<std::vector<QObject*>> m_toastParents = std::make_shared<std::vector<QObject*>>();
    ScopedSeam m_presenter{
        AppUtil2::presenterSeam(),
        AppUtil2::Presenter([list = m_toasts, parents = m_toastParents](
                                AppUtil2::Kind kind, const QString& text, QObject* parent) {
            list->push_back({kind, text});
            parents->push_back(parent);
        })};
    std::shared_ptr<std::vector<int>> m_exits = std::make_shared<std::vector<int>>();
    ScopedSeam m_exit{SettingDialog::exitSeam(),
                      SettingDialog::Exit([codes = m_exits](int code) { codes->push_back(code); })};
};

}  // namespace

// What the general page shows is stored on close and shown again by the next dialog; the session
// start entry follows the box.
TEST_F(SettingDialogTest, SettingsRoundTripAndStartupEntry) {
    const QString chosen = m_games + QStringLiteral("/sub folder");
    ScopedSeam chooser(SettingDialog::folderChooserSeam(),
                       SettingDialog::FolderChooser([chosen](QWidget*) { return chosen; }));
    {
        SettingDialog dialog;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("设置"));
        EXPECT_EQ(child<QLineEdit>(dialog, "edtPath")->text(), m_games);
        EXPECT_TRUE(child<QRadioButton>(dialog, "rbAuto")->isChecked());
        EXPECT_TRUE(child<QRadioButton>(dialog, "rbCN")->isChecked());
        EXPECT_TRUE(child<QRadioButton>(dialog, "rbTW")->isHidden());
        child<QCheckBox>(dialog, "chkStartup")->setChecked(true);
        child<QRadioButton>(dialog, "rbTray")->setChecked(true);
        child<QRadioButton>(dialog, "rbKeyboard")->setChecked(true);
        child<QRadioButton>(dialog, "rbUpdateManual")->setChecked(true);
        child<QPushButton>(dialog, "btnPathChange")->click();
        EXPECT_EQ(child<QLineEdit>(dialog, "edtPath")->text(), chosen);
        // Nothing is stored before a save.
        EXPECT_EQ(stored().RomPath, m_games);
        dialog.reject();
    }
    AppConfig::Values v = stored();
    EXPECT_TRUE(v.Startup);
    EXPECT_TRUE(v.IsTray);
    EXPECT_EQ(v.ControlMode, 2);
    EXPECT_FALSE(v.CheckUpdate);
    EXPECT_EQ(v.RomPath, chosen);
    EXPECT_EQ(m_settings.config().get().RomPath, chosen);
    EXPECT_TRUE(QFileInfo(chosen + QStringLiteral("/LocalGame")).isDir());
    ASSERT_TRUE(QFile::exists(entry()));
    EXPECT_TRUE(testenv::readFile(entry()).contains(
        "\nExec=\"" + QFile::encodeName(QCoreApplication::applicationFilePath()) + "\"\n"));

    {
        SettingDialog dialog;
        EXPECT_TRUE(child<QCheckBox>(dialog, "chkStartup")->isChecked());
        EXPECT_TRUE(child<QRadioButton>(dialog, "rbTray")->isChecked());
        EXPECT_TRUE(child<QRadioButton>(dialog, "rbKeyboard")->isChecked());
        EXPECT_TRUE(child<QRadioButton>(dialog, "rbUpdateManual")->isChecked());
        EXPECT_EQ(child<QLineEdit>(dialog, "edtPath")->text(), chosen);
        child<QCheckBox>(dialog, "chkStartup")->setChecked(false);
        // A page switch saves as a close does.
        child<QPushButton>(dialog, "btnLicense")->click();
        EXPECT_EQ(child<QStackedWidget>(dialog, "stack")->currentWidget()->objectName(),
                  QStringLiteral("pageLicense"));
        EXPECT_FALSE(stored().Startup);
        EXPECT_FALSE(QFile::exists(entry()));
    }
    EXPECT_TRUE(m_exits->empty());
}

// The folder check before a download folder is stored.
TEST_F(SettingDialogTest, FolderCheck) {
    using Check = SettingDialog::FolderCheck;
    const QString base = testenv::freshDir(QStringLiteral("check"));
    testenv::writeFile(base + QStringLiteral("/file"));
    const QString readOnly = base + QStringLiteral("/ro");
    QDir().mkpath(readOnly);
    // Not writable for the superuser too (as in CI).
    testenv::LockedFolder lock(readOnly);
    ASSERT_TRUE(lock.locked()) << lock.why().toStdString();
    const struct {
        QString path;
        Check expected;
    } cases[] = {
        {QString(), Check::NotAbsolute},
        {QStringLiteral("Games"), Check::NotAbsolute},
        {QStringLiteral("../Games"), Check::NotAbsolute},
        {base, Check::Ok},
        {base + QStringLiteral("/new/deeper"), Check::Ok},
        {base + QStringLiteral("/file"), Check::NotCreatable},
        {base + QStringLiteral("/file/below"), Check::NotCreatable},
        {readOnly, Check::NotWritable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingDialog::checkDownloadFolder(c.path), c.expected) << c.path.toStdString();
        // The write probe leaves nothing behind.
        if (c.expected == Check::Ok && c.path != base) {
            EXPECT_TRUE(QDir(c.path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        }
    }
}

// A refused folder leaves the one in use in memory and in the file, says so, and shows the folder
// in use again.
TEST_F(SettingDialogTest, RefusedFolderKeepsTheOldOne) {
    const QString file = testenv::freshDir(QStringLiteral("notadir")) + QStringLiteral("/file");
    testenv::writeFile(file);
    for (const QString& bad : {QStringLiteral("relative/games"), file}) {
        SCOPED_TRACE(bad.toStdString());
        m_toasts->clear();
        ScopedSeam chooser(SettingDialog::folderChooserSeam(),
                           SettingDialog::FolderChooser([bad](QWidget*) { return bad; }));
        SettingDialog dialog;
        child<QRadioButton>(dialog, "rbKeyboard")->setChecked(true);
        child<QCheckBox>(dialog, "chkStartup")->setChecked(true);
        child<QPushButton>(dialog, "btnPathChange")->click();
        EXPECT_EQ(dialog.saveIni(), SettingDialog::Saved::FolderRefused);
        // The session start entry waits for a folder that passes.
        EXPECT_FALSE(QFile::exists(entry()));
        EXPECT_EQ(m_settings.config().get().RomPath, m_games);
        EXPECT_EQ(stored().RomPath, m_games);
        // The other settings are stored all the same.
        EXPECT_EQ(stored().ControlMode, 2);
        EXPECT_EQ(child<QLineEdit>(dialog, "edtPath")->text(), m_games);
        EXPECT_TRUE(toasted(QStringLiteral("无效下载路径，请重新设置")));
    }
}

// Neither the top of the file system nor the home folder itself is a download folder: a game's
// removal could otherwise reach everything below them.
TEST_F(SettingDialogTest, RootAndHomeAreRefused) {
    using Check = SettingDialog::FolderCheck;
    const QString home = QDir::homePath();
    for (const QString& path : {QStringLiteral("/"), QStringLiteral("//"), home, home + QStringLiteral("/"),
                                home + QStringLiteral("/./")})
        EXPECT_EQ(SettingDialog::checkDownloadFolder(path), Check::NotAllowed) << path.toStdString();
    EXPECT_EQ(SettingDialog::checkDownloadFolder(home + QStringLiteral("/Games")), Check::Ok);
}

// A folder that passes the first check but cannot hold the imported-games folders (a plain file
// named LocalGame is in the way) is refused whole: the old folder stays in memory, in the file and
// in the field.
TEST_F(SettingDialogTest, FolderRefusedByTheLibraryFoldersKeepsTheOldOne) {
    const QString bad = testenv::freshDir(QStringLiteral("late"));
    testenv::writeFile(bad + QStringLiteral("/LocalGame"));
    ScopedSeam chooser(SettingDialog::folderChooserSeam(),
                       SettingDialog::FolderChooser([bad](QWidget*) { return bad; }));
    SettingDialog dialog;
    child<QPushButton>(dialog, "btnPathChange")->click();
    EXPECT_EQ(dialog.saveIni(), SettingDialog::Saved::FolderRefused);
    EXPECT_EQ(m_settings.config().get().RomPath, m_games);
    EXPECT_EQ(stored().RomPath, m_games);
    EXPECT_EQ(child<QLineEdit>(dialog, "edtPath")->text(), m_games);
    EXPECT_TRUE(toasted(QStringLiteral("下载路径无权限写入，请选择其它路径")));
}

// Closing with a refused folder keeps the dialog open and says, in it, what is wrong and where; the
// next close keeps the folder in use.
TEST_F(SettingDialogTest, RefusedFolderOnCloseIsExplainedInTheOpenDialog) {
    const QString bad = testenv::freshDir(QStringLiteral("unusable"));
    testenv::writeFile(bad + QStringLiteral("/LocalGame"));
    ScopedSeam chooser(SettingDialog::folderChooserSeam(),
                       SettingDialog::FolderChooser([bad](QWidget*) { return bad; }));
    SettingDialog dialog;
    dialog.show();
    auto* note = child<QLabel>(dialog, "lblPathError");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisibleTo(&dialog));
    child<QPushButton>(dialog, "btnPathChange")->click();
    m_toasts->clear();
    m_toastParents->clear();
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(note->isVisibleTo(&dialog));
    EXPECT_TRUE(note->text().contains(QDir::toNativeSeparators(bad))) << note->text().toStdString();
    EXPECT_TRUE(note->text().contains(QStringLiteral("无权限写入"))) << note->text().toStdString();
    ASSERT_FALSE(m_toastParents->empty());
    for (QObject* parent : *m_toastParents) EXPECT_EQ(parent, &dialog);
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(stored().RomPath, m_games);
}

// Opened over a download folder that cannot be used, the dialog says so at once, naming it.
TEST_F(SettingDialogTest, UnusableFolderIsNamedWhenTheDialogOpens) {
    const QString file = testenv::freshDir(QStringLiteral("blocked")) + QStringLiteral("/file");
    testenv::writeFile(file);
    const QString unusable = file + QStringLiteral("/Games");
    m_settings.config().update([&](AppConfig::Values& v) { v.RomPath = unusable; });
    SettingDialog dialog;
    auto* note = child<QLabel>(dialog, "lblPathError");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisibleTo(&dialog));
    EXPECT_TRUE(note->text().contains(QDir::toNativeSeparators(unusable))) << note->text().toStdString();
    // Looking is all it does: nothing is created.
    EXPECT_TRUE(QFileInfo(file).isFile());
}

// A page switch stores the values but leaves the disk alone: the library folders are made and the
// session start entry written only when the folder or the start setting changed.
TEST_F(SettingDialogTest, PageSwitchLeavesTheDiskAlone) {
    ASSERT_FALSE(QFileInfo::exists(m_games + QStringLiteral("/LocalGame")));
    SettingDialog dialog;
    child<QRadioButton>(dialog, "rbKeyboard")->setChecked(true);
    child<QPushButton>(dialog, "btnLicense")->click();
    child<QPushButton>(dialog, "btnEmu")->click();
    EXPECT_EQ(stored().ControlMode, 2);
    EXPECT_FALSE(QFileInfo::exists(m_games + QStringLiteral("/LocalGame")));
    EXPECT_FALSE(QFile::exists(entry()));
    child<QCheckBox>(dialog, "chkStartup")->setChecked(true);
    child<QPushButton>(dialog, "btnLicense")->click();
    EXPECT_TRUE(QFile::exists(entry()));
}

// On the general page every row stands as far under its heading as any other, in either
// language: the rows with a field or a button as much as those with choices only; and every
// heading as far under the row before.
TEST_F(SettingDialogTest, EveryRowStandsAsFarUnderItsHeading) {
    for (const int lang : {1, 2}) {
        SCOPED_TRACE(lang == 2 ? "English" : "Chinese");
        const testenv::ScopedLanguage language(lang);
        ASSERT_TRUE(language.loaded());
        AppConfig::instance->update([this](AppConfig::Values& v) {
            v.Theme = 1;
            v.RomPath = m_games;
        });
        ASSERT_TRUE(ZqUtil::applyTheme());
        SettingDialog dialog;
        dialog.show();
        QCoreApplication::processEvents();
        const auto centre = [&dialog](const QWidget* w) { return w->mapTo(&dialog, w->rect().center()).y(); };
        const auto bottom = [&dialog](const QWidget* w) {
            return w->mapTo(&dialog, QPoint(0, w->height())).y();
        };
        // Each heading with a control of its row.
        const std::pair<const char*, const char*> rows[] = {
            {"lblSubTitle1", "chkStartup"},   {"lblSubTitle2", "rbTray"},
            {"lblSubTitle3", "rbAuto"},       {"lblSubTitle4_2", "rbCN"},
            {"lblSubTitle4", "edtPath"},      {"lblSubTitle5", "rbUpdateStartup"},
            {"lblSubTitle4_3", "rbThemeAuto"}};
        const int first =
            centre(child<QWidget>(dialog, rows[0].second)) - bottom(child<QLabel>(dialog, rows[0].first));
        for (const auto& [heading, control] : rows) {
            const int under =
                centre(child<QWidget>(dialog, control)) - bottom(child<QLabel>(dialog, heading));
            EXPECT_NEAR(under, first, 1) << heading;
        }
        // Each heading stands as far under the controls of the row before as any other: a row of
        // choices leaves no more room under itself than a row with a field or a button.
        std::optional<int> gap;
        for (std::size_t i = 0; i + 1 < std::size(rows); ++i) {
            const QWidget* control = child<QWidget>(dialog, rows[i].second);
            int lowest = 0;
            for (const QWidget* w : control->parentWidget()->findChildren<QWidget*>())
                if (w->isVisible() && std::abs(centre(w) - centre(control)) <= 1)
                    lowest = std::max(lowest, bottom(w));
            const int next = child<QLabel>(dialog, rows[i + 1].first)->mapTo(&dialog, QPoint(0, 0)).y();
            if (!gap) gap = next - lowest;
            EXPECT_NEAR(next - lowest, *gap, 1) << rows[i + 1].first;
        }
        qApp->setStyleSheet(QString());
    }
}

// When the desktop opens nothing, the open button says so and names the folder.
TEST_F(SettingDialogTest, FolderTheDesktopCannotOpenIsNamed) {
    RecordingOpener opener(false);
    SettingDialog dialog;
    child<QPushButton>(dialog, "btnPathOpen")->click();
    EXPECT_EQ(opener.opened().size(), 1);
    bool said = false;
    for (const auto& t : *m_toasts)
        said = said || (t.second.contains(QStringLiteral("没有程序能打开")) &&
                        t.second.contains(QDir::toNativeSeparators(m_games)));
    EXPECT_TRUE(said);
}

// Language and theme: the choice in use asks nothing; another asks to restart; Cancel keeps the
// choice for the next start, Ok stores it, closes and ends the loop with the restart code.
TEST_F(SettingDialogTest, RestartPrompts) {
    const struct {
        const char* button;
        QMessageBox::StandardButton answer;  // NoButton: no prompt expected
        int nextLang;
        int theme;
    } cases[] = {
        {"rbCN", QMessageBox::NoButton, 1, 1},
        {"rbEN", QMessageBox::Cancel, 2, 1},
        {"rbEN", QMessageBox::Ok, 2, 1},
        {"rbThemeLight", QMessageBox::NoButton, 1, 1},
        {"rbThemeDark", QMessageBox::Cancel, 1, 2},
        {"rbThemeDark", QMessageBox::Ok, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + std::to_string(int(c.answer)));
        m_settings.config().update([](AppConfig::Values& v) {
            v.NextLang = 1;
            v.Theme = 1;
        });
        m_exits->clear();
        auto asked = std::make_shared<QStringList>();
        ScopedSeam responder(MessageBox2::responderSeam(),
                             MessageBox2::Responder([asked, &c](const MessageBox2::Request& r) {
                                 asked->append(r.text);
                                 EXPECT_EQ(r.buttons, QMessageBox::Ok | QMessageBox::Cancel);
                                 // Its Ok says what it does, as the question does.
                                 EXPECT_EQ(r.buttonTexts.value(QMessageBox::Ok), QStringLiteral("重新打开"));
                                 return c.answer;
                             }));
        SettingDialog dialog;
        dialog.show();
        QTest::mouseClick(child<QRadioButton>(dialog, c.button), Qt::LeftButton);
        EXPECT_EQ(asked->size(), c.answer == QMessageBox::NoButton ? 0 : 1);
        const bool restart = c.answer == QMessageBox::Ok;
        EXPECT_EQ(*m_exits, restart ? std::vector<int>{773} : std::vector<int>{});
        EXPECT_EQ(dialog.isVisible(), !restart);
        if (!restart) dialog.reject();
        EXPECT_EQ(stored().NextLang, c.nextLang);
        EXPECT_EQ(stored().Theme, c.theme);
        // The language in use changes only with the next start.
        EXPECT_EQ(stored().Lang, 1);
    }
}

// A language change whose save fails, with the real boxes: the question, then one message that
// says the settings were not saved and why, naming the file's folder; no restart, the dialog stays,
// and the settings file is as it was.
TEST_F(SettingDialogTest, ASaveThatFailsIsToldAndTheRestartIsNotMade) {
    const QString file = m_settings.config().filePath();
    const QByteArray before = testenv::readFile(file);
    SettingDialog dialog;
    dialog.show();
    testenv::LockedFolder lock(m_settings.dir());
    ASSERT_TRUE(lock.locked()) << lock.why().toStdString();
    QStringList shown;
    QPointer<MessageBox2> last;
    ModalDriver driver([&](QWidget* modal) {
        auto* box = qobject_cast<MessageBox2*>(modal);
        if (!box || box == last || !box->messageBox()) return false;
        last = box;
        shown.append(box->messageBox()->text());
        box->messageBox()->button(QMessageBox::Ok)->click();
        return shown.size() == 2;
    });
    QTest::mouseClick(child<QRadioButton>(dialog, "rbEN"), Qt::LeftButton);

    ASSERT_TRUE(testenv::waitFor([&driver] { return driver.done(); }));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].contains(QStringLiteral("设置未能保存"))) << shown[1].toStdString();
    EXPECT_TRUE(shown[1].contains(QStringLiteral("没有重新打开"))) << shown[1].toStdString();
    EXPECT_TRUE(shown[1].contains(QDir::toNativeSeparators(m_settings.dir()))) << shown[1].toStdString();
    EXPECT_TRUE(m_exits->empty());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(testenv::readFile(file), before);
    EXPECT_EQ(stored().NextLang, 1);
}

// A settings file that cannot be written (its folder locked, or the file replaced by a folder): a
// page switch or a close tells it once while the dialog is open, every restart tells it again and is
// not made, the close still closes, and the file is left as it was.
TEST_F(SettingDialogTest, AFailedSaveIsToldOnceAndNeverRestarts) {
    enum class Fault { LockedFolder, FolderInTheFilesPlace };
    for (const Fault fault : {Fault::LockedFolder, Fault::FolderInTheFilesPlace}) {
        SCOPED_TRACE(int(fault));
        m_settings.config().update([](AppConfig::Values& v) {
            v.ControlMode = 0;
            v.NextLang = 1;
            v.Theme = 1;
        });
        const QString file = m_settings.config().filePath();
        std::optional<testenv::LockedFolder> lock;
        if (fault == Fault::LockedFolder) {
            lock.emplace(m_settings.dir());
            ASSERT_TRUE(lock->locked()) << lock->why().toStdString();
        } else {
            ASSERT_TRUE(QFile::remove(file));
            ASSERT_TRUE(QDir().mkdir(file));
        }
        const std::string kept = testenv::tree(m_settings.dir()).join(QLatin1Char(' ')).toStdString();
        m_exits->clear();
        auto told = std::make_shared<QStringList>();
        ScopedSeam responder(MessageBox2::responderSeam(),
                             MessageBox2::Responder([told](const MessageBox2::Request& r) {
                                 if (r.buttons.testFlag(QMessageBox::Cancel))
                                     return QMessageBox::Ok;  // the question
                                 told->append(r.text);
                                 return QMessageBox::Ok;
                             }));
        SettingDialog dialog;
        dialog.show();
        child<QRadioButton>(dialog, "rbKeyboard")->setChecked(true);
        child<QPushButton>(dialog, "btnLicense")->click();
        child<QPushButton>(dialog, "btnEmu")->click();
        ASSERT_EQ(told->size(), 1);
        EXPECT_TRUE(told->at(0).startsWith(QStringLiteral("设置未能保存："))) << told->at(0).toStdString();
        for (const char* button : {"rbThemeDark", "rbEN"}) {
            QTest::mouseClick(child<QRadioButton>(dialog, button), Qt::LeftButton);
            EXPECT_TRUE(told->last().contains(QStringLiteral("没有重新打开"))) << told->last().toStdString();
        }
        EXPECT_EQ(told->size(), 3);
        EXPECT_TRUE(m_exits->empty());
        EXPECT_TRUE(dialog.isVisible());
        // What the user chose holds for this run.
        EXPECT_EQ(m_settings.config().get().ControlMode, 2);
        EXPECT_EQ(m_settings.config().get().Theme, 2);
        dialog.reject();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(told->size(), 3);
        EXPECT_EQ(testenv::tree(m_settings.dir()).join(QLatin1Char(' ')).toStdString(), kept);
        if (fault == Fault::FolderInTheFilesPlace) {
            ASSERT_TRUE(QDir().rmdir(file));
        }
    }
}

// The licence page, in either language and theme: a line in the interface's language says what the
// list is, and the list (kept in English) starts with its first entry; the two start at one left
// edge, and the list runs to the dialog's bottom edge with its text's own margin at its end.
TEST_F(SettingDialogTest, TheLicencePageIntroducesItsListInTheInterfacesLanguage) {
    static const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    for (const int lang : {1, 2}) {
        for (const int theme : {1, 2}) {
            SCOPED_TRACE(std::to_string(lang) + " " + std::to_string(theme));
            const testenv::ScopedLanguage language(lang);
            ASSERT_TRUE(language.loaded());
            AppConfig::instance->update([theme](AppConfig::Values& v) { v.Theme = theme; });
            ASSERT_TRUE(ZqUtil::applyTheme());
            SettingDialog dialog;
            dialog.show();
            child<QPushButton>(dialog, "btnLicense")->click();
            QApplication::processEvents();

            auto* intro = child<QLabel>(dialog, "lblLicenseIntro");
            auto* list = child<QTextEdit>(dialog, "edtLicense");
            EXPECT_EQ(intro->text().contains(han), lang == 1) << intro->text().toStdString();
            EXPECT_TRUE(list->document()->firstBlock().text().startsWith(QStringLiteral("Qt 6")))
                << list->document()->firstBlock().text().toStdString();

            const int introLeft = intro->mapTo(&dialog, intro->contentsRect().topLeft()).x();
            const int listLeft =
                list->viewport()
                    ->mapTo(&dialog, list->cursorRect(QTextCursor(list->document())).topLeft())
                    .x();
            EXPECT_NEAR(introLeft, listLeft, 1);
            // The list runs to the page's edge (a strip under it shows a line cut in half above an
            // empty band), and scrolled to its end its last line keeps the text's margin.
            auto* stack = child<QStackedWidget>(dialog, "stack");
            EXPECT_EQ(list->viewport()->mapTo(&dialog, QPoint(0, list->viewport()->height())).y(),
                      stack->mapTo(&dialog, QPoint(0, stack->height())).y());
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
            const QRect last = list->cursorRect(QTextCursor(list->document()->lastBlock()));
            EXPECT_GE(list->viewport()->height() - last.bottom(), 12);
            qApp->setStyleSheet(QString());
        }
    }
}

namespace {

// The dialog on the download manager's private surroundings and the stand-in service: the lists,
// a component installed through the fake installer, the manual update check.
class SettingDialogListsTest : public dlpage::PageTest {
protected:
    void SetUp() override {
        UiResources::init();
        PageTest::SetUp();
        m_settings.config().update([this](AppConfig::Values& v) {
            v.RomPath = testenv::freshDir(QStringLiteral("games"));
            v.Lang = 1;
            v.NextLang = 1;
        });
    }

    // The dialog's lists once its deferred fill has run.
    static QListWidget* filledList(const QWidget& dialog, const char* name) {
        auto* list = dialog.findChild<QListWidget*>(QLatin1String(name));
        EXPECT_NE(list, nullptr) << name;
        if (list) {
            EXPECT_TRUE(testenv::waitFor([list] { return list->count() > 0; })) << name;
        }
        return list;
    }
    template <typename Row>
    static Row* rowAt(QListWidget* list, int i) {
        return qobject_cast<Row*>(list->itemWidget(list->item(i)));
    }
    static QString status(const QWidget* row) {
        return row->findChild<QLabel*>(QStringLiteral("lblStatus"))->text();
    }

    testenv::ScopedSettings m_settings;
    zqhttptest::Scope m_http;
};

}  // namespace

// Both lists are filled once the dialog is up: an emulator missing a required component reads not
// installed (its stored row untouched), and every component's status is asked afresh.
TEST_F(SettingDialogListsTest, BothListsFilledAfterOpening) {
    for (int i = 0; i < 2; ++i) {
        db::Emulator row;
        row.id = 1250001 + i;
        row.name = i == 0 ? "NeedsRuntime" : "Complete";
        row.emu_type = i == 0 ? 125 : 120;
        row.installed = true;
        if (i == 0) row.dependencies = {"3"};
        ASSERT_TRUE(DbUtil::replace(row));
    }
    apifox::Module missing, present;
    missing.id = 3;
    missing.name = "Runtime Three";
    missing.reg_name = "Runtime Three";
    missing.status = apifox::MODULE_INSTALLED;  // what the service said counts for nothing
    present.id = 4;
    present.name = "Runtime Four";
    present.reg_name = "Runtime Four";
    moduleList.append({missing, present});
    lookup->install(QStringLiteral("Runtime Four 1.0"));

    SettingDialog dialog;
    QListWidget* emus = filledList(dialog, "lstEmu");
    QListWidget* modules = filledList(dialog, "lstModule");
    ASSERT_EQ(emus->count(), 2);
    ASSERT_EQ(modules->count(), 2);
    EXPECT_EQ(status(rowAt<EmuItemWidget>(emus, 0)), QStringLiteral("未安装"));
    EXPECT_EQ(status(rowAt<EmuItemWidget>(emus, 1)), QStringLiteral("已安装"));
    db::Emulator stored;
    ASSERT_TRUE(DbUtil::getById(1250001, stored));
    EXPECT_TRUE(stored.installed);
    EXPECT_EQ(status(rowAt<ModuleItemWidget>(modules, 0)), QStringLiteral("未安装"));
    EXPECT_EQ(status(rowAt<ModuleItemWidget>(modules, 1)), QStringLiteral("已安装"));
    EXPECT_EQ(moduleList.find(3)->status, std::optional<std::int64_t>(apifox::MODULE_NOT_INSTALLED));
    EXPECT_EQ(moduleList.find(4)->status, std::optional<std::int64_t>(apifox::MODULE_INSTALLED));
    for (QListWidget* list : {emus, modules}) {
        for (int i = 0; i < list->count(); ++i) {
            QWidget* row = list->itemWidget(list->item(i));
            EXPECT_EQ(list->item(i)->sizeHint().height(), row->height());
        }
    }
}

// Every page's content starts at one place, so nothing jumps when the page changes: the general
// page's first heading, the licence page's intro, each list's first card.
TEST_F(SettingDialogListsTest, EveryPageStartsAtOnePlace) {
    db::Emulator emulator;
    emulator.id = 1250001;
    emulator.name = "Nes";
    emulator.emu_type = 125;
    ASSERT_TRUE(DbUtil::replace(emulator));
    apifox::Module module;
    module.id = 3;
    module.name = "Runtime Three";
    module.reg_name = "Runtime Three";
    moduleList.append({module});
    ASSERT_TRUE(ZqUtil::applyTheme());
    SettingDialog dialog;
    dialog.show();
    QListWidget* emus = filledList(dialog, "lstEmu");
    QListWidget* modules = filledList(dialog, "lstModule");
    ASSERT_TRUE(emus && modules);
    const auto at = [&dialog](const QWidget* w, QPoint p) { return w->mapTo(&dialog, p); };
    const struct {
        const char* button;
        std::function<QPoint()> start;
    } pages[] = {
        {"btnRoutine",
         [&] { return at(dialog.findChild<QLabel*>(QStringLiteral("lblSubTitle1")), QPoint(0, 0)); }},
        {"btnLicense",
         [&] {
             auto* intro = dialog.findChild<QLabel*>(QStringLiteral("lblLicenseIntro"));
             return at(intro, intro->contentsRect().topLeft());
         }},
        {"btnEmu",
         [&] { return at(rowAt<QWidget>(emus, 0)->findChild<QFrame*>(QStringLiteral("frmCard")), {}); }},
        {"btnModule",
         [&] { return at(rowAt<QWidget>(modules, 0)->findChild<QFrame*>(QStringLiteral("frmCard")), {}); }},
    };
    std::optional<QPoint> first;
    for (const auto& page : pages) {
        SCOPED_TRACE(page.button);
        dialog.findChild<QPushButton*>(QLatin1String(page.button))->click();
        QCoreApplication::processEvents();
        const QPoint start = page.start();
        if (!first) first = start;
        EXPECT_NEAR(start.x(), first->x(), 1);
        EXPECT_NEAR(start.y(), first->y(), 1);
    }
    qApp->setStyleSheet(QString());
}

// A row is as high as what it holds: its card ends right below its description, with no empty lower
// half, for a one-line and a long description alike.
TEST_F(SettingDialogListsTest, RowsAreAsHighAsWhatTheyHold) {
    const std::string longText(40, 'x');
    for (int i = 0; i < 2; ++i) {
        db::Emulator row;
        row.id = 1260001 + i;
        row.name = i == 0 ? "Short" : "Long";
        row.emu_type = 120;
        row.desc = i == 0 ? "One line."
                          : "A description that runs on " + longText + " and on, over " + longText +
                                " and over, past the end of one line.";
        ASSERT_TRUE(DbUtil::replace(row));
    }
    SettingDialog dialog;
    dialog.show();
    dialog.findChild<QPushButton*>(QStringLiteral("btnEmu"))->click();
    QListWidget* emus = filledList(dialog, "lstEmu");
    ASSERT_EQ(emus->count(), 2);
    QCoreApplication::processEvents();
    int heights[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto* row = rowAt<EmuItemWidget>(emus, i);
        auto* card = row->findChild<QFrame*>(QStringLiteral("frmCard"));
        auto* desc = row->findChild<QLabel*>(QStringLiteral("lblDesc"));
        ASSERT_NE(card, nullptr);
        ASSERT_NE(desc, nullptr);
        const int textBottom = desc->mapTo(card, QPoint(0, 0)).y() + desc->heightForWidth(desc->width());
        // Below the text only the card's padding and border.
        EXPECT_LE(card->height() - textBottom, 12) << card->height() << " " << textBottom;
        EXPECT_GE(card->height() - textBottom, 0);
        heights[i] = row->height();
    }
    EXPECT_GT(heights[1], heights[0]);
}

// The service's own "status" field says nothing about this machine: a component it lists with 1
// (which now means "installer running") reads not installed, and the registry is asked off the GUI
// thread.
TEST_F(SettingDialogListsTest, ComponentStatusComesFromTheInstallerNotTheService) {
    apifox::Module listed;
    listed.id = 7;
    listed.name = "Runtime Seven";
    listed.reg_name = "Runtime Seven";
    listed.status = apifox::MODULE_INSTALLING;
    moduleList.append({listed});
    SettingDialog dialog;
    QListWidget* modules = filledList(dialog, "lstModule");
    ASSERT_EQ(modules->count(), 1);
    auto* row = rowAt<ModuleItemWidget>(modules, 0);
    EXPECT_EQ(status(row), QStringLiteral("未安装"));
    EXPECT_TRUE(row->installButton()->isEnabled());
    EXPECT_EQ(moduleList.find(7)->status, std::optional<std::int64_t>(apifox::MODULE_NOT_INSTALLED));
    EXPECT_GT(lookup->registryQueries(), 0);
    EXPECT_EQ(lookup->guiThreadQueries(), 0);
}

// A component row's download goes through the worker and the fake installer; the finished task makes
// the row read installed with its button off and reading "修复".
TEST_F(SettingDialogListsTest, ComponentInstalledThroughTheFakeInstaller) {
    apifox::Module module;
    module.id = 1;
    module.name = "演示运行库 A";
    module.exe_name = "zq-demo-runtime-a-setup";
    module.reg_name = "Zoqari Demo Runtime A";
    module.url = dltest::url("/module/1.zip").toStdString();
    moduleList.append({module});
    installer->installInto(lookup, QStringLiteral("Zoqari Demo Runtime A 1.0"));

    SettingDialog dialog;
    QListWidget* modules = filledList(dialog, "lstModule");
    auto* row = rowAt<ModuleItemWidget>(modules, 0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(status(row), QStringLiteral("未安装"));
    row->installButton()->click();
    ASSERT_TRUE(testenv::waitFor([&] { return status(row) == QStringLiteral("已安装"); }));
    settle();
    EXPECT_FALSE(row->installButton()->isEnabled());
    EXPECT_EQ(row->installButton()->text(), QStringLiteral("修复"));
    EXPECT_EQ(installer->calls().size(), 1u);
    EXPECT_EQ(moduleList.find(1)->status, std::optional<std::int64_t>(apifox::MODULE_INSTALLED));
}

// The manual check stores the settings as shown first, then asks the service; it offers a version
// the automatic check would skip.
TEST_F(SettingDialogListsTest, ManualCheckSavesFirstAndIgnoresTheSkippedVersion) {
    SettingDialog dialog;
    dialog.findChild<QRadioButton*>(QStringLiteral("rbKeyboard"))->setChecked(true);
    auto* check = dialog.findChild<QPushButton*>(QStringLiteral("btnUpdate"));
    zqhttptest::service().setLatestVersion("1.0.7");
    check->click();
    EXPECT_EQ(AppConfig(m_settings.config().filePath()).get().ControlMode, 2);
    EXPECT_TRUE(toasted(AppUtil2::Kind::Info, QStringLiteral("已是最新版本")));

    m_settings.config().update([](AppConfig::Values& v) { v.SkipVersion = QStringLiteral("1.0.8"); });
    zqhttptest::service().setLatestVersion("1.0.8");
    RecordingModal modal;
    check->click();
    EXPECT_EQ(modal.classNames(), std::vector<QString>{QStringLiteral("UpdateDialog")});
    zqhttptest::service().setLatestVersion("1.0.7");
}

// An emulator download that finishes (started here or from a game tile) reads the row again from the
// database; another task's end leaves it alone.
TEST_F(SettingDialogListsTest, FinishedEmulatorDownloadRefreshesItsRow) {
    db::Emulator row;
    row.id = 1250001;
    row.name = "FCEUX";
    row.emu_type = 125;
    row.installed = false;
    ASSERT_TRUE(DbUtil::replace(row));
    SettingDialog dialog;
    QListWidget* emus = filledList(dialog, "lstEmu");
    auto* widget = rowAt<EmuItemWidget>(emus, 0);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(status(widget), QStringLiteral("未安装"));

    // The worker marks the row installed before it signals the end.
    row.installed = true;
    ASSERT_TRUE(DbUtil::replace(row));
    DownloadInfo info;
    info.id = 99;
    info.itemType = ITEM_EMULATOR;
    info.sourceId = int32_t(row.id);
    info.status = DOWNLOADING;
    emit mgr->taskStatusChanged(info);
    EXPECT_EQ(widget->downloadButton()->taskId(), 99);
    info.id = 98;
    info.sourceId = 1;
    info.status = FINISHED;
    emit mgr->taskStatusChanged(info);
    EXPECT_EQ(status(widget), QStringLiteral("未安装"));
    info.id = 99;
    info.sourceId = int32_t(row.id);
    emit mgr->taskStatusChanged(info);
    EXPECT_EQ(status(widget), QStringLiteral("已安装"));
    EXPECT_TRUE(widget->downloadButton()->isHidden());
    EXPECT_FALSE(widget->findChild<QWidget*>(QStringLiteral("tbSetting"))->isHidden());
}
