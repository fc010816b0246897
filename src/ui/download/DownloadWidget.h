#pragma once
// One row of the downloads page: a task's picture, name and platform, progress, sizes and speed,
// with its pause or resume, run and remove buttons. Shows a copy of the task's snapshot and acts on the
// manager by the task's id; never touches a live task. GUI thread only.

#include <QWidget>
#include <cstdint>
#include <memory>

#include "download/DownloadInfo.h"

class QCheckBox;
class QFrame;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
struct tagDownloadTaskItem;

class DownloadWidget : public QWidget {
    Q_OBJECT
public:
    // Made without a parent; the list takes the row.
    explicit DownloadWidget(QWidget* parent = nullptr);

    // Keeps the snapshot and shows it.
    void setDownloadInfo(const DownloadInfo& info);
    const DownloadInfo& downloadInfo() const { return m_info; }

    QCheckBox* checkBox() const { return m_chk; }
    QLabel* iconLabel() const { return m_lblIco; }
    bool isChecked() const;
    // How far the check box lies inside the row's left edge, and the last button inside its right
    // edge: the card's border and padding. A page lines its own check box and buttons up with it.
    int edgeInset() const;

public slots:
    // Starts (or restarts) the task. A game restored from the history has no addresses yet: they
    // are fetched first, in a nested event loop once the caller's event handling has returned; the
    // task starts only when some are usable.
    void resume();
    void on_btnPause_clicked();
    void on_btnRemove_clicked();
    void on_btnRun_clicked();
    // The library lost the row's game or emulator: the row reads REMOVED (its history row is the
    // download layer's, written by DownloadMgr::sourceRemoved).
    void onGameRemoved(uint64_t gameId);
    void onEmulatorRemoved(uint64_t emuId);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void retranslate();
    // A row narrower than the sizes, time and status need on one line beside the large picture
    // packs tighter: a smaller picture, nearer gaps, and the time and status on a line under the
    // sizes. The row keeps its height either way.
    void arrange();
    void markRemoved();
    // Fetches the addresses of a restored game task and starts it; run after a click's handling.
    static void fetchUrlsAndStart(int taskId, int32_t sourceId,
                                  const std::shared_ptr<tagDownloadTaskItem>& item);

    QFrame* m_frmCard;
    QCheckBox* m_chk;
    QLabel* m_lblIco;
    QLabel* m_lblName;
    QLabel* m_lblPlatform;
    QProgressBar* m_pb;
    QLabel* m_lblSize;
    QLabel* m_lblLossTime;
    QLabel* m_lblSpeed;
    QPushButton* m_btnPause;
    QPushButton* m_btnRun;
    QPushButton* m_btnRemove;
    QHBoxLayout* m_row = nullptr;
    QVBoxLayout* m_column = nullptr;
    QHBoxLayout* m_bottom = nullptr;
    QHBoxLayout* m_statusLine = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    bool m_narrow = false;
    DownloadInfo m_info;
    bool m_platformKnown = false;  // m_platform and m_carriedEmulator are those of m_info's item
    QString m_platform;
    // The emulator a game's task fetches with the game (its size is in the task's total); empty
    // when the game's emulator was installed already.
    QString m_carriedEmulator;
};
