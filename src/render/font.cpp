// The shared parts of every font back-end and the in-memory font file source.
#include "render/font.h"

#include "base/log.h"
#include "storage/file.h"

#include <algorithm>
#include <cstring>

namespace velmora {

namespace {
// A font file is read whole into memory; anything beyond this is a damaged or wrong file.
constexpr uint64_t MAX_FONT_FILE_SIZE = 512ull * 1024 * 1024;
} // namespace

CFont::CFont()
    : encoding(defaultEncoding())
{
}

int32_t CFont::defaultEncoding()
{
    return getFileNameEncoding();
}

void CFont::fitCell(CGlyph& glyph)
{
    // Negative offsets are clamped to 0, then the advance and cell height grow until the bitmap
    // fits. For example, left -2, width 10 and advance 8 give left 0 and advance 10.
    glyph.left = std::max(glyph.left, 0);
    glyph.top = std::max(glyph.top, 0);
    glyph.advance = std::max(glyph.advance, glyph.left + glyph.width);
    glyph.cellHeight = std::max(glyph.cellHeight, glyph.top + glyph.rows);
}

void CFont::makeEmptyGlyph(CGlyph& glyph, int advance, int cellHeight)
{
    // Every other field is reset, so an empty glyph keeps only its spacing.
    glyph = CGlyph {};
    glyph.advance = advance;
    glyph.cellHeight = cellHeight;
}

void CMemoryFontFileSource::add(const std::string& name, std::vector<uint8_t> bytes)
{
    // Adding a name again replaces its bytes; fonts already opened keep the earlier shared bytes.
    files[name] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

std::shared_ptr<IFontData> CMemoryFontFileSource::open(const std::string& name)
{
    auto found = files.find(name);
    // An unknown name gives nullptr, not an empty font.
    if (found == files.end())
        return nullptr;
    return std::make_shared<CMemoryFontData>(found->second);
}

CMemoryFontData::CMemoryFontData(std::shared_ptr<const std::vector<uint8_t>> bytes)
    : bytes(std::move(bytes))
{
}

uint64_t CMemoryFontData::getSize() const
{
    return bytes->size();
}

bool CMemoryFontData::readAt(uint64_t offset, void* destination, std::size_t count)
{
    const uint64_t total = bytes->size();
    // Written as a subtraction so that offset + count cannot overflow; reading 0 bytes at the very
    // end is allowed. Returns true on failure.
    if (offset > total || count > total - offset)
        return true;
    // memcpy is skipped for zero bytes, so destination may then be null.
    if (count != 0)
        std::memcpy(destination, bytes->data() + offset, count);
    return false;
}

bool readWholeFontFile(IFontData& data, std::vector<uint8_t>& bytes)
{
    const uint64_t size = data.getSize();
    // Empty files and files over 512 MiB are refused before any allocation, returning true as the
    // failure flag.
    if (size == 0 || size > MAX_FONT_FILE_SIZE) {
        logMessage(LOG_ERROR, "font: file size %llu refused", static_cast<unsigned long long>(size));
        return true;
    }
    bytes.resize(static_cast<std::size_t>(size));
    return data.readAt(0, bytes.data(), bytes.size());
}

} // namespace velmora
