#include "base/AppPaths.h"

#include <QThreadPool>

QString APP_DIR;
QString TMP_DIR;
QString CACHE_DIR;
QString CONFIG_PATH;
QString DUMP_PATH;
QThreadPool* THREAD_POOL = nullptr;

QThreadPool* threadPool() {
    return THREAD_POOL ? THREAD_POOL : QThreadPool::globalInstance();
}
