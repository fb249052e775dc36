// Folders the platform decides: the user's special folders and the runtime folder.
#include "app/posix/folders.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

// Relative values of the XDG variables are invalid by their rules and are ignored.
bool absoluteEnvironment(const char* name, std::string& out)
{
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return false;
    out = value;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return true;
}

bool isFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// One XDG_<NAME>_DIR line of user-dirs.dirs: "$HOME/..." or an absolute path, quoted.
bool parseUserDirLine(
    const std::string& line, const std::string& variable, const std::string& home, std::string& out)
{
    std::string prefix = variable + "=\"";
    if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + 1 || line.back() != '"')
        return false;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value.compare(0, 5, "$HOME") == 0)
        value = home + value.substr(5);
    if (value.empty() || value[0] != '/')
        return false;
    while (value.size() > 1 && value.back() == '/')
        value.pop_back();
    out = value;
    return true;
}

bool lookupUserDir(const std::string& variable, const std::string& home, std::string& out)
{
    std::string config;
    if (!absoluteEnvironment("XDG_CONFIG_HOME", config))
        config = home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    bool found = false;
    while (std::getline(in, line))
        found = parseUserDirLine(line, variable, home, out) || found;
    return found;
}

// xdg-user-dir's own fall-backs: the desktop is ~/Desktop, every other folder the home.
std::string userDir(const std::string& variable, const std::string& home, const std::string& fallback)
{
    std::string folder;
    return lookupUserDir(variable, home, folder) ? folder : fallback;
}

std::string dataHome(const std::string& home)
{
    std::string folder;
    return absoluteEnvironment("XDG_DATA_HOME", folder) ? folder : home + "/.local/share";
}

} // namespace

bool getSpecialFolder(int csidl, std::string& folder)
{
    // A home of "/" would put saves straight below the filesystem root: treat it as unknown.
    std::string home;
    if (!absoluteEnvironment("HOME", home) || home == "/")
        return true;
    switch (csidl) {
    case 0:
        folder = userDir("XDG_DESKTOP_DIR", home, home + "/Desktop");
        return false;
    case 5:
        folder = userDir("XDG_DOCUMENTS_DIR", home, home);
        return false;
    case 26:
    case 28:
    case 35:
        folder = dataHome(home);
        return false;
    default:
        return true;
    }
}

std::string getRuntimeFolder()
{
    std::string folder;
    if (absoluteEnvironment("XDG_RUNTIME_DIR", folder) && isFolder(folder))
        return folder;
    // Without a runtime folder, never the shared /tmp: another user could create our lock
    // first (or put a FIFO there) and keep the game from starting.
    std::string cache;
    if (!absoluteEnvironment("XDG_CACHE_HOME", cache)) {
        std::string home;
        if (!absoluteEnvironment("HOME", home))
            return {};
        cache = (home == "/" ? std::string() : home) + "/.cache";
    }
    ::mkdir(cache.c_str(), 0700);
    folder = cache + "/velmora";
    ::mkdir(folder.c_str(), 0700);
    struct stat info { };
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return {};
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return {};
    return folder;
}

} // namespace velmora
