#include "ui/download/DownloadWidget.h"

#include <QCheckBox>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <string>

#include "app/ZqUtil.h"
#include "base/AppUtil2.h"
#include "base/Log.h"
#include "db/DbUtil.h"
#include "db/Emulator.h"
#include "db/Game.h"
#include "dialogs/ModalRunner.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"
#include "records/DownloadUrl.h"
#include "records/EmuType.h"
#include "ui/common/GameActions.h"
#include "ui/common/SignalMgr.h"
#include "webapi/ZQHttp.h"

namespace {

QString sizeText(int64_t bytes) {
    return QString::fromStdString(ZqUtil::formatSize(uint64_t(bytes > 0 ? bytes : 0)));
}

// A platform's name as a row shows it; empty for the filters' "all platforms" code, which names
// no platform of a game or emulator, and for any code that is no platform.
QString rowPlatform(int64_t code) {
    return code == EmuType::ALLEMULATOR ? QString() : EmuType::name(int(code));
}

// The platform of the row's game or emulator as the library has it; empty for anything else, or
// when the library no longer holds it. For a game whose emulator is not installed yet, `emulator`
// gets that emulator's name: the manager fetches it with the game, in the same task and total.
QString platformOf(int32_t itemType, int32_t sourceId, QString* emulatorName) {
    emulatorName->clear();
    if (itemType == ITEM_GAME) {
        db::Game game;
        if (!DbUtil::getById(sourceId, game)) return QString();
        const QString platform = rowPlatform(game.emu_type);
        if (platform.isEmpty()) return QString();
        db::Emulator emulator;
        if (game.emu_type != EmuType::PC && DbUtil::getEmulatorByType(int32_t(game.emu_type), emulator) &&
            !emulator.installed)
            *emulatorName = QString::fromStdString(emulator.name);
        return platform;
    }
    if (itemType == ITEM_EMULATOR) {
        db::Emulator emulator;
        if (DbUtil::getById(sourceId, emulator)) return rowPlatform(emulator.emu_type);
    }
    return QString();
}

// A row as wide as this or wider keeps its sizes, time and status on one line beside a large
// picture; a narrower one packs tighter (see arrange).
constexpr int kWideRow = 660;
constexpr int kWidePicture = 90;
constexpr int kNarrowPicture = 64;
constexpr int kWideGap = 24;
constexpr int kNarrowGap = 12;
constexpr int kWideButtonsGap = 16;
constexpr int kTextGap = 12;

// A label whose text is shortened with an ellipsis where its room is narrower than the text, the
// whole text then in its tool tip. It asks for its text's width, and takes less.
class ElidingLabel : public QLabel {
public:
    explicit ElidingLabel(QWidget* parent) : QLabel(parent) { setProperty("elides", true); }
    QSize minimumSizeHint() const override {
        QSize least = QLabel::minimumSizeHint();
        least.setWidth(std::min(least.width(), fontMetrics().horizontalAdvance(QStringLiteral("MMM\u2026"))));
        return least;
    }

protected:
    bool event(QEvent* event) override {
        // The tool tip is asked for when it is to be shown: the text and the room as they are then.
        if (event->type() == QEvent::ToolTip)
            setToolTip(fontMetrics().horizontalAdvance(text()) > contentsRect().width() ? text() : QString());
        return QLabel::event(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect room = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
        style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), shown,
                              foregroundRole());
    }
};

QPushButton* makeButton(const char* name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedWidth(75);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

DownloadWidget::DownloadWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DownloadWidget"));
    resize(690, 92);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_frmCard = new QFrame(this);
    m_frmCard->setObjectName(QStringLiteral("frmCard"));
    m_frmCard->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(m_frmCard);

    auto* row = new QHBoxLayout(m_frmCard);
    m_row = row;
    row->setSpacing(kWideGap);
    // The same padding on both sides: edgeInset() is the check box's and the last button's.
    row->setContentsMargins(9, 9, 9, 9);
    m_chk = new QCheckBox(m_frmCard);
    m_chk->setObjectName(QStringLiteral("chk"));
    row->addWidget(m_chk);

    m_lblIco = new QLabel(m_frmCard);
    m_lblIco->setObjectName(QStringLiteral("lblIco"));
    m_lblIco->setFixedSize(kWidePicture, kWidePicture);
    m_lblIco->setScaledContents(true);
    row->addWidget(m_lblIco);

    auto* column = new QVBoxLayout();
    m_column = column;
    column->setSpacing(0);
    auto* nameLine = new QHBoxLayout();
    // The platform is a word of its own beside the name, never run into it.
    nameLine->setSpacing(10);
    // The name and the status (a failure's reason) are as long as they come: shortened with an
    // ellipsis to the room they get, whole in their tool tips; they never hold the row wide.
    m_lblName = new ElidingLabel(m_frmCard);
    m_lblName->setObjectName(QStringLiteral("lblName"));
    m_lblName->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Tells apart two rows of one name (the same game on two platforms).
    m_lblPlatform = new QLabel(m_frmCard);
    m_lblPlatform->setObjectName(QStringLiteral("lblPlatform"));
    m_lblPlatform->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_lblPlatform->setTextFormat(Qt::PlainText);
    m_lblPlatform->hide();
    nameLine->addWidget(m_lblName);
    nameLine->addWidget(m_lblPlatform);
    nameLine->addStretch(1);
    column->addLayout(nameLine, 1);
    m_pb = new QProgressBar(m_frmCard);
    m_pb->setObjectName(QStringLiteral("pb"));
    m_pb->setFixedHeight(6);
    m_pb->setTextVisible(false);
    column->addWidget(m_pb);
    auto* bottom = new QHBoxLayout();
    m_bottom = bottom;
    // The sizes, the time and the status never run into each other.
    bottom->setSpacing(kTextGap);
    m_lblSize = new QLabel(m_frmCard);
    m_lblSize->setObjectName(QStringLiteral("lblSize"));
    m_lblSize->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_lblLossTime = new QLabel(m_frmCard);
    m_lblLossTime->setObjectName(QStringLiteral("lblLossTime"));
    m_lblLossTime->setAlignment(Qt::AlignCenter);
    m_lblSpeed = new ElidingLabel(m_frmCard);
    m_lblSpeed->setObjectName(QStringLiteral("lblSpeed"));
    m_lblSpeed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bottom->addWidget(m_lblSize, 1);
    bottom->addWidget(m_lblLossTime, 1);
    bottom->addWidget(m_lblSpeed, 1);
    column->addLayout(bottom, 1);
    // A narrow row's second line of text: the time and the status under the sizes.
    m_statusLine = new QHBoxLayout();
    m_statusLine->setSpacing(kTextGap);
    column->addLayout(m_statusLine, 0);
    row->addLayout(column, 1);

    // The task's name and a failure's reason come from outside: shown as they are, never as rich text.
    for (QLabel* label : {m_lblName, m_lblSize, m_lblLossTime, m_lblSpeed})
        label->setTextFormat(Qt::PlainText);

    auto* buttons = new QHBoxLayout();
    m_buttons = buttons;
    buttons->setContentsMargins(kWideButtonsGap, 0, 0, 0);
    m_btnPause = makeButton("btnPause", m_frmCard);
    m_btnPause->setIconSize(QSize(32, 32));
    m_btnRun = makeButton("btnRun", m_frmCard);
    m_btnRun->setIconSize(QSize(32, 32));
    m_btnRemove = makeButton("btnRemove", m_frmCard);
    buttons->addWidget(m_btnPause);
    buttons->addWidget(m_btnRun);
    buttons->addWidget(m_btnRemove);
    row->addLayout(buttons);

    m_lblSize->setText(QStringLiteral("0KB"));
    m_lblSpeed->setText(QStringLiteral("0KB/S"));
    setAttribute(Qt::WA_StyledBackground);
    setMouseTracking(true);
    m_pb->setValue(0);
    retranslate();

    m_clock.start();
    m_tick = new QTimer(this);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &DownloadWidget::showRun);
    m_stallCheck = new QTimer(this);
    m_stallCheck->setSingleShot(true);
    // Never early: a check before the stall's moment would find no stall and leave the row to the
    // next tick, a second later.
    m_stallCheck->setTimerType(Qt::PreciseTimer);
    connect(m_stallCheck, &QTimer::timeout, this, &DownloadWidget::showRun);

    connect(m_btnPause, &QPushButton::clicked, this, &DownloadWidget::on_btnPause_clicked);
    connect(m_btnRemove, &QPushButton::clicked, this, &DownloadWidget::on_btnRemove_clicked);
    connect(m_btnRun, &QPushButton::clicked, this, &DownloadWidget::on_btnRun_clicked);
    if (SignalMgr::instance) {
        connect(SignalMgr::instance, &SignalMgr::gameRemoved, this, &DownloadWidget::onGameRemoved);
        connect(SignalMgr::instance, &SignalMgr::emulatorRemoved, this, &DownloadWidget::onEmulatorRemoved);
    }
}

bool DownloadWidget::isChecked() const {
    return m_chk->isChecked();
}

int DownloadWidget::edgeInset() const {
    // The border comes from the style sheet, known once the card is polished.
    m_frmCard->ensurePolished();
    return m_frmCard->frameWidth() + m_frmCard->layout()->contentsMargins().left();
}

void DownloadWidget::retranslate() {
    m_btnPause->setText(tr("暂停"));
    m_btnRun->setText(tr("运行"));
    m_btnRemove->setText(tr("删除"));
}

void DownloadWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        setDownloadInfo(m_info);
    }
    QWidget::changeEvent(event);
}

void DownloadWidget::arrange() {
    const bool narrow = width() < kWideRow;
    if (narrow == m_narrow) return;
    m_narrow = narrow;
    m_row->setSpacing(narrow ? kNarrowGap : kWideGap);
    m_buttons->setContentsMargins(narrow ? 0 : kWideButtonsGap, 0, 0, 0);
    // The picture keeps its place at the row's left, smaller, so the row keeps its height.
    const int side = narrow ? kNarrowPicture : kWidePicture;
    m_lblIco->setFixedSize(side, side);
    // The time and the status go under the sizes, or back beside them.
    for (QLabel* label : {m_lblLossTime, m_lblSpeed}) {
        m_bottom->removeWidget(label);
        m_statusLine->removeWidget(label);
    }
    QHBoxLayout* line = narrow ? m_statusLine : m_bottom;
    m_lblLossTime->setAlignment(narrow ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    line->addWidget(m_lblLossTime, narrow ? 0 : 1);
    line->addWidget(m_lblSpeed, 1);
}

void DownloadWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void DownloadWidget::setDownloadInfo(const DownloadInfo& info) {
    // Read from the library once per item, not on every progress report.
    if (!m_platformKnown || info.itemType != m_info.itemType || info.sourceId != m_info.sourceId) {
        m_platform = platformOf(info.itemType, info.sourceId, &m_carriedEmulator);
        m_platformKnown = true;
    }
    const int previous = m_info.status;
    m_info = info;
    // A finished or removed task no longer fetches its emulator: the note is only for the way there.
    const bool carries = !m_carriedEmulator.isEmpty() && info.status != FINISHED && info.status != REMOVED;
    const QString platform = carries ? tr("%1 · 含模拟器 %2").arg(m_platform, m_carriedEmulator) : m_platform;
    m_lblPlatform->setText(platform);
    m_lblPlatform->setVisible(!platform.isEmpty());
    // The task's own name: the worker's title names the file under way ("<game> - <emulator>.zip"
    // while it fetches the emulator), which is no name for the row.
    m_lblName->setText(info.name.isEmpty() ? info.title : info.name);
    m_lblSize->setText(QStringLiteral("%1/%2").arg(sizeText(info.downloadedSize + info.cacheSize),
                                                   sizeText(info.totalSize)));

    // A finished task has nothing to pause: a game offers its run, anything else no button; a
    // removed one offers nothing at all.
    const bool runs = info.status == FINISHED && info.itemType == ITEM_GAME;
    m_btnRun->setVisible(runs);
    m_btnPause->setVisible(info.status != FINISHED && info.status != REMOVED);
    // A hidden pause button keeps its room unless the run button stands in its place, so the bar
    // and the status line end where every other row's do.
    QSizePolicy pausePolicy = m_btnPause->sizePolicy();
    pausePolicy.setRetainSizeWhenHidden(!runs);
    m_btnPause->setSizePolicy(pausePolicy);
    // The time is a running download's: any other status shows none rather than a stale or zero one.
    if (info.status != DOWNLOADING) m_lblLossTime->clear();

    switch (info.status) {
        case IDLE:
            m_lblSpeed->setText(tr("就绪"));
            m_btnPause->setText(tr("暂停"));
            break;
        case READY:
        case READY_OK:
            m_lblSpeed->setText(tr("准备下载"));
            m_btnPause->setText(tr("暂停"));
            break;
        case DOWNLOADING:
            m_btnPause->setText(tr("暂停"));
            // Until the run has a speed to tell, the line keeps a running run's last speed, but never
            // the word of the state before it ("已暂停" beside "暂停").
            if (previous != DOWNLOADING) m_lblSpeed->clear();
            sampleRun(info, previous);
            showRun();
            break;
        case PAUSE:
            m_lblSpeed->setText(tr("已暂停"));
            m_btnPause->setText(tr("恢复"));
            break;
        case UNZIPING:
            m_lblSpeed->setText(tr("解压中"));
            m_btnPause->setText(tr("暂停"));
            break;
        case INSTALLING:
            m_lblSpeed->setText(tr("安装中"));
            m_btnPause->setText(tr("暂停"));
            break;
        case FAILED:
            m_lblSpeed->setText(info.reason);
            m_btnPause->setText(tr("重试"));
            break;
        case FINISHED:
            m_lblSpeed->setText(tr("下载成功"));
            m_lblLossTime->setText(QString());
            m_pb->setValue(100);
            break;
        case REMOVED:
            m_lblSpeed->setText(tr("已删除"));
            break;
        default:
            break;
    }
    if (info.status != DOWNLOADING) {
        m_tick->stop();
        m_stallCheck->stop();
        m_samples.clear();
    }
    // A restored or paused row shows how far it got, not an empty bar.
    if (info.status != DOWNLOADING && info.status != FINISHED && info.totalSize > 0)
        m_pb->setValue(info.progress());
    // Unpacking and an installer cannot be paused: the button stays, greyed.
    m_btnPause->setEnabled(info.status != UNZIPING && info.status != INSTALLING && info.status != FINISHED &&
                           info.status != REMOVED);
    m_lblSize->setVisible(info.totalSize > 0);
    m_lblLossTime->setVisible(info.totalSize > 0 && !m_lblLossTime->text().isEmpty());
}

void DownloadWidget::sampleRun(const DownloadInfo& info, int previousStatus) {
    const qint64 now = m_clock.elapsed();
    const int64_t bytes = info.downloadedSize;
    // A new run, or a transfer that started its file over: the bytes before tell nothing of now.
    if (previousStatus != DOWNLOADING || m_samples.empty() || bytes < m_samples.back().bytes) {
        m_samples.clear();
        m_grewAt = now;
    } else if (bytes > m_samples.back().bytes) {
        m_grewAt = now;
    }
    m_samples.push_back({now, bytes});
    // One sample at or before the window's start stays: it holds the bytes the window begins with.
    while (m_samples.size() > 2 && m_samples[1].at <= now - kSpeedWindowMs) m_samples.pop_front();
    if (!m_tick->isActive()) m_tick->start();
}

bool DownloadWidget::stalled() const {
    if (m_info.status != DOWNLOADING || m_samples.empty()) return false;
    if (m_clock.elapsed() - m_grewAt < kStallMs) return false;
    // With every byte in, the worker checks or unpacks what came: no server is being waited for.
    return m_info.totalSize <= 0 || m_info.downloadedSize + m_info.cacheSize < m_info.totalSize;
}

void DownloadWidget::showRun() {
    const DownloadInfo& info = m_info;
    if (info.status != DOWNLOADING) return;
    const bool waiting = stalled();
    if (waiting) m_lblSpeed->setText(tr("等待服务器响应"));
    // The next look comes at the moment the bytes' silence would make a stall; a check that came
    // before bytes grew again looks again then.
    const qint64 quiet = m_clock.elapsed() - m_grewAt;
    if (!waiting && !m_samples.empty() && quiet < kStallMs) m_stallCheck->start(int(kStallMs - quiet));
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    const int64_t elapsed = now - info.startTime;
    // Within the run's first second there is no speed to tell yet.
    if (elapsed > 0 && info.totalSize > 0) {
        m_lblLossTime->setText(QString::fromStdString(
            ZqUtil::formatDuration(uint64_t(info.startTime > 0 ? info.startTime : 0), uint64_t(now))));
        if (!waiting) {
            int64_t rate = info.downloadedSize / elapsed;
            if (!m_samples.empty()) {
                // The bytes of the last kSpeedWindowMs up to the latest report; until the row has
                // seen a second of the run, the run's average stands in.
                const Sample& first = m_samples.front();
                const Sample& last = m_samples.back();
                const qint64 span =
                    first.at <= last.at - kSpeedWindowMs ? kSpeedWindowMs : last.at - first.at;
                if (span >= 1000) rate = (last.bytes - first.bytes) * 1000 / span;
            }
            m_lblSpeed->setText(sizeText(rate) + QStringLiteral("/S"));
        }
        m_pb->setValue(info.progress());
    }
    m_lblLossTime->setVisible(info.totalSize > 0 && !m_lblLossTime->text().isEmpty());
}

void DownloadWidget::resume() {
    const int taskId = int(m_info.id);
    const int32_t sourceId = m_info.sourceId;
    if (m_info.itemType == ITEM_GAME) {
        const std::shared_ptr<tagDownloadTaskItem> item = DownloadMgr::findTaskItem(sourceId);
        if (!item) {
            // Nothing of the manager's to fill: the task could only fail for want of an address.
            AppUtil2::error(tr("获取下载地址失败"));
            return;
        }
        if (DownloadMgr::needsUrls(item)) {
            // A task restored from the history comes without addresses. The request waits in a
            // nested event loop, in which a reload of the page may delete this row: it runs after
            // the click's handling, on values only.
            ModalRunner::later(ModalRunner::dialogParent(this),
                               [taskId, sourceId, item] { fetchUrlsAndStart(taskId, sourceId, item); });
            return;
        }
    }
    DownloadMgr::startTask(taskId);
}

void DownloadWidget::fetchUrlsAndStart(int taskId, int32_t sourceId,
                                       const std::shared_ptr<tagDownloadTaskItem>& item) {
    apifox::DownloadUrl urls;
    auto errorText = std::make_shared<std::string>();
    const Status status =
        ZQHttp::statusOf(ZQHttp::getDownloadUrl(uint64_t(sourceId), urls, errorText), errorText);
    if (!status) {
        AppUtil2::error(status.text());
        return;
    }
    if (!DownloadMgr::setItemUrls(item, urls)) {
        AppUtil2::error(tr("获取下载地址失败"));
        return;
    }
    DownloadMgr::startTask(taskId);
}

void DownloadWidget::on_btnPause_clicked() {
    // The status rather than the button's text decides: the text is a translation.
    if (m_info.status == PAUSE || m_info.status == FAILED)
        resume();
    else
        DownloadMgr::pauseTask(int(m_info.id));
}

void DownloadWidget::on_btnRemove_clicked() {
    DownloadMgr::removeTask(int(m_info.id));
    AppUtil2::success(tr("删除成功"));
}

void DownloadWidget::on_btnRun_clicked() {
    db::Game game;
    if (!DbUtil::getById(m_info.sourceId, game)) {
        AppUtil2::error(tr("不存在该游戏"));
        return;
    }
    // The start waits in dialogs and for the game's end, while a reload may delete this row.
    ModalRunner::later(ModalRunner::dialogParent(this), [game] { GameActions::launchGame(game, nullptr); });
}

void DownloadWidget::markRemoved() {
    // Shown only: the download layer keeps the history (DownloadMgr::sourceRemoved).
    DownloadInfo removed = m_info;
    removed.status = REMOVED;
    setDownloadInfo(removed);
}

void DownloadWidget::onGameRemoved(uint64_t gameId) {
    if (m_info.itemType == ITEM_GAME && uint64_t(int64_t(m_info.sourceId)) == gameId) markRemoved();
}

void DownloadWidget::onEmulatorRemoved(uint64_t emuId) {
    if (m_info.itemType == ITEM_EMULATOR && uint64_t(int64_t(m_info.sourceId)) == emuId) markRemoved();
}
