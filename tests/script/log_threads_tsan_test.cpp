// Logging from the surface loading thread while the frame thread logs: written to run under
// ThreadSanitizer as well (every test here is named ...Tsan), where the old direct calls into
// the interpreter's log raced on the debug buffer, the call stack and the outputs.
#include "base/log.h"
#include "script/interpreter_fixture.h"

#include <atomic>
#include <thread>

namespace velmora::test {
namespace {

TEST_F(InterpreterTest, LogLinesFromAnotherThreadReachTheOutputOnTheFrameThreadTsan)
{
    files["main.iet"] = "*top\n[call label=sub]\n*sub\n[wait time=1]\n[jump label=top]";
    ASSERT_FALSE(boot(2, 3)); // mode 2 also fills the debug buffer
    const std::thread::id frameThread = std::this_thread::get_id();
    std::atomic<int> offThread { 0 };
    std::vector<std::string> lines;
    vm->setLogOutput([&](int, const std::string& line) {
        if (std::this_thread::get_id() != frameThread)
            ++offThread;
        lines.push_back(line);
    });
    // The headless runner's sink: base-level log lines go to the interpreter.
    setLogSink([this](int level, std::string_view line) { vm->log(level, "%s", std::string(line).c_str()); });
    constexpr int kLines = 300;
    std::thread loader([] {
        for (int i = 0; i < kLines; ++i)
            logMessage(LOG_ERROR, "loader line %d", i);
    });
    for (int i = 0; i < 200; ++i) {
        vm->log(LOG_ERROR, "frame line %d", i);
        runFrames(1);
    }
    loader.join();
    runFrames(1); // lines still waiting are written at the start of a frame
    setLogSink({});
    EXPECT_EQ(offThread.load(), 0);
    int fromLoader = 0, lastSeen = -1;
    bool inOrder = true;
    for (const std::string& line : lines) {
        const size_t at = line.find("loader line ");
        if (at == std::string::npos)
            continue;
        const int number = std::stoi(line.substr(at + 12));
        inOrder = inOrder && number == lastSeen + 1;
        lastSeen = number;
        ++fromLoader;
    }
    EXPECT_EQ(fromLoader, kLines);
    EXPECT_TRUE(inOrder);
}

} // namespace
} // namespace velmora::test
