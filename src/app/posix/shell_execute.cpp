// callShellExecute on POSIX: posix_spawnp with an argument vector, and a reaper per child.
#include "app/posix/shell_execute.h"

#include <cerrno>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process environment, handed unchanged to each spawned program.
extern char** environ;

namespace velmora {

// Example: `-a "b c"  ""` gives ["-a", "b c", ""]. Quotes are dropped, and a quote sets started,
// so an empty pair still yields an empty argument. A run of blanks yields nothing. An unclosed
// quote runs to the end of the text.
std::vector<std::string> splitShellOptions(const std::string& option)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inQuotes = false, started = false;
    for (char c : option) {
        if (c == '"') {
            inQuotes = !inQuotes;
            started = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (started)
                arguments.push_back(current);
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started)
        arguments.push_back(current);
    return arguments;
}

namespace {

// A document (a regular file that is not executable, or a URL) opens with the desktop's opener.
bool isDocument(const std::string& file)
{
    // Any text containing "://" counts as a URL without touching the file system.
    if (file.find("://") != std::string::npos)
        return true;
    struct stat info { };
    // A missing file is not a document: it is spawned directly, and posix_spawnp searches PATH for
    // it.
    return stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(file.c_str(), X_OK) != 0;
}

void waitFor(pid_t pid)
{
    int status = 0;
    // Retried on EINTR so the child is actually reaped and not left behind as a zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

} // namespace

void shellExecute(const std::string& file, const std::string& option, bool block)
{
    std::vector<std::string> arguments;
    // xdg-open becomes argv[0], and the file becomes its first argument.
    if (isDocument(file))
        arguments.push_back("xdg-open");
    arguments.push_back(file);
    for (std::string& argument : splitShellOptions(option))
        arguments.push_back(std::move(argument));
    // The pointers point into the strings in arguments, which outlive the spawn call below.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return;
    // Either way every started child is waited for exactly once: here inline, or on a detached
    // thread that owns only the pid.
    if (block)
        waitFor(pid);
    else
        std::thread([pid] { waitFor(pid); }).detach();
}

} // namespace velmora
