// Runs the engine binary on a game folder for end-to-end tests and reads back what it wrote.
#include "support/game_runner.h"

#include "storage/encoding.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// environ is passed to posix_spawn so the child inherits this process's environment, including an
// XDG_RUNTIME_DIR set by CPrivateRuntimeDir.
extern char** environ;

namespace velmora::test {

// Each call wipes and recreates the folder, so two calls in one test with the same hint share one
// folder and the second empties it.
std::filesystem::path makeTempDir(const std::string& hint)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a test (a suite's shared set-up) every test process of the suite runs the same
    // code at once under ctest -j: the process id keeps their folders apart.
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name()
                            : "suite-" + std::to_string(getpid());
    // Parameterised test names contain '/', which would otherwise add extra folder levels.
    for (char& c : name)
        if (c == '/' || c == '\\')
            c = '_';
    if (!hint.empty())
        name += "." + hint;
    std::filesystem::path dir = std::filesystem::path(VELMORA_TEST_TMP) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

CPrivateRuntimeDir::CPrivateRuntimeDir()
    : folder(makeTempDir("runtime"))
{
    // Remembers whether the variable existed at all, so the destructor can tell unset apart from
    // set to empty.
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    saved = old ? old : "";
    hadOne = old != nullptr;
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

// Restores the earlier value, or removes the variable when there was none; an earlier empty value
// is restored as empty.
CPrivateRuntimeDir::~CPrivateRuntimeDir()
{
    if (hadOne)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

std::filesystem::path fixtureGame(const std::string& name)
{
    // Games write their save files into their own folder: each test plays a copy of the
    // committed fixture (one per test, kept for its later runs), never the checkout itself.
    static std::map<std::string, std::filesystem::path> copies;
    // The key pairs the running test with the game name, so each test gets its own copy; outside a
    // test the prefix is empty.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string key
        = (info ? std::string(info->test_suite_name()) + "." + info->name() : "") + "/" + name;
    auto found = copies.find(key);
    // A cached copy is reused only while its folder still exists, so later runs in the same test
    // see the saves of earlier ones.
    if (found != copies.end() && std::filesystem::exists(found->second))
        return found->second;
    const std::filesystem::path source = std::filesystem::path(VELMORA_TEST_GAMES) / name;
    // A source that is not a folder is handed back unchanged rather than copied.
    if (!std::filesystem::is_directory(source))
        return source;
    std::filesystem::path copy = makeTempDir("fixture." + name) / name;
    std::error_code error;
    std::filesystem::copy(source, copy, std::filesystem::copy_options::recursive, error);
    // When the copy fails, the checkout folder itself is returned and nothing is cached, so the
    // next call tries the copy again.
    if (error)
        return source;
    copies[key] = copy;
    return copy;
}

RunResult runEngine(const std::vector<std::string>& arguments)
{
    return runProgram(VELMORA_BINARY, arguments);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    RunResult result;
    // Every call in one test uses the same "run" folder and so clears the previous call's output
    // files; the returned texts are read before that can matter.
    std::filesystem::path dir = makeTempDir("run");
    std::string outPath = (dir / "stdout.txt").string();
    std::string errPath = (dir / "stderr.txt").string();

    std::vector<std::string> argvStrings;
    argvStrings.push_back(program);
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : argvStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads from /dev/null and writes both streams to files, so it never waits for input
    // and no pipe has to be drained while it runs.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // posix_spawn takes argv[0] as a path and does no PATH search, so program must name the file
    // itself.
    int spawnError = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed start records a test failure and returns exitCode -1 with empty texts.
    if (spawnError != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return result;
    }
    int status = 0;
    // waitpid is retried until it succeeds, for example after EINTR.
    while (waitpid(pid, &status, 0) < 0) { }
    // A child ended by a signal leaves exitCode at -1.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.stdoutText = readFile(outPath);
    result.stderrText = readFile(errPath);
    return result;
}

// A missing or unreadable file gives an empty string.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// A JSON string starting at text[pos] == '"'; advances pos past the closing quote.
bool parseJsonString(const std::string& text, size_t& pos, std::string& out)
{
    // Returns false on a missing closing quote, an escape cut off at the end, or an escape letter
    // outside the JSON set.
    if (pos >= text.size() || text[pos] != '"')
        return false;
    ++pos;
    out.clear();
    while (pos < text.size()) {
        char c = text[pos++];
        if (c == '"')
            return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= text.size())
            return false;
        char e = text[pos++];
        switch (e) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '/':
            out += '/';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            if (pos + 4 > text.size())
                return false;
            unsigned code = static_cast<unsigned>(std::stoul(text.substr(pos, 4), nullptr, 16));
            pos += 4;
            if (code >= 0xD800 && code < 0xDC00 && pos + 6 <= text.size() && text[pos] == '\\'
                && text[pos + 1] == 'u') {
                unsigned low = static_cast<unsigned>(std::stoul(text.substr(pos + 2, 4), nullptr, 16));
                if (low >= 0xDC00 && low < 0xE000) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    pos += 6;
                }
            }
            appendUtf8(out, code);
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

void skipSpace(const std::string& text, size_t& pos)
{
    while (pos < text.size()
        && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\r' || text[pos] == '\t'))
        ++pos;
}

} // namespace

std::map<std::string, std::string> readDumpVars(const std::filesystem::path& path)
{
    std::map<std::string, std::string> values;
    std::string text = readFile(path);
    size_t pos = 0;
    skipSpace(text, pos);
    // Only a top-level object is accepted; anything else fails the test and gives an empty map.
    if (pos >= text.size() || text[pos] != '{') {
        ADD_FAILURE() << "dumpvars is not a JSON object: " << path;
        return {};
    }
    ++pos;
    skipSpace(text, pos);
    // An empty object {} yields an empty map without a failure.
    if (pos < text.size() && text[pos] == '}')
        return values;
    // Each pass reads one "key": "value" pair, and a later duplicate key overwrites the earlier
    // one. Non-string values, a trailing comma before } and a missing } all end in the failure
    // below.
    while (pos < text.size()) {
        std::string key, value;
        skipSpace(text, pos);
        if (!parseJsonString(text, pos, key))
            break;
        skipSpace(text, pos);
        if (pos >= text.size() || text[pos++] != ':')
            break;
        skipSpace(text, pos);
        if (!parseJsonString(text, pos, value))
            break;
        values[key] = value;
        skipSpace(text, pos);
        if (pos < text.size() && text[pos] == ',') {
            ++pos;
            continue;
        }
        if (pos < text.size() && text[pos] == '}')
            return values;
        break;
    }
    ADD_FAILURE() << "malformed dumpvars JSON: " << path;
    return {};
}

std::vector<std::string> readLines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    std::string line;
    // getline drops the '\n', and the '\r' of CRLF files is removed here; a final line without a
    // line end is still kept.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

GameRun runGame(
    const std::string& game, const std::string& input, const std::vector<std::string>& extra, bool screenshot)
{
    // The output folder is named after the game and is separate from the fixture copy that
    // fixtureGame makes under its own hint.
    std::filesystem::path dir = makeTempDir(game);
    std::vector<std::string> args = { "-game", fixtureGame(game).string(), "-headless", "-dumpvars",
        (dir / "vars.json").string(), "-log", (dir / "log.txt").string() };
    // -input is passed only for non-empty input; empty input means no file is written.
    if (!input.empty()) {
        writeFile(dir / "input.txt", input);
        args.push_back("-input");
        args.push_back((dir / "input.txt").string());
    }
    GameRun run;
    if (screenshot) {
        run.screenshot = dir / "shot.png";
        args.push_back("-screenshot");
        args.push_back(run.screenshot.string());
    }
    // Extra arguments come after the fixed ones.
    args.insert(args.end(), extra.begin(), extra.end());
    run.result = runEngine(args);
    // Files the engine did not write are skipped, so vars or log stay empty without a failure; a
    // vars file that was written but is malformed fails through readDumpVars.
    if (std::filesystem::exists(dir / "vars.json"))
        run.vars = readDumpVars(dir / "vars.json");
    if (std::filesystem::exists(dir / "log.txt"))
        run.log = readLines(dir / "log.txt");
    return run;
}

} // namespace velmora::test
