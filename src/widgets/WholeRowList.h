#pragma once
// A list widget that never shows a row cut off (see WholeRows). GUI thread only.

#include <QListWidget>

#include "widgets/WholeRows.h"

class WholeRowList : public WholeRows<QListWidget> {
    Q_OBJECT
public:
    explicit WholeRowList(QWidget* parent = nullptr) : WholeRows<QListWidget>(parent) {}
};
