// Shift_JIS <-> UTF-8 throughput of the engine's converters, side by side with glibc iconv.
#include "storage/encoding.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <iconv.h>
#include <string>

namespace {

constexpr std::size_t kTextUnits = 2 * 1024 * 1024; // about 4 MB in Shift_JIS

// Deterministic Japanese-looking text: mostly hiragana, then kanji of JIS level 1,
// katakana, punctuation and some ASCII, picked by a fixed linear congruential generator.
std::u16string makeJapaneseText()
{
    std::u16string text;
    text.reserve(kTextUnits);
    // A fixed seed gives the same text on every run, so the Shift_JIS and UTF-8 inputs hold the
    // same characters.
    std::uint32_t state = 12345;
    auto next = [&state](std::uint32_t range) {
        state = state * 1103515245u + 12345u;
        // Shifting out the low 8 bits drops the LCG's short-period low bits before taking the
        // range.
        return (state >> 8) % range;
    };
    while (text.size() < kTextUnits) {
        // kind splits the draws: 55% hiragana, 25% kanji, 8% katakana, 6% punctuation, 5% ASCII
        // and 1% CRLF.
        std::uint32_t kind = next(100);
        if (kind < 55) {
            // U+3041 to U+3093, the hiragana block.
            text.push_back(static_cast<char16_t>(0x3041 + next(83)));
        } else if (kind < 80) {
            // Lead bytes 0x88 to 0x8F and trail bytes 0x9F to 0xFC are turned into characters by
            // the engine's own decoder.
            std::string sjis = { static_cast<char>(0x88 + next(8)), static_cast<char>(0x9F + next(94)) };
            text += velmora::sjisToUtf16(sjis);
        } else if (kind < 88) {
            // U+30A1 to U+30F6, katakana.
            text.push_back(static_cast<char16_t>(0x30A1 + next(86)));
        } else if (kind < 94) {
            text.push_back(next(2) ? u'\u3001' : u'\u3002');
        } else if (kind < 99) {
            text.push_back(static_cast<char16_t>('a' + next(26)));
        } else {
            text += u"\r\n";
        }
    }
    return text;
}

const std::string& sjisText()
{
    static const std::string text = velmora::utf16ToSjis(makeJapaneseText());
    return text;
}

const std::string& utf8Text()
{
    static const std::string text = velmora::utf16ToUtf8(makeJapaneseText());
    return text;
}

void BM_SjisToUtf8_Velmora(benchmark::State& state)
{
    const std::string& input = sjisText();
    for (auto _ : state)
        benchmark::DoNotOptimize(velmora::sjisToUtf8(input));
    // Throughput counts input bytes.
    state.SetBytesProcessed(state.iterations() * input.size());
}

void BM_Utf8ToSjis_Velmora(benchmark::State& state)
{
    const std::string& input = utf8Text();
    for (auto _ : state)
        benchmark::DoNotOptimize(velmora::utf8ToSjis(input));
    state.SetBytesProcessed(state.iterations() * input.size());
}

// The peer converts into a string sized like ours, so both pay for one output buffer.
std::string iconvConvert(iconv_t cd, const std::string& input, std::size_t capacity)
{
    std::string out(capacity, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    // A null input resets the converter's shift state before every conversion.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    // Trims the string to the bytes actually written.
    out.resize(out.size() - outLeft);
    return out;
}

void runIconv(
    benchmark::State& state, const char* to, const char* from, const std::string& input, std::size_t capacity)
{
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure as (iconv_t)-1.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(iconvConvert(cd, input, capacity));
    state.SetBytesProcessed(state.iterations() * input.size());
    iconv_close(cd);
}

void BM_SjisToUtf8_Iconv(benchmark::State& state)
{
    // Twice the input is enough: a two-byte Shift_JIS character grows to at most three UTF-8
    // bytes, and ASCII stays one byte.
    runIconv(state, "UTF-8", "CP932", sjisText(), sjisText().size() * 2);
}

void BM_Utf8ToSjis_Iconv(benchmark::State& state)
{
    // Output never outgrows the input, because each UTF-8 character maps to as many or fewer
    // Shift_JIS bytes.
    runIconv(state, "CP932", "UTF-8", utf8Text(), utf8Text().size());
}

void BM_DetectEncoding(benchmark::State& state)
{
    // Only the first 8192 bytes are copied, once and outside the timed loop.
    const std::string input = sjisText().substr(0, 8192);
    for (auto _ : state)
        benchmark::DoNotOptimize(velmora::detectEncoding(input, 8192));
    state.SetBytesProcessed(state.iterations() * 256); // the detector scores 256 bytes
}

BENCHMARK(BM_SjisToUtf8_Velmora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SjisToUtf8_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToSjis_Velmora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToSjis_Iconv)->Unit(benchmark::kMillisecond);
// No unit is set, so results show in nanoseconds.
BENCHMARK(BM_DetectEncoding);

} // namespace

BENCHMARK_MAIN();
