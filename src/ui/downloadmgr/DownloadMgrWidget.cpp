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

#include "app/ZqUtil.h"
#include "base/AppUtil2.h"
#include "base/Log.h"
#include "db/DbUtil.h"
#include "dialogs/MessageBox2.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"
#include "picturecache/DownloadItemMgr.h"
#include "ui/download/DownloadWidget.h"
#include "widgets/PagerUnderRows.h"
#include "widgets/QtPagination.h"
#include "widgets/WholeRowList.h"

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
    for (const db::DownloadTask& row : rowsOfPage) addItem(DownloadMgr::shownInfo(row));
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
    m_pagination->setPageSize(kPageSize);
    m_pagination->setCurrent(1);
    m_currentPage = 1;
    // The list may already hold rows loaded for tasks added before: it is rebuilt, not added to.
    loadPage(0);
}

void DownloadMgrWidget::onDownloadItemAdded(DownloadInfo info) {
    if (info.itemType == ITEM_UPDATE) return;
    LOG_DEBUG("onDownloadItemAdded");
    requestReload();
}

void DownloadMgrWidget::getCheckedTasks(std::vector<DownloadInfo>& list) {
    for (DownloadWidget* row : rows())
        if (row->isChecked()) list.push_back(row->downloadInfo());
}

void DownloadMgrWidget::onTaskStatusChanged(DownloadInfo info) {
    if (info.itemType == ITEM_UPDATE) return;
    DownloadWidget* row = rowOf(info.id);
    if (info.status != REMOVED) {
        if (row) row->setDownloadInfo(info);
        return;
    }
    // Removed by the user (its history row is gone) or with its game or emulator (its row reads
    // REMOVED): the page shows the history as it is now.
    if (row) {
        for (int i = 0; i < m_lstDownload->count(); ++i) {
            QListWidgetItem* item = m_lstDownload->item(i);
            if (m_lstDownload->itemWidget(item) == row) {
                delete m_lstDownload->takeItem(i);
                break;
            }
        }
    }
    requestReload();
}

void DownloadMgrWidget::on_btnRemove_clicked() {
    std::vector<uint64_t> ticked;
    const std::vector<DownloadWidget*> shown = rows();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if ((*it)->isChecked()) ticked.push_back((*it)->downloadInfo().id);
    for (const uint64_t id : ticked) DownloadMgr::removeTask(int(id));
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
    DownloadMgr::clearHistory();
    loadPage(0);
}
