// The debugger link: both ends in one process, then the engine against the debugger tool.
#include "net/posix/debug_module.h"
#include "net/posix/process_communication.h"
#include "script/interpreter_fixture.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <spawn.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// environ is handed to posix_spawn so the tool inherits this process's environment.
extern char** environ;

namespace velmora::test {
namespace {

using Link = CProcessCommunication;

// The pid and a counter keep the shared objects of parallel test processes, and of tests within
// one process, apart.
std::string uniqueName()
{
    static int count = 0;
    return "VelmoraTest_" + std::to_string(getpid()) + "_" + std::to_string(++count);
}

// receive returns true when no message was delivered, whether by timeout or refusal. That case
// reads as "(nothing)".
std::string received(Link& debugger, int timeoutMs = 2000)
{
    std::string message;
    if (debugger.receive(message, timeoutMs))
        return "(nothing)";
    return message;
}

TEST(ProcessCommunication, WithoutADebuggerEverythingIsDropped)
{
    // No debugger created the shared objects, so the engine is unconnected and says why. send
    // reports true (not delivered), and poll queues nothing.
    Link engine(Link::ROLE_ENGINE, uniqueName());
    EXPECT_FALSE(engine.isConnected());
    EXPECT_FALSE(engine.getError().empty());
    EXPECT_TRUE(engine.send("a", 2));
    engine.poll();
    EXPECT_EQ(engine.getQueueLength(), 0u);
}

TEST(ProcessCommunication, MessagesBothWaysInOrder)
{
    const std::string name = uniqueName();
    // The debugger creates a 256-byte mapping, and the engine reports a capacity 4 bytes smaller.
    Link debugger(Link::ROLE_DEBUGGER, name, 256);
    ASSERT_TRUE(debugger.isConnected()) << debugger.getError();
    Link engine(Link::ROLE_ENGINE, name);
    ASSERT_TRUE(engine.isConnected()) << engine.getError();
    EXPECT_EQ(engine.getCapacity(), 252u);
    std::vector<std::string> replies;
    engine.setReplyHandler([&replies](const std::string& reply) { replies.push_back(reply); });

    // send returns false on success. "one" is written at once; "two" and "three" wait in the
    // queue, giving a length of 2.
    ASSERT_FALSE(engine.send("one", 4));
    ASSERT_FALSE(engine.send("two", 4));
    ASSERT_FALSE(engine.send("three", 6));
    EXPECT_EQ(engine.getQueueLength(), 2u);
    EXPECT_EQ(received(debugger), std::string("one\0", 4));
    // Until the debugger answers, frames go by and nothing else is written.
    engine.poll();
    engine.poll();
    EXPECT_EQ(received(debugger, 50), "(nothing)");
    // The reply releases the engine. The next poll hands "cmd1" to the handler and writes the next
    // queued message. An empty reply is still delivered, as "".
    ASSERT_FALSE(debugger.reply("cmd1", 5));
    engine.poll();
    EXPECT_EQ(replies, std::vector<std::string> { "cmd1" });
    EXPECT_EQ(received(debugger), std::string("two\0", 4));
    ASSERT_FALSE(debugger.reply("", 0));
    engine.poll();
    EXPECT_EQ(received(debugger), std::string("three\0", 6));
    ASSERT_FALSE(debugger.reply("cmd2", 5));
    engine.poll();
    EXPECT_EQ(replies, (std::vector<std::string> { "cmd1", "", "cmd2" }));
    EXPECT_FALSE(engine.isWaiting());
    EXPECT_EQ(engine.getQueueLength(), 0u);
    // Larger than the mapping: refused, never truncated.
    EXPECT_TRUE(engine.send(std::string(253, 'x').data(), 253));
}

TEST(ProcessCommunication, LyingLengthsAreRefused)
{
    const std::string name = uniqueName();
    Link debugger(Link::ROLE_DEBUGGER, name, 64);
    Link engine(Link::ROLE_ENGINE, name);
    ASSERT_TRUE(engine.isConnected());
    int replies = 0;
    engine.setReplyHandler([&replies](const std::string&) { ++replies; });

    // The engine's side claims more than the mapping holds: the debugger refuses it.
    engine.writeRawLength(1000);
    std::string message = "untouched";
    EXPECT_TRUE(debugger.receive(message, 2000));
    EXPECT_TRUE(debugger.isWaiting());
    EXPECT_EQ(message, "");
    EXPECT_NE(debugger.getError().find("1000"), std::string::npos);
    debugger.reply("", 0);
    engine.poll();
    replies = 0;

    // A reply claiming 4 GB is dropped without reading past the mapping; the link goes on.
    ASSERT_FALSE(engine.send("hi", 3));
    EXPECT_EQ(received(debugger), std::string("hi\0", 3));
    // The handler is never called for the oversized reply, yet the engine stops waiting and the
    // next send goes through.
    debugger.writeRawLength(0xFFFFFFFFu);
    engine.poll();
    EXPECT_EQ(replies, 0);
    EXPECT_FALSE(engine.isWaiting());
    ASSERT_FALSE(engine.send("again", 6));
    EXPECT_EQ(received(debugger), std::string("again\0", 6));
}

// The map is set to mode 0644 while the semaphores keep 0600. The engine refuses to open the map
// and cites 0600. The test then closes and unlinks all three objects itself.
TEST(ProcessCommunication, ObjectsOfOtherModesAreNotOpened)
{
    const std::string name = uniqueName();
    const std::string map = "/" + name + "_map";
    int fd = shm_open(map.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, 0644), 0);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    close(fd);
    sem_t* server = sem_open(("/" + name + "_server").c_str(), O_CREAT | O_EXCL, 0600, 0);
    sem_t* client = sem_open(("/" + name + "_client").c_str(), O_CREAT | O_EXCL, 0600, 0);
    Link engine(Link::ROLE_ENGINE, name);
    EXPECT_FALSE(engine.isConnected());
    EXPECT_NE(engine.getError().find("0600"), std::string::npos);
    sem_close(server);
    sem_close(client);
    shm_unlink(map.c_str());
    sem_unlink(("/" + name + "_server").c_str());
    sem_unlink(("/" + name + "_client").c_str());
}

class DebugLinkTest : public InterpreterTest {
protected:
    CDebugModule& install(const std::string& name)
    {
        CDebugModuleSettings settings;
        settings.linkName = name;
        settings.lua.doString = [this](const std::string& code, std::string& error) {
            ranLua.push_back(code);
            error = "bad lua";
            return code == "fail";
        };
        CDebugModule& module = installDebugModule(*vm, settings);
        module.openLink();
        return module;
    }

    std::vector<std::string> ranLua;
};

TEST_F(DebugLinkTest, LogLinesFlowQueueAndExitAtShutdown)
{
    const std::string name = uniqueName();
    // A 68-byte mapping, which the 4-byte difference seen above makes a capacity of 64, small
    // enough to split the 150-byte burst below.
    Link debugger(Link::ROLE_DEBUGGER, name, 68);
    // A long wait keeps the script running so frames can be stepped.
    files["main.iet"] = "[wait time=100000]";
    ASSERT_FALSE(boot(2, 1));
    install(name);
    ASSERT_TRUE(vm->getModules().debug->hasLink());

    vm->log(1, "first");
    runFrames(1);
    vm->log(1, "second");
    runFrames(1);
    // Log lines arrive with a newline and a terminating NUL. "second" was logged while the first
    // message was still unanswered, so it is held.
    EXPECT_EQ(received(debugger), std::string("first\n\0", 7));
    // The second burst waits in the queue until the reply, then goes in the next frame.
    EXPECT_EQ(received(debugger, 50), "(nothing)");
    debugger.reply("cmd", 4);
    runFrames(1);
    EXPECT_EQ(received(debugger), std::string("second\n\0", 8));
    runFrames(1);
    // The reply "cmd" is run as Lua by a later frame, after the queued line went out.
    EXPECT_EQ(ranLua, std::vector<std::string> { "cmd" });
    // "fail" makes the runner report failure. Its "bad lua" text is logged back with a "[Lua] "
    // prefix.
    debugger.reply("fail", 5);
    runFrames(2);
    // The failed command comes back as a log line.
    EXPECT_EQ(received(debugger), std::string("[Lua] bad lua\n\0", 15));
    debugger.reply("", 0);
    runFrames(1);

    // A burst longer than the mapping arrives in pieces, nothing lost.
    const std::string burst(150, 'z');
    vm->getModules().debug->send(burst);
    std::string joined;
    // Each piece must end in NUL, which is stripped before joining. Every piece needs a reply and
    // a frame before the next can be sent, and five rounds bound the loop.
    for (int i = 0; i < 5 && joined.size() < burst.size(); ++i) {
        std::string piece = received(debugger);
        ASSERT_EQ(piece.back(), '\0');
        joined += piece.substr(0, piece.size() - 1);
        debugger.reply("", 0);
        runFrames(1);
    }
    EXPECT_EQ(joined, burst);

    // Destroying the interpreter makes the module send "EXIT".
    vm.reset();
    EXPECT_EQ(received(debugger), std::string("EXIT\0", 5));
}

TEST_F(DebugLinkTest, WithoutDebuggerLinesAreDroppedSilently)
{
    files["main.iet"] = "[wait time=100000]";
    ASSERT_FALSE(boot(2, 1));
    install(uniqueName());
    for (int i = 0; i < 3; ++i) {
        vm->log(1, "dropped");
        runFrames(1);
    }
    EXPECT_TRUE(vm->getModules().debug->hasLink());
    // With no debugger the link still exists, but logged lines do not pile up in the debug buffer.
    EXPECT_TRUE(vm->getDebugBuffer().empty());
}

#ifdef VELMORA_DEBUGGER_LINK
// The tool in its own process: it prints what the game logs and sends a command back.
TEST_F(DebugLinkTest, ToolAndEngineTalkBothWays)
{
    namespace fs = std::filesystem;
    const std::string name = uniqueName();
    const fs::path folder = fs::path(VELMORA_TEST_TMP) / ("debugger_link_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string ready = (folder / "ready").string();
    const std::string output = (folder / "out.txt").string();
    // A stale ready file from an earlier run would end the wait below before the tool is
    // listening.
    fs::remove(ready);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to out.txt, which is compared at the end.
    posix_spawn_file_actions_addopen(
        &actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = { VELMORA_DEBUGGER_LINK, "-name", name, "-ready", ready, "-command",
        "t.fromDebugger = 1", "-idle", "20" };
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, VELMORA_DEBUGGER_LINK, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The wait allows up to 1000 × 5 ms, about 5 s, for the tool to create the ready file.
    for (int i = 0; i < 1000 && !fs::exists(ready); ++i)
        usleep(5000);
    ASSERT_TRUE(fs::exists(ready));

    files["main.iet"] = "[wait time=100000]";
    ASSERT_FALSE(boot(2, 1));
    install(name);
    ASSERT_TRUE(vm->getModules().debug->hasLink());
    vm->log(1, "hello debugger");
    // The wait allows up to 400 frames, 2 ms apart, for the tool's command to come back and run.
    for (int i = 0; i < 400 && ranLua.empty(); ++i) {
        runFrames(1);
        usleep(2000);
    }
    EXPECT_EQ(ranLua, std::vector<std::string> { "t.fromDebugger = 1" });
    vm->log(1, "last line");
    runFrames(1);
    vm.reset(); // sends what is left, then "EXIT"

    int status = -1;
    // The test polls with WNOHANG for up to about 5 s for the tool to exit.
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        usleep(5000);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    // The tool prints each logged line; "EXIT" itself is not printed.
    EXPECT_EQ(text.str(), "hello debugger\nlast line\n");
    fs::remove_all(folder);
}
#endif

} // namespace
} // namespace velmora::test
