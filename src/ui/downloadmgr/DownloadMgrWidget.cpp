#include "ui/downloadmgr/DownloadMgrWidget.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "app/ZqUtil.h"
#include "base/AppUtil2.h"
#include "base/Log.h"
#include "db/DbUtil.h"
#include "db/Emulator.h"
#include "db/Game.h"
#include "dialogs/MessageBox2.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"
#include "download/DownloadTaskBuilder.h"
#include "picturecache/DownloadItemMgr.h"
#include "ui/download/DownloadWidget.h"
#include "widgets/PagerUnderRows.h"
#include "widgets/QtPagination.h"
#include "widgets/WholeRowList.h"

db::DownloadTask toDbDownloadTask(const DownloadInfo& info) {
    db::DownloadTask row;
    row.id = int64_t(info.id);
    row.name = info.name;
    row.downloaded_size = info.downloadedSize + info.cacheSize;
    row.total_size = info.totalSize;
    row.status = info.status;
    row.ico = info.icon;
    row.item_type = info.itemType;
    row.tid = info.sourceId;
    row.reason = info.reason;
    return row;
}

DownloadInfo downloadInfoFromDb(const db::DownloadTask& row) {
    DownloadInfo info;
    info.id = uint64_t(row.id);
    info.name = row.name;
    info.title = row.name;
    info.cacheSize = row.downloaded_size;
    info.totalSize = row.total_size;
    info.status = row.status;
    info.icon = row.ico;
    info.itemType = row.item_type;
    info.sourceId = row.tid;
    info.reason = row.reason;
    return info;
}

namespace {

// Between the list's last row and the pager, as between the header and the list.
constexpr int kPagerGap = 9;
// Between the header's check box and buttons, and where the header is narrow.
constexpr int kHeaderGap = 20;
constexpr int kNarrowHeaderGap = 8;

QPushButton* makeButton(const char* name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// What a snapshot cannot tell stays as stored: a task restored from the history has no items until
// it is resumed (so no item type or source) and no sizes until the worker measures them again.
db::DownloadTask mergeIntoStored(const DownloadInfo& info, const db::DownloadTask& stored) {
    db::DownloadTask row = toDbDownloadTask(info);
    if (info.itemType == 0) {
        row.item_type = stored.item_type;
        row.tid = stored.tid;
    }
    if (info.totalSize <= 0) {
        row.total_size = stored.total_size;
        row.downloaded_size = stored.downloaded_size;
    }
    return row;
}

}  // namespace

DownloadMgrWidget::DownloadMgrWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DownloadMgrWidget"));
    resize(634, 636);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(9);
    column->setContentsMargins(9, 9, 9, 9);

    m_wigHeader = new QWidget(this);
    m_wigHeader->setObjectName(QStringLiteral("wigHeader"));
    auto* header = new QHBoxLayout(m_wigHeader);
    header->setSpacing(kHeaderGap);
    m_chkAll = new QCheckBox(m_wigHeader);
    m_chkAll->setObjectName(QStringLiteral("chkAll"));
    m_btnStart = makeButton("btnStart", m_wigHeader);
    m_btnPause = makeButton("btnPause", m_wigHeader);
    m_btnRemove = makeButton("btnRemove", m_wigHeader);
    m_btnClear = makeButton("btnClear", m_wigHeader);
    header->addWidget(m_chkAll);
    header->addWidget(m_btnStart);
    header->addWidget(m_btnPause);
    header->addWidget(m_btnRemove);
    header->addStretch(1);
    header->addWidget(m_btnClear);
    column->addWidget(m_wigHeader);

    // Whole rows only, scrolled row by row, and the pager right under them: the body has no layout,
    // PagerUnderRows places both.
    m_wigBody = new QWidget(this);
    m_wigBody->setObjectName(QStringLiteral("wigBody"));
    m_lstDownload = new WholeRowList(m_wigBody);
    m_lstDownload->setObjectName(QStringLiteral("lstDownload"));
    m_lstDownload->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lstDownload->setSpacing(8);
    m_lstDownload->setItemAlignment(Qt::AlignLeft);
    m_lstDownload->setSelectionMode(QAbstractItemView::NoSelection);
    m_lstDownload->setFocusPolicy(Qt::NoFocus);
    m_lstDownload->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    column->addWidget(m_wigBody, 1);

    m_wigPager = new QWidget(m_wigBody);
    m_wigPager->setObjectName(QStringLiteral("wigPager"));
    auto* bottom = new QHBoxLayout(m_wigPager);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addStretch(1);
    m_pagination = new QtPagination(m_wigPager);
    m_pagination->setObjectName(QStringLiteral("pagination"));
    bottom->addWidget(m_pagination);
    new PagerUnderRows(m_wigBody, m_lstDownload, m_wigPager, kPagerGap);

    m_wigHeader->layout()->setContentsMargins(23, 0, 23, 0);
    m_lstDownload->setContentsMargins(23, 0, 23, 0);
    m_lstDownload->viewport()->installEventFilter(this);
    retranslate();

    connect(m_btnRemove, &QPushButton::clicked, this, &DownloadMgrWidget::on_btnRemove_clicked);
    connect(m_btnStart, &QPushButton::clicked, this, &DownloadMgrWidget::on_btnStart_clicked);
    connect(m_btnPause, &QPushButton::clicked, this, &DownloadMgrWidget::on_btnPause_clicked);
    connect(m_chkAll, &QCheckBox::stateChanged, this, &DownloadMgrWidget::on_chkAll_stateChanged);
    connect(m_btnClear, &QPushButton::clicked, this, &DownloadMgrWidget::on_btnClear_clicked);
    // Queued also for emissions on the GUI thread: the manager emits under its lock, and the pager
    // from inside the click of a button that the reload deletes.
    if (DownloadMgr* mgr = DownloadMgr::instance) {
        connect(mgr, &DownloadMgr::taskStatusChanged, this, &DownloadMgrWidget::onTaskStatusChanged,
                Qt::QueuedConnection);
        connect(mgr, &DownloadMgr::itemAdded, this, &DownloadMgrWidget::onDownloadItemAdded,
                Qt::QueuedConnection);
    } else {
        LOG_WARN("downloads page made without a download manager");
    }
    connect(m_pagination, &QtPagination::currentChanged, this, &DownloadMgrWidget::onPageChanged,
            Qt::QueuedConnection);
}

void DownloadMgrWidget::retranslate() {
    m_btnStart->setText(tr("开始"));
    m_btnPause->setText(tr("暂停"));
    m_btnRemove->setText(tr("删除"));
    m_btnClear->setText(tr("清空"));
}

void DownloadMgrWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

void DownloadMgrWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_reloadOnShow) {
        m_reloadOnShow = false;
        requestReload();
    }
}

bool DownloadMgrWidget::eventFilter(QObject* watched, QEvent* event) {
    // The viewport narrows when the scroll bar comes, and the rows with it.
    if (watched == m_lstDownload->viewport() && event->type() == QEvent::Resize) alignHeader();
    return QWidget::eventFilter(watched, event);
}

void DownloadMgrWidget::fitHeader() {
    // The buttons keep their gaps where the header has the room, and close up where it has not, so
    // the last one is never cut at the page's edge.
    auto* header = static_cast<QHBoxLayout*>(m_wigHeader->layout());
    int needed = header->contentsMargins().left() + header->contentsMargins().right();
    int gaps = -1;
    for (QWidget* w : {static_cast<QWidget*>(m_chkAll), static_cast<QWidget*>(m_btnStart),
                       static_cast<QWidget*>(m_btnPause), static_cast<QWidget*>(m_btnRemove),
                       static_cast<QWidget*>(m_btnClear)}) {
        needed += w->sizeHint().width();
        ++gaps;
    }
    const int spacing = needed + gaps * kHeaderGap <= m_wigHeader->width() ? kHeaderGap : kNarrowHeaderGap;
    if (header->spacing() != spacing) header->setSpacing(spacing);
}

void DownloadMgrWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitHeader();
}

void DownloadMgrWidget::alignHeader() {
    fitHeader();
    const std::vector<DownloadWidget*> shown = rows();
    if (shown.empty()) return;
    // The list spans the header's and the pager's width; a row spans the viewport less the list's
    // spacing on either side.
    const int inset = m_lstDownload->spacing() + shown.front()->edgeInset();
    const QRect view = m_lstDownload->viewport()->geometry();
    const QMargins margins(view.left() + inset, 0, m_lstDownload->width() - view.right() - 1 + inset, 0);
    if (m_wigHeader->layout()->contentsMargins() != margins)
        m_wigHeader->layout()->setContentsMargins(margins);
    // The pager ends where the rows' cards end, never in the scroll bar's column.
    const QMargins pager(0, 0, m_lstDownload->width() - view.right() - 1 + m_lstDownload->spacing(), 0);
    if (m_wigPager->layout()->contentsMargins() != pager) m_wigPager->layout()->setContentsMargins(pager);
}

std::vector<DownloadWidget*> DownloadMgrWidget::rows() const {
    std::vector<DownloadWidget*> out;
    for (int i = 0; i < m_lstDownload->count(); ++i)
        if (auto* row = qobject_cast<DownloadWidget*>(m_lstDownload->itemWidget(m_lstDownload->item(i))))
            out.push_back(row);
    return out;
}

DownloadWidget* DownloadMgrWidget::rowOf(uint64_t taskId) const {
    for (DownloadWidget* row : rows())
        if (row->downloadInfo().id == taskId) return row;
    return nullptr;
}

void DownloadMgrWidget::loadPage(int page) {
    // Whatever reload was waiting is served by this one.
    m_reloadScheduled = false;
    m_reloadOnShow = false;

    std::vector<db::DownloadTask> all;
    DbUtil::getAll(all);
    const int total = int(all.size());
    m_pagination->setPageSize(kPageSize);
    m_pagination->setTotal(total);
    m_lstDownload->clear();
    {
        const QSignalBlocker blocker(m_chkAll);
        m_chkAll->setChecked(false);
    }
    m_pagination->refresh();
    if (total == 0) {
        emit pageLoaded(0);
        return;
    }

    const int lastPage = (total + kPageSize - 1) / kPageSize - 1;
    if (page < 0) page = 0;
    if (page > lastPage) {
        page = lastPage;
        m_pagination->setCurrent(page + 1);
        m_pagination->refresh();
    }
    m_currentPage = m_pagination->current();

    std::vector<db::DownloadTask> rowsOfPage;
    DbUtil::queryPage(rowsOfPage, page);
    for (const db::DownloadTask& row : rowsOfPage) addItem(downloadInfoFromDb(row));
    emit pageLoaded(page);
}

void DownloadMgrWidget::addItem(const DownloadInfo& info) {
    auto* item = new QListWidgetItem(m_lstDownload);
    auto* row = new DownloadWidget();
    row->setDownloadInfo(info);
    if (!info.icon.isEmpty() && DownloadItemMgr::initialized()) {
        QPointer<QLabel> label(row->iconLabel());
        DownloadItemMgr::get(info.icon.toStdString())->into([label](const QString& path) {
            if (!label) return;
            const QPixmap picture(path);
            if (picture.isNull()) return;
            const QPixmap cropped = ZqUtil::cropPixmap(label->size(), picture);
            label->setPixmap(AppUtil2::roundedPixmap(cropped, label->size(), 8));
        });
    }
    // The list gives every row its whole width: a row asks for its height and a pixel of width (a
    // width of none the list would not stretch), and arranges itself to the width it gets
    // (DownloadWidget packs tighter when narrow), so the list never scrolls sideways.
    item->setSizeHint(QSize(1, row->sizeHint().height()));
    m_lstDownload->setItemWidget(item, row);
    alignHeader();
}

void DownloadMgrWidget::onPageChanged(int page) {
    if (page == m_currentPage) return;
    m_currentPage = page;
    loadPage(page - 1);
}

void DownloadMgrWidget::requestReload() {
    if (!isVisible()) {
        // Rows of a page nobody sees are not rebuilt; the next showing does it once.
        m_reloadOnShow = true;
        return;
    }
    if (m_reloadScheduled) return;
    m_reloadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_reloadScheduled) reloadNow();
    });
}

void DownloadMgrWidget::reloadNow() {
    loadPage(m_pagination->current() - 1);
}

void DownloadMgrWidget::initIfNeed() {
    if (!m_needInit) return;
    m_needInit = false;

    std::vector<db::DownloadTask> stored;
    if (!DbUtil::getAll(stored)) return;

    DownloadMgr* mgr = DownloadMgr::instance;
    // Tasks the manager received earlier in this run (downloads begun on other pages) are live:
    // they are neither reset nor listed a second time.
    std::set<int64_t> held;
    if (mgr)
        for (const DownloadInfo& info : mgr->snapshots()) held.insert(int64_t(info.id));

    std::vector<std::shared_ptr<DownloadTask>> restored;
    {
        DbUtil::Transaction transaction;
        for (db::DownloadTask& row : stored) {
            if (held.count(row.id)) continue;
            if (row.status != REMOVED) {
                bool changed = false;
                if (row.status != FAILED && row.status != FINISHED) {
                    row.status = PAUSE;
                    changed = true;
                }
                if (row.item_type == ITEM_GAME) {
                    db::Game game;
                    if (!DbUtil::getById(row.tid, game)) {
                        row.status = REMOVED;
                        changed = true;
                    }
                } else if (row.item_type == ITEM_EMULATOR) {
                    db::Emulator emulator;
                    if (!DbUtil::getById(row.tid, emulator)) {
                        row.status = REMOVED;
                        changed = true;
                    }
                }
                if (changed) DbUtil::replace(row);
            }
            restored.push_back(toDownloadTask(row));
        }
        transaction.commit();
    }

    m_pagination->setPageSize(kPageSize);
    m_pagination->setTotal(int(stored.size()));
    m_pagination->setCurrent(1);
    m_pagination->refresh();
    m_currentPage = 1;

    if (mgr) mgr->restoreTasks(restored);
    LOG_INFO("download history restored: {} of {} rows", restored.size(), stored.size());

    // The list may already hold rows loaded for tasks added before: it is rebuilt, not added to.
    loadPage(0);
}

void DownloadMgrWidget::onDownloadItemAdded(DownloadInfo info) {
    if (info.itemType == ITEM_UPDATE) return;
    LOG_DEBUG("onDownloadItemAdded");
    DbUtil::replace(toDbDownloadTask(info));
    requestReload();
}

void DownloadMgrWidget::getCheckedTasks(std::vector<DownloadInfo>& list) {
    for (DownloadWidget* row : rows())
        if (row->isChecked()) list.push_back(row->downloadInfo());
}

void DownloadMgrWidget::onTaskStatusChanged(DownloadInfo info) {
    if (info.itemType == ITEM_UPDATE) return;
    DownloadWidget* row = rowOf(info.id);
    if (info.status == DOWNLOADING) {
        // Progress reports: the shown row only, never the database.
        if (row) row->setDownloadInfo(info);
        return;
    }

    // The history follows every stored task, also one whose row is on another page; a task whose
    // row was cleared away is not written back.
    db::DownloadTask stored;
    const bool isStored = DbUtil::getById(int64_t(info.id), stored);
    if (info.status == REMOVED) {
        if (isStored) DbUtil::remove<db::DownloadTask>(int64_t(info.id));
        if (row) {
            for (int i = 0; i < m_lstDownload->count(); ++i) {
                QListWidgetItem* item = m_lstDownload->item(i);
                if (m_lstDownload->itemWidget(item) == row) {
                    delete m_lstDownload->takeItem(i);
                    break;
                }
            }
        }
        if (row || isStored) requestReload();
        return;
    }
    if (row) row->setDownloadInfo(info);
    if (isStored) DbUtil::replace(mergeIntoStored(info, stored));
}

void DownloadMgrWidget::on_btnRemove_clicked() {
    std::vector<uint64_t> ticked;
    const std::vector<DownloadWidget*> shown = rows();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if ((*it)->isChecked()) ticked.push_back((*it)->downloadInfo().id);
    for (const uint64_t id : ticked) {
        DbUtil::remove<db::DownloadTask>(int64_t(id));
        DownloadMgr::removeTask(int(id));
    }
    m_chkAll->setChecked(false);
    if (!ticked.empty()) requestReload();
    AppUtil2::success(tr("删除成功"));
}

void DownloadMgrWidget::on_btnStart_clicked() {
    // A resume may wait for addresses in a nested event loop, in which a reload replaces the rows.
    std::vector<QPointer<DownloadWidget>> ticked;
    for (DownloadWidget* row : rows()) {
        const int status = row->downloadInfo().status;
        if (row->isChecked() && status != FAILED && status != FINISHED && status != REMOVED)
            ticked.emplace_back(row);
    }
    for (const QPointer<DownloadWidget>& row : ticked)
        if (row) row->resume();
}

void DownloadMgrWidget::on_btnPause_clicked() {
    std::vector<DownloadInfo> ticked;
    getCheckedTasks(ticked);
    for (const DownloadInfo& info : ticked) {
        const int s = info.status;
        if (s != PAUSE && s != FAILED && s != FINISHED && s != REMOVED) DownloadMgr::pauseTask(int(info.id));
    }
}

void DownloadMgrWidget::on_chkAll_stateChanged(int state) {
    for (DownloadWidget* row : rows()) row->checkBox()->setCheckState(Qt::CheckState(state));
}

void DownloadMgrWidget::on_btnClear_clicked() {
    if (m_lstDownload->count() == 0) return;
    const QMessageBox::StandardButton answer =
        MessageBox2::showMessage(this, tr("提示"), tr("确认清空下载记录？"), QMessageBox::Warning,
                                 QMessageBox::Ok, QMessageBox::Cancel);
    if (answer != QMessageBox::Ok) return;
    DbUtil::removeAll<db::DownloadTask>();
    loadPage(0);
}
