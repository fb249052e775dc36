// Builds ".pfs" archives byte by byte for the storage tests (every version, MZ wrapper).
#pragma once

#include "base/hash.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

struct ArchiveEntry {
    std::string name;
    std::string data;
};

struct ArchiveOptions {
    int version = 0;
    // Non-zero: the pack follows an executable stub of this many bytes (at least 32).
    uint32_t stubSize = 0;
    // With a stub: the base goes in the last four bytes and offset 28 holds 0.
    bool baseAtEnd = false;
    // What versions 2-9 store as each entry's archive path (readers ignore it).
    std::string storedPath = "somewhere\\else.pfs";
};

struct BuiltArchive {
    std::string bytes;
    std::string index; // the index block as stored (its SHA-1 is the content key)
};

inline void putUint32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline void putString(std::string& out, const std::string& text)
{
    putUint32(out, static_cast<uint32_t>(text.size()));
    out += text;
}

inline bool isScrambledVersion(int version)
{
    return version == 4 || version == 5 || version == 8 || version == 9;
}

// The index block of versions 1-9 for entries at the given absolute offsets.
inline std::string buildIndexBlock(int version, const std::vector<ArchiveEntry>& entries,
    const std::vector<uint32_t>& offsets, const std::string& storedPath)
{
    std::string body;
    if (version <= 5)
        putUint32(body, 0); // inline layout: the root's field table, no keyed fields
    putUint32(body, static_cast<uint32_t>(entries.size()));
    std::vector<uint32_t> objectBases;
    for (size_t i = 0; i < entries.size(); ++i) {
        putString(body, entries[i].name);
        std::string info;
        if (version != 1)
            putString(info, storedPath);
        putUint32(info, offsets[i]);
        putUint32(info, static_cast<uint32_t>(entries[i].data.size()));
        if (version >= 2 && version <= 5) {
            putUint32(body, static_cast<uint32_t>(4 + info.size())); // length after this word
            putUint32(body, 0); // field count
        }
        objectBases.push_back(static_cast<uint32_t>(body.size()));
        body += info;
    }
    if (version <= 5)
        return body;
    // Trailer layout: one scope per CFileInfo in closing order, then the root.
    std::string block = body;
    putUint32(block, static_cast<uint32_t>(objectBases.size() + 1));
    for (uint32_t base : objectBases) {
        putUint32(block, base);
        putUint32(block, 0);
    }
    putUint32(block, 0);
    putUint32(block, 0);
    putUint32(block, static_cast<uint32_t>(body.size()));
    return block;
}

inline void scramble(std::string& data, const Sha1Digest& key)
{
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(static_cast<uint8_t>(data[i]) ^ key[i % 20]);
}

inline BuiltArchive buildArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options = {})
{
    const uint32_t base = options.stubSize;
    const char versionDigit = static_cast<char>('0' + options.version);
    std::string index;
    std::vector<uint32_t> offsets(entries.size(), 0);
    if (options.version != 0)
        index = buildIndexBlock(options.version, entries, offsets, options.storedPath);
    // Offsets: version 0 relative to the base, the others absolute in the file.
    uint32_t next = 7
        + (options.version == 0 ? static_cast<uint32_t>(entries.size() * 268)
                                : static_cast<uint32_t>(index.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        offsets[i] = next + (options.version == 0 ? 0 : base);
        next += static_cast<uint32_t>(entries[i].data.size());
    }
    std::string pack = std::string("pf") + versionDigit;
    if (options.version == 0) {
        putUint32(pack, static_cast<uint32_t>(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            std::string name = entries[i].name;
            name.resize(260, '\0');
            pack += name;
            putUint32(pack, offsets[i]);
            putUint32(pack, static_cast<uint32_t>(entries[i].data.size()));
        }
    } else {
        index = buildIndexBlock(options.version, entries, offsets, options.storedPath);
        putUint32(pack, static_cast<uint32_t>(index.size()));
        pack += index;
    }
    const Sha1Digest key = computeSha1(index);
    for (const ArchiveEntry& entry : entries) {
        std::string data = entry.data;
        if (isScrambledVersion(options.version))
            scramble(data, key);
        pack += data;
    }
    BuiltArchive built { pack, index };
    if (base != 0) {
        std::string stub(base, 'x');
        stub[0] = 'M';
        stub[1] = 'Z';
        std::string word;
        putUint32(word, options.baseAtEnd ? 0 : base);
        stub.replace(28, 4, word);
        built.bytes = stub + pack;
        if (options.baseAtEnd)
            putUint32(built.bytes, base);
    }
    return built;
}

} // namespace velmora::test
