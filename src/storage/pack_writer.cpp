// The ".pfs" writer: header, index block of the chosen version, then the entries' bytes.
#include "storage/pack_writer.h"

#include "base/hash.h"
#include "storage/pack_file.h"
#include "storage/serializer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace velmora {
namespace {

// Two signature bytes, one version digit, then a uint32 that holds the entry count (version 0) or
// the index length in bytes.
constexpr uint64_t kHeaderSize = 7; // "pf", version digit, uint32
// 260 bytes of NUL-padded name, then a 32-bit offset and a 32-bit size.
constexpr uint64_t kVersion0RecordSize = 268;
constexpr size_t kVersion0NameSize = 260;
// 64 KiB per copy step; not a multiple of 20, so the scramble phase comes from the absolute entry
// position.
constexpr size_t kCopyChunk = 1 << 16;

void putUint32(std::string& out, uint32_t value)
{
    // Little-endian, lowest byte first: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void putString(std::string& out, const std::string& text)
{
    // A 32-bit length prefix followed by the bytes, with no terminator.
    putUint32(out, static_cast<uint32_t>(text.size()));
    out += text;
}

// Versions 1-5: the serializer's inline layout, which it only reads, so it is laid out
// here: an empty root field table, then the records; each CFileInfo (2-5) carries its
// object header (length after the length word, no fields).
std::string buildInlineIndex(int version, const std::vector<std::string>& names,
    const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& sizes, const std::string& storedPath)
{
    std::string block;
    // The root's empty field table, then the record count.
    putUint32(block, 0);
    putUint32(block, static_cast<uint32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        putString(block, names[i]);
        if (version != 1) {
            // The object length covers the zero field-count word (4), the path's length word (4),
            // the path itself and offset plus size (8): for "a.pfs" that is 4 + 4 + 5 + 8 = 21.
            putUint32(block, static_cast<uint32_t>(4 + 4 + storedPath.size() + 8));
            putUint32(block, 0);
            putString(block, storedPath);
        }
        putUint32(block, offsets[i]);
        putUint32(block, sizes[i]);
    }
    return block;
}

std::string buildTrailerIndex(const std::vector<std::string>& names, const std::vector<uint32_t>& offsets,
    const std::vector<uint32_t>& sizes, const std::string& storedPath)
{
    CSerializer serializer;
    // Versions 6-9 let CSerializer lay out the count, then a name and a CFileInfo for each entry.
    serializer.serialize(0, static_cast<uint32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        CPackFile::CFileInfo info;
        info.path = storedPath;
        info.offset = offsets[i];
        info.size = sizes[i];
        serializer.serialize(0, names[i]);
        serializer.serialize(0, info);
    }
    CMemoryPtr memory = serializer.finish();
    return std::string(reinterpret_cast<const char*>(memory->data()), memory->size());
}

std::string version0Records(const std::vector<std::string>& names, const std::vector<uint32_t>& offsets,
    const std::vector<uint32_t>& sizes)
{
    std::string records;
    for (size_t i = 0; i < names.size(); ++i) {
        // checkNames keeps names below 260 bytes, so at least one NUL pads the field.
        std::string field = names[i];
        field.resize(kVersion0NameSize, '\0');
        records += field;
        putUint32(records, offsets[i]);
        putUint32(records, sizes[i]);
    }
    return records;
}

std::string describeErrno()
{
    return std::strerror(errno);
}

// The checks that need no file: names that fit the version, no name twice.
bool checkNames(int version, const std::vector<CPackEntrySource>& entries, std::string& error)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& name = entries[i].name;
        // Empty names and names with an embedded NUL are refused; a NUL would also cut a version-0
        // name field short.
        if (name.empty() || name.find('\0') != std::string::npos) {
            error = "unusable entry name \"" + name + "\"";
            return true;
        }
        if (version == 0 && name.size() >= kVersion0NameSize) {
            error = "entry name longer than 259 bytes (version 0): " + name;
            return true;
        }
        // Only adjacent names are compared, which catches every duplicate because write sorts the
        // entries by name first.
        if (i > 0 && entries[i - 1].name == name) {
            error = "two files give the entry name \"" + name + "\"";
            return true;
        }
    }
    return false;
}

bool measureSizes(
    const std::vector<CPackEntrySource>& entries, std::vector<uint32_t>& sizes, std::string& error)
{
    // Sizes are pushed in entry order, so sizes[i] belongs to entries[i].
    for (const CPackEntrySource& entry : entries) {
        std::error_code failure;
        const uintmax_t size = std::filesystem::file_size(std::filesystem::path(entry.diskPath), failure);
        if (failure) {
            error = "cannot read " + entry.diskPath + ": " + failure.message();
            return true;
        }
        // Entry sizes are stored in 32-bit fields, so anything larger cannot be indexed.
        if (size > UINT32_MAX) {
            error = entry.diskPath + " is larger than 4 GiB, which an archive cannot hold";
            return true;
        }
        sizes.push_back(static_cast<uint32_t>(size));
    }
    return false;
}

// Copies one file into the archive, scrambled from the entry's first byte. The size
// must not change between measuring and copying, or the index would lie.
bool copyEntry(std::ofstream& out, const CPackEntrySource& entry, uint32_t size, bool scrambled,
    const Sha1Digest& key, std::string& error)
{
    std::ifstream in(std::filesystem::path(entry.diskPath), std::ios::binary);
    if (!in) {
        error = "cannot read " + entry.diskPath + ": " + describeErrno();
        return true;
    }
    std::vector<char> buffer(kCopyChunk);
    uint64_t position = 0;
    // Reads exactly the measured size; a short read means the file shrank since it was measured.
    while (position < size) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyChunk, size - position));
        in.read(buffer.data(), static_cast<std::streamsize>(want));
        if (static_cast<size_t>(in.gcount()) != want) {
            error = "cannot read " + entry.diskPath + ": it became shorter while being packed";
            return true;
        }
        if (scrambled)
            for (size_t i = 0; i < want; ++i)
                buffer[i] = static_cast<char>(static_cast<uint8_t>(buffer[i]) ^ key[(position + i) % 20]);
        out.write(buffer.data(), static_cast<std::streamsize>(want));
        position += want;
    }
    // Any byte left after the measured size means the file grew, and the index size would be
    // wrong.
    if (in.peek() != std::char_traits<char>::eof()) {
        error = "cannot read " + entry.diskPath + ": it grew while being packed";
        return true;
    }
    return false;
}

} // namespace

bool isScrambledPackVersion(int version)
{
    // Versions 4, 5, 8 and 9 scramble entry data; the others store it plain.
    return version == 4 || version == 5 || version == 8 || version == 9;
}

std::string buildPackIndex(int version, const std::vector<std::string>& names,
    const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& sizes, const std::string& storedPath)
{
    // Versions 0-5 use the inline layout (version 0 is never passed here by write), 6-9 the
    // serializer.
    if (version <= 5)
        return buildInlineIndex(version, names, offsets, sizes, storedPath);
    return buildTrailerIndex(names, offsets, sizes, storedPath);
}

bool CPackWriter::write(
    const std::string& archivePath, std::vector<CPackEntrySource> entries, std::string& error)
{
    // The version is written as a single decimal digit in the header.
    if (version_ < 0 || version_ > 9) {
        error = "archive version must be 0 to 9";
        return true;
    }
    // The entries are taken by value, so the caller's vector stays unsorted; sorted names become
    // the archive's table order and put duplicates next to each other.
    std::sort(entries.begin(), entries.end(),
        [](const CPackEntrySource& a, const CPackEntrySource& b) { return a.name < b.name; });
    std::vector<uint32_t> sizes;
    if (checkNames(version_, entries, error) || measureSizes(entries, sizes, error))
        return true;

    std::vector<std::string> names;
    for (const CPackEntrySource& entry : entries)
        names.push_back(entry.name);
    // Each record holds the archive's own file name: stable, whatever folder it is built in.
    const std::string storedPath = std::filesystem::path(archivePath).filename().string();
    std::vector<uint32_t> offsets(entries.size(), 0);
    // Offsets are fixed-size fields, so the index has its final size before they are known.
    const uint64_t indexSize = version_ == 0
        ? entries.size() * kVersion0RecordSize
        : buildPackIndex(version_, names, offsets, sizes, storedPath).size();
    // Data starts right after header and index: a 100-byte index puts the first entry at 7 + 100 =
    // 107.
    uint64_t next = kHeaderSize + indexSize;
    for (size_t i = 0; i < entries.size(); ++i) {
        // Each entry's start must fit a 32-bit offset field.
        if (next > UINT32_MAX) {
            error = "the files add up to more than an archive can address (4 GiB)";
            return true;
        }
        offsets[i] = static_cast<uint32_t>(next);
        next += sizes[i];
    }
    // The end may be exactly 4 GiB, since only start offsets are stored.
    if (next > UINT32_MAX + uint64_t { 1 }) {
        error = "the files add up to more than an archive can address (4 GiB)";
        return true;
    }

    std::string head = std::string("pf") + static_cast<char>('0' + version_);
    std::string index;
    if (version_ == 0) {
        putUint32(head, static_cast<uint32_t>(entries.size()));
        index = version0Records(names, offsets, sizes);
    } else {
        index = buildPackIndex(version_, names, offsets, sizes, storedPath);
        putUint32(head, static_cast<uint32_t>(index.size()));
    }
    const bool scrambled = isScrambledPackVersion(version_);
    // The key is the SHA-1 of the index bytes, so it depends on every name, offset and size; the
    // index itself is written unscrambled.
    const Sha1Digest key = scrambled ? computeSha1(index) : Sha1Digest {};

    const std::filesystem::path target = std::filesystem::path(archivePath);
    std::filesystem::path temporary = target;
    // Written to "<archive>.part" and renamed only when complete, so the target path never holds a
    // half-written archive.
    temporary += ".part";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot write " + temporary.string() + ": " + describeErrno();
        return true;
    }
    // Closes and deletes the partial file, and returns true so that callers can return its result
    // as the error flag.
    auto abandon = [&] {
        out.close();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return true;
    };
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    out.write(index.data(), static_cast<std::streamsize>(index.size()));
    uint64_t written = head.size() + index.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (copyEntry(out, entries[i], sizes[i], scrambled, key, error))
            return abandon();
        written += sizes[i];
        if (progress_)
            progress_(i + 1, entries.size(), written);
    }
    out.flush();
    // Stream errors from any earlier write are sticky, so one check after the flush covers all of
    // them.
    if (!out) {
        error = "cannot write " + temporary.string() + ": " + describeErrno();
        return abandon();
    }
    out.close();
    std::error_code failure;
    // The rename replaces any existing archive of that name.
    std::filesystem::rename(temporary, target, failure);
    if (failure) {
        error = "cannot rename " + temporary.string() + " to " + archivePath + ": " + failure.message();
        // The rename's error is already in the message, so the same error_code is reused for the
        // removal.
        std::filesystem::remove(temporary, failure);
        return true;
    }
    return false;
}

} // namespace velmora
