// CTheora over files written with libtheora's encoder: the frame shown at a time, looping,
// the end, repeat packets, frame skipping, the alpha companion; and the colour conversion.
#include "render/surface.h"
#include "support/game_runner.h"
#include "video/theora.h"
#include "video/yuv_convert.h"
#include "video_fixtures.h"

#include <gtest/gtest.h>
#include <random>

namespace velmora::test {
namespace {

class TheoraTest : public ::testing::Test {
protected:
    std::filesystem::path folder = makeTempDir();

    CFilePtr write(const std::string& name, const std::string& bytes)
    {
        writeFile(folder / name, bytes);
        auto file = std::make_shared<CFile>();
        EXPECT_FALSE(file->open((folder / name).string()));
        return file;
    }
    // Steps the clock frame by frame (60 per second) until `at` ms after the start.
    void playTo(CTheora& video, std::uint32_t at)
    {
        while (clock.now < 1000 + at) {
            video.update();
            clock.now = std::min<std::uint32_t>(clock.now + 16, 1000 + at);
        }
        video.update();
    }
    std::uint32_t rgb(int x = 4, int y = 4) const
    {
        return std::uint32_t(surface->getPixel(x, y)) & 0xFFFFFFu;
    }
    std::uint32_t alpha(int x = 4, int y = 4) const { return std::uint32_t(surface->getPixel(x, y)) >> 24; }

    ManualClock clock;
    std::shared_ptr<CSurface> surface = std::make_shared<CSurface>();
};

TEST_F(TheoraTest, ShowsEachFrameInItsTimeAndEndsOnTheLast)
{
    CTheora video(clock.source());
    ASSERT_FALSE(video.open(surface, write("clip.ogv", makeTheora({})), false));
    EXPECT_EQ(surface->getWidth(), 32);
    EXPECT_EQ(surface->getHeight(), 16);
    EXPECT_FLOAT_EQ(video.getFrameDuration(), 100.0f);
    for (int frame = 0; frame < 6; ++frame) {
        playTo(video, std::uint32_t(frame * 100 + 50));
        EXPECT_TRUE(near(rgb(), frameColour(frame))) << "frame " << frame << std::hex << " got " << rgb();
        EXPECT_EQ(alpha(), 255u);
        EXPECT_TRUE(video.isPlaying());
    }
    playTo(video, 800);
    EXPECT_FALSE(video.isPlaying());
    EXPECT_TRUE(near(rgb(), frameColour(5)));
}

TEST_F(TheoraTest, LoopsBackToTheFirstFrame)
{
    CTheora video(clock.source());
    ASSERT_FALSE(video.open(surface, write("loop.ogv", makeTheora({ .frames = 3 })), true));
    for (int frame = 0; frame < 8; ++frame) {
        playTo(video, std::uint32_t(frame * 100 + 50));
        EXPECT_TRUE(near(rgb(), frameColour(frame % 3))) << "frame " << frame;
    }
    EXPECT_TRUE(video.isPlaying());
}

TEST_F(TheoraTest, RepeatPacketsHoldThePictureForTheirTime)
{
    TheoraOptions options;
    options.frames = 3;
    options.duplicates = [](int frame) { return frame == 1 ? 2 : 0; };
    CTheora video(clock.source());
    ASSERT_FALSE(video.open(surface, write("dup.ogv", makeTheora(options)), false));
    // Frame 1 holds from 100 to 400 ms; frame 2 follows at 400.
    for (const auto& [at, frame] :
        std::vector<std::pair<std::uint32_t, int>> { { 50, 0 }, { 150, 1 }, { 350, 1 }, { 450, 2 } }) {
        playTo(video, at);
        EXPECT_TRUE(near(rgb(), frameColour(frame))) << "at " << at;
    }
}

TEST_F(TheoraTest, FallingBehindTheDelayMarginJumpsAheadOverKeyFrames)
{
    // Greys 10 apart: close enough that the encoder sees no scene cut and codes delta frames.
    // Behind by two or more, the thread passes over delta frames and decodes the last one
    // requested: the frame due shows, never one from before the jump.
    auto grey = [](int frame) { return std::uint32_t(100 + 10 * frame) * 0x010101u; };
    struct Case {
        int keyInterval;
        std::int32_t margin;
        int expected; // the frame shown just after the clock jumped to 350 ms
    };
    for (const Case& c : { Case { 1, -1, 1 }, Case { 1, 0, 3 }, Case { 64, 0, 3 } }) {
        clock.now = 1000;
        surface = std::make_shared<CSurface>();
        CTheora video(clock.source());
        TheoraOptions options;
        options.keyFrameInterval = c.keyInterval;
        options.colour = grey;
        ASSERT_FALSE(video.open(surface, write("late.ogv", makeTheora(options)), false));
        video.setDelayMargin(c.margin);
        video.update();
        clock.now = 1350;
        video.update();
        clock.now = 1366;
        video.update();
        EXPECT_TRUE(near(rgb(), grey(c.expected), 4))
            << "key interval " << c.keyInterval << " margin " << c.margin << std::hex << " got " << rgb();
    }
}

// Frame i of a 192 x 32 clip: a bright bar over columns 8i to 8i + 7 on a dark ground (on a
// smaller picture the encoder takes every frame for a scene cut), so a picture put together
// from two frames shows two bars.
TheoraOptions barClip()
{
    TheoraOptions options;
    options.width = 192;
    options.height = 32;
    options.frames = 12;
    options.keyFrameInterval = 4;
    options.luma = [](int) { return 60; };
    options.fill = [](int frame, unsigned char* y, unsigned char*, unsigned char*, int width, int height) {
        for (int row = 0; row < height; ++row)
            std::memset(y + row * width + frame * 8, 220, 8);
    };
    return options;
}

// The frames of a Theora file that are key frames, in order.
std::vector<int> keyFrames(const std::string& bytes)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, long(bytes.size()));
    ogg_stream_state stream;
    bool streamReady = false;
    std::vector<int> keys;
    int frame = 0;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!streamReady) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            streamReady = true;
        }
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            if (packet.bytes > 0 && (packet.packet[0] & 0x80))
                continue;
            if (packet.bytes > 0 && (packet.packet[0] & 0x40) == 0)
                keys.push_back(frame);
            ++frame;
        }
    }
    if (streamReady)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return keys;
}

TEST_F(TheoraTest, FramesPassedOverLeaveNoTraceInThePicture)
{
    // Key frames at 0, 4 and 8. The clock runs to `from` frame by frame, then jumps to `to`;
    // with a delay margin of 0 the thread is asked for every frame up to `to` at once and
    // passes over what it can. A delta frame decoded on a picture other than the one before
    // it would show the bars of both.
    const std::string clip = makeTheora(barClip());
    ASSERT_EQ(keyFrames(clip), (std::vector<int> { 0, 4, 8 }));
    auto bars = [this] {
        std::vector<int> found;
        for (int slot = 0; slot < 12; ++slot)
            if ((surface->getPixel(slot * 8 + 4, 16) & 0xFF) > 140)
                found.push_back(slot);
        return found;
    };
    struct Case {
        int from, to; // frames
        const char* what;
    };
    for (const Case& c :
        { Case { 0, 6, "a key frame among those passed over" }, Case { 0, 4, "the key frame is the one due" },
            Case { 5, 7, "no key frame on the way" }, Case { 1, 11, "two key frames on the way" } }) {
        clock.now = 1000;
        surface = std::make_shared<CSurface>();
        CTheora video(clock.source());
        ASSERT_FALSE(video.open(surface, write("bars.ogv", clip), false));
        video.setDelayMargin(0);
        playTo(video, std::uint32_t(c.from * 100 + 50));
        ASSERT_EQ(bars(), std::vector<int> { c.from }) << c.what;
        clock.now = std::uint32_t(1000 + c.to * 100 + 50);
        video.update();
        clock.now += 16;
        video.update();
        EXPECT_EQ(bars(), std::vector<int> { c.to }) << c.what;
        // And on from there, frame by frame.
        for (int frame = c.to + 1; frame < 12; ++frame) {
            playTo(video, std::uint32_t(frame * 100 + 50));
            EXPECT_EQ(bars(), std::vector<int> { frame }) << c.what << ", then frame " << frame;
        }
    }
}

TEST_F(TheoraTest, TheCompanionsBrightnessIsTheAlpha)
{
    TheoraOptions mask;
    mask.luma = [](int frame) { return frame % 2 == 0 ? 255 : 0; };
    write("movie_m.ogv", makeTheora(mask));
    CTheora video(clock.source());
    ASSERT_FALSE(video.open(surface, write("movie.ogv", makeTheora({})), false));
    playTo(video, 50);
    EXPECT_GE(alpha(), 245u);
    playTo(video, 150);
    EXPECT_LE(alpha(), 10u);
    EXPECT_TRUE(near(rgb(), frameColour(1)));
}

TEST_F(TheoraTest, ACompanionOfAnotherSizeIsRefused)
{
    TheoraOptions mask;
    mask.width = 16;
    mask.luma = [](int) { return 0; };
    write("small_m.ogv", makeTheora(mask));
    CTheora video(clock.source());
    ASSERT_FALSE(video.open(surface, write("small.ogv", makeTheora({})), false));
    playTo(video, 50);
    EXPECT_EQ(alpha(), 255u);
    EXPECT_TRUE(near(rgb(), frameColour(0)));
}

TEST_F(TheoraTest, APictureAtOddOffsetsIsShownWhole)
{
    CTheora video(clock.source());
    ASSERT_FALSE(video.open(
        surface, write("odd.ogv", makeTheora({ .width = 17, .height = 9, .picX = 1, .picY = 3 })), false));
    EXPECT_EQ(surface->getWidth(), 17);
    EXPECT_EQ(surface->getHeight(), 9);
    playTo(video, 150);
    EXPECT_TRUE(near(rgb(16, 8), frameColour(1)));
}

TEST_F(TheoraTest, RefusesFilesThatAreNotTheora)
{
    const std::string theora = makeTheora({});
    std::string cut = theora.substr(0, 60);
    for (const std::string& bytes : { std::string("MJA\0\x1e\0\0\0", 8), std::string(), cut }) {
        CTheora video(clock.source());
        EXPECT_TRUE(video.open(surface, write("not.ogv", bytes), false));
        EXPECT_FALSE(video.isPlaying());
    }
}

TEST(YuvConvert, FixedPointTablesRoundAndClampAsJpegDoes)
{
    struct Case {
        std::uint8_t y, cb, cr;
        std::uint32_t rgb;
    };
    for (const Case& c : { Case { 100, 200, 50, 0x0083E4 }, Case { 255, 128, 128, 0xFFFFFF },
             Case { 16, 50, 240, 0xAD0000 }, Case { 0, 128, 128, 0x000000 } }) {
        std::uint8_t y = c.y, cb = c.cb, cr = c.cr;
        YuvFrame frame { { &y, 1 }, { &cb, 1 }, { &cr, 1 }, 0, 0 };
        CSurface out;
        ASSERT_FALSE(out.create(1, 1));
        convertYuvToSurface(frame, 0, 0, 1, 1, nullptr, out);
        EXPECT_EQ(std::uint32_t(out.getPixel(0, 0)), 0xFF000000u | c.rgb)
            << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
    }
}

TEST(YuvConvert, EveryPixelFollowsTheFixedPointRule)
{
    // Random planes through every subsampling, odd offsets and widths that leave a tail after
    // whole groups of eight, against the rule written out per pixel.
    struct Case {
        int shiftX, shiftY, picX, picY, width, height;
        bool alpha;
    };
    std::mt19937 random(30);
    for (const Case& c : { Case { 1, 1, 0, 0, 37, 5, false }, Case { 1, 1, 1, 3, 29, 6, true },
             Case { 1, 0, 3, 0, 16, 3, false }, Case { 0, 0, 2, 1, 23, 4, true },
             Case { 1, 1, 5, 1, 7, 2, true } }) {
        const int frameWidth = c.picX + c.width + 3;
        const int frameHeight = c.picY + c.height + 1;
        auto plane = [&](int width, int height) {
            std::vector<std::uint8_t> bytes(std::size_t(width * height));
            for (std::uint8_t& byte : bytes)
                byte = std::uint8_t(random());
            return bytes;
        };
        const int chromaWidth = (frameWidth >> c.shiftX) + 1;
        const int chromaHeight = (frameHeight >> c.shiftY) + 1;
        const std::vector<std::uint8_t> luma = plane(frameWidth, frameHeight);
        const std::vector<std::uint8_t> cb = plane(chromaWidth, chromaHeight);
        const std::vector<std::uint8_t> cr = plane(chromaWidth, chromaHeight);
        const std::vector<std::uint8_t> alphaBytes = plane(c.width, c.height);
        YuvFrame frame { { luma.data(), frameWidth }, { cb.data(), chromaWidth }, { cr.data(), chromaWidth },
            c.shiftX, c.shiftY };
        YuvPlane alpha { alphaBytes.data(), c.width };
        CSurface out;
        ASSERT_FALSE(out.create(c.width, c.height));
        convertYuvToSurface(frame, c.picX, c.picY, c.width, c.height, c.alpha ? &alpha : nullptr, out);
        auto clamp = [](int v) { return std::uint32_t(std::min(255, std::max(0, v))); };
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const int fx = c.picX + x, fy = c.picY + y;
                const int l = luma[std::size_t(fy * frameWidth + fx)];
                const std::size_t chroma = std::size_t((fy >> c.shiftY) * chromaWidth + (fx >> c.shiftX));
                const int u = cb[chroma] - 128, v = cr[chroma] - 128;
                const std::uint32_t a = c.alpha ? alphaBytes[std::size_t(y * c.width + x)] : 255u;
                const std::uint32_t expected = a << 24 | clamp(l + ((91881 * v + 32768) >> 16)) << 16
                    | clamp(l + ((-22553 * u - 46802 * v + 32768) >> 16)) << 8
                    | clamp(l + ((116130 * u + 32768) >> 16));
                ASSERT_EQ(std::uint32_t(out.getPixel(x, y)), expected)
                    << "case " << c.width << "x" << c.height << " at " << x << "," << y;
            }
    }
}

TEST(YuvConvert, ChromaIsSampledAtTheFramePositionOfOddOffsets)
{
    // 4 x 4 luma at 128; chroma column 0 neutral, column 1 full blue difference.
    const std::uint8_t luma[16]
        = { 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128 };
    const std::uint8_t cb[4] = { 128, 255, 128, 255 };
    const std::uint8_t cr[4] = { 128, 128, 128, 128 };
    const std::uint8_t alphaPlane[4] = { 7, 8, 9, 10 };
    YuvFrame frame { { luma, 4 }, { cb, 2 }, { cr, 2 }, 1, 1 };
    YuvPlane alpha { alphaPlane, 2 };
    CSurface out;
    ASSERT_FALSE(out.create(2, 2));
    convertYuvToSurface(frame, 1, 1, 2, 2, &alpha, out);
    // Picture x 0 is frame x 1 (chroma column 0); picture x 1 is frame x 2 (column 1).
    EXPECT_EQ(std::uint32_t(out.getPixel(0, 0)), 0x07808080u);
    EXPECT_EQ(std::uint32_t(out.getPixel(1, 0)) & 0xFFu, 0xFFu);
    EXPECT_EQ(std::uint32_t(out.getPixel(1, 1)) >> 24, 10u);
}

} // namespace
} // namespace velmora::test
