// Sound fixtures made at test time: WAVE files from raw parts, Ogg Vorbis through vorbisenc.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include <vorbis/vorbisenc.h>

namespace velmora::test {

// Writes the low byte first (little-endian): the value 0x1234 with 2 bytes appends 0x34 and then
// 0x12.
inline void putLe(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// Builds a 4-byte id, a 32-bit little-endian size and the body. A negative statedSize writes the
// real body size; any other value is written as given, whatever the body length, so a header can
// be made to disagree with its body.
inline std::string chunk(const std::string& id, const std::string& body, int64_t statedSize = -1)
{
    std::string out = id;
    putLe(out, statedSize < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(statedSize), 4);
    return out + body;
}

// Block align is channels times bytes per sample, and the byte rate is block times rate; 2
// channels of 16-bit at 44100 give a block of 4 and 176400 bytes a second. bits / 8u truncates, so
// 12 bits counts as 1 byte.
inline std::string fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    std::string body;
    uint32_t block = channels * (bits / 8u);
    putLe(body, tag, 2);
    putLe(body, channels, 2);
    putLe(body, rate, 4);
    putLe(body, block * rate, 4);
    putLe(body, block, 2);
    putLe(body, bits, 2);
    return body;
}

inline std::string riff(const std::string& chunks)
{
    // The RIFF size covers the "WAVE" form type and every chunk that follows it.
    return chunk("RIFF", "WAVE" + chunks);
}

inline std::string makeWav(uint32_t rate, uint16_t bits, uint16_t channels, const std::string& pcm)
{
    // Format tag 1 is plain PCM in WAVE.
    return riff(chunk("fmt ", fmtBody(1, channels, rate, bits)) + chunk("data", pcm));
}

// 16-bit PCM bytes of the samples, interleaved as given.
inline std::string pcm16(const std::vector<int16_t>& samples)
{
    std::string out;
    for (int16_t s : samples)
        putLe(out, static_cast<uint16_t>(s), 2);
    return out;
}

// A sine of `frames` frames per channel at `hz`, amplitude 0.5.
inline std::vector<int16_t> sine(uint32_t rate, uint16_t channels, uint32_t frames, double hz)
{
    std::vector<int16_t> out;
    for (uint32_t i = 0; i < frames; ++i)
        for (uint16_t c = 0; c < channels; ++c)
            out.push_back(static_cast<int16_t>(16000 * std::sin(2 * M_PI * hz * i / rate)));
    return out;
}

// Ogg Vorbis of the interleaved samples (quality 0.4).
inline std::string makeVorbis(uint32_t rate, uint16_t channels, const std::vector<int16_t>& samples)
{
    vorbis_info info;
    vorbis_info_init(&info);
    // The fixture cannot be built without an encoder, so a failed setup aborts the test process.
    if (vorbis_encode_init_vbr(&info, channels, static_cast<long>(rate), 0.4f) != 0)
        std::abort();
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    std::string out;
    auto writePage = [&out](const ogg_page& page) {
        out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    };
    ogg_packet header, commentPacket, codebooks;
    // The three header packets are flushed onto their own pages before any audio, as Vorbis
    // streams require.
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebooks);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebooks);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page))
        writePage(page);
    // Integer division drops any trailing partial frame of the interleaved samples.
    size_t frames = samples.size() / channels;
    size_t done = 0;
    bool eos = false;
    while (!eos) {
        // Feeds at most 1024 frames a pass; once every frame is in, count is 0 and
        // vorbis_analysis_wrote(0) marks the end of input.
        size_t count = std::min<size_t>(1024, frames - done);
        if (count == 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (size_t i = 0; i < count; ++i)
                for (uint16_t c = 0; c < channels; ++c)
                    buffer[c][i] = samples[(done + i) * channels + c] / 32768.0f;
            vorbis_analysis_wrote(&dsp, static_cast<int>(count));
            done += count;
        }
        // Drains every ready block, packet and page on each pass, so pages are written as soon as
        // they fill.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) {
                    writePage(page);
                    // The end-of-stream page only comes after the zero-length write, so the outer
                    // loop ends once that page has been written.
                    if (ogg_page_eos(&page))
                        eos = true;
                }
            }
        }
    }
    // Encoder state is cleared in the reverse order it was set up.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

} // namespace velmora::test
