#pragma once
// A row of star pictures, one per rating point. GUI thread only.

#include <QWidget>

class QtStarRating : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kStarPath = ":/icon/ic_star.svg";

    explicit QtStarRating(QWidget* parent = nullptr);

    // Repaints only when the value changes; 0 or less shows no star.
    void setRating(int stars);
    int rating() const { return m_rating; }
    QSize sizeHint() const override { return QSize(80, 16); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int m_rating = -1;
};
