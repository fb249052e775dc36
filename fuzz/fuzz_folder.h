// A private temporary folder per fuzz process, for harnesses whose input must lie on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace velmora::fuzz {

// Made once per process under /tmp with the given prefix ("velmora-fuzz-images", ...).
inline const std::string& fuzzFolder(const char* prefix)
{
    static const std::string made = [prefix] {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    return made;
}

// Writes data as the file name inside folder, replacing what was there.
inline void putFile(
    const std::string& folder, const std::string& name, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!file)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
}

} // namespace velmora::fuzz
