// The process-wide log sink and its default (errors to stderr).
#include "base/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace velmora {
namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

LogSink& currentSink()
{
    static LogSink sink;
    return sink;
}

void defaultSink(int level, std::string_view line)
{
    if (level <= LOG_ERROR)
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

} // namespace

void setLogSink(LogSink sink)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    currentSink() = std::move(sink);
}

void logText(int level, std::string_view line)
{
    // The loading thread logs too; the sink is called under the lock so a swap never races.
    std::lock_guard<std::mutex> lock(sinkMutex());
    if (currentSink())
        currentSink()(level, line);
    else
        defaultSink(level, line);
}

void logMessage(int level, const char* format, ...)
{
    char small[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(copy);
        return;
    }
    if (static_cast<size_t>(length) < sizeof small) {
        va_end(copy);
        logText(level, std::string_view(small, static_cast<size_t>(length)));
        return;
    }
    std::string large(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, copy);
    va_end(copy);
    large.resize(static_cast<size_t>(length));
    logText(level, large);
}

} // namespace velmora
