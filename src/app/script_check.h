// velmora -check: every script of the game preprocessed, parsed and checked without running it.
#pragma once

#include "app/command_line.h"
#include "app/startup.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// One problem found, in UTF-8: printed as "file:line: message".
struct CCheckFinding {
    std::string file;
    int32_t line = 0;
    std::string message;
};

// Checks every script the game can open (loose files, the root archive with its patches,
// sub-archives beside it) against the registered tags: parse and preprocessor messages,
// unknown tags and macros, jump / call / link targets, media files named literally and
// if or loop blocks left open. Start-up has set the current folder, the file-name encoding
// and the root archive; boot is the script the game starts with. Findings come sorted by
// file and line.
std::vector<CCheckFinding> checkGameScripts(
    const std::vector<std::string>& registeredTags, const std::string& boot);

// The -check run: prints the findings (file names relative to -game's folder as given) to
// stdout, one per line; exit status 0 when there were none, 1 otherwise.
MainWindowResult runScriptCheck(const LaunchOptions& options);

} // namespace velmora
