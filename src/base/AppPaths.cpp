#include "base/AppPaths.h"

QString APP_DIR;
QString TMP_DIR;
QString CACHE_DIR;
QString CONFIG_PATH;
QString DUMP_PATH;
QThreadPool* THREAD_POOL = nullptr;
