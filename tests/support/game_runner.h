// Runs the engine binary on a game folder for end-to-end tests and reads back what it wrote.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velmora::test {

// A fresh, empty folder below the build's test folder, named after the running test.
std::filesystem::path makeTempDir(const std::string& hint = "");

// Points XDG_RUNTIME_DIR at a fresh folder of the running test for its lifetime, so the
// single-instance locks of parallel runs (and of engines the test starts) stay apart.
class CPrivateRuntimeDir {
public:
    CPrivateRuntimeDir();
    ~CPrivateRuntimeDir();
    CPrivateRuntimeDir(const CPrivateRuntimeDir&) = delete;
    CPrivateRuntimeDir& operator=(const CPrivateRuntimeDir&) = delete;
    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
    std::string saved;
    bool hadOne = false;
};

// A copy of the fixture game tests/games/<name>, made once per test (games write saves).
std::filesystem::path fixtureGame(const std::string& name);

struct RunResult {
    int exitCode = -1; // the process's exit status; -1 when it did not exit normally
    std::string stdoutText;
    std::string stderrText;
};

// Runs build/velmora with the arguments as given (no shell), waiting for it to end.
RunResult runEngine(const std::vector<std::string>& arguments);
// The same for another program of the build (a test's helper).
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// Reads the -dumpvars JSON object (string values only); malformed input gives an empty map
// and a test failure.
std::map<std::string, std::string> readDumpVars(const std::filesystem::path& path);

// Splits a -log file into its lines (without line ends).
std::vector<std::string> readLines(const std::filesystem::path& path);

// What a headless run of a fixture game left behind.
struct GameRun {
    RunResult result;
    std::map<std::string, std::string> vars; // the -dumpvars file; empty when none was written
    std::vector<std::string> log; // the -log file's lines
    std::filesystem::path screenshot; // the -screenshot file, when one was asked for
};

// Runs tests/games/<game> headless with -dumpvars and -log in a fresh folder; input is the
// -input file's text (none when empty); extra arguments go last; with screenshot the run
// also writes -screenshot.
GameRun runGame(const std::string& game, const std::string& input, const std::vector<std::string>& extra = {},
    bool screenshot = false);

} // namespace velmora::test
