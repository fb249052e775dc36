// Command-line parsing into ApplicationArguments, and the engine's own switches read from it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Switch name (without '-' or '/') or positional number ("0", "1", ...) -> value.
using ApplicationArguments = std::map<std::string, std::string>;

// Reads the arguments after the program name, one shell word each. A word starting with '-',
// or with '/' and holding no other '/', is a switch; its value is the next word unless that
// is a switch too (then the value is ""). Any other word is positional. A repeated switch
// takes the later value. Absolute paths such as /home/a/game are values, never switches.
ApplicationArguments parseCommandLine(const std::vector<std::string>& words);

// The engine's own switches; they stay in ApplicationArguments for scripts as well.
struct LaunchOptions {
    std::string gameFolder; // -game DIR; empty = the executable's folder
    bool headless = false; // -headless
    // The sound output by name ("null": silent, mixed on the frame clock); empty picks the best
    // that starts. Headless runs always use "null"; tests that step a window on the headless
    // frame clock set it so that sounds end on the same frames.
    std::string soundOutput;
    std::optional<int32_t> frames; // -frames N
    std::string inputFile; // -input FILE
    std::string dumpVarsFile; // -dumpvars FILE
    std::string logFile; // -log FILE
    std::optional<int32_t> debugLevel; // -debuglevel N
    std::string screenshotFile; // -screenshot FILE
    bool forceSoftwareRender = false; // -fsr
    bool check = false; // -check: check the game's scripts instead of running it
};

// Error flag: true when one of our switches lacks its value or has a malformed number;
// error then says which, in one line.
bool readLaunchOptions(const ApplicationArguments& arguments, LaunchOptions& options, std::string& error);

} // namespace velmora
