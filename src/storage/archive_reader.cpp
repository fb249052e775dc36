// The ".pfs" format: pack base, version, fixed-record and serialized indexes, content key.
#include "storage/archive_reader.h"

#include "storage/serializer.h"

#include <cstring>

namespace velmora {

namespace {

constexpr uint64_t kHeaderSize = 7; // "pf", version digit, uint32
// One version-0 index record is a 260-byte name, then a uint32 offset at 260 and a uint32 size at
// 264, so 260 + 4 + 4 = 268.
constexpr uint64_t kVersion0RecordSize = 268;
constexpr size_t kVersion0NameSize = 260;

// Reads a little-endian uint32 at offset, so bytes 10 00 00 00 give 16. Error flag: value is left
// as it was when four bytes cannot be read.
bool readUint32(const IArchiveSource& source, uint64_t offset, uint32_t& value)
{
    uint8_t bytes[4];
    if (source.readAt(offset, bytes, 4))
        return true;
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
        | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return false;
}

// The same little-endian decoding from bytes already in memory; the caller guarantees four
// readable bytes.
uint32_t loadUint32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
        | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// An executable carries the pack after its own contents: the base is the uint32 at 28,
// or, when that is 0, the uint32 in the file's last four bytes.
bool findPackBase(const IArchiveSource& source, uint64_t& base, int& version, std::string& reason)
{
    uint8_t signature[3];
    base = 0;
    if (source.readAt(0, signature, 3)) {
        reason = "too short";
        return true;
    }
    if (signature[0] == 'M') {
        uint32_t value = 0;
        // When the uint32 at 28 is 0, the last four bytes give the base instead; a file shorter
        // than four bytes fails there. The three bytes at the chosen base then replace the
        // signature for the checks below.
        if (signature[1] != 'Z' || readUint32(source, 28, value)
            || (value == 0 && (source.size() < 4 || readUint32(source, source.size() - 4, value)))
            || source.readAt(value, signature, 3)) {
            reason = kExecutableWithoutPack;
            return true;
        }
        base = value;
    }
    if (signature[0] == 0x7F && signature[1] == 'E' && signature[2] == 'L') {
        // Our own executable is the last root-archive candidate; without an appended pack
        // it simply holds no game data.
        uint32_t value = 0;
        if (source.size() < 4 || readUint32(source, source.size() - 4, value)
            || source.readAt(value, signature, 3)) {
            reason = kExecutableWithoutPack;
            return true;
        }
        base = value;
    }
    if (signature[0] != 'p' || signature[1] != 'f' || signature[2] < '0' || signature[2] > '9') {
        // When the last four bytes are 0, the signature is read from offset 0 again and is the
        // executable's own 0x7F header. That gives kExecutableWithoutPack rather than a damage
        // reason.
        reason = signature[0] == 0x7F ? kExecutableWithoutPack : "not a pack archive";
        return true;
    }
    // The third byte is the version digit: "pf8" gives version 8.
    version = signature[2] - '0';
    return false;
}

bool addEntry(CPackFile::CPackFileInfo& archive, const IArchiveSource& source, std::string name,
    uint64_t offset, uint64_t size, std::string& reason)
{
    // Written as size > fileSize - offset so no sum can overflow. In a 100-byte file, offset 90
    // with size 20 fails, since 20 > 10.
    if (offset > source.size() || size > source.size() - offset) {
        reason = "entry \"" + name + "\" lies outside the file";
        return true;
    }
    CPackFile::CFileInfo info;
    info.path = archive.name;
    info.offset = offset;
    info.size = size;
    // A repeated name replaces the earlier entry's offset and size but keeps its first place in
    // order, since the name is appended only when new.
    const auto [slot, added] = archive.files.insert_or_assign(name, std::move(info));
    if (added)
        archive.order.push_back(std::move(name));
    return false;
}

bool readVersion0(const IArchiveSource& source, uint64_t base, uint32_t count,
    CPackFile::CPackFileInfo& archive, std::string& reason)
{
    const uint64_t start = base + kHeaderSize;
    // Dividing rather than multiplying keeps the check from overflowing; three records need 804
    // bytes after the header. start never exceeds the file size, since readArchiveIndex checked
    // base + 7 first.
    if (count > (source.size() - start) / kVersion0RecordSize) {
        reason = "index records run past the end of the file";
        return true;
    }
    std::string records(count * kVersion0RecordSize, '\0');
    if (source.readAt(start, records.data(), records.size())) {
        reason = "short index";
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const auto* record = reinterpret_cast<const uint8_t*>(records.data()) + i * kVersion0RecordSize;
        const auto* name = reinterpret_cast<const char*>(record);
        // A name with no terminating NUL uses all 260 bytes.
        const size_t length = strnlen(name, kVersion0NameSize);
        // Version-0 offsets are relative to the pack base. The serialized indexes below use their
        // offsets as read.
        const uint64_t offset = base + loadUint32(record + kVersion0NameSize);
        const uint64_t size = loadUint32(record + kVersion0NameSize + 4);
        if (addEntry(archive, source, std::string(name, length), offset, size, reason))
            return true;
    }
    return false;
}

bool readIndexRecords(CSerializer& serializer, int version, const IArchiveSource& source,
    CPackFile::CPackFileInfo& archive, std::string& reason)
{
    uint32_t count = 0;
    serializer.deserialize(0, count);
    // Smallest record: a name count and the three values (the inline object header adds more).
    const uint32_t minimumRecord = version == 1 ? 12 : 16;
    if (count > serializer.getStream().getRemaining() / minimumRecord) {
        reason = "entry count larger than the index";
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        serializer.deserialize(0, name);
        CPackFile::CFileInfo info;
        if (version == 1) {
            uint32_t offset = 0;
            uint32_t size = 0;
            serializer.deserialize(0, offset);
            serializer.deserialize(0, size);
            info.offset = offset;
            info.size = size;
        } else {
            serializer.deserialize(0, info);
        }
        // Damage is checked after each whole record and before it is added, so a record that was
        // cut short never enters the archive.
        if (serializer.isDamaged()) {
            reason = "index data cut short";
            return true;
        }
        if (addEntry(archive, source, std::move(name), info.offset, info.size, reason))
            return true;
    }
    return false;
}

bool readSerializedIndex(const IArchiveSource& source, uint64_t base, int version, uint32_t indexSize,
    CPackFile::CPackFileInfo& archive, std::string& reason)
{
    const uint64_t start = base + kHeaderSize;
    if (indexSize > source.size() - start) {
        reason = "index larger than the file";
        return true;
    }
    auto index = std::make_shared<CMemory>(indexSize);
    if (source.readAt(start, index->data(), indexSize)) {
        reason = "short index";
        return true;
    }
    // For these versions the entries are marked scrambled, and the key is the SHA-1 of the raw
    // index bytes as read, before deserialization.
    if (version == 4 || version == 5 || version == 8 || version == 9) {
        archive.scrambled = true;
        archive.setKey(computeSha1(index->data(), index->size()));
    }
    CSerializer serializer;
    const int layout = version <= 5 ? CSerializer::LAYOUT_INLINE : CSerializer::LAYOUT_TRAILER;
    if (serializer.beginRead(layout, index)) {
        reason = "damaged index";
        return true;
    }
    return readIndexRecords(serializer, version, source, archive, reason);
}

} // namespace

bool readArchiveIndex(const IArchiveSource& source, CPackFile::CPackFileInfo& archive, std::string& reason)
{
    uint64_t base = 0;
    int version = 0;
    uint32_t countOrSize = 0;
    if (findPackBase(source, base, version, reason))
        return true;
    // The header needs seven bytes at the base: "pf", the digit, then the uint32 at base + 3.
    if (source.size() < kHeaderSize || base > source.size() - kHeaderSize
        || readUint32(source, base + 3, countOrSize)) {
        reason = "header cut short";
        return true;
    }
    // fileSize is recorded before the index is read, so it is set even when the index then fails.
    archive.fileSize = source.size();
    // The uint32 is a record count for version 0 and the byte size of the serialized index for
    // every other version.
    if (version == 0)
        return readVersion0(source, base, countOrSize, archive, reason);
    return readSerializedIndex(source, base, version, countOrSize, archive, reason);
}

} // namespace velmora
