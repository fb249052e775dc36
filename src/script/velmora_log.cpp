// CVelmora logging: level filter, call-depth indent, tag prefix, the Lua log filter, outputs.
#include "script/var_functions.h"
#include "script/velmora.h"
#include "storage/encoding.h"

#include <algorithm>
#include <cstdio>

namespace velmora {
namespace {

int storageEncoding(int32_t processEncoding)
{
    switch (processEncoding) {
    case 1:
        return ENCODING_EUCJP;
    case 2:
        return ENCODING_UTF8;
    default:
        return ENCODING_SJIS;
    }
}

} // namespace

std::string CVelmora::engineText(const char* utf8) const
{
    return convertText(utf8, ENCODING_UTF8, storageEncoding(startup.encoding));
}

std::string CVelmora::toUtf8(std::string_view text) const
{
    return convertText(text, storageEncoding(startup.encoding), ENCODING_UTF8);
}

void CVelmora::log(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logLine(level, nullptr, format, args);
    va_end(args);
}

void CVelmora::logTag(int level, const CScriptBlock& block, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logLine(level, &block, format, args);
    va_end(args);
}

bool CVelmora::queueForeignLine(int level, const char* format, va_list args)
{
    if (std::this_thread::get_id() == frameThread)
        return false;
    // Only the message is formatted here: the indent, the filter and the outputs belong to
    // the frame thread, which adds them when it drains the queue.
    const std::string converted = engineText(format);
    char buffer[kLogBufferSize];
    int length = std::vsnprintf(buffer, sizeof buffer, converted.c_str(), args);
    std::string text(buffer, length > 0 ? std::min(static_cast<size_t>(length), sizeof buffer - 1) : 0);
    std::lock_guard lock(foreignLinesMutex);
    foreignLines.emplace_back(level, std::move(text));
    return true;
}

void CVelmora::drainForeignLines()
{
    // Writing a drained line logs again; a nested drain would put lines queued meanwhile
    // before the rest of this batch, so only the outermost drain takes lines.
    static thread_local bool draining = false;
    if (draining)
        return;
    draining = true;
    for (;;) {
        std::vector<std::pair<int, std::string>> lines;
        {
            std::lock_guard lock(foreignLinesMutex);
            lines.swap(foreignLines);
        }
        if (lines.empty())
            break;
        for (const auto& [level, text] : lines)
            log(level, "%s", text.c_str());
    }
    draining = false;
}

void CVelmora::logLine(int level, const CScriptBlock* block, const char* format, va_list args)
{
    if (queueForeignLine(level, format, args))
        return;
    drainForeignLines();
    if (debugMode == 0 || level > debugLevel)
        return;
    std::string line(callStack.size() * 2, ' ');
    if (block) {
        if (block->getLine() > 0)
            line += caret.file + "(" + std::to_string(block->getLine()) + "): ";
        else if (block->getLine() < 0 && !block->getFile().empty())
            line += block->getFile() + "(" + std::to_string(-static_cast<int64_t>(block->getLine())) + "): ";
        line += maskedBlockText(*block) + " "; // secrets never reach a log
    }
    std::string converted = engineText(format);
    char buffer[kLogBufferSize];
    int length = std::vsnprintf(buffer, sizeof buffer, converted.c_str(), args);
    if (length > 0)
        line.append(buffer, std::min(static_cast<size_t>(length), sizeof buffer - 1));
    emitLine(level, std::move(line));
}

void CVelmora::emitLine(int level, std::string line)
{
    bool consumed = false;
    std::string error;
    if (modules.lua->filterLog(line, consumed, error)) {
        log(LOG_ERROR, "[Lua] LogFilter: %s", error.c_str());
        consumed = false;
    }
    if (consumed)
        return;
    if (debugMode == 2) {
        // Nothing drains the buffer without a debugger: keep only the newest lines.
        debugBuffer += line;
        debugBuffer += '\n';
        if (debugBuffer.size() > kDebugBufferLimit) {
            size_t cut = debugBuffer.find('\n', debugBuffer.size() - kDebugBufferLimit / 2);
            debugBuffer.erase(0, cut == std::string::npos ? debugBuffer.size() : cut + 1);
        }
    }
    std::string utf8 = toUtf8(line);
    if (logOutput)
        logOutput(level, utf8);
    else if (debugMode == 1)
        std::fprintf(stdout, "%s\n", utf8.c_str());
}

} // namespace velmora
