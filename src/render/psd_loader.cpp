// PSD composite decoding: raw or PackBits planes, interleaved into B, G, R, A pixels.
#include "render/psd_loader.h"

#include "base/log.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmora {
namespace {

// A bounds-checked big-endian cursor over the file's bytes.
class CReader {
public:
    // Error flag for every reader method: true means too few bytes remain, and the position is
    // left unchanged.
    CReader(const std::uint8_t* data, std::size_t size)
        : data_(data)
        , size_(size)
    {
    }

    // Comparing against size_ - position_ rather than adding count to position_ keeps a huge count
    // from overflowing.
    bool skip(std::size_t count)
    {
        if (count > size_ - position_)
            return true;
        position_ += count;
        return false;
    }
    bool readU16(std::uint32_t& value)
    {
        if (size_ - position_ < 2)
            return true;
        value = std::uint32_t(data_[position_]) << 8 | data_[position_ + 1];
        position_ += 2;
        return false;
    }
    bool readU32(std::uint32_t& value)
    {
        if (size_ - position_ < 4)
            return true;
        value = std::uint32_t(data_[position_]) << 24 | std::uint32_t(data_[position_ + 1]) << 16
            | std::uint32_t(data_[position_ + 2]) << 8 | data_[position_ + 3];
        position_ += 4;
        return false;
    }
    // A section is a 32-bit big-endian length followed by that many bytes. A length that runs past
    // the file fails.
    bool skipSection()
    {
        std::uint32_t length;
        return readU32(length) || skip(length);
    }
    const std::uint8_t* here() const { return data_ + position_; }
    std::size_t remaining() const { return size_ - position_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// readHeader fills this only after every check passes. The decoders can then rely on sides of
// 1..MAX_SIDE and on 3 or 4 channels.
struct Header {
    int channels = 0;
    int width = 0;
    int height = 0;
    std::uint32_t compression = 0;
};

// Which byte of a B, G, R, A pixel channel c (red, green, blue, alpha) fills.
constexpr int CHANNEL_BYTE[4] = { 2, 1, 0, 3 };

// Error flag, logged. It skips the first 12 bytes, whose first four decodeImage has already
// matched, and checks the counts. It then steps over three length-prefixed sections to reach the
// compression word, which leaves the reader at the image data.
bool readHeader(CReader& reader, Header& header)
{
    std::uint32_t channels, height, width, depth, mode;
    if (reader.skip(12) || reader.readU16(channels) || reader.readU32(height) || reader.readU32(width)
        || reader.readU16(depth) || reader.readU16(mode)) {
        logMessage(LOG_ERROR, "psd: header ends early");
        return true;
    }
    if ((channels != 3 && channels != 4) || depth != 8 || mode != 3) {
        logMessage(LOG_ERROR, "psd: only 8-bit RGB with 3 or 4 channels (got %u channels, depth %u, mode %u)",
            channels, depth, mode);
        return true;
    }
    // Bounding the sides here keeps the int casts at the end exact.
    if (width == 0 || height == 0 || width > unsigned(ISurface::MAX_SIDE)
        || height > unsigned(ISurface::MAX_SIDE)) {
        logMessage(LOG_ERROR, "psd: size %ux%u outside 1..%d", width, height, ISurface::MAX_SIDE);
        return true;
    }
    if (reader.skipSection() || reader.skipSection() || reader.skipSection()
        || reader.readU16(header.compression)) {
        logMessage(LOG_ERROR, "psd: sections run past the end of the file");
        return true;
    }
    // Only 0 (raw planes) and 1 (PackBits rows) have decoders; decodeImage dispatches on this
    // value.
    if (header.compression > 1) {
        logMessage(LOG_ERROR, "psd: compression %u is not supported", header.compression);
        return true;
    }
    header.channels = int(channels);
    header.width = int(width);
    header.height = int(height);
    return false;
}

// Writes width bytes into every fourth byte of out. With out offset by CHANNEL_BYTE, one plane row
// fills one channel of a row of 4-byte pixels.
void spreadRow(const std::uint8_t* in, int width, std::uint8_t* out)
{
    for (int x = 0; x < width; ++x, out += 4)
        *out = in[x];
}

// Raw data is whole planes, one per channel, each made of height rows of width bytes. Dividing
// remaining() avoids multiplying plane by channels.
bool decodeRaw(CReader& reader, const Header& header, ISurface& surface)
{
    const std::size_t plane = std::size_t(header.width) * std::size_t(header.height);
    if (reader.remaining() / std::size_t(header.channels) < plane) {
        logMessage(LOG_ERROR, "psd: raw image data end early");
        return true;
    }
    const std::uint8_t* in = reader.here();
    for (int c = 0; c < header.channels; ++c)
        for (int y = 0; y < header.height; ++y, in += header.width)
            spreadRow(in, header.width, surface.getLine(y) + CHANNEL_BYTE[c]);
    return false;
}

// Expands one PackBits row of exactly `width` bytes into `row`.
bool unpackRow(const std::uint8_t* in, std::size_t count, std::size_t width, std::uint8_t* row)
{
    // Each run is checked against both the input left and the room left in the row before it is
    // copied.
    std::size_t x = 0;
    while (count > 0) {
        const int head = *in++;
        --count;
        // Heads 0..127 copy the next head + 1 bytes as they are: head 2 copies 3 bytes.
        if (head < 128) {
            const std::size_t run = std::size_t(head) + 1;
            if (run > count || run > width - x)
                return true;
            std::memcpy(row + x, in, run);
            in += run;
            count -= run;
            x += run;
        } else {
            // Other heads repeat the next byte 257 - head times: head 254 gives 3 copies and head
            // 128 gives 129.
            const std::size_t run = 257 - std::size_t(head);
            if (count < 1 || run > width - x)
                return true;
            std::memset(row + x, *in, run);
            ++in;
            --count;
            x += run;
        }
    }
    // Input that ends short of width also fails, so every accepted row fills the line exactly.
    return x != width;
}

// A table of channels * height big-endian 16-bit byte counts comes first. The rows follow in the
// same order: every row of channel 0, then channel 1, and so on.
bool decodePackBits(CReader& reader, const Header& header, ISurface& surface)
{
    const std::size_t rows = std::size_t(header.channels) * std::size_t(header.height);
    if (reader.remaining() / 2 < rows) {
        logMessage(LOG_ERROR, "psd: row table ends early");
        return true;
    }
    const std::uint8_t* table = reader.here();
    const std::uint8_t* in = table + rows * 2;
    std::size_t left = reader.remaining() - rows * 2;
    std::vector<std::uint8_t> line(std::size_t(header.width));
    for (std::size_t row = 0; row < rows; ++row) {
        const std::size_t count = std::size_t(table[row * 2]) << 8 | table[row * 2 + 1];
        const int channel = int(row / std::size_t(header.height));
        const int y = int(row % std::size_t(header.height));
        // count is checked against left before unpacking, so a damaged table cannot read past the
        // file. A failed row leaves the surface partly filled.
        if (count > left || unpackRow(in, count, line.size(), line.data())) {
            logMessage(LOG_ERROR, "psd: PackBits row %zu of channel %d is damaged", std::size_t(y), channel);
            return true;
        }
        spreadRow(line.data(), header.width, surface.getLine(y) + CHANNEL_BYTE[channel]);
        in += count;
        left -= count;
    }
    return false;
}

// What the header promises, checked against the file before a surface of that size is made:
// a 100-byte file claiming 16384 x 16384 must not cost a gigabyte first.
bool checkLengths(const CReader& reader, const Header& header)
{
    // The reader must sit just after the compression word, as readHeader leaves it. The reader is
    // only read here, not moved.
    const std::size_t plane = std::size_t(header.width) * std::size_t(header.height);
    const std::size_t rows = std::size_t(header.channels) * std::size_t(header.height);
    if (header.compression == 0) {
        if (reader.remaining() / std::size_t(header.channels) >= plane)
            return false;
        logMessage(
            LOG_ERROR, "psd: the file is too short for %d x %d raw planes", header.width, header.height);
        return true;
    }
    if (reader.remaining() / 2 < rows) {
        logMessage(LOG_ERROR, "psd: row table ends early");
        return true;
    }
    const std::uint8_t* table = reader.here();
    std::size_t total = 0;
    // Every PackBits run costs two bytes or more and covers at most 129 bytes (head 128).
    const std::size_t leastPerRow = (std::size_t(header.width) + 128) / 129 * 2;
    // With width 300, a row needs at least three runs, so (300 + 128) / 129 * 2 = 6 bytes. A table
    // entry below that cannot fill its row.
    for (std::size_t row = 0; row < rows; ++row) {
        const std::size_t count = std::size_t(table[row * 2]) << 8 | table[row * 2 + 1];
        if (count < leastPerRow) {
            logMessage(LOG_ERROR, "psd: PackBits row %zu is too short for its width", row);
            return true;
        }
        total += count;
    }
    // The earlier check guarantees remaining() >= rows * 2, so this subtraction cannot wrap.
    if (total > reader.remaining() - rows * 2) {
        logMessage(LOG_ERROR, "psd: PackBits data end early");
        return true;
    }
    return false;
}

bool anyAlpha(ISurface& surface)
{
    for (int y = 0; y < surface.getHeight(); ++y) {
        const std::uint8_t* pixel = surface.getLine(y);
        for (int x = 0; x < surface.getWidth(); ++x, pixel += 4)
            if (pixel[3] != 0)
                return true;
    }
    return false;
}

// Used when every alpha is zero, so that such a composite shows as opaque rather than invisible.
void setOpaque(ISurface& surface)
{
    for (int y = 0; y < surface.getHeight(); ++y) {
        std::uint8_t* pixel = surface.getLine(y);
        for (int x = 0; x < surface.getWidth(); ++x, pixel += 4)
            pixel[3] = 0xFF;
    }
}

// The composite is matted against white: c = a c' + (1 - a) 255. This solves for c',
// as a table by alpha and colour: a division per channel was most of the decode time.
struct UnmatteTable {
    // The rows for alpha 0 and 255 stay zero, and unmatte never reads them. For alpha 128 and c
    // 200: (200 - 255) * 256 / 128 + 255 = 145. Values outside 0..255 are clamped, so alpha 1 with
    // c 254 gives 0.
    UnmatteTable()
    {
        for (int alpha = 1; alpha < 255; ++alpha)
            for (int c = 0; c < 256; ++c)
                colour[alpha][c] = std::uint8_t(std::clamp((c - 255) * 256 / alpha + 255, 0, 255));
    }
    std::uint8_t colour[256][256] = {};
};

void unmatte(ISurface& surface)
{
    // A local static is built once, on first use, and C++ makes that initialisation thread-safe.
    static const UnmatteTable table;
    for (int y = 0; y < surface.getHeight(); ++y) {
        std::uint8_t* pixel = surface.getLine(y);
        for (int x = 0; x < surface.getWidth(); ++x, pixel += 4) {
            const int alpha = pixel[3];
            if (alpha == 0 || alpha == 255)
                continue;
            const std::uint8_t* colour = table.colour[alpha];
            pixel[0] = colour[pixel[0]];
            pixel[1] = colour[pixel[1]];
            pixel[2] = colour[pixel[2]];
        }
    }
}

// Error flag. The header and the lengths are checked before the surface is created; then the
// planes fill it, and the alpha is fixed up last.
bool decodeImage(const std::uint8_t* data, std::size_t size, ISurface& surface, bool unmatteOn)
{
    if (!data || size < 4 || std::memcmp(data, "8BPS", 4) != 0)
        return true;
    CReader reader(data, size);
    Header header;
    if (readHeader(reader, header))
        return true;
    if (checkLengths(reader, header))
        return true;
    const int pixelBits = header.channels == 4 ? ISurface::PIXEL_A8R8G8B8 : ISurface::PIXEL_X8R8G8B8;
    if (surface.create(header.width, header.height, pixelBits, 0))
        return true;
    surface.lock();
    if (header.compression == 0 ? decodeRaw(reader, header, surface)
                                : decodePackBits(reader, header, surface))
        return true;
    // Three channels: create already made every pixel opaque.
    if (header.channels == 4 && !anyAlpha(surface))
        setOpaque(surface);
    else if (header.channels == 4 && unmatteOn)
        unmatte(surface);
    return false;
}

} // namespace

void CPsdLoader::getExtensions(std::vector<std::string>& extensions) const
{
    extensions = { "psd", "PSD" };
}

bool CPsdLoader::decode(ISurface& surface, const std::uint8_t* data, std::size_t size)
{
    // On failure the surface is re-created at 0 x 0, so it does not keep the partly decoded one.
    if (decodeImage(data, size, surface, unmatte_)) {
        surface.create(0, 0);
        return true;
    }
    surface.extendEdges();
    return false;
}

} // namespace velmora
