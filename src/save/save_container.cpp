// The save file container: header checks and the bounded inflate.
#include "save/save_container.h"

#include <cstring>
#include <zlib.h>

namespace velmora::save_container {
namespace {

// Little-endian: 1002 (0x3EA) is written as the bytes EA 03 00 00.
void putInt(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads the four bytes that putInt writes; the caller must guarantee that four bytes are readable.
uint32_t getInt(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
        | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Always returns true, so callers can return fail(...) directly as the error flag.
bool fail(std::string& error, const char* reason)
{
    error = reason;
    return true;
}

} // namespace

bool encode(char kind, const uint8_t* data, std::size_t size, std::vector<uint8_t>& file)
{
    // An oversized input returns the error flag with the output left untouched.
    if (size > MAX_DATA_SIZE)
        return true;
    file.clear();
    // The header takes 12 bytes: a 3-byte signature, the kind, then the version and the length, 4
    // bytes each.
    file.reserve(HEADER_SIZE + compressBound(static_cast<uLong>(size)));
    file.insert(file.end(), { 'B', 'O', 'W', static_cast<uint8_t>(kind) });
    putInt(file, static_cast<uint32_t>(VERSION));
    putInt(file, static_cast<uint32_t>(size));
    z_stream stream {};
    // Level 9 with windowBits 15 produces a zlib-wrapped stream, which inflateInit2 with 15 reads
    // back.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return true;
    const std::size_t start = file.size();
    // deflateBound leaves enough room for a single Z_FINISH call to complete; if it does not, the
    // result is not Z_STREAM_END and the error flag is returned.
    file.resize(start + deflateBound(&stream, static_cast<uLong>(size)));
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = file.data() + start;
    stream.avail_out = static_cast<uInt>(file.size() - start);
    const int result = deflate(&stream, Z_FINISH);
    const std::size_t produced = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return true;
    // Trims the output to what deflate actually produced.
    file.resize(start + produced);
    return false;
}

bool decode(const uint8_t* file, std::size_t size, Decoded& out, std::string& error)
{
    out = Decoded();
    if (size < 8)
        return fail(error, "shorter than a header");
    if (std::memcmp(file, "BOW", 3) != 0)
        return fail(error, "not a save file");
    out.kind = static_cast<char>(file[3]);
    out.version = static_cast<int32_t>(getInt(file + 4));
    // Accepts versions 1000 to 1099. For example, 999/100 is 9 and is refused.
    if (out.version / 100 != 10)
        return fail(error, "unknown version");
    if (out.version < 1002) {
        // The oldest files stored the serializer bytes as they are.
        if (size - 8 > MAX_DATA_SIZE)
            return fail(error, "too large");
        // Version 1000 gives layout 1 (inline) and 1001 gives layout 0. Both keep the body
        // uncompressed.
        out.layout = out.version == 1000 ? 1 : 0;
        out.data.assign(file + 8, file + size);
        return false;
    }
    if (size < HEADER_SIZE)
        return fail(error, "shorter than a header");
    const uint32_t length = getInt(file + 8);
    if (length > MAX_DATA_SIZE)
        return fail(error, "stored length too large");
    // Deflate never shrinks data below about 1/1032 of its size; a length far beyond that
    // is a lie, refused before any memory is taken for it.
    const std::size_t body = size - HEADER_SIZE;
    // Example: a 10-byte body allows a stored length of at most 10*1040+64 = 10464.
    if (static_cast<uint64_t>(length) > static_cast<uint64_t>(body) * 1040 + 64)
        return fail(error, "stored length does not fit the data");
    // The buffer is sized to the stored length before inflating, which the check above has already
    // bounded.
    out.data.resize(length);
    z_stream stream {};
    if (inflateInit2(&stream, 15) != Z_OK)
        return fail(error, "zlib refused");
    stream.next_in = const_cast<Bytef*>(file + HEADER_SIZE);
    stream.avail_in = static_cast<uInt>(body);
    // One spare byte: a stream that would produce more than the stored length shows it there.
    uint8_t spare = 0;
    // zlib refuses a null output pointer even for zero bytes.
    stream.next_out = length == 0 ? &spare : out.data.data();
    stream.avail_out = length;
    int result = inflate(&stream, Z_FINISH);
    // The output filled up at exactly the stored length. One more call with a single spare byte
    // tells the cases apart: Z_STREAM_END with total_out equal to length passes, while a longer
    // stream writes the spare byte and fails the length check.
    if ((result == Z_BUF_ERROR || result == Z_OK) && stream.avail_out == 0) {
        stream.next_out = &spare;
        stream.avail_out = 1;
        result = inflate(&stream, Z_FINISH);
    }
    const uLong produced = stream.total_out;
    const uInt leftIn = stream.avail_in;
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        return fail(error, "compressed data damaged or cut short");
    if (produced != length)
        return fail(error, "compressed data does not match its length");
    // Any trailing bytes after the zlib stream reject the file.
    if (leftIn != 0)
        return fail(error, "bytes after the compressed data");
    out.layout = 0;
    return false;
}

} // namespace velmora::save_container
