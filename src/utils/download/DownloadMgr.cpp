#include "utils/download/DownloadMgr.h"

DownloadMgr* DownloadMgr::instance = nullptr;

DownloadMgr::DownloadMgr() : QObject(nullptr) {}
