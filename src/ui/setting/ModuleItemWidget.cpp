#include "ui/setting/ModuleItemWidget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSpacerItem>

#include "base/Log.h"
#include "dialogs/MessageBox2.h"
#include "dialogs/ModalRunner.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"
#include "download/DownloadTaskBuilder.h"
#include "download/ModuleUtil.h"
#include "ui/gameitem/ProgressButton.h"
#include "ui/setting/ItemRowForm.h"
#include "ui/setting/ItemStatusStyle.h"

ModuleItemWidget::ModuleItemWidget(QWidget* parent, const apifox::Module& module)
    : QWidget(parent), m_module(module) {
    setObjectName(QStringLiteral("ModuleItemWidget"));
    buildForm();
    initView();
}

ModuleItemWidget::~ModuleItemWidget() = default;

void ModuleItemWidget::buildForm() {
    resize(367, 76);
    const ItemRowForm form = ItemRowForm::build(this, "btnInstall");
    m_frmCard = form.card;
    m_lblName = form.name;
    m_lblStatus = form.status;
    m_lblDesc = form.desc;
    m_btnInstall = form.button;
    // The button ends where the emulator rows' buttons and tools end.
    form.end->changeSize(ItemRowForm::toolsRoom(), 0, QSizePolicy::Fixed, QSizePolicy::Fixed);

    // The button's own slot was connected when it was made, so it runs before the row's.
    connect(m_btnInstall, &QPushButton::clicked, this, &ModuleItemWidget::on_btnInstall_clicked);
    retranslate();
}

void ModuleItemWidget::retranslate() {
    m_lblName->setText(tr("组件名"));
    m_lblStatus->setText(tr("已安装"));
    m_btnInstall->setText(tr("安装"));
    m_lblDesc->setText(tr("描述"));
    itemstatus::fitButton(m_btnInstall, {tr("安装"), tr("下载"), tr("修复"), tr("下载中"), tr("安装中")});
}

void ModuleItemWidget::initView() {
    m_lblName->setText(QString::fromStdString(m_module.name));
    // The catalogue's descriptions may carry translations of their own.
    m_lblDesc->setText(QCoreApplication::translate("ZQ", m_module.desc.c_str()));
    m_btnInstall->setOfferTexts(tr("下载"), tr("修复"));
    setStatus(m_module.status.value_or(apifox::MODULE_NOT_INSTALLED));
    // A task of this component that runs already (an emulator's download fetching it) shows at once.
    m_btnInstall->bindItem(int32_t(m_module.id), ITEM_MODULE);
}

void ModuleItemWidget::setStatus(std::int64_t status) {
    m_btnInstall->setEnabled(status != apifox::MODULE_INSTALLED);
    switch (status) {
        case apifox::MODULE_NOT_INSTALLED:
            m_lblStatus->setText(tr("未安装"));
            m_lblStatus->setStyleSheet(itemstatus::kNotInstalled);
            m_btnInstall->setText(tr("下载"));
            break;
        case apifox::MODULE_INSTALLED:
            m_lblStatus->setText(tr("已安装"));
            m_lblStatus->setStyleSheet(itemstatus::kInstalled);
            m_btnInstall->setText(tr("下载"));
            break;
        default:
            m_lblStatus->setText(tr("下载中"));
            m_lblStatus->setStyleSheet(itemstatus::kInProgress);
            m_btnInstall->setText(tr("安装中"));
            break;
    }
}

bool ModuleItemWidget::restartsSystem(const std::string& name) {
    static const std::string prefix = "VS2015-2022";
    return name.compare(0, prefix.size(), prefix) == 0;
}

void ModuleItemWidget::on_btnInstall_clicked() {
    // A task followed already was paused, resumed or dropped by the button's own slot.
    if (m_btnInstall->taskId() != 0) return;
    if (!restartsSystem(m_module.name)) {
        LOG_INFO("download module {}...", m_module.name);
        m_btnInstall->start(createModuleTask(m_module));
        return;
    }
    // The question waits in a modal loop, during which the settings may rebuild their rows: it
    // belongs to the window, runs after this click's handling, and looks at the row again after.
    QPointer<QWidget> parent(ModalRunner::dialogParent(this));
    QPointer<ModuleItemWidget> self(this);
    ModalRunner::later(parent, [parent, self, module = m_module] {
        if (MessageBox2::showMessage(parent, tr("提示"), tr("安装时，将会重启系统，确认安装？"),
                                     QMessageBox::Warning, QMessageBox::Ok,
                                     QMessageBox::Cancel) != QMessageBox::Ok)
            return;
        LOG_INFO("download module {}...", module.name);
        const auto task = createModuleTask(module);
        if (self && self->m_btnInstall->taskId() == 0) {
            self->m_btnInstall->start(task);
        } else if (task && DownloadMgr::instance) {
            // The row went with a rebuild of the list (or follows another task now): queued all the
            // same, the rows of the component follow it through the manager's signals.
            task->status = IDLE;
            DownloadMgr::instance->insertTask(task);
        }
    });
}

void ModuleItemWidget::onInstallFinished() {
    m_module.status = apifox::MODULE_INSTALLED;
    setStatus(apifox::MODULE_INSTALLED);
}

void ModuleItemWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        initView();
    }
}
