#include "base/Logging.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <QFile>

#include "base/Log.h"

std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> LOG_SINK;

namespace {
constexpr std::size_t kMaxLogSize = 1048576;
constexpr std::size_t kMaxOldLogs = 2;
}  // namespace

void logInit(const QString& logFile) {
    auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
    std::vector<spdlog::sink_ptr> sinks{console};

    // Without a log file the program still has to run; the reason goes to the console below.
    std::string openError;
    std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> file;
    try {
        file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            QFile::encodeName(logFile).toStdString(), kMaxLogSize, kMaxOldLogs, false);
        sinks.push_back(file);
    } catch (const spdlog::spdlog_ex& e) {
        openError = e.what();
    }
    LOG_SINK = file;

    // A second start of the log (tests, a restart within the process) replaces the first.
    spdlog::drop("multi_sink");
    auto logger = std::make_shared<spdlog::logger>("multi_sink", sinks.begin(), sinks.end());
    spdlog::set_default_logger(logger);

    spdlog::set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%m-%d %T.%e %L | %v", spdlog::pattern_time_type::local, std::string("\r\n")));
    spdlog::flush_on(spdlog::level::info);
    spdlog::set_level(spdlog::level::info);

    LOG_INFO("----------------------------------");
    if (!file) LOG_ERROR("cannot open the log file {}, logging to the console only. {}", logFile, openError);
}

bool logEnabled(spdlog::level::level_enum level) {
    if (int(level) < SPDLOG_ACTIVE_LEVEL) return false;
    const spdlog::logger* logger = spdlog::default_logger_raw();
    return logger && logger->should_log(level);
}

void outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    Q_UNUSED(context);
    switch (type) {
        case QtDebugMsg:
            LOG_DEBUG("[QD] {}", msg);
            break;
        case QtInfoMsg:
            LOG_INFO("[QD] {}", msg);
            break;
        case QtWarningMsg:
            LOG_WARN("[QD] {}", msg);
            break;
        case QtCriticalMsg:
        case QtFatalMsg:
            LOG_ERROR("[QD] {}", msg);
            break;
    }
}
