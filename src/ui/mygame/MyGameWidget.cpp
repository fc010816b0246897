#include "ui/mygame/MyGameWidget.h"

#include "utils/core/Log.h"

MyGameWidget::MyGameWidget(QWidget* parent) : QWidget(parent) {}

void MyGameWidget::initIfNeed() {
    if (m_inited) return;
    m_inited = true;
    LOG_DEBUG("my games page: nothing to fill yet");
}
