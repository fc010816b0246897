#include "ui/setting/UpdateDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/AppUtil2.h"
#include "base/DesktopOpener.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/Uri.h"
#include "dialogs/MessageBox2.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"
#include "download/DownloadTaskBuilder.h"
#include "ui/gameitem/ProgressButton.h"
#include "ui/setting/UpdateCheck.h"

namespace {

const char* const kTaskIdProperty = "TASK_ID";

}  // namespace

Seam<UpdateDialog::Exit>& UpdateDialog::exitSeam() {
    static auto* slot = new Seam<Exit>(Exit([](int code) { ZqUtil::exitEventLoop(code); }));
    return *slot;
}

UpdateDialog::UpdateDialog(const apifox::UpdateInfo& info, QWidget* parent)
    : BaseDialog(parent), m_info(info) {
    setObjectName(QStringLiteral("UpdateDialog"));
    resize(kMinWidth, 354);
    setMinimumWidth(kMinWidth);
    const Frame frame = buildFrame(QStringLiteral("verticalLayout"), 1);
    auto* central = new QVBoxLayout(frame.central);
    central->setObjectName(QStringLiteral("verticalLayout_2"));
    central->setSpacing(16);
    central->setContentsMargins(16, 16, 16, 16);
    m_edtContent = new QTextEdit(frame.central);
    m_edtContent->setObjectName(QStringLiteral("edtContent"));
    m_edtContent->setReadOnly(true);
    m_edtContent->setFocusPolicy(Qt::NoFocus);
    m_edtContent->setUndoRedoEnabled(false);
    m_edtContent->setAcceptRichText(true);
    central->addWidget(m_edtContent, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->setSpacing(6);
    buttons->setContentsMargins(0, 20, 0, 0);
    m_cbSkipVersion = new QCheckBox(frame.central);
    m_cbSkipVersion->setObjectName(QStringLiteral("cbSkipVersion"));
    buttons->addWidget(m_cbSkipVersion);
    // The check box keeps clear of the buttons when the dialog is at its narrowest.
    buttons->addSpacing(kBoxToButtons);
    buttons->addStretch(1);
    m_btnOk = new ProgressButton(frame.central);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    m_btnOk->setAutoDefault(false);
    buttons->addWidget(m_btnOk);
    m_btnCancel = new QPushButton(frame.central);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setAutoDefault(false);
    buttons->addWidget(m_btnCancel);
    central->addLayout(buttons);
    retranslate();

    setWindowTitle(tr("发现新版本"));
    initTitleBar(frame.titleBar);
    // A list of release notes stands close under its heading: its bullets sit a bullet's room in,
    // not a wide tab.
    m_edtContent->document()->setIndentWidth(kListIndent);
    const QString description = QString::fromStdString(m_info.description);
    if (Qt::mightBeRichText(description))
        m_edtContent->setHtml(description);
    else
        m_edtContent->setPlainText(description);

    // The button's own slot was connected when it was made, so it runs before the dialog's.
    connect(m_btnOk, &QPushButton::clicked, this, &UpdateDialog::on_btnOk_clicked);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_cbSkipVersion, &QCheckBox::clicked, this, &UpdateDialog::on_cbSkipVersion_clicked);
    if (DownloadMgr::instance)
        connect(DownloadMgr::instance, &DownloadMgr::taskStatusChanged, this,
                &UpdateDialog::onTaskStatusChanged);
}

UpdateDialog::~UpdateDialog() {
    // Only this dialog's task: the manager then deletes the partial files of its folder alone.
    if (const quint64 id = taskId()) DownloadMgr::removeTask(int(id));
}

void UpdateDialog::retranslate() {
    m_cbSkipVersion->setText(tr("当前版本不再提示更新"));
    if (taskId() == 0) m_btnOk->setText(tr("更新"));
    m_btnCancel->setText(tr("取消"));
    // As wide as the check box and the buttons need in the language in use.
    if (layout()) setMinimumWidth(std::max(kMinWidth, layout()->minimumSize().width()));
}

quint64 UpdateDialog::taskId() const {
    return m_btnOk->property(kTaskIdProperty).toULongLong();
}

QString UpdateDialog::packageDir() const {
    return updatePackageDir(int64_t(taskId()));
}

void UpdateDialog::on_btnOk_clicked() {
    // At most one download per dialog; after a failed hand-off the button opens the kept package's
    // folder.
    if (taskId() != 0) {
        if (!m_kept.isEmpty()) openKeptFolder();
        return;
    }
    const QString address = QString::fromStdString(m_info.downloadurl);
    const QUrl url(address, QUrl::StrictMode);
    // Fetched exactly as given, and only from the service's own hosts.
    if (!UpdateCheck::isAcceptedPackageUrl(url)) {
        LOG_WARN("refused update package address {}", Uri::forLog(address.toStdString()));
        AppUtil2::error(tr("更新包地址无效"), this);
        return;
    }
    if (!DownloadMgr::instance || TMP_DIR.isEmpty()) return;
    const QString version = QString::fromStdString(m_info.version);
    const auto task =
        createUpdateTask(QStringLiteral("%1v%2").arg(tr("佐卡模拟器"), version), address,
                         UpdateCheck::packageFileName(url, QStringLiteral("zoqari-%1-setup").arg(version)));
    m_fileName = task->items.front()->fileName;
    m_unzip = task->items.front()->unzip;

    m_btnOk->setProperty(kTaskIdProperty, quint64(task->id));
    // The package's address may be signed in its query.
    LOG_INFO("download update {} from {}", version, Uri::forLog(address.toStdString()));
    m_btnOk->start(task);
}

void UpdateDialog::onTaskStatusChanged(DownloadInfo info) {
    const quint64 id = taskId();
    if (id == 0 || info.id != id || info.status != FINISHED) return;
    if (!openPackage(packageDir(), m_fileName, m_unzip)) {
        handOverFailed();
        return;
    }
    LOG_INFO("update package opened, exit");
    exitSeam().get()(0);
}

bool UpdateDialog::openPackage(const QString& dir, const QString& fileName, bool unzipped) {
    if (dir.isEmpty()) return false;
    if (!unzipped) {
        QString file;
        if (!FileUtil::resolveInside(dir, fileName, &file)) return false;
        return DesktopOpener::openFile(file);
    }
    // The archive was unpacked and deleted: an installer alone in it is opened itself, anything else
    // is shown in its folder so the user picks.
    const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (entries.size() == 1) {
        QString only;
        if (FileUtil::resolveInside(dir, entries.front(), &only) && QFileInfo(only).isFile())
            return DesktopOpener::openFile(only);
    }
    return DesktopOpener::openFolder(dir);
}

QString UpdateDialog::keptPackageDir(const std::string& version) {
    QString base = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (base.isEmpty()) base = QDir::homePath();
    // The version comes from the service: it names a folder only when it is one safe name.
    const QString named = QStringLiteral("zoqari-update-") + QString::fromStdString(version);
    return base + QLatin1Char('/') + (FileUtil::isSafeName(named) ? named : QStringLiteral("zoqari-update"));
}

QString UpdateDialog::keepPackage(const QString& dir, const QString& fileName, bool unzipped,
                                  const QString& to) {
    if (dir.isEmpty() || to.isEmpty() || !FileUtil::createDirs(to) || !QFileInfo(to).isDir())
        return QString();
    QStringList names;
    if (unzipped)
        names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    else
        names = QStringList{fileName};
    if (names.isEmpty()) return QString();
    for (const QString& name : names) {
        QString from;
        if (!FileUtil::resolveInside(dir, name, &from) || !FileUtil::isSafeName(name)) return QString();
        if (!FileUtil::rename(from, to + QLatin1Char('/') + name)) return QString();
    }
    return names.size() == 1 ? to + QLatin1Char('/') + names.front() : to;
}

void UpdateDialog::handOverFailed() {
    // The temporary folder is emptied at the next start: the package goes where the user finds it.
    m_kept = keepPackage(packageDir(), m_fileName, m_unzip, keptPackageDir(m_info.version));
    if (m_kept.isEmpty()) m_kept = m_unzip ? packageDir() : packageDir() + QLatin1Char('/') + m_fileName;
    LOG_WARN("update package not opened, kept at {}", m_kept);
    // The program keeps running, so the user can still install by hand; the button says what it
    // does now (its own slot, which runs after this one, shows its start text).
    m_btnOk->setOfferTexts(QString(), tr("打开文件夹"));
    m_btnOk->setText(m_btnOk->offerText(ProgressButton::Offer::Start));
    // The message waits until the manager's signal is handled.
    QTimer::singleShot(0, this, &UpdateDialog::offerKeptPackage);
}

void UpdateDialog::offerKeptPackage() {
    const QMessageBox::StandardButton answer = MessageBox2::showMessage(
        this, tr("提示"), tr("无法打开更新包，请手动安装：%1").arg(QDir::toNativeSeparators(m_kept)),
        QMessageBox::Warning, QMessageBox::Open | QMessageBox::Close, QMessageBox::Open);
    if (answer == QMessageBox::Open) openKeptFolder();
}

void UpdateDialog::openKeptFolder() {
    const QFileInfo kept(m_kept);
    DesktopOpener::openFolderOrSay(kept.isDir() ? kept.absoluteFilePath() : kept.absolutePath(), this);
}

void UpdateDialog::on_cbSkipVersion_clicked() {
    if (!AppConfig::instance) return;
    const QString skip = m_cbSkipVersion->isChecked() ? QString::fromStdString(m_info.version) : QString();
    AppConfig::instance->update([&skip](AppConfig::Values& v) { v.SkipVersion = skip; });
    if (!AppConfig::instance->save()) LOG_WARN("save settings fail");
}
