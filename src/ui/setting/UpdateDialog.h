#pragma once
// The offer of a newer version: its release notes, a box to skip this version in automatic checks,
// and a button that downloads the package through the download manager into a folder of its own
// below TMP_DIR, then hands it to the desktop and ends the program. A package the desktop cannot
// open is moved to the user's downloads folder and named, with a way to open its folder. GUI thread
// only. Owns its widgets and a copy of the version record; the download task belongs to the manager.

#include <QString>
#include <functional>

#include "dialogs/BaseDialog.h"
#include "records/UpdateInfo.h"
#include "base/Seam.h"
#include "download/DownloadInfo.h"

class ProgressButton;
class QCheckBox;
class QPushButton;
class QTextEdit;

class UpdateDialog : public BaseDialog {
    Q_OBJECT
public:
    // Ends the program's event loop with the code; by default ZqUtil::exitEventLoop, which also keeps
    // a request made before the loop runs (the settings dialog the window opens while it is built).
    using Exit = std::function<void(int code)>;
    static Seam<Exit>& exitSeam();

    static constexpr int kMinWidth = 450;
    static constexpr int kBoxToButtons = 24;
    // How far a release notes list's text stands in from its heading.
    static constexpr int kListIndent = 20;

    UpdateDialog(const apifox::UpdateInfo& info, QWidget* parent = nullptr);
    // Removes the dialog's own download task, when it is still listed.
    ~UpdateDialog() override;

    void retranslate() override;

    // The download task the dialog started; 0 before the first download.
    quint64 taskId() const;
    // The folder the package goes to: TMP_DIR/update-<task id>, one per task, so closing the dialog
    // touches no other download's partial files.
    QString packageDir() const;

    // Opens what the finished download left in `dir`: the package file, or for a zip package its
    // one extracted file, else the folder it was extracted into. True when the desktop took it.
    static bool openPackage(const QString& dir, const QString& fileName, bool unzipped);
    // Where a package the desktop could not open is kept: a folder of its own in the user's downloads
    // folder (the home folder without one), which no start of the program empties.
    static QString keptPackageDir(const std::string& version);
    // Moves what the finished download left in `dir` into `to`: the package file, or every entry of
    // an unpacked zip. The package's path there (the folder, for an unpacked zip of several
    // entries); empty when it could not be moved.
    static QString keepPackage(const QString& dir, const QString& fileName, bool unzipped, const QString& to);
    // Where the package was kept after a failed hand-off; empty before.
    QString keptPackage() const { return m_kept; }

public slots:
    void on_btnOk_clicked();
    void onTaskStatusChanged(DownloadInfo info);
    void on_cbSkipVersion_clicked();

private:
    void handOverFailed();
    void offerKeptPackage();
    void openKeptFolder();

    apifox::UpdateInfo m_info;
    QTextEdit* m_edtContent = nullptr;
    QCheckBox* m_cbSkipVersion = nullptr;
    ProgressButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QString m_fileName;
    bool m_unzip = false;
    QString m_kept;
};
