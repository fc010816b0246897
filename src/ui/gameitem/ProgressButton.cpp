#include "ui/gameitem/ProgressButton.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <optional>

#include "base/AppConfig.h"
#include "base/Log.h"
#include "db/DbUtil.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"
#include "ui/common/SignalMgr.h"

namespace {

float percentOf(const DownloadInfo& info) {
    if (info.totalSize <= 0) return 0;
    const uint64_t done = uint64_t(info.downloadedSize) + uint64_t(info.cacheSize);
    return float(done * 100 / uint64_t(info.totalSize));
}

bool isLive(int32_t status) {
    return status != FAILED && status != FINISHED && status != REMOVED;
}

}  // namespace

ProgressButton::ProgressButton(QWidget* parent) : QProgressButton(parent) {
    setAttribute(Qt::WA_StyledBackground);
    // Before any owner connects to clicked, so this button's own slot always runs first.
    if (DownloadMgr::instance)
        connect(DownloadMgr::instance, &DownloadMgr::taskStatusChanged, this,
                &ProgressButton::onTaskStatusChanged);
    connect(this, &QPushButton::clicked, this, &ProgressButton::onClicked);
    // A start that is over (ended, or failed) gives the start offer back at once.
    if (SignalMgr::instance)
        connect(SignalMgr::instance, &SignalMgr::runningGameChanged, this, [this] {
            if (showsOfferText()) showState();
        });
}

ProgressButton::Offer ProgressButton::offerForGame(uint64_t gameId) {
    if (gameId == 0) return Offer::Start;
    db::Game row;
    if (DbUtil::getById<db::Game>(int64_t(gameId), row) && (row.installed || row.type == 2))
        return Offer::Start;
    return Offer::Fetch;
}

bool ProgressButton::showsOfferText() const {
    // A text the owner set in place of the offer stays the owner's.
    return m_taskId == 0 && !m_shownOfferText.isEmpty() && text() == m_shownOfferText;
}

bool ProgressButton::showsRunning() const {
    const uint64_t running = SignalMgr::runningGame();
    return m_taskId == 0 && m_offer == Offer::Start && m_itemType == ITEM_GAME && running != 0 &&
           int64_t(running) == int64_t(m_sourceId);
}

void ProgressButton::start(const std::shared_ptr<DownloadTask>& task) {
    if (!task) return;
    if (task->items.empty() || !task->items.front()) {
        LOG_WARN("task {} items is empty. id {}", task->name, task->id);
        return;
    }
    if (m_taskId != 0) {
        LOG_WARN("the task id neq 0 at start");
        return;
    }
    m_taskId = task->id;
    m_shownStatus = IDLE;
    refit();
    m_sourceId = task->items.front()->sourceId;
    m_itemType = task->items.front()->type;
    task->status = IDLE;
    // The manager's signal for the inserted task sets the text.
    if (DownloadMgr::instance) DownloadMgr::instance->insertTask(task);
}

void ProgressButton::bindItem(int32_t source, int32_t type) {
    if (source != m_sourceId || type != m_itemType) {
        m_taskId = 0;
        setProgress(0);
    }
    m_sourceId = source;
    m_itemType = type;
    if (!adoptLiveTask() && showsOfferText()) showState();
    refit();
}

bool ProgressButton::adoptLiveTask() {
    if (m_taskId != 0 || m_itemType == 0) return false;
    const std::optional<DownloadInfo> found = DownloadMgr::liveTask(m_itemType, m_sourceId);
    if (!found) return false;
    apply(*found, true);
    return true;
}

void ProgressButton::setOffer(Offer offer) {
    m_offer = offer;
    if (m_taskId == 0) showState();
}

void ProgressButton::setOfferTexts(const QString& fetch, const QString& start) {
    m_fetchText = fetch;
    m_startText = start;
    refit();
}

QStringList ProgressButton::stateTexts() const {
    return {offerText(Offer::Fetch),
            offerText(Offer::Start),
            tr("运行中"),
            tr("就绪"),
            tr("暂停"),
            tr("恢复"),
            tr("解压中"),
            tr("安装中")};
}

void ProgressButton::fitEveryState(int least) {
    m_fitLeast = least;
    m_fitOffersWhileIdle = false;
    refit();
}

void ProgressButton::fitOffersWhileIdle(int least) {
    m_fitLeast = least;
    m_fitOffersWhileIdle = true;
    refit();
}

void ProgressButton::refit() {
    if (m_fitLeast < 0) return;
    const bool idle = m_taskId == 0 && !showsRunning();
    const QStringList texts = m_fitOffersWhileIdle && idle
                                  ? QStringList{offerText(Offer::Fetch), offerText(Offer::Start)}
                                  : stateTexts();
    // As QPushButton::sizeHint measures a text, for each text in turn.
    QStyleOptionButton option;
    initStyleOption(&option);
    int width = m_fitLeast;
    for (const QString& text : texts) {
        option.text = text;
        const QSize contents = fontMetrics().size(Qt::TextShowMnemonic, text);
        width = std::max(width,
                         style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this).width());
    }
    setFixedWidth(width);
}

bool ProgressButton::event(QEvent* event) {
    const bool done = QProgressButton::event(event);
    switch (event->type()) {
        case QEvent::Polish:
        case QEvent::StyleChange:
        case QEvent::FontChange:
            refit();
            break;
        default:
            break;
    }
    return done;
}

QString ProgressButton::offerText(Offer offer) const {
    if (offer == Offer::Start) return m_startText.isEmpty() ? tr("启动") : m_startText;
    return m_fetchText.isEmpty() ? tr("获取") : m_fetchText;
}

void ProgressButton::onTaskStatusChanged(DownloadInfo info) {
    if (info.sourceId != m_sourceId || info.itemType != m_itemType) return;
    apply(info, false);
}

void ProgressButton::apply(const DownloadInfo& info, bool adopting) {
    m_taskId = int64_t(info.id);
    if (adopting && isLive(info.status)) setProgress(percentOf(info));
    switch (info.status) {
        case IDLE:
            setProgress(0);
            m_shownStatus = IDLE;
            break;
        case READY:
        case READY_OK:
            // Resolving is still "ready" to the user: a follower from the start keeps what it shows.
            if (!adopting) return;
            m_shownStatus = IDLE;
            break;
        case DOWNLOADING:
            setProgress(percentOf(info));
            m_shownStatus = DOWNLOADING;
            break;
        case PAUSE:
        case UNZIPING:
        case INSTALLING:
            m_shownStatus = info.status;
            break;
        case FAILED:
        case REMOVED:
            setProgress(0);
            m_offer = Offer::Fetch;
            m_taskId = 0;
            break;
        case FINISHED:
            setProgress(0);
            m_offer = Offer::Start;
            m_taskId = 0;
            break;
        default:
            // Outside the table: only the task changes.
            return;
    }
    showState();
}

void ProgressButton::showState() {
    // Before the text changes: a row that gives the button more room for a task's states does so
    // as the first of them shows.
    refit();
    if (m_taskId == 0) {
        m_shownOfferText = showsRunning() ? tr("运行中") : offerText(m_offer);
        setText(m_shownOfferText);
        return;
    }
    switch (m_shownStatus) {
        case IDLE:
            setText(tr("就绪"));
            break;
        case DOWNLOADING:
            setText(tr("暂停"));
            break;
        case PAUSE:
            setText(tr("恢复"));
            break;
        case UNZIPING:
            setText(tr("解压中"));
            break;
        case INSTALLING:
            setText(tr("安装中"));
            break;
        default:
            break;
    }
}

void ProgressButton::changeEvent(QEvent* event) {
    QProgressButton::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    refit();
    // A text the owner set in place of the offer is the owner's to translate again.
    if (m_taskId != 0 || (!m_shownOfferText.isEmpty() && text() == m_shownOfferText)) showState();
}

void ProgressButton::onClicked() {
    if (m_taskId == 0) return;  // the owner's slot, which runs next, decides
    LOG_DEBUG("on clicked. taskId {}, status {}", m_taskId, taskStatusName(m_shownStatus));
    const int id = int(m_taskId);
    // What the button shows decides: a download pauses, a paused one goes on, a waiting one is
    // taken back; unpacking and installing run to their end.
    switch (m_shownStatus) {
        case DOWNLOADING:
            DownloadMgr::pauseTask(id);
            break;
        case PAUSE:
            DownloadMgr::startTask(id);
            break;
        case IDLE:
            DownloadMgr::removeTask(id);
            m_taskId = 0;
            break;
        default:
            break;
    }
}
