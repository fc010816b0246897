// The settings window's download-folder check and its saving: the controls into AppConfig and its
// file, a refused folder or a failed save told in the dialog.
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryFile>

#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/AppUtil2.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "dialogs/MessageBox2.h"
#include "platform/Autostart.h"
#include "ui/setting/SettingDialog.h"

namespace {

// The top of the file system or the home folder itself: a game's removal below either could reach
// everything the user has.
bool isRootOrHome(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const QString home = QDir::cleanPath(QDir::homePath());
    if (clean == QLatin1String("/") || clean == home) return true;
    const QString real = QFileInfo(clean).canonicalFilePath();
    return !real.isEmpty() && (real == QLatin1String("/") || real == QFileInfo(home).canonicalFilePath());
}

}  // namespace

SettingDialog::FolderCheck SettingDialog::checkDownloadFolder(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return FolderCheck::NotAbsolute;
    if (isRootOrHome(path)) return FolderCheck::NotAllowed;
    if (!FileUtil::createDirs(path) || !QFileInfo(path).isDir()) return FolderCheck::NotCreatable;
    // The folder's mode bits don't tell everything (read-only mounts, ACLs): a file is made and
    // dropped at once.
    QTemporaryFile probe(QDir(path).filePath(QStringLiteral(".zq-write-XXXXXX")));
    if (!probe.open()) return FolderCheck::NotWritable;
    return FolderCheck::Ok;
}

QString SettingDialog::folderProblem(FolderCheck check, const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    switch (check) {
        case FolderCheck::Ok:
            return QString();
        case FolderCheck::NotAbsolute:
            return path.isEmpty() ? tr("未设置下载路径") : tr("无效下载路径（须为完整路径）：%1").arg(shown);
        case FolderCheck::NotAllowed:
            return tr("不能用根目录或主目录作下载路径：%1").arg(shown);
        case FolderCheck::NotCreatable:
            return tr("下载路径不存在且无法创建：%1").arg(shown);
        case FolderCheck::NotWritable:
            return tr("下载路径无权限写入：%1").arg(shown);
    }
    return QString();
}

QString SettingDialog::folderInUseProblem(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return folderProblem(FolderCheck::NotAbsolute, path);
    if (isRootOrHome(path)) return folderProblem(FolderCheck::NotAllowed, path);
    const QFileInfo info(path);
    if (!info.exists()) return tr("下载路径不存在：%1").arg(QDir::toNativeSeparators(path));
    if (!info.isDir()) return folderProblem(FolderCheck::NotCreatable, path);
    QTemporaryFile probe(QDir(path).filePath(QStringLiteral(".zq-write-XXXXXX")));
    const QFileInfo library(QDir(path).filePath(QStringLiteral("LocalGame")));
    if (!probe.open() || (library.exists() && !library.isDir()))
        return folderProblem(FolderCheck::NotWritable, path);
    return QString();
}

void SettingDialog::done(int r) {
    // A refused folder is explained in this dialog, which therefore stays; the field shows the
    // folder in use again, so the next close goes through.
    if (saveIni() == Saved::FolderRefused) return;
    BaseDialog::done(r);
}

SettingDialog::Saved SettingDialog::saveIni(bool forRestart) {
    if (!AppConfig::instance) return Saved::NotWritten;
    AppConfig& config = *AppConfig::instance;
    const QString path = QDir::fromNativeSeparators(m_edtPath->text());
    const QString inUse = config.get().RomPath;
    // Only a folder the user changed is looked at on disk; a page switch leaves the disk alone.
    FolderCheck check = FolderCheck::Ok;
    if (path != inUse) {
        check = checkDownloadFolder(path);
        // The imported-games folders are part of a usable folder: made before it is stored.
        if (check == FolderCheck::Ok && !ZqUtil::createLocalGameDirs(path)) check = FolderCheck::NotWritable;
    }
    bool startup = false;
    // One step for the values, so a pool thread's save never sees half of them.
    const Status written = config.updateAndSave([&](AppConfig::Values& v) {
        v.Startup = m_chkStartup->isChecked();
        v.IsTray = m_rbTray->isChecked();
        v.ControlMode = m_rbGamepad->isChecked() ? 1 : m_rbKeyboard->isChecked() ? 2 : 0;
        // A refused folder never replaces the one in use.
        if (check == FolderCheck::Ok) v.RomPath = path;
        v.CheckUpdate = m_rbUpdateStartup->isChecked();
        v.NextLang = m_bgLanguage->checkedId();
        v.Theme = m_bgTheme->checkedId();
        startup = v.Startup;
    });
    if (!written) {
        LOG_WARN("save settings fail: {}", written.logText());
        tellNotSaved(written.text(), forRestart);
    }
    if (check != FolderCheck::Ok) {
        // The session start entry waits for a save whose folder passes, as the folder's own
        // refusal already tells the user something needs fixing.
        refuseFolder(check, path);
        return Saved::FolderRefused;
    }
    if (path != inUse) showFolderProblem(QString());

    const std::shared_ptr<platform::Autostart> autostart = platform::Autostart::instance();
    if (autostart && autostart->isEnabled() != startup) {
        const QString program = QCoreApplication::applicationFilePath();
        if (!autostart->setEnabled(startup, program))
            LOG_WARN("set startup fail. {}", program);
        else if (startup)
            LOG_INFO("set startup success");
    }
    return written ? Saved::Yes : Saved::NotWritten;
}

void SettingDialog::tellNotSaved(const QString& reason, bool forRestart) {
    // A page switch saves as a close does: the same failure is said once.
    if (!forRestart && reason == m_toldNotSaved) return;
    m_toldNotSaved = reason;
    const QString text = forRestart ? tr("设置未能保存，因此没有重新打开软件：%1").arg(reason)
                                    : tr("设置未能保存：%1\n这些更改只在软件关闭前有效。").arg(reason);
    MessageBox2::showMessage(this, tr("提示"), text, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok);
}

void SettingDialog::refuseFolder(FolderCheck check, const QString& path) {
    if (check == FolderCheck::NotWritable)
        AppUtil2::error(tr("下载路径无权限写入，请选择其它路径"), this);
    else if (check == FolderCheck::NotAllowed)
        AppUtil2::error(tr("不能用根目录或主目录作下载路径，请选择其它路径"), this);
    else {
        LOG_ERROR("mkdir {} fail", path);
        AppUtil2::error(tr("无效下载路径，请重新设置"), this);
    }
    const QString inUse = AppConfig::instance ? AppConfig::instance->get().RomPath : QString();
    showFolderProblem(folderProblem(check, path) + QLatin1Char('\n') +
                      tr("仍使用：%1").arg(QDir::toNativeSeparators(inUse)));
    // The field shows the folder still in use, so the user sees what counts.
    m_edtPath->setText(QDir::toNativeSeparators(inUse));
    if (check == FolderCheck::NotWritable) m_edtPath->setFocus();
}

void SettingDialog::showFolderProblem(const QString& text) {
    m_lblPathError->setText(text);
    m_lblPathError->setVisible(!text.isEmpty());
}
