// Headers that claim a huge picture over a few bytes of data are refused before the surface
// is made: a 100-byte file used to cost a gigabyte of filled pixels first.
#include "base/log.h"
#include "image_fixtures.h"
#include "render/jpeg_loader.h"
#include "render/png_loader.h"
#include "render/psd_loader.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace velmora {
namespace {

using test::Bytes;

void putBigEndian(Bytes& file, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        file[at + std::size_t(i)] = std::uint8_t(value >> (8 * (bytes - 1 - i)));
}

class ImageClaimsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setLogSink([this](int, std::string_view line) { log.emplace_back(line); });
    }
    void TearDown() override { setLogSink({}); }

    // Decodes and expects a refusal with a log line holding `fragment`.
    void expectRefused(IImageLoader& loader, const Bytes& file, const char* fragment)
    {
        CSurface surface;
        EXPECT_TRUE(loader.decode(surface, file.data(), file.size()));
        EXPECT_EQ(surface.getWidth(), 0);
        bool found = false;
        for (const std::string& line : log)
            found = found || line.find(fragment) != std::string::npos;
        EXPECT_TRUE(found) << fragment
                           << (log.empty() ? std::string(" (no log)") : " (log: " + log.back() + ")");
        log.clear();
    }

    std::vector<std::string> log;
};

TEST_F(ImageClaimsTest, PngClaimingMorePixelsThanItsDataCanHoldIsRefusedFirst)
{
    test::PngImage image;
    image.width = 16;
    image.height = 16;
    image.colorType = PNG_COLOR_TYPE_RGB;
    image.depth = 8;
    image.sample = [](int x, int y, int c) { return unsigned(x * 7 + y * 3 + c); };
    Bytes file = test::makePng(image);
    CPng png;
    CSurface check;
    ASSERT_FALSE(png.decode(check, file.data(), file.size()));
    // IHDR: width at 16, height at 20, its CRC over type and data (12..28) at 29.
    putBigEndian(file, 16, std::uint32_t(ISurface::MAX_SIDE), 4);
    putBigEndian(file, 20, std::uint32_t(ISurface::MAX_SIDE), 4);
    putBigEndian(file, 29, std::uint32_t(crc32(0, file.data() + 12, 17)), 4);
    expectRefused(png, file, "cannot fit");
}

TEST_F(ImageClaimsTest, JpegClaimingMoreBlocksThanItsDataCanHoldIsRefusedFirst)
{
    Bytes file
        = test::makeJpeg(16, 16, 3, [](int x, int y, int c) { return unsigned(x * 9 + y * 5 + c * 40); });
    CJpg jpg;
    CSurface check;
    ASSERT_FALSE(jpg.decode(check, file.data(), file.size()));
    std::size_t frame = 0;
    for (std::size_t i = 2; i + 9 < file.size() && !frame; ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0)
            frame = i;
    ASSERT_NE(frame, 0u) << "fixture: a baseline frame header";
    putBigEndian(file, frame + 5, std::uint32_t(ISurface::MAX_SIDE), 2); // height
    putBigEndian(file, frame + 7, std::uint32_t(ISurface::MAX_SIDE), 2); // width
    expectRefused(jpg, file, "cannot fit");
}

TEST_F(ImageClaimsTest, PsdPlaneLengthsAreCheckedAgainstTheFileFirst)
{
    test::PsdImage image;
    image.width = 8;
    image.height = 4;
    image.channels = 3;
    image.planes = test::makePlanes(8, 4, 3, [](int x, int, int) { return unsigned(x * 30); });
    CPsdLoader psd;
    for (int compression : { 0, 1 }) {
        image.compression = compression;
        Bytes file = test::makePsd(image);
        CSurface check;
        ASSERT_FALSE(psd.decode(check, file.data(), file.size())) << compression;
        putBigEndian(file, 14, std::uint32_t(ISurface::MAX_SIDE), 4); // height
        putBigEndian(file, 18, std::uint32_t(ISurface::MAX_SIDE), 4); // width
        expectRefused(psd, file, compression == 0 ? "too short for" : "row table ends early");
    }
    // PackBits rows whose counts cannot cover the width: refused before any pixel memory.
    image.compression = 1;
    image.width = 4000;
    image.height = 1;
    image.planes = test::makePlanes(4000, 1, 3, [](int, int, int) { return 7u; });
    Bytes file = test::makePsd(image);
    const std::size_t table = 26 + 4 + 4 + 4 + 2; // no colour data, resources or layers
    putBigEndian(file, table, 2, 2);
    expectRefused(psd, file, "too short for its width");
}

void appendChunk(Bytes& file, const char* type, const Bytes& data)
{
    test::putU32(file, std::uint32_t(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    file.insert(file.end(), typed.begin(), typed.end());
    test::putU32(file, std::uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

// Peak resident megabytes of a child that decodes file (-1: the decode succeeded or the child
// failed). The peak is measured in a child so that earlier tests do not count.
long peakMegabytesOfFailedDecode(IImageLoader& loader, const Bytes& file)
{
    const pid_t child = fork();
    if (child == 0) {
        CSurface surface;
        const bool failed = loader.decode(surface, file.data(), file.size());
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        _exit(failed ? int(std::min<long>(usage.ru_maxrss / 1024 / 16, 250)) : 255);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return long(WEXITSTATUS(status)) * 16;
}

// A header that the data can plausibly hold (a few rows, then a large unknown chunk instead of
// the rest of the image data) passes the claims check; the surface is then written only as rows
// decode, so the half picture costs those rows and not a gigabyte of opaque black.
TEST_F(ImageClaimsTest, PngWhoseDataEndsEarlyCostsOnlyTheRowsThatDecoded)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread checker's allocator writes every byte it hands out";
#endif
    constexpr std::uint32_t width = 16384, height = 8192;
    Bytes file = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    Bytes header;
    test::putU32(header, width);
    test::putU32(header, height);
    header.insert(header.end(), { 8, PNG_COLOR_TYPE_RGB, 0, 0, 0 });
    appendChunk(file, "IHDR", header);
    // Four rows of filter byte 0 and black pixels.
    Bytes rows(4 * (1 + std::size_t(width) * 3), 0);
    Bytes packed(compressBound(uLong(rows.size())));
    uLongf packedSize = uLongf(packed.size());
    ASSERT_EQ(compress(packed.data(), &packedSize, rows.data(), uLong(rows.size())), Z_OK);
    packed.resize(packedSize);
    // Without its end the stream stops after those rows rather than ending the image.
    packed.resize(packed.size() - 4);
    appendChunk(file, "IDAT", packed);
    appendChunk(file, "prVt", Bytes(std::size_t(width) * height * 3 / 1000, 0));
    appendChunk(file, "IEND", {});
    CPng png;
    const long peak = peakMegabytesOfFailedDecode(png, file);
    ASSERT_GE(peak, 0) << "the decode must fail";
    // The whole surface would be 512 MiB.
    EXPECT_LT(peak, 200);
}

} // namespace
} // namespace velmora
