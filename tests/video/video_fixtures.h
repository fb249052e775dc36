// Video fixtures made at test time: JPEG frames and .mja files, Theora files through
// libtheora's encoder, and a clock the tests move by hand.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <jpeglib.h>
#include <ogg/ogg.h>
#include <string>
#include <theora/theoraenc.h>
#include <vector>

namespace velmora::test {

// Colour channels of two 0xRRGGBB values within `tolerance` of each other: decoded video
// keeps solid colours close, not exact.
inline bool near(std::uint32_t a, std::uint32_t b, int tolerance = 12)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int(a >> shift & 0xFF) - int(b >> shift & 0xFF);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

inline void putLe32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// A w x h JPEG of one colour (0xRRGGBB), or a greyscale one of grey value `gray` when gray >= 0.
inline std::string solidJpeg(int width, int height, std::uint32_t rgb, int gray = -1)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = gray >= 0 ? 1 : 3;
    info.in_color_space = gray >= 0 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(std::size_t(width) * 3);
    for (int x = 0; x < width; ++x) {
        if (gray >= 0) {
            row[std::size_t(x)] = static_cast<unsigned char>(gray);
        } else {
            row[std::size_t(x) * 3] = static_cast<unsigned char>(rgb >> 16);
            row[std::size_t(x) * 3 + 1] = static_cast<unsigned char>(rgb >> 8);
            row[std::size_t(x) * 3 + 2] = static_cast<unsigned char>(rgb);
        }
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

struct MjaFrame {
    std::string colour;
    std::string alpha; // used when the file has the alpha flag
};

// An .mja file: "MJA", the flags byte, the rate, then each frame's sizes and data.
inline std::string makeMja(std::uint32_t framesPerSecond, bool withAlpha, const std::vector<MjaFrame>& frames)
{
    std::string out = "MJA";
    out.push_back(withAlpha ? 1 : 0);
    putLe32(out, framesPerSecond);
    for (const MjaFrame& frame : frames) {
        putLe32(out, std::uint32_t(frame.colour.size()));
        out += frame.colour;
        if (withAlpha) {
            putLe32(out, std::uint32_t(frame.alpha.size()));
            out += frame.alpha;
        }
    }
    return out;
}

// The colours frame i of the test videos shows: far apart so that lossy coding keeps them
// apart (0xRRGGBB).
inline std::uint32_t frameColour(int index)
{
    static const std::uint32_t colours[]
        = { 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFFFFF, 0x000000 };
    return colours[index % 8];
}

struct TheoraOptions {
    int width = 32;
    int height = 16;
    int picX = 0;
    int picY = 0;
    int framesPerSecond = 10;
    int frames = 6;
    int keyFrameInterval = 64;
    // Frame index -> how many empty (repeat) packets follow it.
    std::function<int(int)> duplicates = {};
    // Frame index -> the colour of the whole picture (0xRRGGBB); frameColour by default.
    std::function<std::uint32_t(int)> colour = {};
    // A luma value for every pixel instead of the colour (grey pictures: alpha companions).
    std::function<int(int)> luma = {};
    // Fills the planes of frame i (frame width x height luma, half-size chroma) itself.
    std::function<void(int, unsigned char*, unsigned char*, unsigned char*, int, int)> fill = {};
};

inline void rgbToYuv(std::uint32_t rgb, int& y, int& cb, int& cr)
{
    const double r = double(rgb >> 16 & 0xFF), g = double(rgb >> 8 & 0xFF), b = double(rgb & 0xFF);
    auto clamp = [](double v) { return v < 0 ? 0 : v > 255 ? 255 : int(v + 0.5); };
    y = clamp(0.299 * r + 0.587 * g + 0.114 * b);
    cb = clamp(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
    cr = clamp(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
}

// An Ogg Theora file of solid frames, made with libtheora's encoder at its best quality.
inline std::string makeTheora(const TheoraOptions& options)
{
    th_info info;
    th_info_init(&info);
    info.frame_width = std::uint32_t((options.picX + options.width + 15) & ~15);
    info.frame_height = std::uint32_t((options.picY + options.height + 15) & ~15);
    info.pic_width = std::uint32_t(options.width);
    info.pic_height = std::uint32_t(options.height);
    info.pic_x = std::uint32_t(options.picX);
    info.pic_y = std::uint32_t(options.picY);
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    info.quality = 63;
    info.fps_numerator = std::uint32_t(options.framesPerSecond);
    info.fps_denominator = 1;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.keyframe_granule_shift = 6;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    int interval = options.keyFrameInterval;
    th_encode_ctl(encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof interval);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x5EED);
    std::string out;
    ogg_page page;
    auto writePage = [&out](const ogg_page& p) {
        out.append(reinterpret_cast<const char*>(p.header), std::size_t(p.header_len));
        out.append(reinterpret_cast<const char*>(p.body), std::size_t(p.body_len));
    };
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    bool first = true;
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        ogg_stream_packetin(&stream, &packet);
        // The first header alone on the first page, as Ogg Theora wants.
        if (first)
            while (ogg_stream_flush(&stream, &page))
                writePage(page);
        first = false;
    }
    while (ogg_stream_flush(&stream, &page))
        writePage(page);
    const int fw = int(info.frame_width), fh = int(info.frame_height);
    std::vector<unsigned char> y(std::size_t(fw * fh)), cb(std::size_t(fw * fh / 4)),
        cr(std::size_t(fw * fh / 4));
    for (int i = 0; i < options.frames; ++i) {
        int yv = 0, cbv = 128, crv = 128;
        if (options.luma)
            yv = options.luma(i);
        else
            rgbToYuv(options.colour ? options.colour(i) : frameColour(i), yv, cbv, crv);
        std::memset(y.data(), yv, y.size());
        std::memset(cb.data(), cbv, cb.size());
        std::memset(cr.data(), crv, cr.size());
        if (options.fill)
            options.fill(i, y.data(), cb.data(), cr.data(), fw, fh);
        th_ycbcr_buffer planes;
        planes[0] = { fw, fh, fw, y.data() };
        planes[1] = { fw / 2, fh / 2, fw / 2, cb.data() };
        planes[2] = { fw / 2, fh / 2, fw / 2, cr.data() };
        int dup = options.duplicates ? options.duplicates(i) : 0;
        if (dup > 0)
            th_encode_ctl(encoder, TH_ENCCTL_SET_DUP_COUNT, &dup, sizeof dup);
        th_encode_ycbcr_in(encoder, planes);
        const int last = i + 1 == options.frames ? 1 : 0;
        while (th_encode_packetout(encoder, last, &packet) > 0)
            ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page))
            writePage(page);
    }
    while (ogg_stream_flush(&stream, &page))
        writePage(page);
    ogg_stream_clear(&stream);
    th_comment_clear(&comment);
    th_encode_free(encoder);
    th_info_clear(&info);
    return out;
}

// The time a video plays by, moved by the test.
struct ManualClock {
    std::uint32_t now = 1000;
    std::function<std::uint32_t()> source()
    {
        return [this] { return now; };
    }
};

} // namespace velmora::test
