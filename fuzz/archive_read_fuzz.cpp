// Fuzz target: reading game files out of a ".pfs" archive at run time: loading the archive
// (and a numbered patch), opening its entries, reading, seeking, descrambling, cloning.
// The input is the root archive; with byte 0 odd its second half also lies beside it as
// patch ".000".
#include "base/log.h"
#include "fuzz_folder.h"
#include "storage/file.h"
#include "storage/pack_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace velmora;

const std::string& folder()
{
    return fuzz::fuzzFolder("velmora-fuzz-archive");
}

void put(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    fuzz::putFile(folder(), name, data, size);
}

void readAround(CPackFile& file)
{
    std::vector<char> buffer(4096);
    const std::int64_t size = file.size();
    while (file.read(buffer.data(), 777) > 0) { }
    for (std::int64_t offset : { std::int64_t(0), size / 3, size - 1, size, size + 5, std::int64_t(-1) }) {
        file.seek(offset, 0);
        file.read(buffer.data(), buffer.size());
        file.seek(-offset, 2);
        file.read(buffer.data(), 320);
        file.seek(offset / 2, 1);
        file.read(buffer.data(), 1);
    }
    if (CFilePtr copy = file.clone(true))
        copy->read(buffer.data(), 333);
    file.setRawMode(1);
    file.seek(0, 0);
    file.read(buffer.data(), buffer.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setLogSink([](int, std::string_view) {});
    setFileNameEncoding(FILE_NAME_SJIS);
    setCurrentFolder(folder());
    put("root.pfs", data, size);
    std::remove((folder() + "/root.pfs.000").c_str());
    if (size > 0 && data[0] % 2 == 1)
        put("root.pfs.000", data + size / 2, size - size / 2);
    setRootArchiveName("root.pfs");
    clearFileCaches();
    CVelmoraPackFile lister;
    std::vector<std::string> names;
    if (!lister.listArchive("root.pfs", names)) {
        if (names.size() > 16)
            names.resize(16);
        for (const std::string& name : names) {
            CVelmoraPackFile file;
            if (!file.open(name))
                readAround(file);
        }
    }
    CVelmoraPackFile missing;
    missing.open("no\\such\\file.txt");
    clearFileCaches();
    return 0;
}
