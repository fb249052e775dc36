// The debug server's request parser on arbitrary bytes, fed in two pieces, plus the file
// route's path checks and the JSON escaping of variables.
#include "net/debug_actor.h"
#include "net/http_actor.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class CFuzzActor : public velmora::CHttpActor {
public:
    CFuzzActor()
        : CHttpActor(CLimits { 4096, 4096 })
    {
    }

protected:
    void getHandler(const std::string& path) override { sendOk(path, true); }
    void postHandler(const std::string& path, const std::string& body) override { sendOk(path + body, true); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzActor actor;
    const std::size_t half = size ? data[0] % (size + 1) : 0;
    actor.receive(data, half);
    actor.receive(data + half, size - half);
    actor.finish();
    while (actor.hasOutput())
        actor.consume(actor.frontOutput().size());

    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string name;
    // Whatever the path, an accepted name stays below the root: no ".." part, no '\\'.
    if (velmora::CDebugActor::documentName("html", "/" + text, name)) {
        const std::string wrapped = "/" + name + "/";
        if (!name.starts_with("html/") || wrapped.find("/../") != std::string::npos
            || name.find('\\') != std::string::npos)
            __builtin_trap();
    }
    velmora::CDebugActor::jsonEscape(text);
    return 0;
}
