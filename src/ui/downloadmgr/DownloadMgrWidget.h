#pragma once
// The downloads page: the download history ten rows a page, newest first, one DownloadWidget per
// task, with start, pause, remove and clear for the ticked rows. Reads the history (the database's
// "DownloadTask" table, which the download layer writes and restores at start-up) and shows each
// row as it is now (DownloadMgr::shownInfo: the manager's and the library's state), whenever the
// page is made; follows the manager's signals while it lives. GUI thread only; owns its rows.

#include <QWidget>
#include <vector>

#include "download/DownloadInfo.h"

class QCheckBox;
class QListWidget;
class WholeRowList;
class QPushButton;
class QtPagination;
class DownloadWidget;

class DownloadMgrWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;

    // Made without a parent; the main window's page stack takes it.
    explicit DownloadMgrWidget(QWidget* parent = nullptr);

    // The first showing's pager and rows; the main window calls it each time the page is selected
    // and only the first call loads.
    void initIfNeed();
    // Rebuilds the pager and the rows of the page (counted from 0; a page past the end shows the
    // last one).
    void loadPage(int page);
    // Appends one row.
    void addItem(const DownloadInfo& info);

    // The shown rows in list order.
    std::vector<DownloadWidget*> rows() const;
    QtPagination* pagination() const { return m_pagination; }

signals:
    // After every rebuild of the rows, with the page shown (from 0).
    void pageLoaded(int page);

public slots:
    void onDownloadItemAdded(DownloadInfo info);
    // Appends the snapshot of every ticked row in list order.
    void getCheckedTasks(std::vector<DownloadInfo>& list);
    void onTaskStatusChanged(DownloadInfo info);
    void on_btnRemove_clicked();
    void on_btnStart_clicked();
    void on_btnPause_clicked();
    void on_chkAll_stateChanged(int state);
    void on_btnClear_clicked();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    // The header's gaps: wide where it has the room, close where it has not.
    void fitHeader();
    void onPageChanged(int page);
    // Several signals arriving together (the removals of ticked rows, tasks added in a row) ask for
    // one reload: it runs once when the event loop comes back, or at the next showing while the page
    // is hidden.
    void requestReload();
    void reloadNow();
    DownloadWidget* rowOf(uint64_t taskId) const;
    // The header's check box and its last button stand over the rows' own, whether or not the
    // list shows its scroll bar.
    void alignHeader();

    QWidget* m_wigHeader;
    QCheckBox* m_chkAll;
    QPushButton* m_btnStart;
    QPushButton* m_btnPause;
    QPushButton* m_btnRemove;
    QPushButton* m_btnClear;
    QWidget* m_wigBody;  // the list and, under its last row, the pager
    WholeRowList* m_lstDownload;
    QWidget* m_wigPager;
    QtPagination* m_pagination;

    int m_currentPage = -1;  // the last page number (from 1) the pager reported
    bool m_needInit = true;
    bool m_reloadScheduled = false;  // a reload waits for the event loop
    bool m_reloadOnShow = false;     // a reload waits for the page to be shown
};
