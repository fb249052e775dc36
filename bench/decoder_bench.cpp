// Decode time of 1280x720 PNG, JPEG and PSD files, side by side with the bare library call.
#include "../tests/render/image_fixtures.h"
#include "render/jpeg_loader.h"
#include "render/png_loader.h"
#include "render/psd_loader.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>

namespace {

using velmora::test::Bytes;

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;

// A picture with smooth gradients, hard shapes and some noise: roughly what a game's
// backgrounds and sprites compress like.
unsigned scene(int x, int y, int c)
{
    // Each colour channel gets its own diagonal gradient: for example, x 600, y 300, c 0 gives
    // (600 + 900) / 6 = 250.
    unsigned value = unsigned((x * (c + 1) + y * (3 - c)) / 6);
    // Cells of 90 by 70 pixels on every fifth diagonal become flat 40, 80 or 120 for channels 0, 1
    // and 2.
    if (((x / 90) + (y / 70)) % 5 == 0)
        value = 40u * unsigned(c + 1);
    // Noise from 0 to 12 is added. The mask wraps the sum into a byte, so gradients above 255
    // start again from 0.
    value += unsigned((x * 7919 + y * 104729 + c * 31) % 13);
    return value & 0xFF;
}

unsigned sceneAlpha(int x, int y, int c)
{
    if (c < 3)
        return scene(x, y, c);
    // Halving dx squared before the distance test widens the shape: the ellipse is twice as wide
    // as it is tall.
    const int dx = x - WIDTH / 2, dy = y - HEIGHT / 2;
    const int d = dx * dx / 4 + dy * dy;
    // Fully opaque inside d < 40000 and transparent from 67600 on, with a ramp between: d = 50700
    // gives 255 - 10700 / 107 = 155.
    return d < 200 * 200 ? 255u : d < 260 * 260 ? unsigned(255 - (d - 40000) / 107) : 0u;
}

const Bytes& pngFile()
{
    // The file is built once on first use, inside the setup before timing, and shared by every
    // later call.
    static const Bytes file = [] {
        velmora::test::PngImage image;
        image.width = WIDTH;
        image.height = HEIGHT;
        image.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        image.sample = sceneAlpha;
        return velmora::test::makePng(image);
    }();
    return file;
}

const Bytes& jpegFile()
{
    static const Bytes file = velmora::test::makeJpeg(WIDTH, HEIGHT, 3, scene, 90);
    return file;
}

const Bytes& psdFile()
{
    static const Bytes file = [] {
        velmora::test::PsdImage image;
        image.width = WIDTH;
        image.height = HEIGHT;
        image.channels = 4;
        // Compression 1 is PSD's PackBits row encoding, which BM_PsdPlainPackBits decodes
        // directly.
        image.compression = 1;
        image.planes = velmora::test::makePlanes(WIDTH, HEIGHT, 4, sceneAlpha);
        return velmora::test::makePsd(image);
    }();
    return file;
}

void BM_PngVelmora(benchmark::State& state)
{
    velmora::CPng png;
    for (auto _ : state) {
        velmora::CSurface surface;
        // A nonzero result means failure.
        if (png.decode(surface, pngFile().data(), pngFile().size()))
            state.SkipWithError("decode failed");
        // Using the first row keeps the decode from being optimized away.
        benchmark::DoNotOptimize(surface.getLine(0));
    }
}

// Read cursor over the in-memory PNG; readBytes copies the requested bytes from at and moves it
// forward.
struct Reader {
    const std::uint8_t* data;
    std::size_t at;
};

void readBytes(png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    std::memcpy(out, reader->data + reader->at, length);
    reader->at += length;
}

// The bare libpng call: the same file to B, G, R, A rows in one fresh buffer.
void BM_PngLibpng(benchmark::State& state)
{
    for (auto _ : state) {
        Reader reader { pngFile().data(), 0 };
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_read_fn(png, &reader, readBytes);
        png_read_info(png, info);
        png_set_bgr(png);
        // This must follow png_set_bgr, so that the row byte count reflects the transforms: 1280 *
        // 4 = 5120 for RGBA.
        png_read_update_info(png, info);
        const std::size_t pitch = png_get_rowbytes(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        // One block for the whole image; rows only point into it, so a single free releases
        // everything.
        auto* pixels = static_cast<png_bytep>(std::malloc(pitch * height));
        std::vector<png_bytep> rows(height);
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = pixels + y * pitch;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
}

void BM_JpegVelmora(benchmark::State& state)
{
    velmora::CJpg jpg;
    for (auto _ : state) {
        velmora::CSurface surface;
        if (jpg.decode(surface, jpegFile().data(), jpegFile().size()))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(surface.getLine(0));
    }
}

// The bare libjpeg-turbo call with the same decoder settings and B, G, R, X output.
void BM_JpegLibjpeg(benchmark::State& state)
{
    for (auto _ : state) {
        jpeg_decompress_struct info {};
        jpeg_error_mgr errors {};
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, jpegFile().data(), jpegFile().size());
        jpeg_read_header(&info, TRUE);
        // Decoder settings must be set after jpeg_read_header, which fills in defaults, and before
        // jpeg_start_decompress.
        info.dct_method = JDCT_IFAST;
        info.do_fancy_upsampling = FALSE;
        info.do_block_smoothing = FALSE;
        // BGRX is a libjpeg-turbo extension with four bytes per pixel, hence the pitch of
        // output_width * 4.
        info.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&info);
        const std::size_t pitch = std::size_t(info.output_width) * 4;
        auto* pixels = static_cast<JSAMPLE*>(std::malloc(pitch * info.output_height));
        std::vector<JSAMPROW> rows(info.output_height);
        for (JDIMENSION y = 0; y < info.output_height; ++y)
            rows[y] = pixels + y * pitch;
        // jpeg_read_scanlines may return fewer lines than requested, so the loop resumes from
        // output_scanline until every row is in.
        while (info.output_scanline < info.output_height)
            jpeg_read_scanlines(
                &info, rows.data() + info.output_scanline, info.output_height - info.output_scanline);
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
}

void BM_PsdVelmora(benchmark::State& state)
{
    velmora::CPsdLoader psd(true);
    for (auto _ : state) {
        velmora::CSurface surface;
        if (psd.decode(surface, psdFile().data(), psdFile().size()))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(surface.getLine(0));
    }
}

// No library reads PSD: the peer is a plain PackBits expansion of the four planes into a
// fresh buffer, the least any reader must do (no interleaving, no checks, no un-matting).
void BM_PsdPlainPackBits(benchmark::State& state)
{
    const Bytes& file = psdFile();
    // The row byte counts start after the 26-byte header, three 4-byte section lengths and the
    // 2-byte compression field: 40 bytes, with no section data between them.
    const std::size_t table = 26 + 4 + 4 + 4 + 2;
    // 4 planes of 720 rows give 2880 rows, each with a 2-byte count, so packed data starts at 40 +
    // 5760 = 5800.
    const std::size_t rows = 4 * HEIGHT;
    for (auto _ : state) {
        auto* planes = static_cast<std::uint8_t*>(std::malloc(rows * WIDTH));
        const std::uint8_t* in = file.data() + table + rows * 2;
        std::uint8_t* out = planes;
        for (std::size_t row = 0; row < rows; ++row) {
            // Each row's packed length is big-endian.
            const std::uint8_t* end
                = in + (std::size_t(file[table + row * 2]) << 8 | file[table + row * 2 + 1]);
            while (in < end) {
                const int head = *in++;
                // A header below 128 copies head + 1 literal bytes; a higher one repeats the next
                // byte 257 - head times, so 253 writes four copies.
                if (head < 128) {
                    std::memcpy(out, in, std::size_t(head) + 1);
                    out += head + 1;
                    in += head + 1;
                } else {
                    std::memset(out, *in++, std::size_t(257 - head));
                    out += 257 - head;
                }
            }
        }
        benchmark::DoNotOptimize(planes);
        std::free(planes);
    }
}

BENCHMARK(BM_PngVelmora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegVelmora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsdVelmora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsdPlainPackBits)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
