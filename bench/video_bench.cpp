// A 1280x720 Theora stream through CTheora (decode thread and table conversion into the
// surface) beside libtheora's own decode with a plain per-pixel conversion, and the time a
// playing layer video adds to one frame.
#include "../tests/video/video_fixtures.h"
#include "render/surface.h"
#include "storage/file.h"
#include "video/theora.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr int FRAMES = 30;

// Gradients that move and a moving bar: every frame has detail and motion to code.
void scene(int frame, unsigned char* y, unsigned char* cb, unsigned char* cr, int width, int height)
{
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            y[row * width + col] = static_cast<unsigned char>((col + row + frame * 8) / 4
                + ((col + frame * 16) % 200 < 30 ? 80 : 0) + (col * 7 + row * 13) % 9);
    for (int row = 0; row < height / 2; ++row)
        for (int col = 0; col < width / 2; ++col) {
            cb[row * width / 2 + col] = static_cast<unsigned char>(96 + (col + frame * 4) % 64);
            cr[row * width / 2 + col] = static_cast<unsigned char>(160 - (row + frame * 2) % 64);
        }
}

const std::string& streamPath()
{
    static const std::string path = [] {
        velmora::test::TheoraOptions options;
        options.width = WIDTH;
        options.height = HEIGHT;
        options.framesPerSecond = 30;
        options.frames = FRAMES;
        options.fill = scene;
        const std::string file = (std::filesystem::temp_directory_path() / "velmora_bench_720p.ogv").string();
        std::ofstream(file, std::ios::binary) << velmora::test::makeTheora(options);
        return file;
    }();
    return path;
}

// libtheora alone: every packet decoded, then each picture converted pixel by pixel with the
// floating-point BT.601 formula.
void plainConvert(const th_ycbcr_buffer planes, const th_info& info, std::vector<unsigned char>& out)
{
    auto clamp = [](float v) { return static_cast<unsigned char>(std::min(255.0f, std::max(0.0f, v))); };
    for (unsigned row = 0; row < info.pic_height; ++row) {
        const unsigned fy = info.pic_y + row;
        unsigned char* line = out.data() + std::size_t(row) * info.pic_width * 4;
        for (unsigned col = 0; col < info.pic_width; ++col) {
            const unsigned fx = info.pic_x + col;
            const float y = planes[0].data[fy * unsigned(planes[0].stride) + fx];
            const float u = float(planes[1].data[(fy / 2) * unsigned(planes[1].stride) + fx / 2]) - 128.0f;
            const float v = float(planes[2].data[(fy / 2) * unsigned(planes[2].stride) + fx / 2]) - 128.0f;
            line[col * 4] = clamp(y + 1.772f * u);
            line[col * 4 + 1] = clamp(y - 0.34414f * u - 0.71414f * v);
            line[col * 4 + 2] = clamp(y + 1.402f * v);
            line[col * 4 + 3] = 255;
        }
    }
}

void BM_LibtheoraDecodePlainConvert(benchmark::State& state)
{
    std::ifstream in(streamPath(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<unsigned char> picture(std::size_t(WIDTH) * HEIGHT * 4);
    for (auto _ : state) {
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), buffer);
        ogg_sync_wrote(&sync, long(bytes.size()));
        ogg_stream_state stream;
        bool streamReady = false;
        th_info info;
        th_comment comment;
        th_info_init(&info);
        th_comment_init(&comment);
        th_setup_info* setup = nullptr;
        th_dec_ctx* decoder = nullptr;
        ogg_page page;
        while (ogg_sync_pageout(&sync, &page) == 1) {
            if (!streamReady) {
                ogg_stream_init(&stream, ogg_page_serialno(&page));
                streamReady = true;
            }
            ogg_stream_pagein(&stream, &page);
            ogg_packet packet;
            while (ogg_stream_packetout(&stream, &packet) == 1) {
                if (!decoder) {
                    if (th_decode_headerin(&info, &comment, &setup, &packet) > 0)
                        continue;
                    decoder = th_decode_alloc(&info, setup);
                }
                ogg_int64_t granule;
                if (packet.bytes > 0 && th_decode_packetin(decoder, &packet, &granule) == 0) {
                    th_ycbcr_buffer planes;
                    th_decode_ycbcr_out(decoder, planes);
                    plainConvert(planes, info, picture);
                }
            }
        }
        benchmark::DoNotOptimize(picture.data());
        th_decode_free(decoder);
        th_setup_free(setup);
        th_comment_clear(&comment);
        th_info_clear(&info);
        ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
    }
    state.SetItemsProcessed(state.iterations() * FRAMES);
}
BENCHMARK(BM_LibtheoraDecodePlainConvert)->Unit(benchmark::kMillisecond);

// The engine's path: open, then one update per frame time until the stream ends.
void BM_TheoraLayerVideo(benchmark::State& state)
{
    const std::string& path = streamPath();
    for (auto _ : state) {
        std::uint32_t now = 1000;
        velmora::CTheora video([&now] { return now; });
        auto file = std::make_shared<velmora::CFile>();
        auto surface = std::make_shared<velmora::CSurface>();
        if (file->open(path) || video.open(surface, file, false)) {
            state.SkipWithError("the stream does not open");
            return;
        }
        while (video.isPlaying()) {
            video.update();
            now += 34;
        }
        benchmark::DoNotOptimize(surface->getLine(0));
    }
    state.SetItemsProcessed(state.iterations() * FRAMES);
}
BENCHMARK(BM_TheoraLayerVideo)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// What one update costs the frame thread while the video plays at 60 frames per second:
// waiting for the frame the thread decodes (when it is not ready yet) and converting it.
// The rest of a 16.7 ms frame is spent outside the timing, as the game would spend it, while
// the decoding thread works.
void BM_TheoraFrameCost(benchmark::State& state)
{
    const std::string& path = streamPath();
    std::uint32_t now = 1000;
    velmora::CTheora video([&now] { return now; });
    auto file = std::make_shared<velmora::CFile>();
    auto surface = std::make_shared<velmora::CSurface>();
    if (file->open(path) || video.open(surface, file, true)) {
        state.SkipWithError("the stream does not open");
        return;
    }
    for (auto _ : state) {
        video.update();
        now += 17;
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TheoraFrameCost)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
