#include "ui/UiResources.h"

#include <QtCore/qresource.h>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initUiResources() {
    Q_INIT_RESOURCE(zq_theme);
    Q_INIT_RESOURCE(zq_icons);
    Q_INIT_RESOURCE(zq_gamepad);
    Q_INIT_RESOURCE(zq_files);
}

void UiResources::init() {
    initUiResources();
}
