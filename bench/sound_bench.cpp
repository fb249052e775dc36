// Sound: CVorbis against bare vorbisfile on the same file, one mixer period with 32 voices,
// and the first fill of a stream against decoding the same amount with vorbisfile.
#include "../tests/sound/sound_fixtures.h"
#include "sound/null/null_output.h"
#include "sound/sound_player.h"
#include "sound/vorbis.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace velmora;

// Ten seconds of stereo 44.1 kHz music-like sound, encoded once and kept on disk.
const std::string& musicPath()
{
    static const std::string path = [] {
        std::vector<int16_t> samples;
        for (uint32_t i = 0; i < 441000; ++i) {
            double t = i / 44100.0;
            double v = 0.3 * std::sin(2 * M_PI * 220 * t)
                + 0.2 * std::sin(2 * M_PI * 331 * t * (1 + 0.01 * t))
                + 0.05 * ((i * 2654435761u >> 16) % 200 / 100.0 - 1);
            samples.push_back(static_cast<int16_t>(v * 32767));
            samples.push_back(static_cast<int16_t>(v * 30000));
        }
        std::string bytes = test::makeVorbis(44100, 2, samples);
        std::string name = (std::filesystem::temp_directory_path() / "velmora_bench_music.ogg").string();
        std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return name;
    }();
    return path;
}

const std::string& musicBytes()
{
    static const std::string bytes = [] {
        std::ifstream in(musicPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

struct MemorySource {
    const std::string* bytes;
    size_t at = 0;
};

size_t memoryRead(void* out, size_t size, size_t count, void* source)
{
    auto* m = static_cast<MemorySource*>(source);
    size_t n = std::min(size * count, m->bytes->size() - m->at);
    std::memcpy(out, m->bytes->data() + m->at, n);
    m->at += n;
    return size ? n / size : 0;
}

int memorySeek(void* source, ogg_int64_t offset, int origin)
{
    auto* m = static_cast<MemorySource*>(source);
    int64_t base = origin == 0 ? 0
        : origin == 1          ? static_cast<int64_t>(m->at)
                               : static_cast<int64_t>(m->bytes->size());
    if (base + offset < 0 || base + offset > static_cast<int64_t>(m->bytes->size()))
        return -1;
    m->at = static_cast<size_t>(base + offset);
    return 0;
}

long memoryTell(void* source)
{
    return static_cast<long>(static_cast<MemorySource*>(source)->at);
}

// Decodes up to `limit` bytes with vorbisfile alone, from memory.
size_t bareDecode(size_t limit)
{
    MemorySource source { &musicBytes() };
    OggVorbis_File file;
    ov_open_callbacks(&source, &file, nullptr, 0, { memoryRead, memorySeek, nullptr, memoryTell });
    static char buffer[176400];
    size_t total = 0;
    for (long got; total < limit;) {
        got = ov_read(&file, buffer + total % sizeof buffer,
            static_cast<int>(std::min(limit - total, sizeof buffer - total % sizeof buffer)), 0, 2, 1,
            nullptr);
        if (got <= 0)
            break;
        total += static_cast<size_t>(got);
    }
    ov_clear(&file);
    return total;
}

std::shared_ptr<CVorbis> openPreloaded()
{
    auto file = std::make_shared<CFile>();
    file->open(musicPath());
    auto vorbis = std::make_shared<CVorbis>();
    vorbis->open(file);
    vorbis->preload();
    return vorbis;
}

void BM_DecodeBareVorbisfile(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bareDecode(SIZE_MAX));
}
BENCHMARK(BM_DecodeBareVorbisfile)->Unit(benchmark::kMillisecond);

void BM_DecodeCVorbis(benchmark::State& state)
{
    static char buffer[176400];
    for (auto _ : state) {
        auto vorbis = openPreloaded();
        size_t total = 0;
        for (int32_t got; (got = vorbis->read(buffer, sizeof buffer)) > 0;)
            total += static_cast<size_t>(got);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_DecodeCVorbis)->Unit(benchmark::kMillisecond);

// The first fill of a stream: one half of one second (176400 bytes).
void BM_StreamStartBareVorbisfile(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bareDecode(176400));
}
BENCHMARK(BM_StreamStartBareVorbisfile)->Unit(benchmark::kMicrosecond);

void BM_StreamStartCSoundPlayer(benchmark::State& state)
{
    // The sound is opened once, as a game loads it before the tag plays it; play rewinds it,
    // which opens the decoder again exactly as the bare run does.
    auto output = std::make_shared<CNullSoundOutput>(48000);
    auto sound = openPreloaded();
    for (auto _ : state) {
        CSoundPlayer player(output, [] { return 1u; });
        player.open(sound, false);
        player.play(false);
    }
}
BENCHMARK(BM_StreamStartCSoundPlayer)->Unit(benchmark::kMicrosecond);

// One device period (1024 frames at 48 kHz, 21.3 ms) with 32 looping voices resampled from
// 44.1 kHz; "period_share" is the fraction of the period's duration the mix took.
void BM_MixerPeriod32Voices(benchmark::State& state)
{
    auto mixer = std::make_shared<CMixer>(48000);
    std::vector<std::shared_ptr<CSoundVoice>> voices;
    std::vector<uint8_t> pcm(352800);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<uint8_t>(i * 31 % 251);
    for (int i = 0; i < 32; ++i) {
        auto voice = mixer->createVoice({ 44100, 16, 2 }, static_cast<uint32_t>(pcm.size()));
        voice->write(0, pcm.data(), static_cast<uint32_t>(pcm.size()));
        voice->setAttenuation(-100 * i);
        voice->setPan(i * 300 - 5000);
        voice->play(true);
        voices.push_back(voice);
    }
    std::vector<float> out(2048);
    for (auto _ : state) {
        mixer->mix(out.data(), 1024);
        benchmark::ClobberMemory();
    }
    state.counters["period_share"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * (1024.0 / 48000.0),
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixerPeriod32Voices)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
