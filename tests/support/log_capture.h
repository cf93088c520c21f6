// Collects the lines the log writes while a LogCapture lives, so a test can
// check what was logged (standard output still gets every line). Lines come
// from any thread; one capture at a time.
#pragma once

#include "core/log.h"

#include <mutex>
#include <string>
#include <vector>

struct LogRecord {
    LogChannel channel;
    LogLevel level;
    std::string text; // the line without its newline
};

class LogCapture {
public:
    // Installs the sink; with a KESTA_LOG-style list, sets the channels too
    // (KESTA_LOG's choice comes back when the capture ends).
    explicit LogCapture(const char* channels = nullptr);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    // Every line so far, each ended by a newline (as standard output has them).
    std::string text() const;
    // Lines that contain part.
    int count(const char* part) const;
    bool has(const char* part) const { return count(part) > 0; }
    void clear();

private:
    static void sink(void* user, LogChannel channel, LogLevel level, const char* line);
    mutable std::mutex m_mutex;
    std::vector<LogRecord> m_records;
    bool m_configured;
};
