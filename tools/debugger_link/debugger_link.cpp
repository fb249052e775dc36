// velmora_debugger_link: the debugger end of the link. Creates the shared objects, prints
// every message the game sends and answers each with the next command, if any.
#include "net/posix/process_communication.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// Settings read from the command line; commands is a queue, and each reply to the game takes at
// most one command off its front.
struct Options {
    std::string name = velmora::CProcessCommunication::kDefaultName;
    std::size_t size = velmora::CProcessCommunication::kDefaultMappingSize;
    std::deque<std::string> commands;
    bool readStdin = false;
    int idleSeconds = 0; // 0 = wait for "EXIT" forever
    std::string readyFile;
};

void usage()
{
    std::fprintf(stderr,
        "usage: velmora_debugger_link [-name NAME] [-size BYTES] [-command LUA]... [-stdin]\n"
        "                             [-idle SECONDS] [-ready FILE]\n"
        "Prints the game's log lines. Each reply carries the next command (Lua text the game\n"
        "runs); with -stdin every line typed becomes a command. Ends at \"EXIT\".\n");
}

// Returns true when an argument is unknown or an option that needs a value is last, so main prints
// the usage; options seen before the bad one are already stored.
bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-name" && hasValue)
            options.name = argv[++i];
        else if (arg == "-size" && hasValue)
            options.size = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "-command" && hasValue)
            options.commands.push_back(argv[++i]);
        else if (arg == "-idle" && hasValue)
            options.idleSeconds = std::atoi(argv[++i]);
        else if (arg == "-ready" && hasValue)
            options.readyFile = argv[++i];
        else if (arg == "-stdin")
            options.readStdin = true;
        else
            return true;
    }
    return false;
}

// Lines typed so far become commands; never blocks.
void readTypedCommands(Options& options, std::string& partial)
{
    // A zero timeout makes poll return at once, so the link loop is never held up by the terminal.
    pollfd input { STDIN_FILENO, POLLIN, 0 };
    while (::poll(&input, 1, 0) > 0 && (input.revents & POLLIN)) {
        char buffer[4096];
        ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input or a read error stops stdin reading for the rest of the run; commands
        // already queued are still sent.
        if (got <= 0) {
            options.readStdin = false;
            return;
        }
        partial.append(buffer, static_cast<std::size_t>(got));
        // Complete lines are cut off the front of partial, and an unfinished tail stays for the
        // next call; empty lines are dropped rather than queued as empty commands.
        for (std::size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1))
            if (end > 0)
                options.commands.push_back(partial.substr(0, end));
    }
}

} // namespace

// Exit codes: 2 for bad arguments, 1 when the link cannot be made, 3 after the idle limit, 0 when
// the game sends "EXIT".
int main(int argc, char** argv)
{
    Options options;
    if (parse(argc, argv, options)) {
        usage();
        return 2;
    }
    velmora::CProcessCommunication link(
        velmora::CProcessCommunication::ROLE_DEBUGGER, options.name, options.size);
    if (!link.isConnected()) {
        std::fprintf(stderr, "velmora_debugger_link: %s\n", link.getError().c_str());
        return 1;
    }
    // The ready file is made only once the link is connected, so anything waiting for it knows the
    // shared objects exist.
    if (!options.readyFile.empty())
        if (FILE* ready = std::fopen(options.readyFile.c_str(), "w"))
            std::fclose(ready);
    std::string partial;
    int idle = 0;
    for (;;) {
        if (options.readStdin)
            readTypedCommands(options, partial);
        std::string message;
        // receive returns true when no usable message came within its wait; isWaiting tells an
        // empty wait apart from a message that arrived but was refused.
        if (link.receive(message, 1000)) {
            if (!link.isWaiting()) {
                // Each empty wait counts once, so with -idle 5 the fifth consecutive empty wait
                // ends the program.
                if (options.idleSeconds > 0 && ++idle >= options.idleSeconds)
                    return 3;
                continue;
            }
            // A message longer than the mapping is refused; answer so the game goes on.
            std::fprintf(stderr, "velmora_debugger_link: %s\n", link.getError().c_str());
        }
        // Any message, even a refused one, resets the idle count.
        idle = 0;
        // The game's text may end in NUL bytes; stripping them lets "EXIT" compare equal.
        while (!message.empty() && message.back() == '\0')
            message.pop_back();
        if (message == "EXIT") {
            link.reply("", 0);
            return 0;
        }
        // Written as received, with no newline added, then flushed so a reader sees it at once.
        std::fwrite(message.data(), 1, message.size(), stdout);
        std::fflush(stdout);
        std::string command;
        if (!options.commands.empty()) {
            // Commands go out with a trailing NUL; with none queued, the reply is empty with size
            // 0.
            command = options.commands.front() + std::string(1, '\0');
            options.commands.pop_front();
        }
        link.reply(command.data(), command.size());
    }
}
