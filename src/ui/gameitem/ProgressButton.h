#pragma once
// The get/start button of tiles, dialogs and rows: bound to one download item by (sourceId,
// itemType), it follows every task whose first item is that item, whoever started it, and shows the
// task's state in its text and its progress in its fill. GUI thread only. Owns nothing; the tasks
// belong to the download manager.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "download/DownloadInfo.h"
#include "widgets/QProgressButton.h"

struct DownloadTask;

class ProgressButton : public QProgressButton {
    Q_OBJECT
public:
    // What a click asks for while the button follows no task: the owner's get or start path. The
    // owner decides on this, never on the text, which is only its translation.
    enum class Offer { Fetch, Start };

    explicit ProgressButton(QWidget* parent = nullptr);

    // What a game's button offers while it follows no download: the start for the id 0, for a
    // library game that is installed and for an imported one; the get for any other. Reads the
    // library.
    static Offer offerForGame(uint64_t gameId);

    // Binds the button to a new task and queues it with the download manager. Refused (logged) for
    // an empty task, a task without items, or while the button already follows a task.
    void start(const std::shared_ptr<DownloadTask>& task);

    // Gives the button its item. A different item drops the task followed so far; then a live task
    // of the item (neither finished, failed nor removed), when the manager holds one, is adopted at
    // once, so a button made while its item downloads shows that download instead of its fetch text.
    void bindItem(int32_t source, int32_t type);
    // Adopts the first live task of the bound item when the button follows none; false when there is
    // none.
    bool adoptLiveTask();

    // Sets what the button offers while it follows no task, and shows its text then. While the
    // bound game's launch is not over (SignalMgr::runningGame), the start offer reads as running
    // instead: a click then meets the window's refusal of a second start.
    void setOffer(Offer offer);
    Offer offer() const { return m_offer; }
    // The words for the two offers (by default "获取" and "启动"), shown from the next setOffer or
    // task end on.
    void setOfferTexts(const QString& fetch, const QString& start);
    QString offerText(Offer offer) const;

    // Every text the button may show while bound to a game: its two offers, running, and each
    // state of a task.
    QStringList stateTexts() const;
    // Keeps the button one width that holds each of stateTexts(), at least `least` px, again after a
    // change of language, style or font: no state's text is cut, and the button keeps its width as a
    // download goes on.
    void fitEveryState(int least);
    // For a narrow row whose neighbour needs the room (a name beside it): while the button shows an
    // offer it is as wide as the two offers need, at least `least` px; from the moment it follows a
    // task, or shows its game running, as wide as every state needs, and it keeps that width until
    // the task's end. No state's text is cut, and the width stays put through a download.
    void fitOffersWhileIdle(int least);

    int32_t sourceId() const { return m_sourceId; }
    int32_t itemType() const { return m_itemType; }  // TaskItemType; 0 = no item
    int64_t taskId() const { return m_taskId; }      // the task followed; 0 = none
    // Whether the button shows its game as running (it offers a start, and that game runs).
    bool showsRunning() const;

public slots:
    void onTaskStatusChanged(DownloadInfo info);
    void onClicked();

protected:
    // A new language: the text of the state shown, in the new words.
    void changeEvent(QEvent* event) override;
    // After the style sheet's polish, which sets its own widths, the fitted width again.
    bool event(QEvent* event) override;

private:
    // The status table; `adopting` shows a task taken over mid-way as a follower that had seen it
    // from the start would (its progress, and "就绪" while the worker resolves it).
    void apply(const DownloadInfo& info, bool adopting);
    // The text for the state: the offer's while no task is followed, else the task's status's.
    void showState();
    // Whether the text shown is the button's own offer (or running) text.
    bool showsOfferText() const;
    // The width fitEveryState or fitOffersWhileIdle asks for (nothing while neither was asked).
    void refit();

    int32_t m_sourceId = 0;
    int32_t m_itemType = 0;
    int64_t m_taskId = 0;
    // The last status of the followed task the button has shown (READY is shown as the status
    // before it, IDLE, unless adopted); meaningless while m_taskId is 0.
    int32_t m_shownStatus = 0;  // IDLE
    Offer m_offer = Offer::Fetch;
    QString m_fetchText;  // empty: the translated default
    QString m_startText;
    QString m_shownOfferText;  // the offer's text as last shown, to tell it from an owner's text
    int m_fitLeast = -1;       // fitEveryState's least width; -1: the owner sizes the button
    bool m_fitOffersWhileIdle = false;
};
