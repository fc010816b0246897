#pragma once
// The in-place loading page: while a task runs on the thread pool it takes the place of a content
// widget in that widget's layout, gives the place back when the task succeeds (code 200) and shows an
// error page with a retry button otherwise (272: the service is unreachable). GUI thread only; the
// task runs on THREAD_POOL and must not touch widgets, and nothing waits for it: its answer comes
// back to the GUI thread by a queued call, dropped when the page is gone. Owns its pages and the
// stored task, not the content.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <utility>

class QLabel;
class QPushButton;
class QSpacerItem;
class QStackedWidget;

// A task behind the loading page: (code, message); 200 success, 272 offline, else a failure that the
// message describes.
using CbTask = std::function<std::pair<int, QString>()>;

class LoadingWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCodeOk = 200;
    static constexpr int kCodeOffline = 272;

    LoadingWidget(QWidget* content, QWidget* parent = nullptr);
    ~LoadingWidget() override;

    // Page 0 the loading page with text (the default text when empty), 1 the error page with text
    // (the default failure text when empty); other values do nothing.
    void showPage(int page, const QString& text);

    bool isDone() const { return m_done; }

    // Whether the page stands in the content's place while its task runs or after it failed (the
    // default). Not covering lets the content be seen meanwhile (say, the window's pages that need no
    // service); covering again puts the loading or error page back. The task is not touched.
    void setCoversContent(bool covers);
    bool coversContent() const { return m_covers; }

public slots:
    // Stores task and runs it once the caller is back in the event loop. Nothing without content.
    void showLoading(const CbTask& task);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void schedule();
    void runSequence();
    // The task's answer, on the GUI thread; an answer of an earlier run than the newest is dropped.
    void finishSequence(int run, int code, const QString& message);
    void takeContentsPlace();
    void spaceRetryButton();
    void giveContentBack();

    QStackedWidget* m_stack;
    QWidget* m_wigLoading;
    QWidget* m_wigTimeout;
    QLabel* m_lblLoading;
    QLabel* m_lblTimeout;
    QLabel* m_lblPicture;
    // Between the failure's text and the retry button, besides the layout's spacing, so that the
    // text's drawing stands as far above the button as below the picture's drawing: the picture's
    // clear rows under its drawing, with what the text's line leaves clear above and below it.
    QSpacerItem* m_buttonGap;
    int m_pictureClearBelow = 0;
    QPushButton* m_btnTry;

    std::atomic<bool> m_done{false};
    QPointer<QWidget> m_content;
    CbTask m_task;
    bool m_covers = true;
    // A sequence was scheduled and has not succeeded yet: the page has something to show.
    bool m_pending = false;
    // Stands in the content's place in the layout.
    bool m_inPlace = false;
    int m_run = 0;
};
