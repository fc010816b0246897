#include "base/Logging.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <QFile>

#include "base/Log.h"
#include "base/LogMask.h"

std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> LOG_SINK;

namespace {
constexpr std::size_t kMaxLogSize = 1048576;
constexpr std::size_t kMaxOldLogs = 2;

// Every sink's formatter: the message goes through LogMask before the pattern lays it out, so no log
// call, whatever it logs and however it spells it, can put a secret into the file or the console.
class MaskingFormatter final : public spdlog::formatter {
public:
    explicit MaskingFormatter(std::unique_ptr<spdlog::formatter> inner) : m_inner(std::move(inner)) {}

    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        if (!LogMask::mask(std::string_view(msg.payload.data(), msg.payload.size()), m_masked)) {
            m_inner->format(msg, dest);
            return;
        }
        spdlog::details::log_msg shown = msg;
        shown.payload = spdlog::string_view_t(m_masked.data(), m_masked.size());
        m_inner->format(shown, dest);
        // A colour sink colours what the pattern marked, in the text it was given.
        msg.color_range_start = shown.color_range_start;
        msg.color_range_end = shown.color_range_end;
    }

    std::unique_ptr<spdlog::formatter> clone() const override {
        return std::make_unique<MaskingFormatter>(m_inner->clone());
    }

private:
    std::unique_ptr<spdlog::formatter> m_inner;
    std::string m_masked;  // used under the sink's own lock, as the formatter is
};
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

    // Set on every registered logger's sinks, and given to loggers made later through spdlog.
    spdlog::set_formatter(std::make_unique<MaskingFormatter>(std::make_unique<spdlog::pattern_formatter>(
        "%m-%d %T.%e %L | %v", spdlog::pattern_time_type::local, std::string("\r\n"))));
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
