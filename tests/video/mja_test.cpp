// CMja: the checked frame table, the frame due at a time, looping, alpha frames, and that
// a frame is decoded only when the picture changes.
#include "render/surface.h"
#include "support/game_runner.h"
#include "video/mja.h"
#include "video_fixtures.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Writes the bytes under a temporary folder and opens them; open returns false on success, so a
// file that cannot be opened fails the calling test.
CFilePtr fileWith(const std::string& name, const std::string& bytes)
{
    const auto path = makeTempDir() / name;
    writeFile(path, bytes);
    auto file = std::make_shared<CFile>();
    EXPECT_FALSE(file->open(path.string()));
    return file;
}

// Masks off the top byte so only the colour is compared, whatever the alpha is.
std::uint32_t rgbAt(ISurface& surface, int x, int y)
{
    return std::uint32_t(surface.getPixel(x, y)) & 0xFFFFFFu;
}

// JPEG keeps solid colours within 8 of each other.
bool nearJpeg(std::uint32_t a, std::uint32_t b)
{
    return near(a, b, 8);
}

// Frame i is a solid JPEG in frameColour(i) with empty alpha data.
std::vector<MjaFrame> colourFrames(int count, int width = 8, int height = 8)
{
    std::vector<MjaFrame> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back({ solidJpeg(width, height, frameColour(i)), {} });
    return frames;
}

// what labels the case in failure output, and error is text that must appear somewhere in the
// reported error.
struct DamagedCase {
    const char* what;
    std::string bytes;
    const char* error;
};

TEST(MjaTable, RefusesEveryFieldTheFileCannotBackUp)
{
    // A valid file: 30 frames a second, no alpha, two frames.
    const std::string good = makeMja(30, false, colourFrames(2));
    std::string rateZero = good;
    // Bytes 4 to 7 hold the little-endian frame rate after "MJA" and the alpha flag byte, as the
    // hand-built header below writes them.
    rateZero[4] = rateZero[5] = rateZero[6] = rateZero[7] = 0;
    std::string hugeRate = good;
    // Byte 7 is the rate's top byte, so the rate becomes at least 0x7F000000, far beyond 1000.
    hugeRate[7] = 0x7F;
    // The header is 8 bytes, so the first colour size occupies bytes 8 to 11.
    std::string sizePastEnd = good;
    sizePastEnd[8 + 3] = 0x10; // first colour size + 256 MiB
    // A bare header ("MJA", flag 0, rate 30) followed by a single colour size of 0.
    std::string zeroSize = "MJA";
    zeroSize.push_back(0);
    putLe32(zeroSize, 30);
    putLe32(zeroSize, 0);
    std::string alphaPastEnd = makeMja(30, true, { { solidJpeg(8, 8, 0xFF0000), solidJpeg(8, 8, 0, 255) } });
    // Cutting 10 bytes off the last frame's alpha JPEG leaves its declared alpha size longer than
    // the file.
    alphaPastEnd.resize(alphaPastEnd.size() - 10);
    std::string alphaMissing = makeMja(30, false, colourFrames(1));
    // Byte 3 is the alpha flag; turning it on for a file written without alpha sizes leaves no
    // alpha size after frame 0's colour data.
    alphaMissing[3] = 1;
    const std::vector<DamagedCase> cases = {
        { "signature", "MJB" + good.substr(3), "not an MJA file" },
        { "frame rate 0", rateZero, "frame rate 0 is not 1 to 1000" },
        { "frame rate too high", hugeRate, "is not 1 to 1000" },
        { "no frames", makeMja(30, false, {}), "no frames" },
        { "colour size past the end", sizePastEnd, "frame 0: colour data runs past the end" },
        { "colour size 0", zeroSize, "frame 0: colour size 0" },
        { "alpha past the end", alphaPastEnd, "frame 0: alpha data runs past the end" },
        { "alpha size missing", alphaMissing, "frame 0: alpha size missing" },
        { "shorter than a header", "MJA", "not an MJA file" },
    };
    // readMjaTable returns true when it refuses a file, and its error text must contain the case's
    // message.
    for (const DamagedCase& c : cases) {
        CFilePtr file = fileWith("bad.mja", c.bytes);
        CMjaTable table;
        std::string error;
        EXPECT_TRUE(readMjaTable(*file, table, error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

TEST(MjaTable, ReadsSizesAndIgnoresAFewStrayBytesAtTheEnd)
{
    // 12 frames a second with alpha; the second frame is wider, so its JPEG sizes differ from the
    // first.
    std::string bytes = makeMja(12, true,
        { { solidJpeg(8, 8, 0xFF0000), solidJpeg(8, 8, 0, 255) },
            { solidJpeg(16, 8, 0x00FF00), solidJpeg(16, 8, 0, 0) } });
    // Two trailing bytes that do not make a frame must be accepted, not read as a damaged one.
    bytes += "xy";
    CFilePtr file = fileWith("good.mja", bytes);
    CMjaTable table;
    std::string error;
    ASSERT_FALSE(readMjaTable(*file, table, error)) << error;
    EXPECT_TRUE(table.hasAlpha);
    EXPECT_EQ(table.framesPerSecond, 12u);
    ASSERT_EQ(table.frames.size(), 2u);
    // 12 = the 8-byte header plus frame 0's 4-byte colour size.
    EXPECT_EQ(table.frames[0].colourPosition, 12);
    // largestColour and largestAlpha must be the maximum over all frames.
    EXPECT_EQ(table.largestColour, std::max(table.frames[0].colourSize, table.frames[1].colourSize));
    EXPECT_EQ(table.largestAlpha, std::max(table.frames[0].alphaSize, table.frames[1].alphaSize));
}

TEST(Mja, ShowsTheFrameDueAndStopsOnTheLastWithoutLoop)
{
    ManualClock clock;
    // 10 frames a second gives 100 ms per frame; 4 frames, opened without looping.
    CMja mja(clock.source());
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(mja.open(surface, fileWith("clip.mja", makeMja(10, false, colourFrames(4))), false));
    // Frame 0 is in the surface as soon as the video opens.
    EXPECT_TRUE(nearJpeg(rgbAt(*surface, 3, 3), frameColour(0)));
    struct Step {
        std::uint32_t at; // ms after the first update
        int frame;
        bool playing;
    };
    // Frame shown = elapsed / 100: 99 ms gives 0 and 250 ms gives 2. At 300 ms frame 3, the last,
    // is due and playing already turns false; at 5000 ms it stays on frame 3.
    for (const Step& step : { Step { 0, 0, true }, Step { 99, 0, true }, Step { 100, 1, true },
             Step { 250, 2, true }, Step { 300, 3, false }, Step { 5000, 3, false } }) {
        // Times count from 1000, the clock reading at the first update.
        clock.now = 1000 + step.at;
        mja.update();
        EXPECT_EQ(mja.getShownFrame(), step.frame) << "at " << step.at;
        EXPECT_TRUE(nearJpeg(rgbAt(*surface, 3, 3), frameColour(step.frame))) << "at " << step.at;
        EXPECT_EQ(mja.isPlaying(), step.playing) << "at " << step.at;
    }
}

TEST(Mja, LoopsWithEveryFrameKeepingItsTime)
{
    ManualClock clock;
    CMja mja(clock.source());
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(mja.open(surface, fileWith("loop.mja", makeMja(10, false, colourFrames(3))), true));
    // A 3-frame loop lasts 300 ms, so the frame is (ms mod 300) / 100: 620 gives 20, frame 0; 3050
    // gives 50, frame 0; 3150 gives 150, frame 1. After ten loops each frame still starts on time,
    // with no drift.
    const std::vector<std::pair<std::uint32_t, int>> steps
        = { { 0, 0 }, { 200, 2 }, { 299, 2 }, { 300, 0 }, { 450, 1 }, { 620, 0 }, { 3050, 0 }, { 3150, 1 } };
    for (const auto& [at, frame] : steps) {
        clock.now = 1000 + at;
        mja.update();
        EXPECT_EQ(mja.getShownFrame(), frame) << "at " << at;
        EXPECT_TRUE(mja.isPlaying());
    }
}

TEST(Mja, DecodesAFrameOnlyWhenThePictureChanges)
{
    ManualClock clock;
    CMja mja(clock.source());
    auto surface = std::make_shared<CSurface>();
    // At 2 frames a second each frame lasts 500 ms, and opening decodes frame 0 once.
    ASSERT_FALSE(mja.open(surface, fileWith("slow.mja", makeMja(2, false, colourFrames(3))), false));
    EXPECT_EQ(mja.getDecodeCount(), 1);
    // Updates every 16 ms up to 496 ms stay inside frame 0's 500 ms.
    for (std::uint32_t t = 0; t < 500; t += 16) {
        clock.now = 1000 + t;
        mja.update();
    }
    EXPECT_EQ(mja.getDecodeCount(), 1); // still frame 0: nothing decoded again
    // At 500 ms frame 1 falls due and is decoded; the second update at the same time decodes
    // nothing more.
    clock.now = 1500;
    mja.update();
    mja.update();
    EXPECT_EQ(mja.getDecodeCount(), 2);
}

TEST(Mja, AlphaFramesBecomeTheAlphaAndAFlagOfZeroIsOpaque)
{
    ManualClock clock;
    auto surface = std::make_shared<CSurface>();
    CMja withAlpha(clock.source());
    // Frame 0's alpha is all 0 and frame 1's is all 255.
    ASSERT_FALSE(withAlpha.open(surface,
        fileWith("a.mja",
            makeMja(10, true,
                { { solidJpeg(8, 8, 0xFF0000), solidJpeg(8, 8, 0, 0) },
                    { solidJpeg(8, 8, 0x00FF00), solidJpeg(8, 8, 0, 255) } })),
        false));
    // A file with alpha switches the surface to a format that holds an alpha byte.
    EXPECT_EQ(surface->getPixelBits(), ISurface::PIXEL_A8R8G8B8);
    // The top byte of a pixel is its alpha.
    EXPECT_EQ(std::uint32_t(surface->getPixel(2, 2)) >> 24, 0u); // a black alpha frame: invisible
    // The first update fixes the start time, so frame 1 is due only at the second update, 100 ms
    // later.
    clock.now += 100;
    withAlpha.update();
    clock.now += 100;
    withAlpha.update();
    EXPECT_EQ(std::uint32_t(surface->getPixel(2, 2)) >> 24, 255u);

    auto opaque = std::make_shared<CSurface>();
    CMja without(clock.source());
    ASSERT_FALSE(without.open(opaque, fileWith("b.mja", makeMja(10, false, colourFrames(1))), false));
    // A surface of its own, so the alpha format set above cannot carry over.
    EXPECT_NE(opaque->getPixelBits(), ISurface::PIXEL_A8R8G8B8);
}

TEST(Mja, AFrameThatDoesNotDecodeIsPassedOverAndPlaybackGoesOn)
{
    ManualClock clock;
    CMja mja(clock.source());
    auto surface = std::make_shared<CSurface>();
    std::vector<MjaFrame> frames = colourFrames(3);
    // 40 bytes of 0x11 that no JPEG decoder accepts.
    frames[1].colour = std::string(40, '\x11'); // no JPEG at all
    ASSERT_FALSE(mja.open(surface, fileWith("broken.mja", makeMja(10, false, frames)), false));
    // The first update fixes the start, and 150 ms later frame 1 is due; it still counts as shown
    // and playback goes on.
    mja.update();
    clock.now += 150;
    mja.update();
    EXPECT_EQ(mja.getShownFrame(), 1);
    EXPECT_TRUE(mja.isPlaying());
    // At 250 ms frame 2 decodes normally and replaces whatever the surface held.
    clock.now += 100;
    mja.update();
    EXPECT_TRUE(nearJpeg(rgbAt(*surface, 3, 3), frameColour(2)));
}

} // namespace
} // namespace velmora::test
