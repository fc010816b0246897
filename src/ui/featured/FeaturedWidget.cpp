#include "ui/featured/FeaturedWidget.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLayoutItem>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QThreadPool>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/ThemeSheet.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/AppUtil2.h"
#include "base/DesktopOpener.h"
#include "base/Handler.h"
#include "base/Log.h"
#include "base/PoolTask.h"
#include "db/DbConvert.h"
#include "picturecache/DownloadItemMgr.h"
#include "ui/gameitem/GameInfoDialog.h"
#include "ui/gameitem/GameItem.h"
#include "ui/gameitem/NewItem.h"
#include "ui/gameitem/WeekItem.h"
#include "webapi/ZQHttp.h"
#include "widgets/QtCarousel.h"
#include "widgets/QtFcLabel.h"
#include "widgets/QtListWidget2.h"
#include "widgets/QtStarRating.h"

namespace {

constexpr char kShopPicturePath[] = "/images/zqsbnew.jpg";
const QSize kBannerSize(560, 200);

// The page's measures: the content's side margins (at least), the shop card's least width beside
// the weekly list, each list's tile, and the one gap kept between any two tiles, cards or columns
// side by side, so the page reads as one grid.
constexpr int kSideMargin = 23;
constexpr int kShopWidth = 272;
constexpr int kWeekTile = 156;
constexpr int kWeekHeight = 208;
constexpr int kTile = 272;
constexpr int kTileGap = 16;
constexpr int kTileHeight = 224;
constexpr int kTileRows = 2;
constexpr int kNewTile = 272;
constexpr int kNewRow = 70;
// The weekly list's heading and the gap below it: the shop card starts level with the tiles.
constexpr int kHeadingHeight = 32;
constexpr int kHeadingGap = 12;

// How many tiles of `tile` pixels, with at least `gap` between two, fit in `room`; at least one.
int columnsIn(int room, int tile, int gap) {
    return std::max(1, (room + gap) / (tile + gap));
}

// How many tiles, `gap` apart, fill `room` with each as near `tile` pixels wide as can be; at least one.
int nearestColumns(int room, int tile, int gap) {
    return std::max(1, int(std::lround(double(room + gap) / double(tile + gap))));
}

}  // namespace

// A tile list's place in a layout. The list draws each tile in the middle of its cell (the tile and
// one gap), so the list reaches half a gap beyond its place on either side, and one pixel more on
// the right, which the list keeps free or it wraps the row: its tiles then line up with the edges of
// the place, as the page's other rows do. Its preferred width is the one the page gave it; the page
// only ever sets that and the list's widths as maxima, so it can always narrow again.
class TileListItem : public QWidgetItem {
public:
    TileListItem(QWidget* list, int least) : QWidgetItem(list), m_least(least) {}

    void setWidth(int width) {
        if (width == m_width) return;
        m_width = width;
        // The layouts up to the page's content are laid out again.
        widget()->updateGeometry();
    }
    QSize sizeHint() const override {
        const QSize hint = QWidgetItem::sizeHint();
        return QSize(m_width > 0 ? m_width : m_least, hint.height()).boundedTo(maximumSize());
    }
    QSize minimumSize() const override { return QSize(m_least, QWidgetItem::minimumSize().height()); }
    QSize maximumSize() const override {
        const QSize most = QWidgetItem::maximumSize();
        return QSize(m_width > 0 ? m_width : most.width(), most.height()).expandedTo(minimumSize());
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& place) override {
        const int width = std::min(place.width(), maximumSize().width());
        widget()->setGeometry(QRect(place.x() - kTileGap / 2, place.y(), width + kTileGap + 1,
                                    std::min(place.height(), widget()->maximumHeight())));
    }
    QRect geometry() const override {
        const QRect shown = widget()->geometry();
        return shown.adjusted(kTileGap / 2, 0, -(kTileGap - kTileGap / 2 + 1), 0);
    }

private:
    int m_least;
    int m_width = 0;
};

namespace {

// Gives every tile of `list` the width `width` (a featured game tile or a newest row).
void fitTiles(QListWidget* list, int width) {
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        QWidget* tile = list->itemWidget(item);
        if (auto* game = qobject_cast<GameItem*>(tile))
            game->setTileWidth(width);
        else if (auto* row = qobject_cast<NewItem*>(tile))
            row->setFixedWidth(width);
        else
            continue;
        item->setSizeHint(tile->size());
    }
}

// The leading decimal digits of a text as a number; 0 without any (an unreadable rating shows no
// stars).
int leadingNumber(const std::string& text) {
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || value > 100000) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

QLabel* headingIcon(const QString& name, const QString& picture, QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setObjectName(name);
    icon->setFixedSize(32, 32);
    icon->setScaledContents(true);
    icon->setPixmap(QPixmap(picture));
    return icon;
}

QLabel* heading(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);  // the themes make it a bold heading
    return label;
}

// The two-row tile lists: games past the second row are laid out below, out of sight.
void setUpTileList(QListWidget* list, const QSize& grid, int height, Qt::Alignment alignment) {
    list->setViewMode(QListView::IconMode);
    list->setFlow(QListView::LeftToRight);
    list->setMovement(QListView::Static);
    list->setResizeMode(QListView::Adjust);
    list->setGridSize(grid);
    list->setFixedHeight(height);
    list->setItemAlignment(alignment);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

}  // namespace

FeaturedWidget::FeaturedWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FeaturedWidget"));
    resize(883, 604);
    auto* page = new QVBoxLayout(this);
    page->setSpacing(0);
    page->setContentsMargins(9, 9, 9, 9);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrollFeatured"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page's width must not hang on its height: layTiles sets the height from the width, and a
    // scroll bar that came and went with the height would change the width again, without end.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidgetResizable(true);
    page->addWidget(scroll);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scroll->setWidget(content);
    m_content = content;
    auto* rows = new QVBoxLayout(content);
    rows->setSpacing(24);
    rows->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    m_rows = rows;

    m_wigBanner = new QtCarousel(content);
    m_wigBanner->setObjectName(QStringLiteral("wigBanner"));
    rows->addWidget(m_wigBanner);
    rows->addWidget(buildBannerFailure(content));
    rows->addLayout(buildWeekRow(content));
    rows->addLayout(buildListsRow(content));
    rows->addStretch();
    content->installEventFilter(this);

    initView();
    retranslate();
    connect(this, &FeaturedWidget::httpSuccessful, this, &FeaturedWidget::onHttpSuccessful);
    connect(m_wigBanner, &QtCarousel::clicked, this, &FeaturedWidget::onBannerItemClicked);
}

// The weekly hot list beside the gamepad-shop block.
QHBoxLayout* FeaturedWidget::buildWeekRow(QWidget* content) {
    auto* weekRow = new QHBoxLayout();
    weekRow->setSpacing(kTileGap);
    auto* week = new QWidget(content);
    week->setObjectName(QStringLiteral("widget"));
    auto* weekColumn = new QVBoxLayout(week);
    weekColumn->setSpacing(12);
    weekColumn->setContentsMargins(0, 0, 0, 2);
    auto* weekHeading = new QHBoxLayout();
    weekHeading->setContentsMargins(0, 0, 0, 0);
    weekHeading->addWidget(
        headingIcon(QStringLiteral("lblWeekHotIco"), QStringLiteral(":/icon/ic_hot.svg"), week));
    m_lblWeekHot = heading(QStringLiteral("lblWeekHot"), week);
    weekHeading->addWidget(m_lblWeekHot);
    weekHeading->addStretch();
    weekColumn->addLayout(weekHeading);
    m_lstWeek = new QtListWidget2(week);
    m_lstWeek->setObjectName(QStringLiteral("lstWeek"));
    setUpTileList(m_lstWeek, QSize(kWeekTile + kTileGap, kWeekHeight), kWeekHeight,
                  Qt::AlignLeft | Qt::AlignVCenter);
    m_lstWeek->setWrapping(false);
    m_weekPlace = new TileListItem(m_lstWeek, kWeekTile);
    weekColumn->addItem(m_weekPlace);
    // The weekly tiles keep their width and the grid's gap from the left edge; the shop card takes
    // the rest of the row, up to the right edge.
    weekRow->addWidget(week, 0);
    weekRow->addWidget(buildQrBlock(content), 1, Qt::AlignTop);
    return weekRow;
}

// What the banner's place shows when the carousel did not arrive: the reason and a retry, while
// the rest of the page shows what did arrive.
QWidget* FeaturedWidget::buildBannerFailure(QWidget* content) {
    m_bannerFailure = new QFrame(content);
    m_bannerFailure->setObjectName(QStringLiteral("frmBannerFailure"));
    m_bannerFailure->setFixedHeight(64);
    auto* layout = new QHBoxLayout(m_bannerFailure);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(12);
    m_lblBannerFailure = new QLabel(m_bannerFailure);
    m_lblBannerFailure->setObjectName(QStringLiteral("lblBannerFailure"));
    m_lblBannerFailure->setWordWrap(true);
    layout->addWidget(m_lblBannerFailure, 1);
    m_btnBannerRetry = new QPushButton(m_bannerFailure);
    m_btnBannerRetry->setObjectName(QStringLiteral("btnBannerRetry"));
    m_btnBannerRetry->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_btnBannerRetry);
    connect(m_btnBannerRetry, &QPushButton::clicked, this, &FeaturedWidget::retryBanners);
    m_bannerFailure->hide();
    return m_bannerFailure;
}

QWidget* FeaturedWidget::buildQrBlock(QWidget* content) {
    // The card starts level with the weekly tiles and is as high as they are; the picture and its
    // two lines lie in its middle (placeShopCard), however wide the row makes it.
    auto* qr = new QWidget(content);
    qr->setObjectName(QStringLiteral("widget_3"));
    qr->setMinimumWidth(kShopWidth);
    qr->setFixedHeight(kHeadingHeight + kHeadingGap + kWeekHeight);
    qr->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_shop = qr;
    m_lblBkQr = new QLabel(qr);
    m_lblBkQr->setObjectName(QStringLiteral("lblBkQr"));
    m_lblBkQr->setAlignment(Qt::AlignCenter);
    m_lblQr = new QLabel(qr);
    m_lblQr->setObjectName(QStringLiteral("lblQr"));
    m_lblQr->setFixedSize(128, 128);
    m_lblQrText = new QLabel(qr);
    m_lblQrText->setObjectName(QStringLiteral("lblQrText"));
    m_lblQrText->setAlignment(Qt::AlignCenter);
    m_lblQrText2 = new QLabel(qr);
    m_lblQrText2->setObjectName(QStringLiteral("lblQrText_2"));
    m_lblQrText2->setAlignment(Qt::AlignCenter);
    placeShopCard();
    qr->installEventFilter(this);
    return qr;
}

void FeaturedWidget::placeShopCard() {
    constexpr int top = kHeadingHeight + kHeadingGap;
    const int width = m_shop->width();
    m_lblBkQr->setGeometry(0, top, width, kWeekHeight);
    m_lblQr->move((width - m_lblQr->width()) / 2, top + 12);
    m_lblQrText->setGeometry(5, top + 146, width - 10, 28);
    m_lblQrText2->setGeometry(5, top + 174, width - 10, 24);
}

// The rank tabs over the rank list and the recommended list; the newest list on the right.
QHBoxLayout* FeaturedWidget::buildListsRow(QWidget* content) {
    auto* listsRow = new QHBoxLayout();
    listsRow->setSpacing(kTileGap);
    auto* left = new QVBoxLayout();
    left->setSpacing(24);
    left->addLayout(buildRankColumn(content));
    left->addLayout(buildRecommendColumn(content));
    listsRow->addLayout(left, 1);
    m_newColumn = buildNewColumn(content);
    listsRow->addLayout(m_newColumn);
    m_listsRow = listsRow;
    return listsRow;
}

QVBoxLayout* FeaturedWidget::buildRankColumn(QWidget* content) {
    auto* rankColumn = new QVBoxLayout();
    rankColumn->setSpacing(12);
    auto* tabs = new QFrame(content);
    tabs->setObjectName(QStringLiteral("frmTab"));
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setSpacing(16);
    tabRow->setContentsMargins(0, 0, 0, 0);
    m_buttonGroup = new QButtonGroup(this);
    m_buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    m_buttonGroup->setExclusive(true);
    auto tab = [&](const char* name) {
        auto* button = new QToolButton(tabs);
        button->setObjectName(QLatin1String(name));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        m_buttonGroup->addButton(button);
        tabRow->addWidget(button);
        connect(button, &QToolButton::clicked, this, &FeaturedWidget::onHotClicked);
        return button;
    };
    m_btnTotalRank = tab("btnTotalRank");
    m_btnGrappleRank = tab("btnGrappleRank");
    m_btnShootRank = tab("btnShootRank");
    m_btnRaceCarRank = tab("btnRaceCarRank");
    m_btnMovementRank = tab("btnMovementRank");
    m_btnTotalRank->setChecked(true);
    tabRow->addStretch();
    rankColumn->addWidget(tabs);
    m_lstHot = new QtListWidget2(content);
    m_lstHot->setObjectName(QStringLiteral("lstHot"));
    setUpTileList(m_lstHot, QSize(kTile + kTileGap, kTileHeight), kTileRows * kTileHeight,
                  Qt::AlignHCenter | Qt::AlignTop);
    m_hotPlace = new TileListItem(m_lstHot, 0);
    rankColumn->addItem(m_hotPlace);
    return rankColumn;
}

QVBoxLayout* FeaturedWidget::buildRecommendColumn(QWidget* content) {
    auto* recommendColumn = new QVBoxLayout();
    recommendColumn->setSpacing(12);
    auto* recommendHeading = new QHBoxLayout();
    recommendHeading->addWidget(
        headingIcon(QStringLiteral("lblRecommendIco"), QStringLiteral(":/icon/ic_recommended.svg"), content));
    m_lblZQ = heading(QStringLiteral("lblZQ"), content);
    recommendHeading->addWidget(m_lblZQ);
    recommendHeading->addStretch();
    recommendColumn->addLayout(recommendHeading);
    m_lstZQ = new QtListWidget2(content);
    m_lstZQ->setObjectName(QStringLiteral("lstZQ"));
    setUpTileList(m_lstZQ, QSize(kTile + kTileGap, kTileHeight), kTileRows * kTileHeight,
                  Qt::AlignHCenter | Qt::AlignTop);
    m_zqPlace = new TileListItem(m_lstZQ, 0);
    recommendColumn->addItem(m_zqPlace);
    return recommendColumn;
}

QVBoxLayout* FeaturedWidget::buildNewColumn(QWidget* content) {
    auto* newColumn = new QVBoxLayout();
    newColumn->setSpacing(12);
    auto* newHeading = new QHBoxLayout();
    newHeading->addWidget(
        headingIcon(QStringLiteral("lblNewIco"), QStringLiteral(":/icon/ic_listing.svg"), content));
    m_lblNew = heading(QStringLiteral("lblNew"), content);
    newHeading->addWidget(m_lblNew);
    newHeading->addStretch();
    newColumn->addLayout(newHeading);
    m_lstNew = new QListWidget(content);
    m_lstNew->setObjectName(QStringLiteral("lstNew"));
    // As high as its tiles (layTiles): the page scrolls, the list never scrolls on its own.
    setUpTileList(m_lstNew, QSize(kNewTile + kTileGap, kNewRow), kNewRow, Qt::AlignHCenter | Qt::AlignTop);
    m_newPlace = new TileListItem(m_lstNew, 0);
    m_newPlace->setWidth(kNewTile);
    newColumn->addItem(m_newPlace);
    newColumn->addStretch(1);
    return newColumn;
}

FeaturedWidget::~FeaturedWidget() = default;

void FeaturedWidget::initView() {
    m_lblQr->setScaledContents(true);
    m_wigBanner->setIndicatorInside(false);
    m_wigBanner->setDimOpacity(0.3f);
    m_wigBanner->setDisplayMode(QtCarousel::Row);
    m_wigBanner->setItemSize(kBannerSize);
    m_wigBanner->setRadius(8);
    m_wigBanner->setIndicatorColor(ThemeSheet::colour(QStringLiteral("banner-indicator")));
    m_lblBkQr->setScaledContents(true);
}

void FeaturedWidget::retranslate() {
    m_lblWeekHot->setText(tr("本周热榜"));
    m_lblQrText->setText(tr("购买手柄"));
    m_lblQrText2->setText(tr("打开微信扫一扫"));
    m_btnTotalRank->setText(tr("总热榜"));
    m_btnGrappleRank->setText(tr("格斗热榜"));
    m_btnShootRank->setText(tr("射击热榜"));
    m_btnRaceCarRank->setText(tr("赛车热榜"));
    m_btnMovementRank->setText(tr("动作热榜"));
    m_lblZQ->setText(tr("佐卡推荐"));
    m_lblNew->setText(tr("最新上架"));
    m_btnBannerRetry->setText(tr("重试"));
    if (!m_bannerError.isEmpty()) showBannerFailure(m_bannerError);
}

bool FeaturedWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_content && event->type() == QEvent::Resize) layTiles();
    if (watched == m_shop && event->type() == QEvent::Resize) placeShopCard();
    return QWidget::eventFilter(watched, event);
}

void FeaturedWidget::layTiles() {
    // The lists' new sizes resize the content again while this runs; that resize is for the width
    // already being laid out.
    if (m_layingTiles) return;
    const QScopedValueRollback<bool> laying(m_layingTiles, true);
    const int room = m_content->width() - 2 * kSideMargin;
    if (room <= 0) return;

    // One grid for the page: the rank and recommended tiles share the room out evenly, each as near
    // its own width as the room allows, one gap apart; the newest list stands beside them as one
    // more column while two of their tiles fit beside it, and below them, in their columns, when
    // not. Whole pixels leave a few over, which widen the side margins, so that every row (the
    // banners' failure, the weekly row and the shop card, the tabs, the tiles) has the same left
    // and right edges.
    const bool beside = room - kNewTile - kTileGap >= 2 * kTile + kTileGap;
    const int besideRoom = beside ? kNewTile + kTileGap : 0;
    const int columns = nearestColumns(room - besideRoom, kTile, kTileGap);
    const int cell = std::max(kTileGap + 1, (room - besideRoom + kTileGap) / columns);
    const int over = std::max(0, room - besideRoom + kTileGap - columns * cell);
    m_rows->setContentsMargins(kSideMargin + over / 2, 0, kSideMargin + over - over / 2, 0);
    const int width = room - over;
    const int listRoom = columns * cell - kTileGap;

    // The weekly list: as many whole tiles as fit beside the shop card's least width, one gap apart
    // from the left edge; the shop card takes the rest of the row.
    const int weekColumns = columnsIn(width - kShopWidth - kTileGap, kWeekTile, kTileGap);
    m_lstWeek->setGridSize(QSize(kWeekTile + kTileGap, kWeekHeight));
    m_weekPlace->setWidth(weekColumns * (kWeekTile + kTileGap) - kTileGap);

    m_listsRow->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_tileWidth = cell - kTileGap;
    const int cellHeight = GameItem::heightForTileWidth(m_tileWidth) + (kTileHeight - GameItem::kHeight);
    for (QListWidget* list : {static_cast<QListWidget*>(m_lstHot), static_cast<QListWidget*>(m_lstZQ)}) {
        list->setGridSize(QSize(cell, cellHeight));
        list->setFixedHeight(kTileRows * cellHeight);
        fitTiles(list, m_tileWidth);
    }
    m_hotPlace->setWidth(listRoom);
    m_zqPlace->setWidth(listRoom);

    // The newest rows: one column beside the lists; below them, in the lists' columns.
    const int newColumns = beside ? 1 : columns;
    const int newCell = beside ? kNewTile + kTileGap : cell;
    m_newWidth = newCell - kTileGap;
    m_lstNew->setGridSize(QSize(newCell, kNewRow));
    fitTiles(m_lstNew, m_newWidth);
    m_newPlace->setWidth(newColumns * newCell - kTileGap);
    const int rows = (m_lstNew->count() + newColumns - 1) / newColumns;
    m_lstNew->setFixedHeight(std::max(1, rows) * kNewRow);
}

void FeaturedWidget::showBannerFailure(const QString& reason) {
    m_bannerError = reason;
    m_wigBanner->hide();
    m_lblBannerFailure->setText(reason.isEmpty() ? tr("轮播图没有加载出来。")
                                                 : tr("轮播图没有加载出来：%1").arg(reason));
    m_btnBannerRetry->setEnabled(true);
    m_bannerFailure->show();
}

void FeaturedWidget::showBanners() {
    m_bannerError.clear();
    m_bannerFailure->hide();
    m_wigBanner->show();
}

void FeaturedWidget::retryBanners() {
    m_btnBannerRetry->setEnabled(false);
    const QPointer<FeaturedWidget> self(this);
    threadPool()->start([self] {
        auto carousel = std::make_shared<apifox::CarouselResp>();
        auto error = std::make_shared<std::string>();
        Status status = Status::cause(Status::Code::Failed);
        runCaught("carousel retry",
                  [&] { status = ZQHttp::statusOf(ZQHttp::getCarousel(*carousel, error), error); });
        Handler::runInMain([self, carousel, status] {
            if (!self) return;
            if (!status) {
                self->showBannerFailure(status.text());
                return;
            }
            self->m_carouselData = std::move(*carousel);
            self->showBanners();
            self->onHttpSuccessful();
        });
    });
}

void FeaturedWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

int FeaturedWidget::fetchData(apifox::Featured& featured, apifox::CarouselResp& carousel,
                              std::shared_ptr<std::string> errorText, QString* bannerError) {
    LOG_INFO("init featured");
    const int code = ZQHttp::getFeatured(featured, errorText);
    if (const Status status = ZQHttp::statusOf(code, errorText); !status) {
        AppUtil2::error(status.text());
        return code;
    }
    // The banners are a part of the page: without them the rest is still shown, and the banner's
    // place says what went wrong.
    auto bannerText = std::make_shared<std::string>();
    if (const Status banner = ZQHttp::statusOf(ZQHttp::getCarousel(carousel, bannerText), bannerText);
        !banner) {
        LOG_WARN("carousel not loaded: {}", banner.reason().toStdString());
        carousel = apifox::CarouselResp();
        if (bannerError) *bannerError = banner.text();
    }
    return code;
}

int FeaturedWidget::initData(std::shared_ptr<std::string> errorText) {
    // Fetched into local records and handed over on the GUI thread, so a retry never writes what a
    // rank tab of the page may be reading.
    auto featured = std::make_shared<apifox::Featured>();
    auto carousel = std::make_shared<apifox::CarouselResp>();
    auto bannerError = std::make_shared<QString>();
    const int code = fetchData(*featured, *carousel, std::move(errorText), bannerError.get());
    if (code == 1)
        Handler::runInMain(this, [this, featured, carousel, bannerError] {
            setData(std::move(*featured), std::move(*carousel), *bannerError);
        });
    return code;
}

void FeaturedWidget::setData(apifox::Featured featured, apifox::CarouselResp carousel, QString bannerError) {
    m_featuredData = std::move(featured);
    m_carouselData = std::move(carousel);
    if (bannerError.isEmpty())
        showBanners();
    else
        showBannerFailure(bannerError);
    emit httpSuccessful();
}

void FeaturedWidget::initQr() {
    if (!DownloadItemMgr::initialized()) return;  // no picture cache (never so in the program)
    QPointer<QLabel> qr(m_lblQr);
    DownloadItemMgr::get(STORE_HOST + kShopPicturePath)->into([qr](const QString& path) {
        if (!qr) return;
        // Read as an image, not as a pixmap: a pixmap loaded from a file stays in the process's
        // pixmap cache at its full size beside the rounded copy the label shows.
        qr->setPixmap(QPixmap::fromImage(AppUtil2::roundedImage(QImage(path), qr->size(), 16)));
    });
}

void FeaturedWidget::onHttpSuccessful() {
    m_wigBanner->clear();
    const int generation = ++m_generation;
    const int count = int(m_carouselData.data.size());
    m_bannerItems = QList<BannerItem>(count);
    m_bannersArrived = 0;
    if (DownloadItemMgr::initialized()) {
        QPointer<FeaturedWidget> self(this);
        for (int slot = 0; slot < count; ++slot) {
            const apifox::CarouselAd& ad = m_carouselData.data[std::size_t(slot)];
            DownloadItemMgr::get(ZqUtil::imageUrl(ad.img_url))
                ->into([self, ad, slot, generation](const QString& path) {
                    if (self) self->onBannerPicture(path, ad, slot, generation);
                });
        }
    }
    fillList(m_lstWeek, m_featuredData.game_list_hot);
    fillList(m_lstHot, m_featuredData.game_list_totalhot);
    m_btnTotalRank->setChecked(true);
    fillList(m_lstZQ, m_featuredData.game_list_recommend);
    fillList(m_lstNew, m_featuredData.game_list_new);
    layTiles();
}

void FeaturedWidget::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (m_drawnLogged || m_generation == 0) return;
    m_drawnLogged = true;
    LOG_INFO("featured page drawn");
}

void FeaturedWidget::onBannerPicture(const QString& path, const apifox::CarouselAd& ad, int slot, int generation) {
    // A picture of an earlier rebuild is dropped, here and again when its decode is over.
    if (generation != m_generation) return;
    // Decoded and rounded on the pool (QImage work only), made a pixmap on the GUI thread.
    const QPointer<FeaturedWidget> self(this);
    threadPool()->start([self, path, ad, slot, generation] {
        QImage picture;
        runCaught("banner decode", [&] { picture = AppUtil2::roundedImage(QImage(path), kBannerSize, 8); });
        Handler::runInMain([self, picture, ad, slot, generation] {
            if (self) self->addBanner(QPixmap::fromImage(picture), ad, slot, generation);
        });
    });
}

void FeaturedWidget::addBanner(const QPixmap& picture, const apifox::CarouselAd& ad, int slot, int generation) {
    // Every call runs on the GUI thread, so the list needs no lock. The decodes end in any order;
    // each banner takes the service's place for it, and all are handed over once all are there.
    if (generation != m_generation || slot < 0 || slot >= m_bannerItems.size()) return;
    const nlohmann::json json = ad;
    m_bannerItems[slot] =
        BannerItem{picture, QString(), QVariant(QString::fromStdString(json.dump())), QRect()};
    if (++m_bannersArrived == m_bannerItems.size()) m_wigBanner->setItems(m_bannerItems);
}

void FeaturedWidget::fillList(QListWidget* list, const std::optional<std::vector<apifox::Game>>& games) {
    list->clear();
    if (!games) return;  // an absent list shows as empty
    for (const apifox::Game& game : *games) {
        db::Game row;
        if (!toDbGame(game, row)) {
            LOG_WARN("featured game {} skipped", game.gameid);
            continue;
        }
        AbstractItem* tile = nullptr;
        if (list == m_lstWeek) {
            tile = new WeekItem();
        } else if (list == m_lstNew) {
            auto* item = new NewItem();
            item->coverLabel()->setRoundAll(true);
            const int stars = leadingNumber(game.rating.value_or(std::string()));
            if (item->rating()->rating() != stars) item->rating()->setRating(stars);
            tile = item;
        } else {
            tile = new GameItem();
        }
        tile->setBadges({QString::fromStdString(game.emulatorshortname)});
        // The width the page's last layout gave the list's tiles.
        if (auto* game = qobject_cast<GameItem*>(tile); game && m_tileWidth > 0)
            game->setTileWidth(m_tileWidth);
        if (list == m_lstNew && m_newWidth > 0) tile->setFixedWidth(m_newWidth);
        auto* listItem = new QListWidgetItem(list);
        listItem->setSizeHint(tile->size());
        tile->setDbGame(row);
        list->setItemWidget(listItem, tile);
    }
}

void FeaturedWidget::onHotClicked() {
    const apifox::Featured& f = m_featuredData;
    QAbstractButton* checked = m_buttonGroup->checkedButton();
    if (checked == m_btnGrappleRank)
        fillList(m_lstHot, f.game_list_fight);
    else if (checked == m_btnShootRank)
        fillList(m_lstHot, f.game_list_shoot);
    else if (checked == m_btnRaceCarRank)
        fillList(m_lstHot, f.game_list_racing);
    else if (checked == m_btnMovementRank)
        fillList(m_lstHot, f.game_list_action);
    else
        fillList(m_lstHot, f.game_list_totalhot);
}

void FeaturedWidget::onBannerItemClicked(int index, QVariant data) {
    (void)index;
    const QString text = data.toString();
    if (text.isEmpty()) return;
    apifox::CarouselAd ad;
    try {
        nlohmann::json::parse(text.toStdString()).get_to(ad);
    } catch (const std::exception& e) {
        LOG_WARN("banner unreadable: {}", e.what());
        return;
    }
    if (ad.turn_type == 1) {
        if (!ad.game_id) {
            LOG_WARN("gameId field missed. {}", text.toStdString());
            return;
        }
        QWidget* parent = parentWidget() ? parentWidget()->window() : window();
        GameInfoDialog::showGameInfo(uint64_t(*ad.game_id), parent);
    } else if (ad.turn_type == 2) {
        if (!ad.turn_url) {
            LOG_WARN("turnUrl field missed. {}", text.toStdString());
            return;
        }
        // Only http(s) addresses reach the browser; DesktopOpener refuses every other one.
        if (!DesktopOpener::openWebPageOrSay(QUrl(QString::fromStdString(*ad.turn_url)), window()))
            LOG_WARN("banner address not opened. {}", text.toStdString());
    }
}
