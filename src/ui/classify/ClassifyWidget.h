#pragma once
// The category page: four filters, a keyword with its search history and suggestions, a grid of game
// tiles and a pager of 40 games a page. GUI thread only, except initData and fetchFilterData, which
// block on the service (the start-up task runs the fetch on THREAD_POOL). Every request runs on
// THREAD_POOL; its result comes back to the GUI thread and is dropped when the page is gone or a
// newer search has started.

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "records/GameList.h"
#include "widgets/LoadingWidget2.h"

class QComboBox;
class QCompleter;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStringListModel;
class QTimer;
class QtPagination;
class WholeRowList;

class ClassifyWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 40;
    static constexpr int kHistorySize = 5;
    static constexpr int kSuggestDelayMs = 400;

    explicit ClassifyWidget(QWidget* parent = nullptr);
    ~ClassifyWidget() override;

    // Fetches the filter data (category, platform and language groups) and hands it to the page
    // through httpSuccessful, which the page receives on its own thread and fills its filters from.
    // Any thread but the GUI thread (it blocks on the service); 1 on success, else the request's code
    // with err filled by the request. The page never fetches this data by itself. The page must
    // outlive the call.
    int initData(std::shared_ptr<std::string> err);
    // The fetch of initData without the page, for a caller that holds the page only by a guarded
    // pointer (the window's start-up task): any thread but the GUI thread.
    static int fetchFilterData(apifox::GameList& data, std::shared_ptr<std::string> err);
    // Keeps fetched filter data and fills the filters from it (httpSuccessful). GUI thread.
    void setFilterData(apifox::GameList data);

    // The first result page, asked for the first time the window switches to the page; later
    // switches keep what the page shows. True when this call asked for it.
    bool searchOnFirstShow();
    // Set until searchOnFirstShow has asked for the first result page.
    bool firstSearchPending() const { return m_searchPending; }
    // The page the pager shows and the last search asked for; they always agree. -1 before the first.
    int lastPage() const { return m_lastPage; }
    // Puts the focus into the keyword field.
    void focusKeyword();

    // The page's controls, for the window's tests and the screenshots; the page owns them.
    QLineEdit* keywordEdit() const { return m_edtKeyword; }
    QComboBox* categoryBox() const { return m_cbCategory; }
    QComboBox* languageBox() const { return m_cbLanguage; }
    QComboBox* orderBox() const { return m_cbOrder; }
    QComboBox* emulatorBox() const { return m_cbEmulator; }
    QPushButton* resetButton() const { return m_btnReset; }
    QPushButton* searchButton() const { return m_btnSearch; }
    QListWidget* resultList() const { return m_lstClassfy; }
    QtPagination* pager() const { return m_pagination; }
    QTimer* suggestionTimer() const { return m_suggestTimer; }
    QStringListModel* suggestionModel() const { return m_completerModel; }
    QCompleter* suggestionCompleter() const { return m_completer; }

    // True while a search's request runs.
    bool searching() const { return m_searching; }
    // True once filter data has arrived.
    bool hasFilterData() const;

signals:
    void httpSuccessful();
    // A search's result was applied (1) or failed (its code); stale results emit nothing.
    void searchFinished(int code);
    // The suggestion list was filled and its popup opened.
    void suggestionsShown();

public slots:
    void on_btnSearch_clicked();
    void on_btnReset_clicked();
    void search(int page);
    void onHttpSuccessful();
    void on_edtKeyword_textChanged(const QString& text);
    void onTimeout();
    void onCompleterActivated(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The areas of the page, called once by the constructor.
    QFrame* buildFilterStrip();
    QGridLayout* buildFilterRow(QFrame* frmClassify);
    // Lays the filters out `perLine` to a line (4 or 2).
    void arrangeFilters(int perLine);
    // One line of filters where the strip holds it, else two.
    void fitFiltersToStrip();
    QGridLayout* buildKeywordRow(QFrame* frmClassify);
    // The keyword field's width with its hint whole.
    int keywordFieldWidth() const;
    // The keyword's label, field and buttons on one line, or the buttons on a line under the field.
    void arrangeKeyword(bool oneLine);
    WholeRowList* buildResultList(QWidget* body);
    QFrame* buildPager(QWidget* body);
    void initView();
    void initSignal();
    // A combo's value, "0" (no restriction) when it has no entry.
    static QString comboValue(const QComboBox* combo);
    void fillList(const std::vector<apifox::Game>& games);
    // Widens or narrows the tiles a little so that whole tiles fill each row of the list, and lines
    // the filter strip and the pager up with the grid they make.
    void fitTiles();
    // Keeps the filter data and reports it to the GUI thread (httpSuccessful).
    void takeFilterData(apifox::GameList&& data);

    bool m_searchPending = true;
    int m_lastPage = -1;
    QLineEdit* m_edtKeyword = nullptr;
    QComboBox* m_cbCategory = nullptr;
    QComboBox* m_cbLanguage = nullptr;
    QComboBox* m_cbOrder = nullptr;
    QComboBox* m_cbEmulator = nullptr;
    QGridLayout* m_filterGrid = nullptr;
    QList<QLabel*> m_filterLabels;  // the four boxes' labels, in the boxes' order
    int m_filterColumns = 0;        // filters to a line as arranged last
    int m_boxWidth = 0;             // the width the boxes' widest entry needs; 0 before any
    QGridLayout* m_keywordGrid = nullptr;
    QLabel* m_keywordLabel = nullptr;
    bool m_keywordArranged = false;
    bool m_keywordOnOneLine = true;
    QPushButton* m_btnReset = nullptr;
    QPushButton* m_btnSearch = nullptr;
    QListWidget* m_lstClassfy = nullptr;
    int m_tileWidth = 0;  // what fitTiles gave the tiles last
    QtPagination* m_pagination = nullptr;
    QTimer* m_suggestTimer = nullptr;
    QStringListModel* m_completerModel = nullptr;
    QCompleter* m_completer = nullptr;

    mutable std::mutex m_filterMutex;
    apifox::GameList filterData;
    bool m_hasFilterData = false;
    bool m_searching = false;
    // Counts searches and suggestion requests, so only the newest one's reply is used.
    uint64_t m_searchSerial = 0;
    uint64_t m_suggestSerial = 0;
    LoadingWidget2::Owner m_loading;
};
