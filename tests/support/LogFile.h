#pragma once
// The program's own log set-up (logInit: the console and a real rotating file, every line through
// the masking formatter) writing into a fresh file while this lives. The default logger and LOG_SINK
// in force before are put back when it goes. Made and destroyed on the test thread.

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <QByteArray>
#include <QString>
#include <memory>

namespace testenv {

class LogFile {
public:
    LogFile();
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    const QString& path() const { return m_path; }
    // Everything written so far (the logger flushed first).
    QByteArray text() const;

private:
    QString m_path;
    std::shared_ptr<spdlog::logger> m_previous;
    std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> m_previousSink;
    spdlog::level::level_enum m_previousLevel;
};

}  // namespace testenv
