#pragma once
// One row of the downloads page: a task's picture, name and platform, progress, sizes and speed,
// with its pause or resume, run and remove buttons. Shows a copy of the task's snapshot and acts on the
// manager by the task's id; never touches a live task. While the task downloads the row moves each
// second by itself: the manager reports only when bytes arrive, so the time, the speed of the last
// few seconds and a stall ("waiting for the server") come from the row's own clock over the
// snapshots it was given. GUI thread only.

#include <QElapsedTimer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <memory>

#include "download/DownloadInfo.h"

class QCheckBox;
class QFrame;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
struct tagDownloadTaskItem;

class DownloadWidget : public QWidget {
    Q_OBJECT
public:
    // Without bytes for this long a downloading row reads as waiting for the server. The manager
    // reports at most once a second while bytes arrive, so a shorter silence is no stall.
    static constexpr int kStallMs = 1500;
    // The speed shown is that of the bytes received over about this much of the last time.
    static constexpr int kSpeedWindowMs = 5000;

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
    // Takes a downloading snapshot's bytes into the samples the speed and the stall are read from.
    void sampleRun(const DownloadInfo& info, int previousStatus);
    // The time, progress and speed or stall of a downloading task, as of now.
    void showRun();
    bool stalled() const;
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

    // While the task downloads: each second the row redraws its time and speed, and once the bytes
    // have stopped for kStallMs it redraws as waiting.
    QTimer* m_tick;
    QTimer* m_stallCheck;
    QElapsedTimer m_clock;  // the row's own, monotonic
    struct Sample {
        qint64 at;      // m_clock's milliseconds
        int64_t bytes;  // the snapshot's downloadedSize
    };
    // The snapshots of this run the row was given, back to the last one before the speed's window.
    std::deque<Sample> m_samples;
    qint64 m_grewAt = 0;  // when the bytes last grew, or the row first saw the run
};
