// CPackFile and CVelmoraPackFile: name resolution, entry-relative reads, descrambling.
#include "storage/pack_file.h"

#include "base/log.h"
#include "storage/file_name.h"
#include "storage/pack_caches.h"
#include "storage/whole_file.h"

#include <algorithm>
#include <cstring>

namespace velmora {

namespace {

// The length of a SHA-1 digest, which is the scramble key.
constexpr size_t kKeySize = 20;
constexpr size_t kPatternBlock = 320; // a multiple of the key size and of vector widths

// XORs bytes read from entry position `position` with the repeating key. Whole 320-byte
// blocks keep the phase, so the inner loop is a plain vectorisable XOR.
void descramble(uint8_t* bytes, size_t length, uint64_t position, const std::array<uint8_t, 340>& pattern)
{
    // The key phase of the first byte: an entry position of 25 gives phase 5, so the first byte is
    // XORed with key byte 5.
    const size_t phase = static_cast<size_t>(position % kKeySize);
    // The pattern holds 340 bytes, so a phase of at most 19 plus a block of 320 stays inside it;
    // since 320 is a multiple of 20, every block starts at the same phase.
    const uint8_t* key = pattern.data() + phase;
    while (length >= kPatternBlock) {
        for (size_t i = 0; i < kPatternBlock; ++i)
            bytes[i] ^= key[i];
        bytes += kPatternBlock;
        length -= kPatternBlock;
    }
    for (size_t i = 0; i < length; ++i)
        bytes[i] ^= key[i];
}

// "img/a.png" becomes "img\a.png", the separator used by archive entry names.
std::string withBackslashes(const std::string& name)
{
    std::string converted = name;
    std::replace(converted.begin(), converted.end(), '/', '\\');
    return converted;
}

// Joins parts [begin, end) with backslashes: for {"data","img","x.png"}, (0,1) gives "data" and
// (1,3) gives "img\x.png".
std::string joinPath(const std::vector<std::string>& parts, size_t begin, size_t end)
{
    std::string joined;
    for (size_t i = begin; i < end; ++i) {
        if (i > begin)
            joined += '\\';
        joined += parts[i];
    }
    return joined;
}

} // namespace

// ---- archive records --------------------------------------------------------------------

void CPackFile::CFileInfo::serialize(CSerializer& serializer) const
{
    serializer.serialize(0, path);
    // Offsets and sizes are stored as 32-bit words; the writer keeps every archive within 4 GiB so
    // they fit.
    serializer.serialize(0, static_cast<uint32_t>(offset));
    serializer.serialize(0, static_cast<uint32_t>(size));
}

void CPackFile::CFileInfo::deserialize(CSerializer& serializer)
{
    // Seeded from the current values, which are then replaced by what was read.
    uint32_t offset32 = static_cast<uint32_t>(offset);
    uint32_t size32 = static_cast<uint32_t>(size);
    serializer.deserialize(0, path);
    serializer.deserialize(0, offset32);
    serializer.deserialize(0, size32);
    offset = offset32;
    size = size32;
}

CPackFile::CPackFileInfo::~CPackFileInfo() = default;

void CPackFile::CPackFileInfo::setKey(const Sha1Digest& digest)
{
    key = digest;
    // Fills all 340 bytes with the digest repeated, so pattern[i] equals digest[i % 20] for every
    // i that descramble uses.
    for (size_t i = 0; i < keyPattern.size(); ++i)
        keyPattern[i] = digest[i % kKeySize];
}

// ---- CPackFile --------------------------------------------------------------------------

CPackFile::~CPackFile() = default;

CFilePtr CPackFile::clone(bool copyState) const
{
    // Without copyState the clone is a new, unopened file.
    auto file = std::make_shared<CPackFile>();
    if (copyState)
        copyPackStateTo(*file);
    return file;
}

void CPackFile::copyPackStateTo(CPackFile& other) const
{
    copyStateTo(other);
    other.entry_ = entry_;
    // The archive record is shared, not copied, so it stays alive while either file uses it.
    other.archive_ = archive_;
    other.rawMode_ = rawMode_;
}

void CPackFile::resetEntry()
{
    // An empty entry (offset 0, size 0) with no archive makes reads plain and unscrambled.
    entry_ = CFileInfo {};
    archive_.reset();
}

CPackFile::CPackFileInfoPtr CPackFile::loadArchive(const std::string& name, bool nested)
{
    return pack_caches::loadArchive(name, nested, encoding_);
}

bool CPackFile::open(const std::string& name)
{
    // Every open returns false on success and true when the name cannot be found.
    if (isOpen())
        close();
    const std::string converted = withBackslashes(name);
    // A loose file on disk always wins over any archive entry of the same name.
    if (!openLoose(converted)) {
        // The caller's spelling is kept as the name, not the backslash form.
        name_ = name;
        return false;
    }
    CPackFileInfoPtr root = loadArchive(getRootArchiveName());
    // An exact match in the root archive, whose table already includes its patches' entries.
    if (root && root->files.count(converted))
        return openEntry(root, converted, name);
    // A single-part name has no leading folder to name a sub-archive, and a name recorded as
    // missed skips the costly search below.
    if (splitPath(converted, encoding_).size() < 2 || pack_caches::isMiss(converted))
        return true;
    // The first pass only looks in archives already in the cache; the second loads the missing
    // ones from disk.
    if (!openFromSubArchives(converted, false) || !openFromSubArchives(converted, true)) {
        name_ = name;
        return false;
    }
    // Remembered as missing so that later opens of the same name return at once.
    pack_caches::addMiss(converted);
    return true;
}

bool CPackFile::openLoose(const std::string& name)
{
    if (openPlain(name))
        return true;
    entry_ = CFileInfo {};
    // A negative length is taken as 0; the entry spans the whole file from offset 0, so seek and
    // tell work on it as on an entry.
    entry_.size = static_cast<uint64_t>(std::max<int64_t>(fileLength(), 0));
    archive_.reset();
    return false;
}

bool CPackFile::openEntry(
    const CPackFileInfoPtr& archive, const std::string& entryName, const std::string& requestedName)
{
    // Returns true when the archive has no such entry or its data file is not open.
    const auto found = archive->files.find(entryName);
    if (found == archive->files.end())
        return true;
    CPackFileInfoPtr source = archive;
    // An entry's path names the archive holding its bytes; when that is not this archive, it must
    // be one of its patches.
    if (found->second.path != archive->name) {
        // An entry from a patch is read (and descrambled) through that patch.
        const auto patch = archive->patches.find(found->second.path);
        if (patch == archive->patches.end())
            return true;
        source = patch->second;
    }
    if (!source->descriptor)
        return true;
    descriptor_ = source->descriptor;
    // Buffered bytes from the previous descriptor would otherwise be served as if they came from
    // the new one.
    dropReadAhead();
    archive_ = source;
    entry_ = found->second;
    // position_ is absolute in the archive file; tell and read turn it into an entry-relative
    // position.
    position_ = static_cast<int64_t>(entry_.offset);
    name_ = requestedName;
    return false;
}

// Archives named after leading folders, shortest prefix first, bare name before ".pfs":
// first among those already loaded, then loading them.
bool CPackFile::openFromSubArchives(const std::string& name, bool loadMissing)
{
    // For "data\img\x.png": k = 1 tries "data", then "data.pfs", looking for "img\x.png"; k = 2
    // tries "data\img" and "data\img.pfs", looking for "x.png".
    const std::vector<std::string> parts = splitPath(name, encoding_);
    for (size_t k = 1; k < parts.size(); ++k) {
        const std::string prefix = joinPath(parts, 0, k);
        CPackFileInfoPtr archive = loadMissing ? loadArchive(prefix) : pack_caches::findArchive(prefix);
        if (!archive)
            archive = loadMissing ? loadArchive(prefix + ".pfs") : pack_caches::findArchive(prefix + ".pfs");
        // Stops at the first archive that has the entry; archives lacking it fall through to the
        // next prefix.
        if (archive && !openEntry(archive, joinPath(parts, k, parts.size()), name))
            return false;
    }
    return true;
}

size_t CPackFile::read(void* buffer, size_t length)
{
    // tell is -1 when not open or when the position lies outside the entry, so nothing is read
    // then.
    const int64_t position = tell();
    if (position < 0 || length == 0)
        return 0;
    // tell guarantees position <= size, so this cannot wrap: a 100-byte entry at position 90 asked
    // for 50 bytes reads 10.
    const uint64_t left = entry_.size - static_cast<uint64_t>(position);
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(length, left));
    const size_t got = readAt(buffer, wanted, position_);
    // Descrambled with the entry-relative position, so the key phase matches the scrambling, which
    // starts at the entry's first byte.
    if (archive_ && archive_->scrambled && rawMode_ == 0)
        descramble(static_cast<uint8_t*>(buffer), got, static_cast<uint64_t>(position), archive_->keyPattern);
    position_ += static_cast<int64_t>(got);
    return got;
}

int CPackFile::seek(int64_t offset, int origin)
{
    if (!isOpen())
        return -1;
    // The entry's bounds in absolute file positions; for a loose file the start is 0.
    const int64_t start = static_cast<int64_t>(entry_.offset);
    const int64_t end = start + static_cast<int64_t>(entry_.size);
    if (origin == 1) {
        // Relative moves never leave the entry; a refused one still reports success.
        if ((offset < 0 && position_ + offset < start) || (offset > 0 && offset > end - position_))
            return 0;
        position_ += offset;
        return 0;
    }
    // Origin 0 is the entry start, 2 the entry end; any other origin gives -1.
    const int64_t base = origin == 0 ? start : origin == 2 ? end : -1;
    // Absolute moves may land outside the entry (afterwards tell gives -1 and read gives 0), but
    // never below file position 0 or past the int64 range.
    if (base < 0 || (offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset))
        return -1;
    position_ = base + offset;
    return 0;
}

int64_t CPackFile::tell()
{
    if (!isOpen())
        return -1;
    const int64_t relative = position_ - static_cast<int64_t>(entry_.offset);
    // A position exactly at the entry's end is valid and gives tell == size.
    if (relative < 0 || static_cast<uint64_t>(relative) > entry_.size)
        return -1;
    return relative;
}

int64_t CPackFile::size()
{
    return isOpen() ? static_cast<int64_t>(entry_.size) : -1;
}

int CPackFile::close()
{
    if (!isOpen())
        return -1;
    // The base close releases the descriptor; then the entry and the reference to the archive are
    // dropped.
    CFile::close();
    resetEntry();
    return 0;
}

std::string CPackFile::getArchiveName() const
{
    return archive_ ? archive_->name : std::string();
}

bool CPackFile::listArchive(const std::string& archiveName, std::vector<std::string>& names)
{
    const CPackFileInfoPtr archive = loadArchive(archiveName);
    if (!archive)
        return true;
    // A copy of the table order, patches' names included as loaded.
    names = archive->order;
    return false;
}

// ---- CVelmoraPackFile -------------------------------------------------------------------

CFilePtr CVelmoraPackFile::clone(bool copyState) const
{
    auto file = std::make_shared<CVelmoraPackFile>();
    if (copyState)
        copyPackStateTo(*file);
    return file;
}

bool CVelmoraPackFile::open(const std::string& name)
{
    // Names without the leading ':' are ordinary names.
    if (name.empty() || name[0] != ':')
        return CPackFile::open(name);
    if (isOpen())
        close();
    size_t end = 1;
    // Advanced by whole characters of the current encoding, so a byte inside a multi-byte
    // character is not taken for a separator.
    while (end < name.size() && name[end] != '\\' && name[end] != '/')
        end += characterLength(static_cast<unsigned char>(name[end]), encoding_);
    // A last character whose length runs past the end is clamped to the string.
    end = std::min(end, name.size());
    // ":ui\a.png" gives the alias "ui" and the rest "\a.png", which is then opened as the alias's
    // path plus "\a.png".
    const std::string alias = name.substr(1, end - 1);
    const std::string path = alias.empty() ? std::string() : getAlias(alias);
    if (path.empty())
        return true;
    if (CPackFile::open(path + name.substr(end)))
        return true;
    // The base open stored the expanded path; the alias form the caller used replaces it.
    name_ = name;
    return false;
}

CFilePtr CVelmoraPackFileFactory::create()
{
    return std::make_shared<CVelmoraPackFile>();
}

bool readGameFile(const std::string& name, std::string& bytes)
{
    CVelmoraPackFile file;
    if (file.open(name))
        return true;
    bytes.clear();
    // The size is checked before anything is read, so an oversized file is never loaded into
    // memory.
    if (file.size() > int64_t(MAX_TEXT_FILE)) {
        logMessage(LOG_ERROR, "%s is larger than %u MiB and is not read", name.c_str(),
            unsigned(MAX_TEXT_FILE >> 20));
        return true;
    }
    const CMemoryPtr memory = file.readRemaining();
    // When nothing could be read, bytes stays empty and the call still reports success.
    if (memory)
        bytes.assign(reinterpret_cast<const char*>(memory->data()), memory->size());
    return false;
}

} // namespace velmora
