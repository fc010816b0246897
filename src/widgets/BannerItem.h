#pragma once
// One entry of a QtCarousel: the picture, a text carried along for the caller, the caller's data that
// comes back with the carousel's signals, and where the carousel last drew the picture.
// Threads: GUI thread only (it holds a QPixmap).

#include <QMetaType>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QVariant>

struct BannerItem {
    QPixmap pixmap;
    QString text;  // not drawn
    QVariant userData;
    QRect rect;  // null until drawn; written by the carousel at each paint
};

Q_DECLARE_METATYPE(BannerItem)
