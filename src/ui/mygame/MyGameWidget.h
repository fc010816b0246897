#pragma once
// The my-games page: every installed game of the library as a tile in an icon list, filtered by
// kind (all, store, imported), platform and keyword and ordered by time or by name, each either
// way; its scan button rebuilds the library from the download folder, its import button brings
// picked game files in as an imported game.
//
// GUI thread only. The database reads, the name sort keys, the scan, the first-show name refresh
// and the import run on THREAD_POOL and come back through Handler::runInMain; a result for a page
// that is gone, or for a load a newer one replaced, is dropped. Tiles are made only for rows that
// come into view, so a library of thousands of games orders and filters without building them all.
// Owns its widgets and the loaded games.

#include <QCollatorSortKey>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "db/Game.h"
#include "app/GameLibrary.h"
#include "base/Seam.h"
#include "widgets/LoadingWidget2.h"
#include "widgets/WholeRowView.h"

class QAbstractButton;
class QBoxLayout;
class QButtonGroup;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QToolButton;
class MyGameItem;

class MyGameWidget : public QWidget {
    Q_OBJECT
public:
    // A game of the list with what ordering and filtering read, made off the GUI thread.
    struct Entry {
        db::Game game;
        QString name;
        QCollatorSortKey nameKey;
    };

    // Made without a parent; the main window's page stack takes it.
    explicit MyGameWidget(QWidget* parent = nullptr);
    ~MyGameWidget() override;

    // Rebuilds the list from the database (asynchronously; gamesLoaded follows).
    void loadGames();

    // Picks the files of an import: several when `many`; none when the user cancelled.
    using FileChooser = std::function<QStringList(QWidget* parent, const QString& caption, bool many)>;
    static Seam<FileChooser>& fileChooserSeam();

    // For the tests and the window.
    QListView* list() const { return m_lstMyGame; }
    QPushButton* importButton() const { return m_importButton; }
    // The row's tile, made now when it was not yet in view; null for a row that does not exist.
    MyGameItem* tile(int row);
    // The game ids of the rows not hidden, in list order.
    std::vector<int64_t> shownGameIds() const;
    // A load, scan, refresh or import is under way.
    bool busy() const { return m_pending > 0; }
    // A finished download came while only imported games were shown: the next kind change reloads.
    bool reloadPending() const { return m_reloadPending; }

signals:
    // After each fill of the list (load, scan, import, refresh).
    void gamesLoaded();

public slots:
    void on_cbEmulator_currentIndexChanged(int index);
    void onBtnImportClicked();
    void on_bgOrder_buttonClicked(QAbstractButton* btn);
    void on_bgGameType_buttonClicked(QAbstractButton* btn);
    void on_btnScan_clicked();
    void filter();
    void onGameRemoved(uint64_t gameId);
    // The first-show refresh; the main window calls it each time the page is selected and only the
    // first call works.
    void initIfNeed();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Fits the tiles to the list's width when it changes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Model;

    // The form, one area each; called once by the constructor.
    void buildToolRow();
    // Lays the tool row out on one row where its width holds it whole, else on two, and lines it
    // up with the tiles under it: its texts start at the tiles' left edge and its last tools end at
    // their row's right edge.
    void fitToolRows();
    QHBoxLayout* buildKindButtons();
    QHBoxLayout* buildOrderButtons();
    void buildFilterTools(QHBoxLayout* row);
    void buildList();
    void initView();
    void retranslate();
    void fillEmulators();
    // The order step without the reload: flags, icons and the last button.
    void setOrderButton(QAbstractButton* btn);
    // Sorts every loaded game by the current order, then filters.
    void applyOrder();
    // Makes the tiles of the rows in view (soon, once the list has laid them out).
    // Gives the cells the width at which whole tiles fill a row of the list.
    void fitTileSize();
    void scheduleTiles();
    void makeVisibleTiles();
    MyGameItem* makeTile(int row);
    void fill(std::vector<std::shared_ptr<Entry>> entries);
    // A game of the library got a new name: its entry, its sort key and its tile in view follow.
    void onGameRenamed(uint64_t gameId, const QString& name);
    // Runs a library job (the first-show name refresh, the scan) on THREAD_POOL under the busy
    // overlay with its progress in the overlay's text; then, when the page still exists, `finish`
    // and a reload of the list. `checkLive` keeps games that a download task holds; `what` names the
    // job in the log when it throws.
    void runLibraryJob(const char* what, bool checkLive, const QString& text,
                       std::function<void(const GameLibrary::Hooks&)> job,
                       std::function<void(MyGameWidget*)> finish);
    // Background work begins and ends; with `overlay` the busy overlay covers the window meanwhile
    // (kept until the last such job ends).
    void beginWork(bool overlay, const QString& text = QString());
    void endWork(bool overlay);
    void setWorkText(const QString& text);
    bool orderByName() const;
    bool descending() const;

    QFrame* m_frame;
    QBoxLayout* m_toolRows;
    QHBoxLayout* m_kindOrderRow;
    QHBoxLayout* m_filterRow;
    QToolButton* m_btnAll;
    QToolButton* m_btnInet;
    QToolButton* m_btnLocal;
    QButtonGroup* m_bgGameType;
    QPushButton* m_btnOrderByTime;
    QPushButton* m_btnOrderByName;
    QButtonGroup* m_bgOrder;
    QLabel* m_label;
    QComboBox* m_cbEmulator;
    QLineEdit* m_edtSearch;
    QPushButton* m_btnScan;
    WholeRowView* m_lstMyGame;
    Model* m_model;
    QSize m_tileSize{268, 216};
    // How many tiles a row of the list holds at its width (0 before the first fit).
    int m_tileColumns = 0;
    QPushButton* m_importButton;

    std::map<QAbstractButton*, bool> m_orderFlags;
    QAbstractButton* m_lastOrderButton = nullptr;
    QAbstractButton* m_lastTypeButton = nullptr;
    bool m_needInit = true;
    bool m_reloadPending = false;
    bool m_tilesScheduled = false;
    int m_loadGeneration = 0;
    int m_pending = 0;  // background jobs whose result has not come back
    LoadingWidget2::Owner m_overlay;
    int m_overlayJobs = 0;
    bool m_scanning = false;
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::vector<std::shared_ptr<Entry>> m_entries;  // as loaded
    std::vector<std::size_t> m_order;               // m_entries in the current order
    std::vector<std::size_t> m_shown;               // the rows: m_order without the filtered out
};
