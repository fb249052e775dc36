// Native plug-in libraries: dlopen by full path, a process-wide table, dlclose at the end.
#include "app/posix/native_library.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>

namespace velmora {
namespace {

using Method = const char* (*)(const char*);
using Release = void (*)(const char*);

// Keeps one handle per resolved path, so repeated calls into the same library reuse a single
// dlopen. Copying is deleted because two copies would each dlclose the same handles in their
// destructors.
class CLibraryTable {
public:
    CLibraryTable() = default;
    CLibraryTable(const CLibraryTable&) = delete;
    CLibraryTable& operator=(const CLibraryTable&) = delete;
    // Runs when the static table inside libraries() is destroyed at process exit, so libraries
    // loaded here stay mapped until then.
    ~CLibraryTable()
    {
        for (auto& [path, handle] : handles)
            ::dlclose(handle);
    }
    // Null when the library cannot be loaded; a failed load is tried again next time.
    void* open(const std::string& path)
    {
        // Keys are realpath results from libraryPath, so two spellings of the same file share one
        // entry.
        auto found = handles.find(path);
        if (found != handles.end())
            return found->second;
        // RTLD_NOW resolves every symbol at load time, so a library with a missing dependency
        // fails here rather than at a later call. RTLD_LOCAL keeps its symbols out of the lookup
        // for libraries loaded later.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // Only successful loads are stored, which is why a failed path is tried again on the next
        // call.
        if (handle)
            handles.emplace(path, handle);
        return handle;
    }

private:
    std::map<std::string, void*> handles;
};

CLibraryTable& libraries()
{
    static CLibraryTable table;
    return table;
}

std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The library's real path when it lies inside the game folder; "" otherwise.
std::string libraryPath(const std::string& gameFolder, std::string module)
{
    // Example: "plugins\\tool" becomes "plugins/tool". Its leaf "tool" has no dot, so the name
    // becomes "plugins/tool.so".
    for (char& c : module)
        if (c == '\\')
            c = '/';
    if (module.empty() || module.front() == '/' || module.back() == '/')
        return {};
    const size_t leaf = module.rfind('/');
    // The dot is searched for only after the last '/', so "dir.v2/tool" still gets ".so".
    if (module.find('.', leaf == std::string::npos ? 0 : leaf + 1) == std::string::npos)
        module += ".so";
    const std::string root = realPath(gameFolder.empty() ? std::string(".") : gameFolder);
    const std::string path = realPath(root + "/" + module);
    if (root.empty() || path.empty())
        return {};
    // The character after the prefix must be '/', so a root of "/games/a" does not accept
    // "/games/ab/x.so". realpath has already resolved links and "..", so a link that leads out of
    // the folder ends up outside. A root of "/" accepts every path.
    const bool inside = root == "/"
        || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
    return inside ? path : std::string();
}

} // namespace

std::string callNativeLibrary(const std::string& gameFolder, const std::string& module,
    const std::string& method, const std::string& param)
{
    const std::string path = libraryPath(gameFolder, module);
    if (path.empty() || method.empty())
        return {};
    void* handle = libraries().open(path);
    if (!handle)
        return {};
    auto function = reinterpret_cast<Method>(::dlsym(handle, method.c_str()));
    if (!function)
        return {};
    const char* answer = function(param.c_str());
    if (!answer)
        return {};
    // Copied before release, because "Delete" may free the buffer that answer points into.
    std::string text(answer);
    auto release = reinterpret_cast<Release>(::dlsym(handle, "Delete"));
    if (!release)
        return {};
    release(answer);
    return text;
}

} // namespace velmora
