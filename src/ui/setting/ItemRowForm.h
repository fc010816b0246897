#pragma once
// The form the emulator and component rows of the settings dialog share, so both are built and read
// alike: a raised card filling the row (8 px on either side) holding a top line of name, status, what
// the row adds after them, a stretch, the row's tools and its download button, above the word-wrapped
// description. GUI thread only; the widgets belong to the row.

#include <QList>

class ProgressButton;
class QFrame;
class QLabel;
class QLayout;
class QSpacerItem;
class QWidget;

struct ItemRowForm {
    QFrame* card = nullptr;
    QLabel* name = nullptr;
    QLabel* status = nullptr;
    QLabel* desc = nullptr;
    ProgressButton* button = nullptr;  // 60 px wide, named buttonName
    // After the button, at the line's right end: no room unless the row gives it some.
    QSpacerItem* end = nullptr;

    // Builds the form on `row`: `afterStatus` follow the status on the top line, `tools` (may be
    // null) stands before the button.
    static ItemRowForm build(QWidget* row, const char* buttonName, const QList<QWidget*>& afterStatus = {},
                             QLayout* tools = nullptr);

    // The emulator rows' tools are buttons of kToolSize showing kToolIcon pictures; the last one's
    // drawing stops short of the line's end by toolsRoom() px. Every row's download button keeps
    // that room after it (in `end`), so the line ends at one x on both pages, tools or button.
    static constexpr int kToolIcon = 24;
    static constexpr int kToolSize = 28;
    static int toolsRoom();
};
