#include "ui/common/SignalMgr.h"

SignalMgr* SignalMgr::instance = nullptr;
