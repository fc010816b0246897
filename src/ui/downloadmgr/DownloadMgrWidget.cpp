#include "ui/downloadmgr/DownloadMgrWidget.h"

#include "utils/core/Log.h"

DownloadMgrWidget::DownloadMgrWidget(QWidget* parent) : QWidget(parent) {}

void DownloadMgrWidget::initIfNeed() {
    LOG_DEBUG("downloads page: nothing to fill yet");
}
