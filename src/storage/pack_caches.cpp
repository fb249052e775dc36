// Archive loading with patches, the archive and miss caches, the alias table, locked.
#include "storage/pack_caches.h"

#include "base/log.h"
#include "storage/archive_reader.h"

#include <bitset>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>

namespace velmora {

namespace {

// Patch names run from ".000" to ".999".
constexpr int kPatchCount = 1000;

struct PackState {
    std::mutex mutex; // the maps below
    // Locks are taken as loadMutex, then mutex; mutex is never held while a file is read.
    std::mutex loadMutex; // one archive load at a time, so both threads never load twice
    std::string rootName = "root.pfs";
    std::unordered_map<std::string, CPackFile::CPackFileInfoPtr> archives;
    std::unordered_set<std::string> misses;
    std::map<std::string, std::string> aliases;
    std::unordered_set<std::string> reportedDamaged;
};

PackState& state()
{
    static PackState instance;
    return instance;
}

// Reads through the archive's own descriptor.
class CDescriptorFile : public CFile {
public:
    // Set directly, because the CFile constructor took the process-wide encoding.
    explicit CDescriptorFile(int encoding) { encoding_ = encoding; }
    // Exposes the protected descriptor so the archive can keep it after this object is gone.
    auto descriptor() const { return descriptor_; }
};

class CFileSource : public IArchiveSource {
public:
    // The size is taken once, at construction; a closed file's -1 is reported as 0.
    explicit CFileSource(CDescriptorFile& file)
        : file_(file)
        , size_(file.size())
    {
    }
    uint64_t size() const override { return size_ < 0 ? 0 : static_cast<uint64_t>(size_); }
    bool readAt(uint64_t offset, void* buffer, size_t length) const override
    {
        // The test is written as length > size - offset so that offset + length cannot overflow.
        // The true return is the error flag, and a short read is also an error.
        if (offset > size() || length > size() - offset)
            return true;
        file_.seek(static_cast<int64_t>(offset), 0);
        return file_.read(buffer, length) != length;
    }

private:
    CDescriptorFile& file_;
    int64_t size_;
};

void reportDamaged(const std::string& name, const std::string& reason)
{
    if (reason == kExecutableWithoutPack)
        return;
    {
        std::lock_guard lock(state().mutex);
        // Each name is reported once for the life of the process, since clear() keeps this set.
        // The message is logged after the lock is released.
        if (!state().reportedDamaged.insert(name).second)
            return;
    }
    logMessage(LOG_ERROR, "archive \"%s\" is damaged (%s); it is skipped", name.c_str(), reason.c_str());
}

CPackFile::CPackFileInfoPtr readArchiveFile(const std::string& name, int encoding)
{
    CDescriptorFile file(encoding);
    // A file that cannot be opened returns null without any report.
    if (file.open(name))
        return nullptr;
    auto archive = std::make_shared<CPackFile::CPackFileInfo>();
    archive->name = name;
    std::string reason;
    if (readArchiveIndex(CFileSource(file), *archive, reason)) {
        reportDamaged(name, reason);
        return nullptr;
    }
    // The shared descriptor keeps the file open after the local CFile is destroyed.
    archive->descriptor = file.descriptor();
    return archive;
}

void enter(const std::string& name, const CPackFile::CPackFileInfoPtr& archive)
{
    std::lock_guard lock(state().mutex);
    state().archives[name] = archive;
}

// Which of name.000 .. name.999 exist, from one listing of the folder instead of a
// thousand failed opens; when the folder cannot be listed every number is tried.
std::bitset<kPatchCount> patchesOnDisk(const std::string& name, int encoding)
{
    std::bitset<kPatchCount> present;
    const std::string path = toOsPath(name, encoding);
    const size_t slash = path.rfind('/');
    // "/game/root.pfs" gives folder "/game" and base "root.pfs"; a file directly under the root
    // gives folder "/".
    const std::string folder = path.substr(0, slash == 0 ? 1 : slash);
    const std::string base = path.substr(slash + 1);
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), &::closedir);
    // When the folder cannot be listed, every bit is set so that every number is tried.
    if (!directory)
        return present.set();
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string candidate = entry->d_name;
        // Only names of the form base + "." + three characters qualify, with the base compared
        // without regard to ASCII case.
        if (candidate.size() != base.size() + 4 || candidate[base.size()] != '.'
            || ::strncasecmp(candidate.c_str(), base.c_str(), base.size()) != 0)
            continue;
        int number = 0;
        bool digits = true;
        // ".012" gives 12. Any non-digit clears digits and the number is discarded; three digits
        // always fit the bitset.
        for (size_t i = base.size() + 1; i < candidate.size(); ++i) {
            digits = digits && candidate[i] >= '0' && candidate[i] <= '9';
            number = number * 10 + (candidate[i] - '0');
        }
        if (digits)
            present.set(static_cast<size_t>(number));
    }
    return present;
}

CPackFile::CPackFileInfoPtr loadLocked(const std::string& name, bool nested, int encoding);

// A later patch wins over an earlier one; a missing number does not stop the loop.
void applyPatches(CPackFile::CPackFileInfo& archive, int encoding)
{
    const std::bitset<kPatchCount> present = patchesOnDisk(archive.name, encoding);
    // Patches are applied in number order, which is why a later one overrides an earlier one.
    for (int number = 0; number < kPatchCount; ++number) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%03d", number);
        const std::string patchName = archive.name + suffix;
        // A patch already cached is used even when the folder listing did not show it.
        CPackFile::CPackFileInfoPtr patch = pack_caches::findArchive(patchName);
        if (!patch && present.test(static_cast<size_t>(number)))
            patch = loadLocked(patchName, true, encoding);
        if (!patch)
            continue;
        archive.patches[patchName] = patch;
        for (const std::string& entryName : patch->order) {
            // insert_or_assign reports true only for a new name. A replaced entry keeps its place
            // in order, and new entries are appended in the patch's order.
            if (archive.files.insert_or_assign(entryName, patch->files.at(entryName)).second)
                archive.order.push_back(entryName);
        }
    }
}

CPackFile::CPackFileInfoPtr loadLocked(const std::string& name, bool nested, int encoding)
{
    // Checked again here: another thread may have finished the same load while this one waited for
    // loadMutex.
    if (auto cached = pack_caches::findArchive(name))
        return cached;
    CPackFile::CPackFileInfoPtr archive = readArchiveFile(name, encoding);
    // Failures are not cached here; misses are recorded only through addMiss.
    if (!archive)
        return nullptr;
    if (!nested)
        applyPatches(*archive, encoding);
    // The archive enters the cache only after its patches are applied, so findArchive never
    // returns a top-level archive without its patches.
    enter(name, archive);
    return archive;
}

} // namespace

namespace pack_caches {

CPackFile::CPackFileInfoPtr findArchive(const std::string& name)
{
    std::lock_guard lock(state().mutex);
    const auto found = state().archives.find(name);
    return found == state().archives.end() ? nullptr : found->second;
}

CPackFile::CPackFileInfoPtr loadArchive(const std::string& name, bool nested, int encoding)
{
    // The fast path takes only mutex; the cache is checked again once loadMutex is held.
    if (auto cached = findArchive(name))
        return cached;
    std::lock_guard load(state().loadMutex);
    return loadLocked(name, nested, encoding);
}

bool isMiss(const std::string& name)
{
    std::lock_guard lock(state().mutex);
    return state().misses.count(name) != 0;
}

void addMiss(const std::string& name)
{
    std::lock_guard lock(state().mutex);
    state().misses.insert(name);
}

void clear()
{
    // Aliases, the root name and the set of damaged reports are kept. An archive's descriptor
    // closes once nobody else holds that archive.
    std::lock_guard lock(state().mutex);
    state().archives.clear();
    state().misses.clear();
}

} // namespace pack_caches

void clearFileCaches()
{
    pack_caches::clear();
}

void setRootArchiveName(const std::string& name)
{
    std::lock_guard lock(state().mutex);
    state().rootName = name;
}

std::string getRootArchiveName()
{
    std::lock_guard lock(state().mutex);
    return state().rootName;
}

void CVelmoraPackFile::setAlias(const std::string& alias, const std::string& path)
{
    std::lock_guard lock(state().mutex);
    // An empty path removes the alias.
    if (path.empty())
        state().aliases.erase(alias);
    else
        state().aliases[alias] = path;
}

std::string CVelmoraPackFile::getAlias(const std::string& alias)
{
    std::lock_guard lock(state().mutex);
    const auto found = state().aliases.find(alias);
    // An unknown alias gives "".
    return found == state().aliases.end() ? std::string() : found->second;
}

} // namespace velmora
