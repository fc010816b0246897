#pragma once
// A list view over a model that never shows a row cut off (see WholeRows). GUI thread only.

#include <QListView>

#include "widgets/WholeRows.h"

class WholeRowView : public WholeRows<QListView> {
    Q_OBJECT
public:
    explicit WholeRowView(QWidget* parent = nullptr) : WholeRows<QListView>(parent) {}
};
