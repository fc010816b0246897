#include "ui/mainwindow/SignalMgr.h"

SignalMgr* SignalMgr::instance = nullptr;
