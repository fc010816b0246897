#pragma once
// A store game's details: icon, names, languages, platform, size, category, stars, description,
// a row of screenshots and the game's get/start button. Built on the caller's stack and run modally.
// GUI thread only. Owns its widgets, its copy of the store record and the screenshots that arrived.

#include <QList>
#include <QSize>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <mutex>

#include "dialogs/BaseDialog.h"
#include "records/Game.h"
#include "widgets/BannerItem.h"

class ProgressButton;
class QLabel;
class QTextEdit;
class QVBoxLayout;
class QtCarousel;
class QtStarRating;

class GameInfoDialog : public BaseDialog {
    Q_OBJECT
public:
    GameInfoDialog(apifox::Game game, QWidget* parent = nullptr);
    ~GameInfoDialog() override;

    // Fetches the game's details on the pool and returns at once: `parent`'s window stays usable and
    // shows that it is busy meanwhile (BusyRequest). Once they are back the dialog runs over that
    // window; on a failed request an error toast instead. Nothing when the window went meanwhile or
    // a newer request of it superseded this one. `parent` may be null (a dialog without a parent).
    static void showGameInfo(uint64_t gameId, QWidget* parent);

    // The record's languages, each translated in the context "ZQ", joined with "|".
    static QString translateLanguages(const apifox::Game& game);

    void retranslate() override;

    const apifox::Game& game() const { return m_game; }
    ProgressButton* startButton() const { return m_btnStart; }
    QtCarousel* carousel() const { return m_wigBanner; }
    // The screenshots that arrived, in arrival order, and the size they are drawn at.
    QList<BannerItem> pictures() const;
    QSize pictureSize() const;

public slots:
    void on_btnStart_clicked();
    void onCarouselClicked(int index, QVariant data);

protected:
    // The strip's width decides whether its pictures fit in one still row.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The areas of the form, called once by the constructor.
    QWidget* buildInfoRow(QWidget* central);
    QVBoxLayout* buildFactsColumn(QWidget* widInfo);
    void buildDescriptionAndShots(QWidget* central, QVBoxLayout* centralLayout);
    void initView();
    // Screenshot `slot` (its place in the reply) of `count` arrived: kept in the reply's order.
    void onScreenshot(const QString& path, int slot, int count);
    // The screenshots' strip keeps room for its indicator bars only when they show (more pictures
    // than its row holds); the dialog then takes the height of what it holds.
    void fitShotStrip();
    void fitToContents();

    QLabel* m_lblIco;
    QLabel* m_lblGameName;
    QLabel* m_lblON;
    QLabel* m_lblOriginalName;
    QLabel* m_lblLanguage;
    QLabel* m_lblEmuType;
    QLabel* m_lblSize;
    QLabel* m_lblCategory;
    QtStarRating* m_rating;
    ProgressButton* m_btnStart;
    QLabel* m_lbl;
    QTextEdit* m_edtDesc;
    QLabel* m_label;
    QtCarousel* m_wigBanner;

    apifox::Game m_game;
    QList<BannerItem> m_pictures;  // the screenshots arrived so far, in the reply's order
    QList<int> m_slots;            // each one's place in the reply
    mutable std::mutex m_mutex;    // guards m_pictures, m_slots and m_pictureSize
    QSize m_pictureSize{-1, -1};
};
