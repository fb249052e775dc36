// CPackContents: an archive's own table and whole, descrambled entries, read with std streams.
#include "storage/pack_contents.h"

#include "storage/archive_reader.h"

#include <filesystem>
#include <fstream>

namespace velmora {

class CPackContents::CSource : public IArchiveSource {
public:
    bool open(const std::string& path)
    {
        // Opens in binary mode and measures the file by seeking to its end; returns true (the
        // error flag) when the file cannot be opened or its length cannot be told.
        stream_.open(std::filesystem::path(path), std::ios::binary);
        if (!stream_)
            return true;
        stream_.seekg(0, std::ios::end);
        const std::streamoff end = stream_.tellg();
        // tellg reports -1 on failure, so a negative end means the size is unknown.
        if (end < 0)
            return true;
        size_ = static_cast<uint64_t>(end);
        return false;
    }
    uint64_t size() const override { return size_; }
    // Returns true unless exactly `length` bytes were read from `offset`.
    bool readAt(uint64_t offset, void* buffer, size_t length) const override
    {
        // Compared as `length > size_ - offset` rather than `offset + length > size_`, so huge
        // values cannot wrap: with size 100, offset 90 and length 20, 20 > 10 refuses the read.
        if (offset > size_ || length > size_ - offset)
            return true;
        // A previous read that hit the end leaves eof/fail bits set, which would make the
        // following seekg and read do nothing; clearing them first keeps every call independent.
        stream_.clear();
        stream_.seekg(static_cast<std::streamoff>(offset));
        stream_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(length));
        return static_cast<size_t>(stream_.gcount()) != length;
    }

private:
    // Mutable so that the const readAt can move the stream position.
    mutable std::ifstream stream_;
    uint64_t size_ = 0;
};

namespace {

// Little-endian: the bytes 01 00 00 00 give 1.
uint32_t loadUint32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
        | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The version digit at the pack base; the index reader has already accepted the file, so
// only the base rule for packs appended to an executable is repeated here.
int readVersionDigit(const IArchiveSource& source)
{
    uint8_t signature[3] = {};
    uint8_t word[4] = {};
    source.readAt(0, signature, 3);
    uint64_t base = 0;
    // Read failures leave `word` and `signature` zeroed, so the base simply stays 0.
    if (signature[0] == 'M' && !source.readAt(28, word, 4))
        base = loadUint32(word);
    if ((signature[0] == 0x7F || base == 0) && signature[0] != 'p' && source.size() >= 4
        && !source.readAt(source.size() - 4, word, 4))
        base = loadUint32(word);
    source.readAt(base, signature, 3);
    // With "pf7" at the base this returns 7; any non-digit third byte gives 0.
    return signature[2] >= '0' && signature[2] <= '9' ? signature[2] - '0' : 0;
}

} // namespace

CPackContents::CPackContents() = default;
CPackContents::~CPackContents() = default;

bool CPackContents::open(const std::string& path, std::string& error)
{
    // A fresh source and an empty archive record, so reopening keeps nothing from an earlier
    // archive.
    source_ = std::make_unique<CSource>();
    archive_ = CPackFile::CPackFileInfo();
    archive_.name = path;
    if (source_->open(path)) {
        error = "cannot open " + path;
        return true;
    }
    std::string reason;
    if (readArchiveIndex(*source_, archive_, reason)) {
        error = path + ": " + reason;
        return true;
    }
    version_ = readVersionDigit(*source_);
    return false;
}

const CPackFile::CFileInfo* CPackContents::find(const std::string& name) const
{
    const auto it = archive_.files.find(name);
    return it == archive_.files.end() ? nullptr : &it->second;
}

bool CPackContents::readEntry(const std::string& name, std::string& bytes, std::string& error) const
{
    const CPackFile::CFileInfo* info = find(name);
    if (!info) {
        error = "no entry " + name;
        return true;
    }
    bytes.assign(info->size, '\0');
    if (info->size != 0 && source_->readAt(info->offset, bytes.data(), info->size)) {
        error = "cannot read the entry " + name;
        return true;
    }
    // The entry is read from its first byte, so the key phase starts at 0: byte i uses key[i %
    // 20].
    if (archive_.scrambled)
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) ^ archive_.key[i % 20]);
    return false;
}

} // namespace velmora
