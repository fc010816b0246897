#pragma once
// The cover picture of a game tile: rounded top corners (or all four), and gradient tag badges along
// the bottom. GUI thread only.

#include <QPixmap>
#include <QSize>
#include <QStringList>
#include <QWidget>

class QtFcLabel : public QWidget {
    Q_OBJECT
public:
    explicit QtFcLabel(QWidget* parent = nullptr);

    void setPixmap(const QPixmap& picture);
    bool hasPicture() const { return !m_picture.isNull(); }
    // Draws the picture at this size, centred, rounded; unset it is cut to the label's shape and
    // stretched over the label.
    void setPictureSize(const QSize& size);
    // true rounds all four corners; false only the top two.
    void setRoundAll(bool on) { m_roundAll = on; }
    void addBadge(const QString& text) { m_badges.append(text); }
    const QStringList& badges() const { return m_badges; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QStringList m_badges;
    QSize m_pictureSize{-1, -1};
    bool m_roundAll = false;
    QPixmap m_picture;
    // The picture prepared once for the size at the time; kept (and stretched) across resizes until
    // the picture or the picture size changes.
    QPixmap m_scaled;
};
