#pragma once
// Captures what the program logs while it lives: installs a default logger that writes
// "level|message" lines into a buffer (all levels), and puts the previous default logger back when
// destroyed. Test thread only.

#include <spdlog/logger.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace testenv {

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
    std::shared_ptr<std::ostringstream> m_out;
    std::shared_ptr<spdlog::logger> m_previous;
};

}  // namespace testenv
