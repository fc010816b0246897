#pragma once
// A tool button with a count badge (the downloads entry, the gamepad button): a round badge in the
// theme's colours ("count-badge", "count-badge-text") unless others are set. No badge while the
// count is 0 or less. GUI thread only.

#include <QColor>
#include <QSize>
#include <QToolButton>

class QtToolButtonRedDot : public QToolButton {
    Q_OBJECT
public:
    explicit QtToolButtonRedDot(QWidget* parent = nullptr);

    void setCount(int count);
    int count() const { return m_count; }
    // Where the badge is drawn: the dot size (or a square of 3/7 of the button height), placed by
    // the alignment at the margin from the aligned edges.
    QRect dotRect() const;

    void setDotSize(const QSize& size) { m_dotSize = size; }
    void setDotAlignment(Qt::Alignment alignment) { m_alignment = alignment; }
    void setDotMargin(int margin) { m_margin = margin; }
    void setDotColor(const QColor& color) { m_dotColor = color; }
    void setTextColor(const QColor& color) { m_textColor = color; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int m_count = 0;
    QSize m_dotSize{-1, -1};
    Qt::Alignment m_alignment = Qt::AlignRight | Qt::AlignTop;
    int m_margin = 2;
    QColor m_dotColor;   // invalid: the theme's
    QColor m_textColor;  // invalid: the theme's
};
