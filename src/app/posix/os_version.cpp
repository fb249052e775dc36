// The kernel release from uname, cut to major.minor.
#include "app/posix/os_version.h"

#include <sys/utsname.h>

namespace velmora {

std::string osVersion()
{
    utsname name {};
    if (uname(&name) != 0)
        return "";
    std::string release = name.release;
    size_t first = release.find('.');
    size_t second
        = first == std::string::npos ? std::string::npos : release.find_first_not_of("0123456789", first + 1);
    return release.substr(0, second);
}

} // namespace velmora
