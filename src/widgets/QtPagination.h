#pragma once
// A row of page buttons between a previous and a next button, with "..." buttons that jump several
// pages. The caller sets page size, total and current page, then calls refresh. GUI thread only.

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QToolButton;

class QtPagination : public QWidget {
    Q_OBJECT
public:
    // The dynamic property of each button: 0 an ordinary page, -1 the left jump, 1 the right jump.
    static constexpr const char* kBigStepProperty = "PROP_BIG_STEP";

    explicit QtPagination(QWidget* parent = nullptr);

    void setPageSize(int size) { m_pageSize = size; }
    void setTotal(int total) { m_total = total; }
    void setCurrent(int page) { m_current = page; }
    int current() const { return m_current; }
    // ceil(total / page size), 0 with a page size of 0.
    int pageCount() const;

    // Rebuilds the page buttons from page size, total, pager count and current page, and shows the pager.
    void refresh();
    QSize sizeHint() const override;

    // The page buttons in layout order (without previous and next).
    QList<QToolButton*> pageButtons() const { return m_pages; }
    QToolButton* prevButton() const { return m_prev; }
    QToolButton* nextButton() const { return m_next; }

signals:
    void sizeChanged();
    void currentChanged(int page);
    void changed(int page);
    void prevClicked(int page);
    void nextClicked(int page);

protected:
    // The jump buttons read "<<" and ">>" while the pointer is over them, "..." otherwise.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    // The layout case (1 all pages, 2 near the start, 3 middle, 4 near the end) and its button count.
    int layoutCase() const;
    int buttonCount() const;
    QToolButton* makeButton(const QString& name);
    void onPageClicked(QToolButton* button);
    void onPrevClicked();
    void onNextClicked();
    void updateBigStepTexts();

    int m_pageSize = 10;
    QString m_prevText = QStringLiteral("<");
    QString m_nextText = QStringLiteral(">");
    int m_total = 0;
    int m_pagerCount = 7;
    int m_current = 1;
    QHBoxLayout* m_layout;
    QToolButton* m_prev;
    QToolButton* m_next;
    QToolButton* m_leftStep = nullptr;
    QToolButton* m_rightStep = nullptr;
    QList<QToolButton*> m_pages;
};
