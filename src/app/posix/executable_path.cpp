// The running executable's own path, as the kernel reports it.
#include "app/posix/executable_path.h"

#include "base/log.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace velmora {

std::string getExecutablePath()
{
    // readlink does not say how long the target is: grow until it fits, within reason.
    for (size_t capacity = 256; capacity <= 65536; capacity *= 2) {
        std::vector<char> buffer(capacity);
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            logMessage(LOG_ERROR, "cannot read /proc/self/exe: %s", std::strerror(errno));
            return std::string();
        }
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
    }
    logMessage(LOG_ERROR, "the executable's path is too long");
    return std::string();
}

} // namespace velmora
