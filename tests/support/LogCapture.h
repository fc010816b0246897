#pragma once
// Captures what the program logs while it lives: installs a default logger that writes
// "level|message" lines into a list (all levels), and puts the previous default logger back when
// destroyed. Made and destroyed on the test thread; any thread may log meanwhile (the pool's tasks
// do), so the list takes a lock, and a capture's logger is never freed: a thread that fetched it just
// before it was replaced still writes into a live one.

#include <spdlog/logger.h>

#include <memory>
#include <string>
#include <vector>

namespace testenv {

class LineSink;

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every captured line, "warning|text" and the like.
    std::vector<std::string> lines() const;
    // Captured lines of one level ("warning", "info", ...), message only.
    std::vector<std::string> lines(const std::string& level) const;
    void clear();

private:
    std::shared_ptr<LineSink> m_sink;
    std::shared_ptr<spdlog::logger> m_logger;
    std::shared_ptr<spdlog::logger> m_previous;
};

}  // namespace testenv
