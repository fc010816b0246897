#pragma once
// The store's front page: the banner carousel, the weekly hot list beside the gamepad-shop picture,
// the five rank tabs over the rank list, the recommended list and the newest list. It loads nothing
// by itself: the window's start-up fetches its data (fetchData, on THREAD_POOL), hands it over with
// setData and calls initQr. GUI thread only, except initData and fetchData. Owns its widgets and the
// last replies it was given.

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/CarouselResp.h"
#include "records/Featured.h"
#include "widgets/BannerItem.h"

class QBoxLayout;
class QButtonGroup;
class QPushButton;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QToolButton;
class QVBoxLayout;
class QtCarousel;
class QtListWidget2;
class TileListItem;

class FeaturedWidget : public QWidget {
    Q_OBJECT
public:
    explicit FeaturedWidget(QWidget* parent = nullptr);
    ~FeaturedWidget() override;

    // Fetches and fills the page. Blocks on the web service, so it runs on a THREAD_POOL thread:
    // fetches the featured reply and the carousel reply; when the featured reply arrived they are
    // handed to the GUI thread, stored, httpSuccessful is emitted there and the page rebuilds
    // itself (a carousel that failed shows its own failure and retry in the banner's place); when
    // it failed, an error toast with the error text. Returns the featured request's code (1
    // success). The page must outlive the call (the window owns it until its end).
    int initData(std::shared_ptr<std::string> errorText);
    // The fetch of initData without the page, for a caller that holds the page only by a guarded
    // pointer: any thread. The page's own failure (the featured reply) gives the error toast and
    // its code; a failed carousel alone leaves the code at 1, `carousel` empty and, when given, its
    // reason in `bannerError` (for setData).
    static int fetchData(apifox::Featured& featured, apifox::CarouselResp& carousel,
                         std::shared_ptr<std::string> errorText, QString* bannerError = nullptr);
    // Fetches the gamepad-shop picture from the store host into the QR block, again at each call
    // (the start-up's retry asks again). GUI thread.
    void initQr();

    // Stores the replies and rebuilds the page from them; a non-empty `bannerError` says the
    // carousel did not arrive, and the banner's place shows it with a retry. GUI thread.
    void setData(apifox::Featured featured, apifox::CarouselResp carousel, QString bannerError = QString());
    // Fetches the carousel again (on THREAD_POOL) and shows its banners or its failure. GUI thread.
    void retryBanners();

    const apifox::Featured& featuredData() const { return m_featuredData; }
    const apifox::CarouselResp& carouselData() const { return m_carouselData; }

signals:
    // The replies are stored; emitted on the GUI thread.
    void httpSuccessful();

public slots:
    // Shows the checked rank tab's list in the rank list.
    void onHotClicked();
    // A store game's banner opens its details; a web banner its http(s) address.
    void onBannerItemClicked(int index, QVariant data);
    // Builds the carousel and the four lists from the stored replies.
    void onHttpSuccessful();

protected:
    void changeEvent(QEvent* event) override;
    // Lays the tile lists out again when the page's width changes.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The first paint after the lists were first filled is logged: how long the start-up took to
    // show the store is read from the log.
    void paintEvent(QPaintEvent* event) override;

private:
    // The form, one area each; called once by the constructor, in this order.
    QHBoxLayout* buildWeekRow(QWidget* content);
    QWidget* buildQrBlock(QWidget* content);
    QHBoxLayout* buildListsRow(QWidget* content);
    QVBoxLayout* buildRankColumn(QWidget* content);
    QVBoxLayout* buildRecommendColumn(QWidget* content);
    QVBoxLayout* buildNewColumn(QWidget* content);
    QWidget* buildBannerFailure(QWidget* content);
    // Lays the shop card's picture and lines out in its middle, at its width.
    void placeShopCard();
    void initView();
    // Fits the lists to the page's width: each shows whole tiles only, which fill the whole width;
    // the newest list stands beside the rank and recommended lists while two of their tiles fit
    // beside it, and below them when not.
    void layTiles();
    void showBannerFailure(const QString& reason);
    void showBanners();
    void retranslate();
    void fillList(QListWidget* list, const std::optional<std::vector<apifox::Game>>& games);
    void onBannerPicture(const QString& path, const apifox::CarouselAd& ad, int slot, int generation);
    void addBanner(const QPixmap& picture, const apifox::CarouselAd& ad, int slot, int generation);

    apifox::Featured m_featuredData;
    apifox::CarouselResp m_carouselData;
    // Banners collected while their pictures arrive, each in the service's place for it; handed to
    // the carousel once all are there.
    QList<BannerItem> m_bannerItems;
    int m_bannersArrived = 0;
    // Bumped by each rebuild, so pictures asked for by an earlier one are dropped.
    int m_generation = 0;
    bool m_drawnLogged = false;
    bool m_layingTiles = false;
    // The widths layTiles gave the rank and recommended tiles and the newest rows (0: not laid out yet).
    int m_tileWidth = 0;
    int m_newWidth = 0;

    QtCarousel* m_wigBanner;
    QWidget* m_content;
    QWidget* m_bannerFailure;
    QLabel* m_lblBannerFailure;
    QPushButton* m_btnBannerRetry;
    QString m_bannerError;
    QBoxLayout* m_listsRow = nullptr;
    QVBoxLayout* m_rows = nullptr;
    // The tile lists' places in the layouts (layTiles gives their widths).
    TileListItem* m_weekPlace = nullptr;
    TileListItem* m_hotPlace = nullptr;
    TileListItem* m_zqPlace = nullptr;
    TileListItem* m_newPlace = nullptr;
    QWidget* m_shop = nullptr;
    QVBoxLayout* m_newColumn = nullptr;
    QLabel* m_lblWeekHot;
    QtListWidget2* m_lstWeek;
    QLabel* m_lblBkQr;
    QLabel* m_lblQr;
    QLabel* m_lblQrText;
    QLabel* m_lblQrText2;
    QButtonGroup* m_buttonGroup;
    QToolButton* m_btnTotalRank;
    QToolButton* m_btnGrappleRank;
    QToolButton* m_btnShootRank;
    QToolButton* m_btnRaceCarRank;
    QToolButton* m_btnMovementRank;
    QtListWidget2* m_lstHot;
    QLabel* m_lblZQ;
    QtListWidget2* m_lstZQ;
    QLabel* m_lblNew;
    QListWidget* m_lstNew;
};
