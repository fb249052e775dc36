// PNG decoding straight into surface rows, and PNG writing of surfaces.
#include "render/png_loader.h"

#include "base/log.h"

#include <csetjmp>
#include <cstring>
#include <png.h>

namespace velmora {
namespace {

constexpr std::uint8_t PNG_SIGNATURE[4] = { 0x89, 'P', 'N', 'G' };
// Ancillary chunks (text, profiles) may not make libpng allocate more than this.
constexpr png_alloc_size_t CHUNK_MALLOC_MAX = 8u << 20;

// The position only moves forward and never passes size.
struct MemoryReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Comparing against the remaining bytes avoids overflow in position + length. Short input
    // raises a libpng error, which longjmps back to readImage.
    if (length > reader->size - reader->position)
        png_error(png, "file ends early");
    std::memcpy(out, reader->data + reader->position, length);
    reader->position += length;
}

// libpng calls back on errors; we leave through the jump buffer set up by the caller.
[[noreturn]] void onPngError(png_structp png, png_const_charp message)
{
    logMessage(LOG_ERROR, "png: %s", message);
    // Jumps to the buffer armed by setjmp in readImage or writeImage and never returns.
    png_longjmp(png, 1);
}

// Warnings are dropped and decoding carries on.
void onPngWarning(png_structp, png_const_charp) { }

// Owns the libpng read state; the jump buffer lives in it, so no C++ object is skipped.
class CReadState {
public:
    // If either creation fails, valid() is false and decode reports failure before any use.
    CReadState()
    {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
        if (png_)
            info_ = png_create_info_struct(png_);
    }
    ~CReadState() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
    bool valid() const { return png_ && info_; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Sets the libpng transformations for the colour type; returns the surface format, -1 to refuse.
int chooseTransform(png_structp png, png_infop info)
{
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    // Reduces 16-bit samples to 8, so every case below yields one byte per sample.
    if (depth == 16)
        png_set_strip_16(png); // keeps the high byte of each sample
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        // Low depths are expanded to one byte per pixel so a row fills exactly the PIXEL_A8 pitch.
        if (depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        return ISurface::PIXEL_A8;
    case PNG_COLOR_TYPE_RGB:
        if (depth != 8 && depth != 16)
            return -1;
        // Appends an opaque fourth byte, so for example 16-bit RGB ends up as 4 bytes per pixel.
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        return ISurface::PIXEL_X8R8G8B8;
    case PNG_COLOR_TYPE_PALETTE:
        png_set_palette_to_rgb(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) {
            png_set_tRNS_to_alpha(png);
            return ISurface::PIXEL_A8R8G8B8;
        }
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        return ISurface::PIXEL_X8R8G8B8;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        // Grey plus alpha becomes three equal colour bytes and the alpha byte, which is four bytes
        // per pixel.
        png_set_gray_to_rgb(png);
        return ISurface::PIXEL_A8R8G8B8;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return depth == 8 || depth == 16 ? ISurface::PIXEL_A8R8G8B8 : -1;
    default:
        return -1;
    }
}

// Deflate packs at most 1032 bytes into one (a run of 258-byte matches at two bits each);
// a file whose rest cannot hold the pixels its header claims is refused before a surface of
// that size is made.
bool claimsMoreThanItHolds(png_structp png, png_infop info)
{
    // Uses the channels and depth from the header, before any transformation.
    const auto* reader = static_cast<const MemoryReader*>(png_get_io_ptr(png));
    const std::uint64_t bitsPerPixel
        = std::uint64_t(png_get_channels(png, info)) * png_get_bit_depth(png, info);
    const std::uint64_t pixelBytes
        = std::uint64_t(png_get_image_width(png, info)) * png_get_image_height(png, info) * bitsPerPixel / 8;
    const std::uint64_t rest = reader->size - reader->position;
    // For example, 16384 x 16384 RGBA at depth 8 claims 1073741824 bytes, so at least 976129 bytes
    // must remain. The factor 1100 leaves a margin above 1032.
    if (rest * 1100 >= pixelBytes)
        return false;
    logMessage(LOG_ERROR, "png: %u x %u pixels cannot fit in the %llu bytes left",
        png_get_image_width(png, info), png_get_image_height(png, info),
        static_cast<unsigned long long>(rest));
    return true;
}

// Every libpng call that can fail happens in this frame, whose locals are all trivial:
// a longjmp out of libpng lands here and skips no destructor. `rows` belongs to the caller.
bool readImage(png_structp png, png_infop info, ISurface& surface, std::vector<png_bytep>& rows)
{
    // Nonzero after onPngError jumps back. The surface may already exist by then; decode empties
    // it.
    if (setjmp(png_jmpbuf(png)))
        return true;
    // With the user limits set in decode, an image over MAX_SIDE fails here, before any surface
    // exists.
    png_read_info(png, info);
    if (claimsMoreThanItHolds(png, info))
        return true;
    const int pixelBits = chooseTransform(png, info);
    if (pixelBits < 0) {
        logMessage(LOG_ERROR, "png: unsupported colour type %d with depth %d", png_get_color_type(png, info),
            png_get_bit_depth(png, info));
        return true;
    }
    // Lets png_read_image run every interlace pass into the same rows.
    png_set_interlace_handling(png);
    // Stores colour samples blue first, the byte order the decoders here give the 32-bit surface
    // formats.
    png_set_bgr(png);
    // Refreshes rowbytes and the other values so they reflect the transformations set above.
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (surface.create(int(width), int(height), pixelBits, ISurface::FLAG_DECODER_FILLS))
        return true;
    // The transformations must produce exactly the surface's row, or libpng would write past it.
    if (png_get_rowbytes(png, info) != std::size_t(surface.getPitch())) {
        logMessage(LOG_ERROR, "png: row of %zu bytes does not fit a row of %d",
            std::size_t(png_get_rowbytes(png, info)), surface.getPitch());
        return true;
    }
    // The row pointers point straight into the surface, so libpng decodes with no intermediate
    // copy.
    surface.lock();
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = surface.getLine(int(y));
    png_read_image(png, rows.data());
    // Reads the chunks after the image data, so a truncated tail still ends in failure.
    png_read_end(png, nullptr);
    return false;
}

bool hasPngSignature(const std::uint8_t* data, std::size_t size)
{
    // The size test keeps both comparisons in range. IHDR must sit at offset 12, just after the
    // 8-byte signature and the chunk length.
    return size >= 16 && std::memcmp(data, PNG_SIGNATURE, 4) == 0 && std::memcmp(data + 12, "IHDR", 4) == 0;
}

class CWriteState {
public:
    CWriteState()
    {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
        if (png_)
            info_ = png_create_info_struct(png_);
    }
    ~CWriteState() { png_destroy_write_struct(&png_, info_ ? &info_ : nullptr); }
    bool valid() const { return png_ && info_; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

void writeToBuffer(png_structp png, png_bytep data, png_size_t length)
{
    // libpng pushes compressed bytes here as it produces them.
    static_cast<CPng::COutputBuffer*>(png_get_io_ptr(png))->write(data, length);
}

// Output goes to memory, so a flush has nothing to do.
void flushNothing(png_structp) { }

int pngColorType(int pixelBits)
{
    switch (pixelBits) {
    case ISurface::PIXEL_A8:
        return PNG_COLOR_TYPE_GRAY;
    case ISurface::PIXEL_X8R8G8B8:
        return PNG_COLOR_TYPE_RGB;
    // Any format other than PIXEL_A8 and PIXEL_X8R8G8B8 is written with alpha.
    default:
        return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

// As readImage: every call that can fail in one frame of trivial locals.
bool writeImage(png_structp png, png_infop info, ISurface& surface, std::vector<png_bytep>& rows,
    std::vector<png_text>& texts, int level)
{
    if (setjmp(png_jmpbuf(png)))
        return true;
    const int pixelBits = surface.getPixelBits();
    png_set_IHDR(png, info, png_uint_32(surface.getWidth()), png_uint_32(surface.getHeight()), 8,
        pngColorType(pixelBits), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // IHDR, filter and level must be set before png_write_info, which emits the header. The filter
    // setting turns off per-row filtering.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, level);
    if (!texts.empty())
        png_set_text(png, info, texts.data(), int(texts.size()));
    png_write_info(png, info);
    // Transformations are set after the header. On writing, the filler call removes the fourth
    // byte, so PIXEL_X8R8G8B8 goes out as 3-byte RGB.
    if (pixelBits != ISurface::PIXEL_A8)
        png_set_bgr(png);
    if (pixelBits == ISurface::PIXEL_X8R8G8B8)
        png_set_filler(png, 0, PNG_FILLER_AFTER); // on writing: drop the fourth byte
    png_write_image(png, rows.data());
    png_write_end(png, info);
    return false;
}

} // namespace

// Tracks the real length in written_, while bytes_ may be larger. For example, writing 10 bytes
// into an empty buffer doubles the capacity 1, 2, 4, 8, 16. A second 10-byte write finds only 6
// bytes free and grows it to 32. With countOnly_, bytes are only counted.
void CPng::COutputBuffer::write(const std::uint8_t* data, std::size_t size)
{
    if (!countOnly_) {
        std::size_t capacity = bytes_.empty() ? 1 : bytes_.size();
        while (capacity - written_ < size)
            capacity *= 2;
        if (capacity != bytes_.size())
            bytes_.resize(capacity);
        std::memcpy(bytes_.data() + written_, data, size);
    }
    written_ += size;
}

void CPng::getExtensions(std::vector<std::string>& extensions) const
{
    extensions = { "png", "PNG" };
}

bool CPng::decode(ISurface& surface, const std::uint8_t* data, std::size_t size)
{
    // The signature is checked before any libpng state is made.
    if (!data || !hasPngSignature(data, size))
        return true;
    CReadState state;
    if (!state.valid())
        return true;
    MemoryReader reader { data, size, 0 };
    png_set_read_fn(state.png(), &reader, readFromMemory);
    png_set_user_limits(state.png(), ISurface::MAX_SIDE, ISurface::MAX_SIDE);
    png_set_chunk_malloc_max(state.png(), CHUNK_MALLOC_MAX);
    // With CRC checks off, chunks with bad checksums are used as read instead of raising an error.
    if (!crcChecks_)
        png_set_crc_action(state.png(), PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    std::vector<png_bytep> rows;
    if (readImage(state.png(), state.info(), surface, rows)) {
        // Empties a surface that readImage may have created before it failed.
        surface.create(0, 0);
        return true;
    }
    surface.extendEdges();
    return false;
}

bool CPng::savePng(
    ISurface& surface, COutputBuffer& output, int level, const std::map<std::string, std::string>& texts)
{
    // Levels run from -1, zlib's default, to 9.
    if (surface.getWidth() <= 0 || surface.getHeight() <= 0 || level < -1 || level > 9) {
        logMessage(LOG_ERROR, "png: cannot save a %dx%d surface at level %d", surface.getWidth(),
            surface.getHeight(), level);
        return true;
    }
    surface.lock();
    std::vector<png_bytep> rows(std::size_t(surface.getHeight()));
    // All row pointers are gathered up front; a surface that gives no row, such as a GPU render
    // target, is refused.
    for (int y = 0; y < surface.getHeight(); ++y) {
        rows[std::size_t(y)] = surface.getLine(y);
        if (!rows[std::size_t(y)]) {
            logMessage(LOG_ERROR, "png: surface rows are not accessible");
            return true;
        }
    }
    std::vector<png_text> chunks;
    for (const auto& [key, text] : texts) {
        // Each chunk points into the map's strings, which outlive writeImage. The text is stored
        // uncompressed.
        png_text chunk {};
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = const_cast<char*>(key.c_str());
        chunk.text = const_cast<char*>(text.c_str());
        chunk.text_length = text.size();
        chunks.push_back(chunk);
    }
    CWriteState state;
    if (!state.valid())
        return true;
    png_set_write_fn(state.png(), &output, writeToBuffer, flushNothing);
    // Bytes written before a failure stay in `output`.
    return writeImage(state.png(), state.info(), surface, rows, chunks, level);
}

bool CPng::savePng(ISurface& surface, COutputBuffer& output, int level)
{
    // Writes the picture with no text chunks.
    return savePng(surface, output, level, {});
}

} // namespace velmora
