#include "support/LogCapture.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <sstream>

namespace testenv {

// The captured lines, written and read under the sink's own lock.
class LineSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return m_lines;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        m_lines.clear();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t text;
        formatter_->format(msg, text);
        // One entry per line of the text, as reading it back line by line gives.
        std::istringstream in(std::string(text.data(), text.size()));
        for (std::string line; std::getline(in, line);) m_lines.push_back(line);
    }
    void flush_() override {}

private:
    std::vector<std::string> m_lines;
};

namespace {

// Every capture's logger, kept for the rest of the process (see the header).
std::vector<std::shared_ptr<spdlog::logger>>& retired() {
    static auto* loggers = new std::vector<std::shared_ptr<spdlog::logger>>();
    return *loggers;
}

}  // namespace

LogCapture::LogCapture() : m_sink(std::make_shared<LineSink>()), m_previous(spdlog::default_logger()) {
    m_sink->set_pattern("%l|%v");
    m_logger = std::make_shared<spdlog::logger>("capture", m_sink);
    m_logger->set_level(spdlog::level::trace);
    retired().push_back(m_logger);
    spdlog::set_default_logger(m_logger);
}

LogCapture::~LogCapture() {
    spdlog::set_default_logger(m_previous);
}

std::vector<std::string> LogCapture::lines() const {
    return m_sink->lines();
}

std::vector<std::string> LogCapture::lines(const std::string& level) const {
    std::vector<std::string> out;
    const std::string prefix = level + '|';
    for (const auto& line : lines())
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line.substr(prefix.size()));
    return out;
}

void LogCapture::clear() {
    m_sink->clear();
}

}  // namespace testenv
