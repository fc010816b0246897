#pragma once
// The settings window: general settings, the emulator list, the runtime-component list and the
// open-source licences, one page each, chosen from a column of buttons. It shows AppConfig when it
// opens and stores it back on every close and before it shows another page than the general one.
// GUI thread only. Owns its widgets; its slots hold the folder chooser and the program's exit that
// tests answer in the user's place.

#include <QList>
#include <QString>
#include <functional>
#include <vector>

#include "base/Seam.h"
#include "db/Emulator.h"
#include "dialogs/BaseDialog.h"
#include "download/DownloadInfo.h"
#include "records/ModuleResp.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpacerItem;
class QStackedWidget;
class QLabel;
class QTextEdit;
class QHBoxLayout;
class QVBoxLayout;

class SettingDialog : public BaseDialog {
    Q_OBJECT
public:
    // The exit code that main turns into a restart of the program.
    static constexpr int kRestartExitCode = 773;

    // Asks the user for a folder; empty when cancelled. By default a folder chooser.
    using FolderChooser = std::function<QString(QWidget* parent)>;
    static Seam<FolderChooser>& folderChooserSeam();
    // Ends the program's event loop with the code; by default ZqUtil::exitEventLoop, which also keeps
    // a request made before the loop runs (the settings dialog the window opens while it is built).
    using Exit = std::function<void(int code)>;
    static Seam<Exit>& exitSeam();

    // Why a download folder is refused.
    enum class FolderCheck { Ok, NotAbsolute, NotAllowed, NotCreatable, NotWritable };
    // Checks a download folder before it is stored: an absolute path, neither the top of the file
    // system nor the home folder itself, to a folder that exists or can be made (with its parents)
    // and in which a file can be written. Creates the folder when missing.
    static FolderCheck checkDownloadFolder(const QString& path);
    // What is wrong with the folder, said for the user with the folder's name; empty for Ok.
    static QString folderProblem(FolderCheck check, const QString& path);
    // What is wrong with a folder already in use, found without creating anything (a write probe is
    // made and dropped); empty when nothing is.
    static QString folderInUseProblem(const QString& path);

    explicit SettingDialog(QWidget* parent = nullptr);
    ~SettingDialog() override;

    // Stores the settings, then closes. Every way of closing passes here; a refused download folder
    // keeps the dialog open once, with what is wrong shown in it.
    void done(int r) override;
    void retranslate() override;

    // Opens on the emulators page with the row of the emulator named `name` in view (a launch that
    // failed sends the user here to install it again); at the list's top when no row has that name.
    void showEmulator(const QString& name);

protected:
    void showEvent(QShowEvent* event) override;

public:
    // What a save came to: all stored; the download folder refused (the rest stored); or the
    // settings file not written (no settings at all without AppConfig).
    enum class Saved { Yes, FolderRefused, NotWritten };
    // The controls into AppConfig and its file. A download folder other than the one in use is
    // checked first (its imported-games folders made); a refused one keeps the stored one and is
    // explained under the field. The session start entry is written or removed when it differs
    // from the start-up setting. A file that could not be written is told in a message with its
    // cause, once while the dialog is open, and always when the save was for a restart
    // (`forRestart`), which is then not made.
    Saved saveIni(bool forRestart = false);

public slots:
    void on_btnRoutine_clicked();
    void on_btnEmu_clicked();
    void on_btnPathChange_clicked();
    void on_btnPathOpen_clicked();
    void on_btnUpdate_clicked();
    void on_btnModule_clicked();
    void on_btnLicense_clicked();
    void initEmuViewIfNeed();
    void initModuleViewIfNeed();
    void on_stack_currentChanged(int index);
    // Tells a row that its download finished: an emulator row reads its row again, a component
    // row learns its installation is done.
    void onTaskStatusChanged(DownloadInfo info);
    void on_bgLanguage_idClicked(int id);
    void on_bgTheme_idClicked(int id);

private:
    void buildForm();
    // The areas of the form, called once by buildForm.
    QWidget* buildPageButtons(QWidget* central);
    void buildLicensePage();
    QWidget* buildListPage(const char* page, const char* layoutName, const char* list, QListWidget** out);
    QWidget* buildRoutinePage();
    void buildRoutineBehaviour(QWidget* page, QVBoxLayout* layout);
    void buildRoutineLanguageAndPath(QWidget* page, QVBoxLayout* layout);
    void buildRoutineUpdateAndTheme(QWidget* page, QVBoxLayout* layout);
    // The general page's rows' choices stand in columns (after every change of texts).
    void alignFirstChoices();
    static constexpr int kFirstChoiceWidth = 130;
    // The general page's rows take one height, the highest row's (after every change of texts).
    void evenRowHeights();
    // The buttons at the right of the general page's rows: one width, one column.
    void alignButtons();
    // The column of page buttons is wide enough for each page's name drawn bold (after every
    // change of texts).
    void fitPageButtons();
    static constexpr int kPageColumnWidth = 150;
    void initView();
    void askRestart(int id, int current, const QString& text);
    void refuseFolder(FolderCheck check, const QString& path);
    void tellNotSaved(const QString& reason, bool forRestart);
    void showFolderProblem(const QString& text);
    // Makes `row` as high as what it holds at the width it gets in `list`; its item's size.
    static QSize fitRow(QListWidget* list, QWidget* row);
    void fillEmuList(const std::vector<db::Emulator>& emulators);
    // Brings the emulator showEmulator asked for into view, once its row is there and the list has
    // its size.
    void revealWantedEmulator();
    void fillModuleList(const std::vector<apifox::Module>& modules);

    // The general page's rows of controls, each under its heading.
    QList<QHBoxLayout*> m_rows;
    // The gap before each row's heading (null for the first).
    QList<QSpacerItem*> m_rowGaps;
    // After the update check: the room of the download folder's last button.
    QSpacerItem* m_updateTail = nullptr;
    QWidget* m_wigLeft = nullptr;
    QPushButton* m_btnRoutine = nullptr;
    QPushButton* m_btnEmu = nullptr;
    QPushButton* m_btnModule = nullptr;
    QPushButton* m_btnLicense = nullptr;
    QButtonGroup* m_pageButtons = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_pageRoutine = nullptr;
    QWidget* m_pageLicense = nullptr;
    QWidget* m_pageEmu = nullptr;
    QWidget* m_pageModule = nullptr;
    QString m_wantedEmulator;
    QLabel* m_titles[7] = {};
    QCheckBox* m_chkStartup = nullptr;
    QRadioButton* m_rbTray = nullptr;
    QRadioButton* m_rbExitApp = nullptr;
    QRadioButton* m_rbAuto = nullptr;
    QRadioButton* m_rbGamepad = nullptr;
    QRadioButton* m_rbKeyboard = nullptr;
    QRadioButton* m_rbCN = nullptr;
    QRadioButton* m_rbEN = nullptr;
    QRadioButton* m_rbTW = nullptr;
    QButtonGroup* m_bgLanguage = nullptr;
    QLineEdit* m_edtPath = nullptr;
    QLabel* m_lblPathError = nullptr;
    QPushButton* m_btnPathChange = nullptr;
    QPushButton* m_btnPathOpen = nullptr;
    QRadioButton* m_rbUpdateStartup = nullptr;
    QRadioButton* m_rbUpdateManual = nullptr;
    QPushButton* m_btnUpdate = nullptr;
    QRadioButton* m_rbThemeAuto = nullptr;
    QRadioButton* m_rbThemeLight = nullptr;
    QRadioButton* m_rbThemeDark = nullptr;
    QButtonGroup* m_bgTheme = nullptr;
    QLabel* m_lblLicenseIntro = nullptr;
    QTextEdit* m_edtLicense = nullptr;
    QListWidget* m_lstEmu = nullptr;
    QListWidget* m_lstModule = nullptr;
    bool m_emuViewFilled = false;
    // The last failed save's reason the user was told of.
    QString m_toldNotSaved;
    bool m_moduleViewFilled = false;
};
