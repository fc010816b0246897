#include <gtest/gtest.h>

#include <QTest>

#include "support/Wait.h"
#include "widgets/QtMarqueeLabel.h"

TEST(QtMarqueeLabel, RollsOnlyPlainTextThatDoesNotFit) {
    QtMarqueeLabel label;
    label.resize(40, 20);
    label.setText(QStringLiteral("a name much longer than the label"));
    label.show();
    label.startRoll();
    EXPECT_TRUE(label.isRolling());
    ASSERT_TRUE(testenv::waitFor([&] { return label.offset() > 0; }));
    label.stopRoll();
    EXPECT_FALSE(label.isRolling());

    label.setText(QStringLiteral("<b>a bold name much longer than the label</b>"));
    label.startRoll();
    EXPECT_FALSE(label.isRolling());

    label.setText(QStringLiteral("ok"));
    label.resize(300, 20);
    label.startRoll();
    EXPECT_FALSE(label.isRolling());

    // Growing narrower again does not start it by itself; it rolls once asked.
    label.setText(QStringLiteral("a name much longer than the label"));
    label.resize(40, 20);
    EXPECT_FALSE(label.isRolling());
    label.startRoll();
    EXPECT_TRUE(label.isRolling());
    label.resize(400, 20);  // now it fits
    EXPECT_FALSE(label.isRolling());
}
