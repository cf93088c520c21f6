/*
 * Gathers log lines in a vector while the object lives. The constructor registers a static
 * callback with the object itself as user pointer, and the destructor takes it out again. One
 * mutex guards the vector, so lines can arrive while a test queries it.
 */
#include "support/log_capture.h"

#include <cstdlib>

LogCapture::LogCapture(const char* channels) : m_configured(channels != nullptr)
{
    if (channels)
        logConfigure(channels);
    logSetSink(&LogCapture::sink, this);
}

LogCapture::~LogCapture()
{
    // The sink goes first, so nothing logged by the channel change below reaches an object being
    // destroyed.
    logSetSink(nullptr, nullptr);
    if (m_configured)
        logConfigure(std::getenv("KESTA_LOG"));
}

void LogCapture::sink(void* user, LogChannel channel, LogLevel level, const char* line)
{
    auto* self = static_cast<LogCapture*>(user);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_records.push_back({channel, level, line});
}

std::vector<LogRecord> LogCapture::records() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

std::string LogCapture::text() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out;
    for (const LogRecord& r : m_records) {
        out += r.text;
        out += '\n';
    }
    return out;
}

int LogCapture::count(const char* part) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    // A line counts once, however often it holds part.
    for (const LogRecord& r : m_records)
        if (r.text.find(part) != std::string::npos)
            n++;
    return n;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
}
