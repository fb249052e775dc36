// CSingleInstanceLock: the named single-instance lock (an flock on a per-name lock file).
#include "app/posix/lock_file.h"

#include "app/posix/folders.h"
#include "base/log.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

// Names up to this many bytes are spelled out in full; 2 hex digits a byte stays far below
// the 255-byte file-name limit.
constexpr size_t kSpelledOutBytes = 100;

std::string hexOf(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

uint64_t fnv1a64(std::string_view bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string lockFileName(const std::string& name)
{
    if (name.size() <= kSpelledOutBytes)
        return hexOf(name);
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a64(name)));
    return hexOf(std::string_view(name).substr(0, kSpelledOutBytes)) + "-" + hash;
}

} // namespace

CSingleInstanceLock::~CSingleInstanceLock()
{
    release();
}

std::string CSingleInstanceLock::lockFilePath(const std::string& name)
{
    std::string folder = getRuntimeFolder();
    return folder.empty() ? std::string() : folder + "/velmora-" + lockFileName(name) + ".lock";
}

CSingleInstanceLock::RESULT CSingleInstanceLock::acquire(const std::string& name)
{
    release();
    std::string path = lockFilePath(name);
    if (path.empty()) {
        logMessage(LOG_ERROR, "no private folder for the single-instance lock; running without it");
        return UNAVAILABLE;
    }
    // O_NOFOLLOW: a planted link must not make us create or truncate another file;
    // O_NONBLOCK: a FIFO at the name must not hang the start.
    int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        logMessage(LOG_ERROR, "cannot create the lock file %s: %s; running without the lock", path.c_str(),
            std::strerror(errno));
        return UNAVAILABLE;
    }
    struct stat info { };
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(descriptor);
        logMessage(
            LOG_ERROR, "the lock file %s is no regular file of ours; running without the lock", path.c_str());
        return UNAVAILABLE;
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        descriptor_ = descriptor;
        return ACQUIRED;
    }
    int error = errno;
    close(descriptor);
    if (error == EWOULDBLOCK)
        return HELD_ELSEWHERE;
    logMessage(LOG_ERROR, "cannot lock %s: %s", path.c_str(), std::strerror(error));
    return UNAVAILABLE;
}

void CSingleInstanceLock::release()
{
    // The file stays: removing it would let a third process lock a fresh file while a
    // second one still waits on the old one.
    if (descriptor_ >= 0)
        close(descriptor_);
    descriptor_ = -1;
}

} // namespace velmora
