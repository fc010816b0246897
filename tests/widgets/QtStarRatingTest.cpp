#include <gtest/gtest.h>

#include "widgets/QtStarRating.h"

TEST(QtStarRating, StartsWithoutStarsAndPrefersRoomForFive) {
    QtStarRating rating;
    EXPECT_EQ(rating.rating(), -1);
    EXPECT_EQ(rating.sizeHint(), QSize(80, 16));
    rating.resize(rating.sizeHint());
    const QImage none = rating.grab().toImage();
    rating.setRating(0);
    EXPECT_EQ(rating.grab().toImage(), none);
    rating.setRating(5);
    EXPECT_EQ(rating.rating(), 5);
}
