// demo_sounds: synthesizes the demo's music, its button effect and its voiced line, and
// writes them as small mono Ogg Vorbis files. Every sound is made here from oscillators and
// filters, so the output is the project's own work.
//
//   demo_sounds OUTPUT_DIR    (OUTPUT_DIR is games/demo/sound)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <vorbis/vorbisenc.h>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

using Samples = std::vector<float>;

// A note number (69 = A4 at 440 Hz) as a frequency.
double noteHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Attack-decay envelope of a plucked note: a short rise, then an exponential fall, and a
// short fade at the end of the note so that no note ends in a click.
double pluck(double t, double length, double decay)
{
    double rise = std::min(1.0, t / 0.008);
    double tail = std::min(1.0, (length - t) / 0.02);
    return rise * std::max(0.0, tail) * std::exp(-t / decay);
}

// Adds one note: a soft electric-piano tone (a sine with a quieter octave and a touch of
// the fifth above it), starting at `start` seconds.
void addNote(Samples& out, double start, double length, int note, double gain, double decay)
{
    double hz = noteHz(note);
    size_t first = static_cast<size_t>(start * kRate);
    size_t count = static_cast<size_t>(length * kRate);
    for (size_t i = 0; i < count && first + i < out.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        double phase = 2.0 * kPi * hz * t;
        double tone = std::sin(phase) + 0.35 * std::sin(2.0 * phase) * std::exp(-t / 0.15)
            + 0.12 * std::sin(3.0 * phase);
        out[first + i] += static_cast<float>(gain * pluck(t, length, decay) * tone);
    }
}

// A bass note: a triangle wave, rounder than the keys above it.
void addBass(Samples& out, double start, double length, int note, double gain)
{
    double hz = noteHz(note);
    size_t first = static_cast<size_t>(start * kRate);
    size_t count = static_cast<size_t>(length * kRate);
    for (size_t i = 0; i < count && first + i < out.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        double cycle = std::fmod(hz * t, 1.0);
        double triangle = 4.0 * std::fabs(cycle - 0.5) - 1.0;
        out[first + i] += static_cast<float>(gain * pluck(t, length, 0.9) * triangle);
    }
}

// One bar of a piece: its chord (bass note and three chord notes) and a melody of eighth
// notes (-1 holds a rest).
struct Bar {
    int bass;
    int chord[3];
    int melody[8];
};

// Renders bars at the tempo. The last bar's notes end inside the piece, so a piece that
// loops joins its end to its start without a gap or a click.
Samples renderBars(const std::vector<Bar>& bars, double bpm, double melodyGain)
{
    double beat = 60.0 / bpm;
    double barLength = 4.0 * beat;
    Samples out(static_cast<size_t>(barLength * bars.size() * kRate), 0.0f);
    for (size_t b = 0; b < bars.size(); ++b) {
        double start = b * barLength;
        const Bar& bar = bars[b];
        addBass(out, start, barLength * 0.98, bar.bass, 0.22);
        // The chord is broken over the bar's first two beats, then held.
        for (int n = 0; n < 3; ++n)
            addNote(out, start + n * beat * 0.5, barLength - n * beat * 0.5 - 0.01, bar.chord[n], 0.09, 1.2);
        for (int n = 0; n < 8; ++n)
            if (bar.melody[n] >= 0)
                addNote(out, start + n * beat * 0.5, beat * 0.5 - 0.005, bar.melody[n], melodyGain, 0.35);
    }
    return out;
}

// The title's music: a two-bar intro that leads into an eight-second loop, in C major.
Samples titleIntro()
{
    return renderBars(
        {
            { 36, { 60, 64, 67 }, { -1, -1, 72, -1, 74, -1, 76, -1 } },
            { 43, { 59, 62, 67 }, { 79, -1, 77, 76, 74, -1, 71, -1 } },
        },
        120.0, 0.16);
}

Samples titleLoop()
{
    return renderBars(
        {
            { 36, { 60, 64, 67 }, { 72, -1, 76, -1, 79, 77, 76, -1 } },
            { 45, { 57, 60, 64 }, { 76, -1, 72, -1, 69, -1, 72, -1 } },
            { 41, { 57, 60, 65 }, { 77, -1, 76, 74, 72, -1, 69, -1 } },
            { 43, { 59, 62, 67 }, { 71, -1, 74, -1, 79, -1, 74, 71 } },
        },
        120.0, 0.16);
}

// The ending's music: slower, in A minor, and quieter, for the closing card.
Samples endingLoop()
{
    return renderBars(
        {
            { 45, { 57, 60, 64 }, { 76, -1, -1, 74, 72, -1, -1, -1 } },
            { 41, { 57, 60, 65 }, { 72, -1, 74, -1, 76, -1, -1, -1 } },
            { 43, { 59, 62, 67 }, { 74, -1, -1, 72, 71, -1, 67, -1 } },
            { 40, { 56, 59, 64 }, { 68, -1, 71, -1, 76, -1, -1, -1 } },
        },
        84.0, 0.13);
}

// The buttons' effect: a short bell-like blip that falls in pitch.
Samples click()
{
    Samples out(static_cast<size_t>(0.12 * kRate));
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        phase += 2.0 * kPi * (1400.0 - 3000.0 * t) / kRate;
        double envelope = std::min(1.0, t / 0.002) * std::exp(-t / 0.03);
        out[i] = static_cast<float>(0.5 * envelope * (std::sin(phase) + 0.3 * std::sin(2.0 * phase)));
    }
    return out;
}

// A two-pole resonator: one formant of the voice.
struct Resonator {
    double a1 = 0, a2 = 0, gain = 0, y1 = 0, y2 = 0;

    void tune(double hz, double bandwidth)
    {
        double r = std::exp(-kPi * bandwidth / kRate);
        a1 = 2.0 * r * std::cos(2.0 * kPi * hz / kRate);
        a2 = -r * r;
        gain = 1.0 - r;
    }

    double step(double x)
    {
        double y = gain * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The voiced line: a glottal pulse train through three formant filters, sung as the
// vowels "a-a-i-a" with a rising then falling pitch, like a short spoken greeting.
Samples voice()
{
    struct Vowel {
        double start, length; // seconds
        double f1, f2, f3; // formants
        double pitchFrom, pitchTo;
    };
    const Vowel vowels[] = {
        { 0.05, 0.22, 800, 1200, 2500, 230, 260 },
        { 0.30, 0.20, 750, 1150, 2450, 260, 280 },
        { 0.52, 0.22, 300, 2300, 3000, 290, 250 },
        { 0.80, 0.45, 780, 1250, 2500, 240, 190 },
    };
    Samples out(static_cast<size_t>(1.35 * kRate), 0.0f);
    Resonator formants[3];
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        // The vowel sounding now, and its loudness (soft onsets and ends).
        const Vowel* current = nullptr;
        double level = 0.0;
        for (const Vowel& v : vowels)
            if (t >= v.start && t < v.start + v.length) {
                current = &v;
                double into = t - v.start;
                level = std::min(1.0, into / 0.03) * std::min(1.0, (v.length - into) / 0.06);
            }
        if (!current) {
            out[i]
                = static_cast<float>(0.3 * (formants[0].step(0) + formants[1].step(0) + formants[2].step(0)));
            continue;
        }
        double progress = (t - current->start) / current->length;
        double pitch = current->pitchFrom + (current->pitchTo - current->pitchFrom) * progress;
        pitch *= 1.0 + 0.01 * std::sin(2.0 * kPi * 5.5 * t);
        formants[0].tune(current->f1, 80);
        formants[1].tune(current->f2, 100);
        formants[2].tune(current->f3, 150);
        // A sawtooth-like pulse, richer in harmonics than a sine, for the formants to shape.
        phase += pitch / kRate;
        phase -= std::floor(phase);
        double source = level * (1.0 - 2.0 * phase);
        double y = 1.0 * formants[0].step(source) + 0.6 * formants[1].step(source)
            + 0.3 * formants[2].step(source);
        out[i] = static_cast<float>(3.0 * y);
    }
    return out;
}

// Keeps the peak under full scale, so that the encoder never clips.
void normalize(Samples& samples, float peak)
{
    float high = 0.0f;
    for (float s : samples)
        high = std::max(high, std::fabs(s));
    if (high > 0.0f)
        for (float& s : samples)
            s *= peak / high;
}

// Writes the samples as a mono Ogg Vorbis file at a low quality. The stream's serial number
// is fixed, so the same samples always give the same file.
bool writeOgg(const std::filesystem::path& path, const Samples& samples, float quality)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, kRate, quality) != 0) {
        std::fprintf(stderr, "demo_sounds: the encoder refused quality %.2f\n", quality);
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "velmora demo_sounds");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x56454c4d);

    std::ofstream file(path, std::ios::binary);
    ogg_page page;
    auto writePage = [&file](const ogg_page& p) {
        file.write(reinterpret_cast<const char*>(p.header), p.header_len);
        file.write(reinterpret_cast<const char*>(p.body), p.body_len);
    };
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage(page);

    const size_t chunk = 1024;
    size_t done = 0;
    bool ended = false;
    while (!ended) {
        size_t count = std::min(chunk, samples.size() - done);
        if (count == 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            std::copy(samples.begin() + done, samples.begin() + done + count, buffer[0]);
            vorbis_analysis_wrote(&dsp, static_cast<int>(count));
            done += count;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (!ended && ogg_stream_pageout(&stream, &page) != 0) {
                    writePage(page);
                    ended = ogg_page_eos(&page) != 0;
                }
            }
        }
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    file.close();
    if (!file) {
        std::fprintf(stderr, "demo_sounds: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_sounds OUTPUT_DIR\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path root = argv[1];
    struct Output {
        const char* name;
        Samples (*make)();
        float peak;
    };
    const Output outputs[] = {
        { "bgm/title_intro.ogg", titleIntro, 0.7f },
        { "bgm/title_loop.ogg", titleLoop, 0.7f },
        { "bgm/ending.ogg", endingLoop, 0.6f },
        { "se/click.ogg", click, 0.6f },
        { "voice/voice1.ogg", voice, 0.8f },
    };
    for (const Output& output : outputs) {
        fs::path path = root / output.name;
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        Samples samples = output.make();
        normalize(samples, output.peak);
        if (!writeOgg(path, samples, 0.0f))
            return 1;
        std::printf("%s  %zu bytes\n", path.c_str(), static_cast<size_t>(fs::file_size(path)));
    }
    return 0;
}
