// Bounded, non-blocking whole-file reads of OS paths (the -input file and the like).
#include "storage/whole_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

// Opens the path read-only and non-blocking so that a FIFO or device cannot stall the open, then
// uses fstat to check that it is a regular file of at most limit bytes. It then reads 64 KiB
// chunks until read returns 0, retrying on EINTR, and checks the running total against limit again
// because the file can grow after fstat. On failure it returns true with error set and contents
// emptied. The size message shows limit in whole MiB, rounded down.
bool readWholeTextFile(
    const std::string& path, std::string& contents, std::string& error, std::uint64_t limit)
{
    contents.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return true;
    }
    struct stat info { };
    bool failed = true;
    if (::fstat(fd, &info) != 0)
        error = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        error = "not a regular file";
    else if (std::uint64_t(info.st_size) > limit)
        error = "larger than " + std::to_string(limit >> 20) + " MiB";
    else
        failed = false;
    // The size may still change under us: never read past the limit.
    for (char buffer[65536]; !failed;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = std::strerror(errno);
            failed = true;
        } else if (got == 0) {
            break;
        } else if (contents.size() + std::size_t(got) > limit) {
            error = "larger than " + std::to_string(limit >> 20) + " MiB";
            failed = true;
        } else {
            contents.append(buffer, std::size_t(got));
        }
    }
    ::close(fd);
    if (failed)
        contents.clear();
    return failed;
}

} // namespace velmora
