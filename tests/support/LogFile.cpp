#include "support/LogFile.h"

#include <spdlog/spdlog.h>

#include "base/Logging.h"
#include "support/TestEnv.h"

namespace testenv {

LogFile::LogFile()
    : m_path(freshDir(QStringLiteral("log")) + QStringLiteral("/logs/zoqari.log")),
      m_previous(spdlog::default_logger()),
      m_previousSink(LOG_SINK),
      m_previousLevel(spdlog::default_logger()->level()) {
    logInit(m_path);
}

LogFile::~LogFile() {
    spdlog::default_logger()->flush();
    spdlog::set_default_logger(m_previous);
    spdlog::set_level(m_previousLevel);
    LOG_SINK = m_previousSink;
}

QByteArray LogFile::text() const {
    spdlog::default_logger()->flush();
    return readFile(m_path);
}

}  // namespace testenv
