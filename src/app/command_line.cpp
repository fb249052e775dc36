// Command-line parsing into ApplicationArguments, and the engine's own switches read from it.
#include "app/command_line.h"

#include <limits>

namespace velmora {
namespace {

// '/' also starts absolute paths on this platform, so only a single-component word such as
// /s or /c:1234 counts as a switch.
bool isSwitch(const std::string& word)
{
    if (word.empty())
        return false;
    if (word[0] == '-')
        return true;
    return word[0] == '/' && word.find('/', 1) == std::string::npos;
}

// The engine's own switches that need a value take the next word whatever it looks like, so
// "-input /tmp" or "-log -x" mean what they say instead of losing the value to the switch rule.
bool takesNextWord(const std::string& key)
{
    static const char* const valueSwitches[]
        = { "game", "input", "dumpvars", "log", "screenshot", "frames", "debuglevel" };
    for (const char* name : valueSwitches)
        if (key == name)
            return true;
    return false;
}

// A whole decimal number, optionally negative, within int32.
bool parseWholeNumber(const std::string& text, int32_t& out)
{
    size_t pos = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (pos == text.size())
        return false;
    int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        if (text[pos] < '0' || text[pos] > '9')
            return false;
        magnitude = magnitude * 10 + (text[pos] - '0');
        if (magnitude > int64_t(std::numeric_limits<int32_t>::max()))
            return false;
    }
    out = static_cast<int32_t>(text[0] == '-' ? -magnitude : magnitude);
    return true;
}

bool readPath(const ApplicationArguments& arguments, const char* name, std::string& out, std::string& error)
{
    auto found = arguments.find(name);
    if (found == arguments.end())
        return false;
    if (found->second.empty()) {
        error = std::string("-") + name + " needs a value";
        return true;
    }
    out = found->second;
    return false;
}

bool readNumber(const ApplicationArguments& arguments, const char* name, int32_t minimum,
    std::optional<int32_t>& out, std::string& error)
{
    auto found = arguments.find(name);
    if (found == arguments.end())
        return false;
    int32_t value = 0;
    if (!parseWholeNumber(found->second, value) || value < minimum) {
        error = std::string("-") + name + " needs a whole number of at least " + std::to_string(minimum)
            + ", not \"" + found->second + "\"";
        return true;
    }
    out = value;
    return false;
}

} // namespace

ApplicationArguments parseCommandLine(const std::vector<std::string>& words)
{
    ApplicationArguments arguments;
    int positional = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        if (!isSwitch(words[i])) {
            arguments[std::to_string(positional++)] = words[i];
            continue;
        }
        std::string key = words[i].substr(1);
        bool hasValue = i + 1 < words.size() && (takesNextWord(key) || !isSwitch(words[i + 1]));
        arguments[key] = hasValue ? words[++i] : std::string();
    }
    return arguments;
}

bool readLaunchOptions(const ApplicationArguments& arguments, LaunchOptions& options, std::string& error)
{
    options = LaunchOptions();
    options.headless = arguments.count("headless") != 0;
    options.forceSoftwareRender = arguments.count("fsr") != 0;
    options.check = arguments.count("check") != 0;
    return readPath(arguments, "game", options.gameFolder, error)
        || readPath(arguments, "input", options.inputFile, error)
        || readPath(arguments, "dumpvars", options.dumpVarsFile, error)
        || readPath(arguments, "log", options.logFile, error)
        || readPath(arguments, "screenshot", options.screenshotFile, error)
        || readNumber(arguments, "frames", 0, options.frames, error)
        || readNumber(arguments, "debuglevel", 0, options.debugLevel, error);
}

} // namespace velmora
