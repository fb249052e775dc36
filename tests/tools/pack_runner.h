// Runs build/velmora-pack (built beside velmora) for the tool tests, capturing its output.
#pragma once

#include "support/game_runner.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// Declared so that posix_spawn can hand the child this process's own environment.
extern char** environ;

namespace velmora::test {

inline std::filesystem::path packBinary()
{
    // velmora-pack is looked for in the same folder as the engine binary.
    return std::filesystem::path(VELMORA_BINARY).parent_path() / "velmora-pack";
}

// stdin reads /dev/null, and stdout and stderr go to files in a fresh temp folder, which are read
// back once the child has ended.
inline RunResult runPack(const std::vector<std::string>& arguments)
{
    RunResult result;
    const std::filesystem::path dir = makeTempDir("pack-run");
    const std::string outPath = (dir / "stdout.txt").string();
    const std::string errPath = (dir / "stderr.txt").string();
    std::vector<std::string> words { packBinary().string() };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must stay alive and unchanged until
    // posix_spawn has returned.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawnError = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn records a test failure and returns the default RunResult.
    if (spawnError != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return result;
    }
    int status = 0;
    // waitpid is retried until it succeeds, for example after a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0) { }
    // exitCode is set only on a normal exit; a child killed by a signal leaves RunResult's default
    // value.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.stdoutText = readFile(outPath);
    result.stderrText = readFile(errPath);
    return result;
}

} // namespace velmora::test
