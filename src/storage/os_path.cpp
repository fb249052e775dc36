// File names at the OS boundary: game encoding -> UTF-8, case-insensitive retry on Linux.
#include "storage/os_path.h"

#include "storage/encoding.h"
#include "storage/file.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora::os_path {

namespace {

bool isAscii(const std::string& text)
{
    for (unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

int openExact(const std::string& path)
{
    // O_NONBLOCK: a FIFO or device at a game's file name must not hang the open; only regular
    // files get past the check below, and for them the flag changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

bool exists(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0;
}

// The entry of `folder` whose name equals `component` ignoring ASCII case; "" when none.
std::string findIgnoringCase(const std::string& folder, const std::string& component)
{
    std::unique_ptr<DIR, int (*)(DIR*)> directory(
        ::opendir(folder.empty() ? "/" : folder.c_str()), &::closedir);
    if (!directory)
        return {};
    while (const dirent* entry = ::readdir(directory.get())) {
        if (::strcasecmp(entry->d_name, component.c_str()) == 0)
            return entry->d_name;
    }
    return {};
}

std::string resolveIgnoringCase(const std::string& path)
{
    std::string resolved;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty())
            continue;
        std::string candidate = resolved + "/" + component;
        if (component != "." && component != ".." && !exists(candidate)) {
            const std::string match = findIgnoringCase(resolved, component);
            if (match.empty())
                return {};
            candidate = resolved + "/" + match;
        }
        resolved = std::move(candidate);
    }
    return resolved;
}

} // namespace

std::string nameToUtf8(const std::string& name, int encoding)
{
    if (encoding == FILE_NAME_UTF8 || isAscii(name))
        return name;
    return encoding == FILE_NAME_EUCJP ? utf16ToUtf8(eucjpToUtf16(name)) : sjisToUtf8(name);
}

int openRegularFile(const std::string& path)
{
    const int fd = openExact(path);
    if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR) || path.empty() || path[0] != '/')
        return fd;
    const std::string resolved = resolveIgnoringCase(path);
    return resolved.empty() ? -1 : openExact(resolved);
}

} // namespace velmora::os_path
