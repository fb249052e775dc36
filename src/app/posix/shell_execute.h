// Starting a program or opening a document for Lua's callShellExecute.
#pragma once

#include <string>
#include <vector>

namespace velmora {

// Splits an option text into arguments: blanks separate them, double quotes group them.
std::vector<std::string> splitShellOptions(const std::string& option);

// Starts file with the options as its arguments (never through a shell); a file that is not
// an executable program is handed to the desktop's opener. With block, waits for the end of
// the started process; otherwise it is reaped in the background. Failures are not reported.
void shellExecute(const std::string& file, const std::string& option, bool block);

} // namespace velmora
