#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QSignalSpy>

#include "widgets/ClearButton.h"

namespace {

QAction* clearAction(const QLineEdit& edit) {
    return edit.findChild<QAction*>(QStringLiteral("clearButton"));
}

}  // namespace

TEST(ClearButton, ShownWhileTheFieldHoldsTextAndClearsItAsAnEdit) {
    QLineEdit edit;
    edit.setText(QStringLiteral("kept"));
    addClearButton(&edit);
    QAction* clear = clearAction(edit);
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isVisible()) << "a field made with text shows the button at once";
    EXPECT_FALSE(clear->icon().isNull());

    QSignalSpy edited(&edit, &QLineEdit::textEdited);
    clear->trigger();
    EXPECT_TRUE(edit.text().isEmpty());
    ASSERT_EQ(edited.count(), 1) << "the pages' search reacts to the clearing as to typing";
    EXPECT_TRUE(edited.at(0).at(0).toString().isEmpty());
    EXPECT_FALSE(clear->isVisible());

    clear->trigger();
    EXPECT_EQ(edited.count(), 1) << "an empty field is not reported again";

    edit.setText(QStringLiteral("x"));
    EXPECT_TRUE(clear->isVisible());
}
