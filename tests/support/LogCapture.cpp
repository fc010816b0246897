#include "support/LogCapture.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

namespace testenv {

LogCapture::LogCapture()
    : m_out(std::make_shared<std::ostringstream>()), m_previous(spdlog::default_logger()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(*m_out);
    sink->set_pattern("%l|%v");
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    logger->set_level(spdlog::level::trace);
    // The sink refers to m_out; the logger is dropped before m_out in the destructor.
    spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() {
    spdlog::set_default_logger(m_previous);
}

std::vector<std::string> LogCapture::lines() const {
    std::vector<std::string> out;
    std::istringstream in(m_out->str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> LogCapture::lines(const std::string& level) const {
    std::vector<std::string> out;
    const std::string prefix = level + '|';
    for (const auto& line : lines())
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line.substr(prefix.size()));
    return out;
}

void LogCapture::clear() {
    m_out->str(std::string());
    m_out->clear();
}

}  // namespace testenv
