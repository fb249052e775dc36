// Writers for the test images: PNG and JPEG through the libraries, PSD by hand.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <jpeglib.h>
#include <png.h>
#include <string>
#include <vector>

namespace velmora::test {

using Bytes = std::vector<std::uint8_t>;

// A PNG with the given colour type and depth; `sample(x, y, channel)` gives each sample
// in the file's own range (0..2^depth-1), palette index for palette images.
struct PngImage {
    int width = 4;
    int height = 3;
    int colorType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    // Left empty, no PLTE chunk is written, because makePng passes the palette to libpng only when
    // it has entries; palette images need one for their indices to mean anything.
    std::vector<png_color> palette;
    std::vector<png_byte> transparency; // tRNS alpha per palette entry
    std::function<unsigned(int x, int y, int channel)> sample;
};

// Samples per pixel for a colour type: a palette pixel is a single index, and any type not listed
// (RGB with alpha) counts as four.
inline int pngChannels(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        return 1;
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

// libpng write callback: the io pointer is the Bytes vector that makePng hands to
// png_set_write_fn, so every chunk libpng emits is appended to that vector in memory.
inline void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Packs samples into a PNG row: sub-byte depths big-endian bit packing, 16-bit big-endian.
inline Bytes pngRow(const PngImage& image, int y)
{
    const int channels = pngChannels(image.colorType);
    // Row size in bits, rounded up to whole bytes below; for example, width 3 grey at depth 2 is 6
    // bits, which makes a 1-byte row.
    const std::size_t bits = std::size_t(image.width) * channels * image.depth;
    Bytes row((bits + 7) / 8, 0);
    std::size_t bit = 0;
    for (int x = 0; x < image.width; ++x) {
        for (int c = 0; c < channels; ++c, bit += image.depth) {
            const unsigned value = image.sample(x, y, c);
            if (image.depth == 16) {
                // Sixteen-bit samples are stored high byte first, as PNG requires.
                row[bit / 8] = std::uint8_t(value >> 8);
                row[bit / 8 + 1] = std::uint8_t(value);
            } else if (image.depth == 8) {
                row[bit / 8] = std::uint8_t(value);
            } else {
                // The row starts zeroed, so OR-ing places each sample at its own bit offset from
                // the most significant end; for example, depth 2 at bit 2 shifts by 8-2-2=4 and
                // fills bits 5..4.
                row[bit / 8] |= std::uint8_t(value << (8 - image.depth - bit % 8));
            }
        }
    }
    return row;
}

inline Bytes makePng(const PngImage& image)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<Bytes> rows;
    for (int y = 0; y < image.height; ++y)
        rows.push_back(pngRow(image, y));
    // Pointers are taken only after every row is built, and rows is not touched again, so each
    // pointer still refers to its row's buffer when png_write_image reads it.
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows)
        pointers.push_back(row.data());
    // libpng longjmps back here on any write error; the structs are freed and an empty vector is
    // returned instead of a partial file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, image.width, image.height, image.depth, image.colorType,
        image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    if (!image.palette.empty())
        png_set_PLTE(png, info, image.palette.data(), int(image.palette.size()));
    if (!image.transparency.empty())
        png_set_tRNS(png, info, image.transparency.data(), int(image.transparency.size()), nullptr);
    png_write_info(png, info);
    // Lets png_write_image take full rows and produce the Adam7 passes itself.
    if (image.interlaced)
        png_set_interlace_handling(png);
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A JPEG with 1 or 3 components; `sample(x, y, channel)` gives R, G, B (or grey) bytes.
inline Bytes makeJpeg(int width, int height, int components,
    const std::function<unsigned(int, int, int)>& sample, int quality = 95)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    // The standard libjpeg error manager's default error handler exits the process, so a bad
    // parameter ends the test run rather than returning.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer and sets size when compression finishes; the buffer is
    // copied out, then released with free after the compressor is destroyed.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // Defaults depend on in_color_space, so it must be set before this call.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    Bytes row(std::size_t(width) * components);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                row[std::size_t(x) * components + c] = std::uint8_t(sample(x, int(info.next_scanline), c));
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

inline void putU16(Bytes& out, unsigned value)
{
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}

inline void putU32(Bytes& out, std::uint32_t value)
{
    putU16(out, value >> 16);
    putU16(out, value & 0xFFFF);
}

// PackBits as an encoder would write it: runs of 3 or more repeat, the rest literally.
inline Bytes packBits(const std::uint8_t* in, std::size_t size)
{
    Bytes out;
    std::size_t i = 0;
    while (i < size) {
        std::size_t run = 1;
        // A run stops at 128 bytes, the longest a single repeat header can describe.
        while (i + run < size && run < 128 && in[i + run] == in[i])
            ++run;
        if (run >= 3) {
            // The header byte 257-run is the negative count in two's complement; for example, a
            // run of 3 gives 254 (-2), which a decoder reads as 1-(-2)=3 copies.
            out.push_back(std::uint8_t(257 - run));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        std::size_t literal = 0;
        // The literal stops just before three equal bytes so the next pass codes them as a run; it
        // always holds at least 1 byte, because a triple at i would already have been taken as a
        // run.
        while (i + literal < size && literal < 128
            && !(i + literal + 2 < size && in[i + literal] == in[i + literal + 1]
                && in[i + literal] == in[i + literal + 2]))
            ++literal;
        // The literal header is the count minus one; for example, 5 bytes give 4.
        out.push_back(std::uint8_t(literal - 1));
        out.insert(out.end(), in + i, in + i + literal);
        i += literal;
    }
    return out;
}

// A PSD composite: planes[c] holds width x height bytes of channel c (R, G, B, A).
struct PsdImage {
    int width = 4;
    int height = 3;
    int channels = 3;
    int depth = 8;
    int mode = 3;
    int compression = 0;
    std::vector<Bytes> planes;
    Bytes resources; // bytes of the image-resources section, to push the data further
};

// Layout: 26-byte header with height at offset 14 and width at 18, an empty colour-mode section,
// the resources section with its length, an empty layer section, then a 2-byte compression field
// and the pixel data.
inline Bytes makePsd(const PsdImage& image)
{
    Bytes out = { '8', 'B', 'P', 'S' };
    putU16(out, 1);
    for (int i = 0; i < 6; ++i) // reserved
        out.push_back(0);
    putU16(out, unsigned(image.channels));
    putU32(out, std::uint32_t(image.height));
    putU32(out, std::uint32_t(image.width));
    putU16(out, unsigned(image.depth));
    putU16(out, unsigned(image.mode));
    putU32(out, 0);
    putU32(out, std::uint32_t(image.resources.size()));
    out.insert(out.end(), image.resources.begin(), image.resources.end());
    putU32(out, 0);
    putU16(out, unsigned(image.compression));
    // Raw data: the planes are written one after another, channel by channel, with no row table.
    if (image.compression == 0) {
        for (const Bytes& plane : image.planes)
            out.insert(out.end(), plane.begin(), plane.end());
        return out;
    }
    std::vector<Bytes> rows;
    // PackBits: each row of each plane is packed separately, then a 16-bit length table with
    // channels x height entries precedes all the packed rows in the same order.
    for (const Bytes& plane : image.planes)
        for (int y = 0; y < image.height; ++y)
            rows.push_back(packBits(plane.data() + std::size_t(y) * image.width, std::size_t(image.width)));
    for (const Bytes& row : rows)
        putU16(out, unsigned(row.size()));
    for (const Bytes& row : rows)
        out.insert(out.end(), row.begin(), row.end());
    return out;
}

// Planes filled by a function of (x, y, channel).
inline std::vector<Bytes> makePlanes(
    int width, int height, int channels, const std::function<unsigned(int, int, int)>& sample)
{
    // Each plane holds width x height bytes, row by row, and every sample is truncated to a byte.
    std::vector<Bytes> planes(std::size_t(channels), Bytes(std::size_t(width) * height));
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                planes[std::size_t(c)][std::size_t(y) * width + x] = std::uint8_t(sample(x, y, c));
    return planes;
}

} // namespace velmora::test
