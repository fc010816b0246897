#pragma once
// Start-up of the program's log: a colour console sink and a rotating file sink behind spdlog's
// default logger, and the Qt message handler that feeds Qt's own messages into it. Every sink's
// formatter masks the secrets of each line (LogMask) before the line is laid out.
// logInit runs on the GUI thread during start-up; the logger itself is safe from any thread.

#include <spdlog/sinks/rotating_file_sink.h>

#include <QString>
#include <QtGlobal>
#include <memory>

class QMessageLogContext;

// The log's file sink; other code reads the current log file's path through its filename(), which takes
// the sink's own lock. Null when the log file could not be opened and the log goes to the console only.
extern std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> LOG_SINK;

// Makes the logger "multi_sink" (console first, then the file at logFile) the default logger, each
// sink writing its lines through the masking formatter.
// A log file that cannot be opened leaves a console-only logger instead of failing the start-up.
void logInit(const QString& logFile);

// True when a line of this level reaches the log: the compiled-in level and the default logger's
// runtime level both let it through. Log text that is costly to build (a whole reply, pretty-printed)
// is built only when this says so; the LOG_* macros evaluate their arguments either way. Any thread.
bool logEnabled(spdlog::level::level_enum level);

// Qt message handler: every Qt message reaches the log as "[QD] {}" at the matching level.
void outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg);
