#include "ui/UiResources.h"

#include <QtCore/qresource.h>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initThemeResources() {
    Q_INIT_RESOURCE(zq_theme);
}

void UiResources::init() {
    initThemeResources();
}
