// Process-wide log sink: subsystems without an interpreter at hand report through it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velmora {

// Levels as the interpreter uses them: 1 errors, 2 notes, 3 traces.
enum LOG_LEVEL { LOG_ERROR = 1, LOG_NOTE = 2, LOG_TRACE = 3 };

using LogSink = std::function<void(int level, std::string_view line)>;

// Installs the sink that receives every line (the interpreter installs its own debug
// output); an empty sink restores the default, which writes errors to stderr.
void setLogSink(LogSink sink);

// printf-style; the text is passed on as it stands (no encoding conversion).
void logMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logText(int level, std::string_view line);

} // namespace velmora
