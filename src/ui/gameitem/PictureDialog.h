#pragma once
// The screenshots of a game one at a time at a large size, stepped with the arrows or the Left and
// Right keys. Built by the details dialog on its stack and run modally. GUI thread only. Owns its
// widgets.

#include <QList>
#include <QSize>
#include <QString>

#include "dialogs/BaseDialog.h"
#include "widgets/BannerItem.h"

class QtCarousel;

class PictureDialog : public BaseDialog {
    Q_OBJECT
public:
    // The size used when the first picture has no width or height to take the shape from.
    static constexpr QSize kDefaultSize{600, 400};

    // `pictures` should not be empty; `index` is the picture shown first.
    PictureDialog(const QString& title, const QList<BannerItem>& pictures, int index,
                  QWidget* parent = nullptr);
    ~PictureDialog() override;

    // The dialog's size for a first picture of `picture` on a screen `availableHeight` high: 600 wide
    // in the picture's shape, smaller when that would not fit with 50 pixels to spare.
    static QSize sizeFor(const QSize& picture, int availableHeight);

    QtCarousel* carousel() const { return m_wigBanner; }

protected:
    // A viewer as tall as the screen allows: centred in the screen's free area (its panels aside),
    // not over its parent, which would push it against an edge.
    void showEvent(QShowEvent* event) override;

private:
    QtCarousel* m_wigBanner;
    bool m_placed = false;
};
