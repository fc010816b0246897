#pragma once
// The process-wide folders and the thread pool every layer may use. Fixed once at start-up (by the
// application's ZqUtil::initPathAndLog and ZqUtil::initEnv) and only read afterwards, so any thread
// may read them once start-up is over.

#include <QString>

class QThreadPool;

// Process-wide paths, '/'-joined, fixed by ZqUtil::initPathAndLog and not changed afterwards.
extern QString APP_DIR;      // the data home followed by "/Zoqari", user-only
extern QString TMP_DIR;      // emptied at every start
extern QString CACHE_DIR;    // emptied when the build changes
extern QString CONFIG_PATH;  // the settings file
extern QString DUMP_PATH;    // the crash dump

// The pool every background task of the program runs on; made by ZqUtil::initEnv, never deleted.
extern QThreadPool* THREAD_POOL;

// Where work leaves the calling thread: THREAD_POOL, or Qt's global pool before ZqUtil::initEnv made
// it (tests that make none). Any thread.
QThreadPool* threadPool();
