#pragma once
// The cover picture of a game tile: rounded top corners (or all four), and gradient tag badges along
// the bottom. GUI thread only. A picture given as a file is held only at the size it is drawn, in
// the copy DecodedPictures shares with every other label drawing that file at that size; the file is
// decoded off the GUI thread, and until its copy arrives the label is drawn without it.

#include <QList>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QWidget>

class QtFcLabel : public QWidget {
    Q_OBJECT
public:
    explicit QtFcLabel(QWidget* parent = nullptr);

    // The picture in the file at `path` (the picture cache's); asked for when the label is first
    // drawn, and drawn once it has arrived.
    void setPicture(const QString& path);
    // A picture in memory, kept whole (until the next picture) to be drawn at any size.
    void setPixmap(const QPixmap& picture);
    bool hasPicture() const { return !m_path.isEmpty() || !m_picture.isNull(); }
    // The picture is ready to be drawn at its size (a file's copy has arrived).
    bool pictureReady() const { return !m_scaled.isNull(); }
    // Draws the picture at this size, centred, rounded; unset it is cut to the label's shape and
    // stretched over the label.
    void setPictureSize(const QSize& size);
    // true rounds all four corners; false only the top two.
    void setRoundAll(bool on) { m_roundAll = on; }
    void addBadge(const QString& text) { m_badges.append(text); }
    // How far the first badge stands in from the label's left edge (2 px unless set), so that the
    // badges can line up with what the tile shows under the label.
    void setBadgeInset(int inset) { m_badgeInset = inset; }
    const QStringList& badges() const { return m_badges; }

    // Where a badge is drawn: its box, the pixel size of its text and the text as drawn.
    struct BadgeLayout {
        QRect box;
        int pixelSize;
        QString text;
    };
    // The badges as they are drawn at the label's width: side by side from the left, each inside
    // the label. A badge wider than the room left gets a smaller font (down to a size still read
    // easily), then its text shortened with an ellipsis; one with no room at all is left out.
    QList<BadgeLayout> badgeLayout() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    // The drawn copy when it is at hand (kept, or made from a picture in memory); else asks for a
    // file's copy once per picture, which repaints the label when it arrives.
    void prepareScaled(bool fill);
    void forgetScaled();

    QStringList m_badges;
    int m_badgeInset = 2;
    QSize m_pictureSize{-1, -1};
    bool m_roundAll = false;
    QString m_path;
    QPixmap m_picture;
    // The picture prepared once for the size at the time; kept (and stretched) across resizes until
    // the picture or the picture size changes.
    QPixmap m_scaled;
    // Bumped whenever the picture or its size changes: a copy asked for before is dropped.
    int m_generation = 0;
    bool m_asked = false;
};
