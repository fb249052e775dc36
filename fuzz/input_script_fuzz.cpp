// Fuzz target: the -input event file parser, and a scripted device stepping through what it
// accepted.
#include "input/input_script.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<velmora::CInputEvent> events;
    int line = 0;
    std::string problem;
    if (velmora::parseInputScript(
            std::string_view(reinterpret_cast<const char*>(data), size), events, line, problem)) {
        if (line < 1 || problem.empty())
            std::abort(); // a failure always names its line
        return 0;
    }
    for (std::size_t i = 1; i < events.size(); ++i)
        if (events[i].frame < events[i - 1].frame)
            std::abort(); // sorted by frame
    velmora::CScriptedInputDevice device(events);
    for (int key = 0; key < 512; key += 37)
        device.isKeyPressed(key);
    return 0;
}
