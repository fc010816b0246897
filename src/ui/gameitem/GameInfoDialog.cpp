#include "ui/gameitem/GameInfoDialog.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QResizeEvent>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/ZqUtil.h"
#include "base/AppUtil2.h"
#include "base/Log.h"
#include "db/DbConvert.h"
#include "dialogs/ModalRunner.h"
#include "picturecache/DownloadItemMgr.h"
#include "ui/common/CatalogueNames.h"
#include "ui/common/GameActions.h"
#include "ui/gameitem/DescriptionEdit.h"
#include "ui/gameitem/PictureDialog.h"
#include "ui/gameitem/ProgressButton.h"
#include "webapi/ZQHttp.h"
#include "widgets/BusyRequest.h"
#include "widgets/QtCarousel.h"
#include "widgets/QtStarRating.h"

namespace {

// Catalogue texts (names, the sharer, the source) are shown as they are, never as rich text.
QLabel* label(const QString& name, QWidget* parent) {
    auto* made = new QLabel(parent);
    made->setObjectName(name);
    made->setTextFormat(Qt::PlainText);
    return made;
}

QFont boldFont(const QFont& base, int points) {
    QFont font = base;
    font.setPointSize(points);
    font.setBold(true);
    return font;
}

// The leading decimal digits of a text as a number; 0 without any.
long long leadingNumber(const std::string& text) {
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        if (value > 100000000000LL) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A picture file cut to the target's shape and rounded, for the icon and the screenshots.
QPixmap roundedCover(const QString& path, const QSize& size) {
    return AppUtil2::roundedPixmap(ZqUtil::cropPixmap(size, QPixmap(path)), size, 8);
}

}  // namespace

GameInfoDialog::GameInfoDialog(apifox::Game game, QWidget* parent)
    : BaseDialog(parent), m_game(std::move(game)) {
    setObjectName(QStringLiteral("GameInfoDialog"));
    resize(729, 608);
    const Frame frame = buildFrame(QStringLiteral("verticalLayout"), 1);
    QWidget* central = frame.central;
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(16, 16, 16, 16);
    centralLayout->setSpacing(16);

    centralLayout->addWidget(buildInfoRow(central));
    buildDescriptionAndShots(central, centralLayout);

    connect(m_btnStart, &QPushButton::clicked, this, &GameInfoDialog::on_btnStart_clicked);
    connect(m_wigBanner, &QtCarousel::clicked, this, &GameInfoDialog::onCarouselClicked);

    retranslate();
    m_lblGameName->setText(tr("名称"));
    m_btnStart->setText(tr("启动"));
    initView();
    initTitleBar(frame.titleBar);
}

// The head row: the icon, the names and facts, the start button.
QWidget* GameInfoDialog::buildInfoRow(QWidget* central) {
    auto* widInfo = new QWidget(central);
    widInfo->setObjectName(QStringLiteral("widInfo"));
    auto* infoRow = new QHBoxLayout(widInfo);
    infoRow->setSpacing(20);
    infoRow->setContentsMargins(0, 0, 0, 0);
    m_lblIco = label(QStringLiteral("lblIco"), widInfo);
    m_lblIco->setFixedSize(100, 100);
    m_lblIco->setScaledContents(true);
    infoRow->addWidget(m_lblIco, 0, Qt::AlignTop);

    // The get/start button under the game's facts, in line with them: it acts on what they name.
    QVBoxLayout* facts = buildFactsColumn(widInfo);
    m_btnStart = new ProgressButton(widInfo);
    m_btnStart->setObjectName(QStringLiteral("btnStart"));
    m_btnStart->fitEveryState(80);
    m_btnStart->setMinimumHeight(30);
    m_btnStart->setAutoDefault(false);
    facts->addSpacing(4);
    facts->addWidget(m_btnStart, 0, Qt::AlignLeft);
    infoRow->addLayout(facts, 1);
    return widInfo;
}

QVBoxLayout* GameInfoDialog::buildFactsColumn(QWidget* widInfo) {
    auto* column = new QVBoxLayout();
    column->setSpacing(6);
    m_lblGameName = label(QStringLiteral("lblGameName"), widInfo);
    column->addWidget(m_lblGameName);
    auto* originalRow = new QHBoxLayout();
    m_lblON = label(QStringLiteral("lblON"), widInfo);
    m_lblOriginalName = label(QStringLiteral("lblOriginalName"), widInfo);
    originalRow->addWidget(m_lblON);
    originalRow->addWidget(m_lblOriginalName, 1);
    column->addLayout(originalRow);
    auto* factsRow = new QHBoxLayout();
    factsRow->setSpacing(10);
    m_lblLanguage = label(QStringLiteral("lblLanguage"), widInfo);
    m_lblEmuType = label(QStringLiteral("lblEmuType"), widInfo);
    m_lblSize = label(QStringLiteral("lblSize"), widInfo);
    m_lblCategory = label(QStringLiteral("lblCategory"), widInfo);
    m_rating = new QtStarRating(widInfo);
    m_rating->setObjectName(QStringLiteral("rating"));
    for (QWidget* w : {static_cast<QWidget*>(m_lblLanguage), static_cast<QWidget*>(m_lblEmuType),
                       static_cast<QWidget*>(m_lblSize), static_cast<QWidget*>(m_lblCategory),
                       static_cast<QWidget*>(m_rating)})
        factsRow->addWidget(w);
    factsRow->addStretch(1);
    column->addLayout(factsRow);
    return column;
}

// The description under its heading, then the screenshots under theirs.
void GameInfoDialog::buildDescriptionAndShots(QWidget* central, QVBoxLayout* centralLayout) {
    m_lbl = label(QStringLiteral("lbl"), central);
    m_lbl->setFont(boldFont(m_lbl->font(), 12));
    centralLayout->addWidget(m_lbl);
    auto* description = new DescriptionEdit(central);
    m_edtDesc = description;
    m_edtDesc->setObjectName(QStringLiteral("edtDesc"));
    m_edtDesc->setReadOnly(true);
    m_edtDesc->setUndoRedoEnabled(false);
    m_edtDesc->setAcceptRichText(false);
    centralLayout->addWidget(m_edtDesc);
    // The dialog is as high as what it holds: the description's box follows its text.
    connect(description, &DescriptionEdit::heightFitted, this, &GameInfoDialog::fitToContents);
    m_label = label(QStringLiteral("label"), central);
    m_label->setFont(boldFont(m_label->font(), 12));
    centralLayout->addWidget(m_label);
    m_wigBanner = new QtCarousel(central);
    m_wigBanner->setObjectName(QStringLiteral("wigBanner"));
    centralLayout->addWidget(m_wigBanner);
    m_wigBanner->installEventFilter(this);
}

bool GameInfoDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_wigBanner && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width()) fitShotStrip();
    }
    return BaseDialog::eventFilter(watched, event);
}

void GameInfoDialog::fitToContents() {
    if (QLayout* top = layout()) top->activate();
    const int before = height();
    resize(width(), sizeHint().height());
    // Shown already (over the window, centred on it): it stays centred where it stood.
    if (isVisible() && parentWidget()) move(x(), y() + (before - height()) / 2);
}

void GameInfoDialog::fitShotStrip() {
    // A still row shows no indicator: its strip would only widen the margin under the pictures.
    const bool inside = !m_wigBanner->hasControls();
    const int before = m_wigBanner->height();
    m_wigBanner->setIndicatorInside(inside);
    // Once the layout pass that may have brought this about is over: a resize inside it is undone.
    if (m_wigBanner->minimumHeight() != before) QTimer::singleShot(0, this, &GameInfoDialog::fitToContents);
}

GameInfoDialog::~GameInfoDialog() = default;

void GameInfoDialog::retranslate() {
    setWindowTitle(tr("游戏信息"));
    m_lblON->setText(tr("原名："));
    m_lbl->setText(tr("游戏介绍"));
    m_label->setText(tr("游戏截图"));
}

QString GameInfoDialog::translateLanguages(const apifox::Game& game) {
    return CatalogueNames::shownList(QString::fromStdString(game.language.value_or(std::string())));
}

void GameInfoDialog::showGameInfo(uint64_t gameId, QWidget* parent) {
    QWidget* window = ModalRunner::dialogParent(parent);
    QPointer<QWidget> guard(window);
    BusyRequest::start(window, [gameId, guard, hadWindow = window != nullptr]() -> BusyRequest::Answer {
        auto errorText = std::make_shared<std::string>();
        auto record = std::make_shared<apifox::Game>();
        const Status status =
            ZQHttp::statusOf(ZQHttp::getGameInfo(*record, int32_t(gameId), errorText), errorText);
        return [status, record, gameId, guard, hadWindow] {
            if (hadWindow && !guard) return;
            if (status) {
                GameInfoDialog dialog(*record, guard.data());
                ModalRunner::exec(dialog);
                return;
            }
            LOG_ERROR("get game info fail. errorString {}, gameId {}", status.reason().toStdString(), gameId);
            AppUtil2::error(status.text());
        };
    });
}

void GameInfoDialog::initView() {
    if (DownloadItemMgr::initialized()) {
        QPointer<QLabel> icon(m_lblIco);
        DownloadItemMgr::get(ZqUtil::imageUrl(m_game.icon))->into([icon](const QString& path) {
            if (icon) icon->setPixmap(roundedCover(path, icon->size()));
        });
    }

    const uint64_t id = uint64_t(leadingNumber(m_game.gameid));
    m_btnStart->setOffer(ProgressButton::offerForGame(id));
    m_btnStart->bindItem(int32_t(id), 1);

    m_lblGameName->setText(QString::fromStdString(m_game.gamename));
    m_lblOriginalName->setText(QString::fromStdString(m_game.orgname.value_or(std::string())));
    m_lblSize->setText(QString::fromStdString(m_game.size) + QLatin1Char('M'));
    m_lblEmuType->setText(QString::fromStdString(m_game.emulatorshortname));
    m_lblCategory->setText(CatalogueNames::shown(QString::fromStdString(m_game.categoryshortname)));
    m_lblLanguage->setText(translateLanguages(m_game));
    m_edtDesc->setText(QString::fromStdString(m_game.description.value_or(std::string())));

    m_wigBanner->setDisplayMode(QtCarousel::Row);
    m_wigBanner->setAlignment(Qt::AlignCenter);
    m_wigBanner->setArrowsInside(false);
    m_wigBanner->setArrowMode(QtCarousel::ArrowsAlways);
    m_wigBanner->setMaxVisible(3);
    m_wigBanner->setIndicatorInside(false);
    m_wigBanner->setAutoPlay(false);

    m_rating->setRating(int(leadingNumber(m_game.rating.value_or(std::string()))));
    m_btnStart->setFocus();
    m_wigBanner->setItemSize(QSize(180, 120));
    fitShotStrip();

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pictures.clear();
        m_slots.clear();
    }
    const std::vector<std::string> screens = m_game.allscreens.value_or(std::vector<std::string>());
    if (!DownloadItemMgr::initialized()) return;
    const int count = int(screens.size());
    QPointer<QtCarousel> carousel(m_wigBanner);
    for (int slot = 0; slot < count; ++slot) {
        const std::string& screen = screens[std::size_t(slot)];
        DownloadItemMgr::get(ZqUtil::imageUrl(screen))
            ->into([carousel, this, slot, count](const QString& path) {
                // The carousel is the dialog's child: while it exists, so does the dialog.
                if (carousel) onScreenshot(path, slot, count);
            });
    }
}

void GameInfoDialog::onScreenshot(const QString& path, int slot, int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pictureSize.isValid()) {
        const QPixmap first(path);
        m_pictureSize = first.width() < first.height() ? QSize(120, 180) : QSize(180, 120);
        m_wigBanner->setItemSize(m_pictureSize);
    }
    BannerItem item;
    item.pixmap = roundedCover(path, m_pictureSize);
    item.userData = path;
    // The pictures arrive in any order; the carousel shows them in the reply's.
    const int at = int(std::upper_bound(m_slots.begin(), m_slots.end(), slot) - m_slots.begin());
    m_slots.insert(at, slot);
    m_pictures.insert(at, item);
    if (m_pictures.size() == count) {
        m_wigBanner->setItems(m_pictures);
        fitShotStrip();
    }
}

QList<BannerItem> GameInfoDialog::pictures() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pictures;
}

QSize GameInfoDialog::pictureSize() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pictureSize;
}

void GameInfoDialog::on_btnStart_clicked() {
    db::Game converted;
    const Status made = toDbGame(m_game, converted);
    if (!made) {
        LOG_ERROR("game {} cannot be got", m_game.gameid);
        AppUtil2::error(made.text(), this);
        return;
    }
    GameActions::gameButtonClicked(converted, m_btnStart);
}

void GameInfoDialog::onCarouselClicked(int index, QVariant data) {
    (void)data;
    QList<BannerItem> full;
    for (const BannerItem& item : pictures()) {
        BannerItem copy;
        copy.pixmap = QPixmap(item.userData.toString());
        full.append(copy);
    }
    if (full.isEmpty()) return;
    PictureDialog dialog(QString::fromStdString(m_game.gamename), full, index, this);
    ModalRunner::exec(dialog);
}
