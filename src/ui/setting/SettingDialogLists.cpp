// The settings window's emulator and component lists: filled off the GUI thread when their page
// is first shown, their rows told of finished downloads, the emulator asked for brought into view.
#include <QListWidget>
#include <QPointer>
#include <QStackedWidget>
#include <QThreadPool>
#include <algorithm>

#include "base/AppPaths.h"
#include "base/Handler.h"
#include "base/Log.h"
#include "db/DbUtil.h"
#include "download/ModuleList.h"
#include "download/ModuleUtil.h"
#include "ui/gameitem/ProgressButton.h"
#include "ui/setting/EmuItemWidget.h"
#include "ui/setting/ModuleItemWidget.h"
#include "ui/setting/SettingDialog.h"

namespace {

// The pool for work that must not hold up the dialog.
QThreadPool* pool() {
    return threadPool();
}

}  // namespace

void SettingDialog::showEmulator(const QString& name) {
    m_wantedEmulator = name;
    on_btnEmu_clicked();
    revealWantedEmulator();
}

void SettingDialog::revealWantedEmulator() {
    if (m_wantedEmulator.isEmpty() || !isVisible() || m_stack->currentWidget() != m_pageEmu) return;
    for (int i = 0; i < m_lstEmu->count(); ++i) {
        QListWidgetItem* item = m_lstEmu->item(i);
        auto* row = qobject_cast<EmuItemWidget*>(m_lstEmu->itemWidget(item));
        if (!row || QString::fromStdString(row->emulator().name) != m_wantedEmulator) continue;
        m_wantedEmulator.clear();
        // Laid out first: before that the list knows no row's place.
        m_lstEmu->doItemsLayout();
        m_lstEmu->scrollToItem(item, QAbstractItemView::PositionAtTop);
        return;
    }
}

void SettingDialog::initEmuViewIfNeed() {
    if (m_emuViewFilled) return;
    m_emuViewFilled = true;
    LOG_INFO("init emu");
    // The table and the components' registry entries are read off the GUI thread.
    QPointer<SettingDialog> self(this);
    pool()->start([self] {
        std::vector<db::Emulator> emulators;
        if (!DbUtil::getAll<db::Emulator>(emulators)) {
            LOG_WARN("get all emulator fail");
            return;
        }
        for (db::Emulator& emulator : emulators) {
            std::vector<apifox::Module> missing;
            if (!ModuleUtil::getMissingModules(emulator.emu_type, missing)) continue;
            QStringList names;
            for (const apifox::Module& m : missing) names.append(QString::fromStdString(m.name));
            LOG_INFO("[{}] missing component\u3002[{}]", emulator.name, names.join(QLatin1Char(',')));
            // Shown as not installed, so its download also fetches what is missing; the row stays as stored.
            emulator.installed = false;
        }
        Handler::runInMain([self, emulators] {
            if (self) self->fillEmuList(emulators);
        });
    });
}

QSize SettingDialog::fitRow(QListWidget* list, QWidget* row) {
    // The list's width less its spacing on both sides, or the form's width before it is laid out.
    constexpr int kFormRowWidth = 580;
    const int room = list->viewport()->width() - 2 * list->spacing();
    const int width = room >= kFormRowWidth / 2 ? room : kFormRowWidth;
    row->ensurePolished();  // the card's padding is the style sheet's
    const int height = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
    row->setFixedHeight(std::max(height, row->minimumSizeHint().height()));
    return QSize(width, row->height());
}

void SettingDialog::fillEmuList(const std::vector<db::Emulator>& emulators) {
    m_lstEmu->clear();
    for (const db::Emulator& emulator : emulators) {
        auto* row = new EmuItemWidget(this, emulator);
        auto* item = new QListWidgetItem(m_lstEmu);
        item->setSizeHint(fitRow(m_lstEmu, row));
        m_lstEmu->setItemWidget(item, row);
    }
    revealWantedEmulator();
}

void SettingDialog::initModuleViewIfNeed() {
    if (m_moduleViewFilled) return;
    m_moduleViewFilled = true;
    LOG_INFO("init module");
    // Each component is looked up in the Wine prefix's registry, off the GUI thread. Its status is
    // the installer's or the lookup's, never what the service sent.
    QPointer<SettingDialog> self(this);
    pool()->start([self] {
        std::vector<apifox::Module> modules = moduleList.all();
        for (apifox::Module& module : modules) {
            const bool installing = module.status && *module.status == apifox::MODULE_INSTALLING;
            if (ModuleUtil::isInstalledByName(module.reg_name.value_or(std::string())))
                module.status = apifox::MODULE_INSTALLED;
            else if (!installing)
                module.status = apifox::MODULE_NOT_INSTALLED;
            moduleList.setStatus(module.id, module.status);
        }
        Handler::runInMain([self, modules] {
            if (self) self->fillModuleList(modules);
        });
    });
}

void SettingDialog::fillModuleList(const std::vector<apifox::Module>& modules) {
    m_lstModule->clear();
    for (const apifox::Module& module : modules) {
        auto* row = new ModuleItemWidget(this, module);
        connect(row, &ModuleItemWidget::installFinished, row, &ModuleItemWidget::onInstallFinished);
        auto* item = new QListWidgetItem(m_lstModule);
        item->setSizeHint(fitRow(m_lstModule, row));
        m_lstModule->setItemWidget(item, row);
    }
}

void SettingDialog::onTaskStatusChanged(DownloadInfo info) {
    for (int i = 0; i < m_lstEmu->count(); ++i) {
        auto* row = qobject_cast<EmuItemWidget*>(m_lstEmu->itemWidget(m_lstEmu->item(i)));
        if (!row || row->downloadButton()->taskId() != int64_t(info.id)) continue;
        if (info.status == FINISHED) {
            db::Emulator fresh;
            if (DbUtil::getById<db::Emulator>(row->emulator().id, fresh)) row->setEmulator(fresh);
            row->updateStatus();
        }
        return;
    }
    for (int i = 0; i < m_lstModule->count(); ++i) {
        auto* row = qobject_cast<ModuleItemWidget*>(m_lstModule->itemWidget(m_lstModule->item(i)));
        if (!row || row->installButton()->taskId() != int64_t(info.id)) continue;
        if (info.status == FINISHED) emit row->installFinished();
        return;
    }
}
