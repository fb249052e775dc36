// CMja: the frame table of an .mja file and the frame due at the clock's time.
#include "video/mja.h"

#include "base/log.h"

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

// Parses an .mja file into a frame table and plays its frames against a clock. readMjaTable checks
// the "MJA" signature, takes the alpha flag from bit 0 of the fourth byte and reads a
// little-endian frame rate. It then walks the frames: a 4-byte colour size with its data, plus a
// 4-byte alpha size with its data when alpha is on. CMja::open keeps the table, sizes two reusable
// buffers to the largest frame and decodes frame 0. update works out the frame due at the clock's
// time and decodes it only when it changes.
constexpr std::uint32_t kMaxFramesPerSecond = 1000;

bool readUint32(CFile& file, std::uint32_t& value)
{
    std::uint8_t bytes[4];
    if (file.read(bytes, 4) != 4)
        return false;
    // Little-endian: the bytes 19 00 00 00 in hex give 25.
    value = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16
        | std::uint32_t(bytes[3]) << 24;
    return true;
}

std::string frameError(std::size_t index, const char* what)
{
    return "frame " + std::to_string(index) + ": " + what;
}

// Reads one frame's sizes at position and moves past its data; false at a clean end.
bool readFrame(CFile& file, std::int64_t fileSize, std::int64_t& position, bool hasAlpha,
    CMjaTable::Frame& frame, std::string& error)
{
    std::uint32_t colour = 0;
    // Fewer than 4 bytes left, or a failed seek or read, returns false with error empty, which the
    // caller takes as the clean end.
    if (fileSize - position < 4 || file.seek(position, 0) != 0 || !readUint32(file, colour))
        return false;
    position += 4;
    // The size is compared with the bytes remaining in 64 bits, so a huge size cannot overflow
    // position.
    if (colour == 0 || std::int64_t(colour) > fileSize - position) {
        error = colour == 0 ? "colour size 0" : "colour data runs past the end of the file";
        return false;
    }
    // Only the colour position is stored; decodeFrame reaches the alpha data by skipping the
    // 4-byte size that follows the colour data.
    frame.colourPosition = position;
    frame.colourSize = colour;
    position += colour;
    if (!hasAlpha)
        return true;
    std::uint32_t alpha = 0;
    if (fileSize - position < 4 || file.seek(position, 0) != 0 || !readUint32(file, alpha)) {
        error = "alpha size missing";
        return false;
    }
    position += 4;
    if (alpha == 0 || std::int64_t(alpha) > fileSize - position) {
        error = alpha == 0 ? "alpha size 0" : "alpha data runs past the end of the file";
        return false;
    }
    frame.alphaSize = alpha;
    position += alpha;
    return true;
}

} // namespace

bool readMjaTable(CFile& file, CMjaTable& table, std::string& error)
{
    // The reset means a failed read leaves no frames from an earlier file.
    table = CMjaTable();
    const std::int64_t fileSize = file.size();
    std::uint8_t head[4];
    if (fileSize < 8 || file.seek(0, 0) != 0 || file.read(head, 4) != 4 || head[0] != 'M' || head[1] != 'J'
        || head[2] != 'A') {
        error = "not an MJA file";
        return true;
    }
    table.hasAlpha = (head[3] & 1) != 0;
    if (!readUint32(file, table.framesPerSecond) || table.framesPerSecond == 0
        || table.framesPerSecond > kMaxFramesPerSecond) {
        // A failed read also lands here, and shows the rate as 0.
        error = "frame rate " + std::to_string(table.framesPerSecond) + " is not 1 to 1000";
        return true;
    }
    // Frames start after the 4 signature bytes and the 4 rate bytes.
    std::int64_t position = 8;
    for (;;) {
        CMjaTable::Frame frame;
        std::string frameFault;
        if (!readFrame(file, fileSize, position, table.hasAlpha, frame, frameFault)) {
            if (frameFault.empty())
                break;
            error = frameError(table.frames.size(), frameFault.c_str());
            return true;
        }
        // These maxima size the buffers in open, so one buffer serves every frame.
        table.largestColour = std::max(table.largestColour, frame.colourSize);
        table.largestAlpha = std::max(table.largestAlpha, frame.alphaSize);
        table.frames.push_back(frame);
    }
    if (table.frames.empty()) {
        error = "no frames";
        return true;
    }
    return false;
}

CMja::CMja(VideoClock clock)
    : clock_(std::move(clock))
{
}

bool CMja::open(SurfacePtr surface, CFilePtr file, bool loop)
{
    if (!surface || !file)
        return true;
    std::string error;
    if (readMjaTable(*file, table_, error)) {
        // Not every refusal is news: most files tried here are simply of another kind.
        if (error != "not an MJA file")
            logMessage(LOG_ERROR, "mja: %s: %s", file->getName().c_str(), error.c_str());
        return true;
    }
    surface_ = std::move(surface);
    file_ = std::move(file);
    loop_ = loop;
    colour_.resize(table_.largestColour);
    alpha_.resize(table_.largestAlpha);
    // Frame 0 is decoded now so the surface holds a picture before the first update.
    if (decodeFrame(0)) {
        logMessage(LOG_ERROR, "mja: %s: frame 0 does not decode", file_->getName().c_str());
        surface_.reset();
        return true;
    }
    // For example, 25 frames per second give 40 ms.
    frameDuration_ = 1000.0f / float(table_.framesPerSecond);
    return false;
}

bool CMja::decodeFrame(int index)
{
    const CMjaTable::Frame& frame = table_.frames[std::size_t(index)];
    if (file_->seek(frame.colourPosition, 0) != 0
        || file_->read(colour_.data(), frame.colourSize) != frame.colourSize)
        return true;
    // A seek of 4 from the current position, right after the colour data, skips the alpha size
    // field.
    if (table_.hasAlpha
        && (file_->seek(4, 1) != 0 || file_->read(alpha_.data(), frame.alphaSize) != frame.alphaSize))
        return true;
    // Counts attempts, including decodes that fail.
    ++decodeCount_;
    if (jpeg_.decodeJpeg(*surface_, colour_.data(), frame.colourSize,
            table_.hasAlpha ? alpha_.data() : nullptr, table_.hasAlpha ? frame.alphaSize : 0))
        return true;
    shown_ = index;
    return false;
}

void CMja::update()
{
    // A duration of 0 means not opened, or a non-looping movie that reached its end.
    if (!(frameDuration_ > 0.0f))
        return;
    // Without a clock the time stays 0 and frame 0 stays shown.
    const std::uint32_t now = clock_ ? clock_() : 0;
    if (!started_) {
        started_ = true;
        startTime_ = now;
    }
    const auto count = std::int64_t(table_.frames.size());
    // The subtraction is done in uint32, so a clock that wraps still gives the elapsed time. At 40
    // ms, 130 ms gives floor(3.25) = 3.
    std::int64_t n = std::int64_t(std::floor(double(now - startTime_) / double(frameDuration_)));
    if (loop_) {
        // Whole cycles of count frames: the last frame keeps its full time too.
        if (n >= count) {
            // With 10 frames of 40 ms, n = 23 gives 2 cycles: startTime_ moves on by 800 ms and n
            // becomes 3.
            const std::int64_t cycles = n / count;
            startTime_ += std::uint32_t(std::llround(double(cycles * count) * double(frameDuration_)));
            n -= cycles * count;
        }
    } else if (n >= count - 1) {
        // Holding the last frame and zeroing the duration stops playback, and isPlaying turns
        // false.
        n = count - 1;
        frameDuration_ = 0.0f;
    }
    // A frame is decoded only when the picture changes.
    if (int(n) == shown_)
        return;
    if (decodeFrame(int(n)))
        logMessage(LOG_ERROR, "mja: %s: frame %d does not decode", file_->getName().c_str(), int(n));
    // A frame that fails keeps the last picture and is not tried again each frame.
    shown_ = int(n);
}

} // namespace velmora
