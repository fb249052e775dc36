// JPEG decoding straight into surface rows; the alpha plane comes from a second JPEG.
#include "render/jpeg_loader.h"

#include "base/log.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jerror.h>
#include <jpeglib.h>

namespace velmora {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void onJpegError(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    logMessage(LOG_ERROR, "jpeg: %s", message);
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// A file that ends early is a half picture: the decoder only warns and pads with grey,
// we refuse it. Other warnings (stray bytes before a marker) still decode.
void onJpegMessage(j_common_ptr info, int level)
{
    if (level == -1 && info->err->msg_code == JWRN_JPEG_EOF) {
        logMessage(LOG_ERROR, "jpeg: file ends early");
        std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
    }
}

// Owns one decompressor; each decode makes its own, so no state is shared between threads.
class CDecompressor {
public:
    CDecompressor()
    {
        info_.err = jpeg_std_error(&errors_.base);
        errors_.base.error_exit = onJpegError;
        errors_.base.emit_message = onJpegMessage;
    }
    ~CDecompressor()
    {
        if (created_)
            jpeg_destroy_decompress(&info_);
    }
    jpeg_decompress_struct* info() { return &info_; }
    std::jmp_buf& jump() { return errors_.jump; }
    void markCreated() { created_ = true; }

private:
    jpeg_decompress_struct info_ {};
    ErrorManager errors_ {};
    bool created_ = false;
};

bool hasJpegSignature(const std::uint8_t* data, std::size_t size)
{
    return data && size > 1 && data[0] == 0xFF && data[1] == 0xD8;
}

// Opens the stream and reads the header; the size cap is checked before any pixel memory.
// Must be called from the frame holding the jump buffer (see the callers).
bool checkedHeader(jpeg_decompress_struct* info)
{
    jpeg_read_header(info, TRUE);
    if (info->image_width > unsigned(ISurface::MAX_SIDE)
        || info->image_height > unsigned(ISurface::MAX_SIDE)) {
        logMessage(LOG_ERROR, "jpeg: %ux%u is over the size cap %d", info->image_width, info->image_height,
            ISurface::MAX_SIDE);
        return true;
    }
    // Huffman coding spends at least one bit on every block of a component in its first scan:
    // a file too short for that is refused before any pixel memory (a 100-byte file may claim
    // 16384 x 16384). Arithmetic coding has no such floor.
    if (!info->arith_code && info->num_components > 0) {
        std::uint64_t fewestBlocks = UINT64_MAX;
        for (int c = 0; c < info->num_components; ++c)
            fewestBlocks = std::min<std::uint64_t>(fewestBlocks,
                std::uint64_t(info->comp_info[c].width_in_blocks) * info->comp_info[c].height_in_blocks);
        if (std::uint64_t(info->src->bytes_in_buffer) * 8 < fewestBlocks) {
            logMessage(LOG_ERROR, "jpeg: %ux%u pixels cannot fit in the %zu bytes left", info->image_width,
                info->image_height, std::size_t(info->src->bytes_in_buffer));
            return true;
        }
    }
    return false;
}

void setFastOutput(jpeg_decompress_struct* info)
{
    info->dct_method = JDCT_IFAST;
    info->do_fancy_upsampling = FALSE;
    info->do_block_smoothing = FALSE;
    info->quantize_colors = FALSE;
}

// Reads every scanline into the rows it is given, as many per call as the decoder will take.
void readAllRows(jpeg_decompress_struct* info, JSAMPROW* rows)
{
    while (info->output_scanline < info->output_height) {
        const JDIMENSION line = info->output_scanline;
        if (jpeg_read_scanlines(info, rows + line, info->output_height - line) == 0)
            break;
    }
}

// Every libjpeg call that can fail runs in a frame with trivial locals: the longjmp from
// the error handler skips no destructor. Vectors belong to the caller.
bool decodeAlphaPlane(CDecompressor& decoder, const std::uint8_t* data, std::size_t size,
    std::vector<std::uint8_t>& plane, std::vector<JSAMPROW>& rows, int& width, int& height)
{
    jpeg_decompress_struct* info = decoder.info();
    if (setjmp(decoder.jump()))
        return true;
    jpeg_create_decompress(info);
    decoder.markCreated();
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    if (checkedHeader(info))
        return true;
    setFastOutput(info);
    info->out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(info);
    width = int(info->output_width);
    height = int(info->output_height);
    plane.resize(std::size_t(width) * std::size_t(height));
    rows.resize(std::size_t(height));
    for (int y = 0; y < height; ++y)
        rows[std::size_t(y)] = plane.data() + std::size_t(y) * std::size_t(width);
    readAllRows(info, rows.data());
    jpeg_finish_decompress(info);
    return false;
}

struct AlphaPlane {
    const std::uint8_t* bytes = nullptr;
    int width = 0;
    int height = 0;
};

bool decodeColour(CDecompressor& decoder, const std::uint8_t* data, std::size_t size, const AlphaPlane& alpha,
    ISurface& surface, std::vector<JSAMPROW>& rows)
{
    jpeg_decompress_struct* info = decoder.info();
    if (setjmp(decoder.jump()))
        return true;
    jpeg_create_decompress(info);
    decoder.markCreated();
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    if (checkedHeader(info))
        return true;
    setFastOutput(info);
    int pixelBits;
    if (info->num_components == 3) {
        info->out_color_space = JCS_EXT_BGRX;
        pixelBits = alpha.bytes ? ISurface::PIXEL_A8R8G8B8 : ISurface::PIXEL_X8R8G8B8;
    } else if (info->num_components == 1 && !alpha.bytes) {
        info->out_color_space = JCS_GRAYSCALE;
        pixelBits = ISurface::PIXEL_A8;
    } else {
        logMessage(LOG_ERROR, "jpeg: %d components%s are not supported", info->num_components,
            alpha.bytes ? " with alpha" : "");
        return true;
    }
    jpeg_start_decompress(info);
    const int width = int(info->output_width);
    const int height = int(info->output_height);
    if (alpha.bytes && (alpha.width != width || alpha.height != height)) {
        logMessage(LOG_ERROR, "jpeg: alpha image %dx%d does not match the colour image %dx%d", alpha.width,
            alpha.height, width, height);
        return true;
    }
    if (surface.create(width, height, pixelBits, ISurface::FLAG_DECODER_FILLS))
        return true;
    surface.lock();
    rows.resize(std::size_t(height));
    for (int y = 0; y < height; ++y)
        rows[std::size_t(y)] = surface.getLine(y);
    readAllRows(info, rows.data());
    jpeg_finish_decompress(info);
    return false;
}

void copyAlpha(ISurface& surface, const AlphaPlane& alpha)
{
    for (int y = 0; y < alpha.height; ++y) {
        std::uint8_t* out = surface.getLine(y) + 3;
        const std::uint8_t* in = alpha.bytes + std::size_t(y) * std::size_t(alpha.width);
        for (int x = 0; x < alpha.width; ++x, out += 4)
            *out = in[x];
    }
}

} // namespace

void CJpg::getExtensions(std::vector<std::string>& extensions) const
{
    extensions = { "jpg", "jpeg", "JPG", "JPEG" };
}

bool CJpg::decode(ISurface& surface, const std::uint8_t* data, std::size_t size)
{
    return decodeJpeg(surface, data, size, nullptr, 0);
}

bool CJpg::decodeJpeg(ISurface& surface, const std::uint8_t* data, std::size_t size,
    const std::uint8_t* alpha, std::size_t alphaSize)
{
    if (!hasJpegSignature(data, size) || (alpha && !hasJpegSignature(alpha, alphaSize))) {
        surface.create(0, 0);
        return true;
    }
    std::vector<std::uint8_t> plane;
    std::vector<JSAMPROW> rows;
    AlphaPlane alphaPlane;
    if (alpha) {
        CDecompressor alphaDecoder;
        if (decodeAlphaPlane(
                alphaDecoder, alpha, alphaSize, plane, rows, alphaPlane.width, alphaPlane.height)) {
            surface.create(0, 0);
            return true;
        }
        alphaPlane.bytes = plane.data();
    }
    CDecompressor decoder;
    if (decodeColour(decoder, data, size, alphaPlane, surface, rows)) {
        surface.create(0, 0);
        return true;
    }
    if (alphaPlane.bytes)
        copyAlpha(surface, alphaPlane);
    surface.extendEdges();
    return false;
}

} // namespace velmora
