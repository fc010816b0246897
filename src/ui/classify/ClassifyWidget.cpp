#include "ui/classify/ClassifyWidget.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "utils/core/Log.h"

ClassifyWidget::ClassifyWidget(QWidget* parent) : QWidget(parent) {
    edtKeyword = new QLineEdit(this);
    edtKeyword->setObjectName(QStringLiteral("edtKeyword"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edtKeyword);
    layout->addStretch(1);
}

void ClassifyWidget::search(int page) {
    LOG_DEBUG("category search, page {}", page);
}

void ClassifyWidget::on_btnReset_clicked() {
    edtKeyword->clear();
}
