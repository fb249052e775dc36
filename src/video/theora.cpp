// CTheora: Ogg pages in, Theora frames decoded ahead on a thread, converted on the frame thread.
#include "video/theora.h"

#include "base/log.h"
#include "storage/file_name.h"
#include "video/yuv_convert.h"

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

// Each refill of the Ogg sync buffer asks the file for up to 64 KiB; readPage keeps reading blocks
// until one whole page is available.
constexpr std::size_t kReadBlock = 65536;

// Theora marks header packets with bit 7 of the first byte.
bool isHeaderPacket(const ogg_packet& packet)
{
    return packet.bytes > 0 && (packet.packet[0] & 0x80) != 0;
}

// Halving of the chroma planes against luma, as a shift: 4:4:4 gives 0 and 0, 4:2:2 gives 1 and 0,
// and 4:2:0 gives 1 and 1.
void chromaShifts(th_pixel_fmt format, int& shiftX, int& shiftY)
{
    shiftX = format == TH_PF_444 ? 0 : 1;
    shiftY = format == TH_PF_420 ? 1 : 0;
}

} // namespace

CTheora::CTheora(VideoClock clock)
    : clock_(std::move(clock))
{
    th_info_init(&info_);
    th_comment_init(&comment_);
}

CTheora::~CTheora()
{
    // The decode thread is stopped and joined first, so it can no longer be inside
    // th_decode_packetin when the decoder is freed below.
    stop();
    if (decoder_)
        th_decode_free(decoder_);
    if (setup_)
        th_setup_free(setup_);
    th_comment_clear(&comment_);
    th_info_clear(&info_);
    if (streamReady_)
        ogg_stream_clear(&stream_);
    if (syncReady_)
        ogg_sync_clear(&sync_);
}

// The surface is sized from the stream's picture, so the headers must be read first. The companion
// is opened and started before this video's own thread starts.
bool CTheora::open(SurfacePtr surface, CFilePtr file, bool loop)
{
    if (!surface || openStream(std::move(file), loop))
        return true;
    if (surface->create(getPictureWidth(), getPictureHeight(), ISurface::PIXEL_A8R8G8B8, 0))
        return true;
    surface_ = std::move(surface);
    // file_ is used because file was moved into openStream.
    openCompanion(file_);
    startThread();
    return false;
}

bool CTheora::openStream(CFilePtr file, bool loop)
{
    if (opened_ || !file)
        return true;
    file_ = std::move(file);
    loop_ = loop;
    if (file_->seek(0, 0) != 0)
        return true;
    ogg_sync_init(&sync_);
    syncReady_ = true;
    if (readHeaders())
        return true;
    if (info_.pic_width == 0 || info_.pic_height == 0 || info_.pic_width > unsigned(ISurface::MAX_SIDE)
        || info_.pic_height > unsigned(ISurface::MAX_SIDE)) {
        logMessage(LOG_ERROR, "theora: %s: picture %ux%u cannot be shown", file_->getName().c_str(),
            info_.pic_width, info_.pic_height);
        return true;
    }
    if (info_.fps_numerator == 0 || info_.fps_denominator == 0) {
        logMessage(LOG_ERROR, "theora: %s: no frame rate", file_->getName().c_str());
        return true;
    }
    const double rate = double(info_.fps_numerator) / double(info_.fps_denominator);
    // For example, 30000/1001 gives a rate of 29.97, a duration of 33.37 ms and 30 frames per
    // second. That count caps how many late frames one update may ask for.
    frameDuration_ = float(1000.0 / rate);
    framesPerSecond_ = int(std::min(1000.0, std::ceil(rate)));
    // This catches a rate so high that its duration rounds to zero in a float, which would make
    // the frame index in update divide by zero.
    if (!(frameDuration_ > 0.0f)) {
        logMessage(LOG_ERROR, "theora: %s: frame rate %.0f is too high", file_->getName().c_str(), rate);
        return true;
    }
    decoder_ = th_decode_alloc(&info_, setup_);
    if (!decoder_)
        return true;
    opened_ = true;
    return false;
}

bool CTheora::readPage()
{
    // ogg_sync_pageout returns 1 only for a whole page. Otherwise more bytes are fed in, and a
    // read of zero bytes ends the search.
    while (ogg_sync_pageout(&sync_, &page_) != 1) {
        char* buffer = ogg_sync_buffer(&sync_, long(kReadBlock));
        if (!buffer)
            return true;
        const std::size_t got = file_->read(buffer, kReadBlock);
        if (got == 0)
            return true;
        ogg_sync_wrote(&sync_, long(got));
    }
    return false;
}

bool CTheora::readHeaders()
{
    int headers = 0;
    // The first pages start the logical streams; the Theora one is kept, others ignored.
    for (;;) {
        if (readPage())
            return true;
        if (!ogg_page_bos(&page_))
            break;
        ogg_stream_state test;
        if (ogg_stream_init(&test, ogg_page_serialno(&page_)) != 0)
            return true;
        ogg_packet packet;
        if (!streamReady_ && ogg_stream_pagein(&test, &page_) == 0
            && ogg_stream_packetout(&test, &packet) == 1
            && th_decode_headerin(&info_, &comment_, &setup_, &packet) > 0) {
            stream_ = test;
            streamReady_ = true;
            serial_ = ogg_page_serialno(&page_);
            // Theora has three header packets. The one from the start page counts as the first.
            headers = 1;
        } else {
            ogg_stream_clear(&test);
        }
    }
    if (!streamReady_)
        return true;
    // This is the first page after the start pages. Libogg rejects it if its serial belongs to
    // another stream, and more pages are then read below.
    ogg_stream_pagein(&stream_, &page_);
    while (headers < 3) {
        ogg_packet packet;
        const int got = ogg_stream_packetout(&stream_, &packet);
        if (got < 0)
            return true;
        if (got == 0) {
            if (readPage())
                return true;
            ogg_stream_pagein(&stream_, &page_);
            continue;
        }
        if (th_decode_headerin(&info_, &comment_, &setup_, &packet) <= 0)
            return true;
        ++headers;
    }
    return false;
}

void CTheora::rewind()
{
    file_->seek(0, 0);
    ogg_sync_reset(&sync_);
    // The serial is kept so that only the Theora stream's pages are accepted again. The headers it
    // meets at the file's start are filtered out in nextPacket.
    ogg_stream_reset_serialno(&stream_, serial_);
}

int CTheora::nextPacket(ogg_packet& packet, bool rewindAtEnd)
{
    bool rewound = false;
    for (;;) {
        const int got = ogg_stream_packetout(&stream_, &packet);
        if (got == 1) {
            // Headers met again after a rewind are not frames.
            if (isHeaderPacket(packet))
                continue;
            return 1;
        }
        if (got < 0)
            continue; // a gap in the data: the next whole packet follows
        if (!readPage()) {
            ogg_stream_pagein(&stream_, &page_);
            continue;
        }
        // A second end without a frame in between: the file has none, and would rewind for ever.
        if (!rewindAtEnd || rewound)
            return 0;
        // rewound stays set for the rest of this call. Reaching the end twice without returning a
        // packet therefore ends with 0 instead of looping.
        rewind();
        rewound = true;
    }
}

// The counters are reset before the thread exists, so it starts from zero frames requested and
// decoded.
void CTheora::startThread()
{
    decoded_ = 0;
    requested_ = 0;
    newFrame_ = false;
    stopped_ = false;
    thread_ = std::thread([this] { decodeLoop(); });
}

void CTheora::decodeLoop()
{
    // The thread holds lock_ except while waiting. update and getDecodedFrames therefore block
    // while packets are read and decoded.
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
        wake_.wait(lock, [this] { return stopped_ || requested_ > decoded_; });
        if (stopped_)
            return;
        // For example, if update asked for 4 frames when 1 was decoded, wanted is 3.
        const int wanted = requested_ - decoded_;
        readAhead(wanted);
        // Nothing more can be read: the file ended and loop is off or found no frame. stopped_ is
        // set, and the notify wakes an update waiting in waitForRequested, which then stops
        // playback.
        if (ahead_.empty()) {
            stopped_ = true;
            wake_.notify_all();
            return;
        }
        const int count = std::min(wanted, int(ahead_.size()));
        // Behind by two frames or more: the frames before the last key frame among those
        // wanted are passed over. A delta frame needs the frame before it, so after a frame
        // passed over only a key frame may be decoded; with no key frame among them every
        // frame is decoded, late but whole.
        const int first = wanted >= 2 ? firstFrameToDecode(count) : 0;
        for (int i = 0; i < count; ++i) {
            // Frames before first are popped and counted as decoded without being decoded.
            // decoded_ still matches the clock's frame count.
            if (i >= first)
                decodeOne(ahead_.front());
            ahead_.pop_front();
            ++decoded_;
        }
        wake_.notify_all();
    }
}

void CTheora::readAhead(int count)
{
    while (int(ahead_.size()) < count) {
        ogg_packet packet;
        if (nextPacket(packet, loop_) <= 0)
            return;
        CFramePacket frame;
        // The bytes are copied because a packet's data belongs to the Ogg stream and does not
        // outlive later reads from it.
        frame.bytes.assign(packet.packet, packet.packet + std::max<long>(packet.bytes, 0));
        frame.granulepos = packet.granulepos;
        frame.packetno = packet.packetno;
        ahead_.push_back(std::move(frame));
    }
}

int CTheora::firstFrameToDecode(int count) const
{
    // The scan runs from the last wanted frame down to index 1. Index 0 needs no check, because 0
    // is also the answer when no key frame is found.
    for (int i = count - 1; i > 0; --i) {
        const std::vector<unsigned char>& bytes = ahead_[std::size_t(i)].bytes;
        // Theora key frames have bit 6 of the first byte clear (bit 7 marks headers).
        if (!bytes.empty() && (bytes[0] & 0xC0) == 0)
            return i;
    }
    return 0;
}

void CTheora::decodeOne(CFramePacket& frame)
{
    // An empty packet repeats the previous frame: nothing to decode.
    if (frame.bytes.empty())
        return;
    // The packet is rebuilt from the copied bytes, keeping the granule position and packet number
    // read with it.
    ogg_packet packet {};
    packet.packet = frame.bytes.data();
    packet.bytes = long(frame.bytes.size());
    packet.granulepos = frame.granulepos;
    packet.packetno = frame.packetno;
    ogg_int64_t granule = 0;
    // A damaged packet is passed over; playback goes on with the next one.
    if (th_decode_packetin(decoder_, &packet, &granule) == 0)
        newFrame_ = true;
}

int CTheora::getDecodedFrames() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return decoded_;
}

bool CTheora::isPlaying() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return opened_ && !stopped_;
}

void CTheora::waitForRequested(std::unique_lock<std::mutex>& lock)
{
    // Called with lock_ held. The wait releases lock_ so that decodeLoop can take it and finish
    // the requested frames.
    wake_.wait(lock, [this] { return stopped_ || decoded_ >= requested_; });
}

void CTheora::requestFrames(int requested)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Requests made after playback ended are dropped, so the finished thread is never woken
        // again.
        if (stopped_)
            return;
        requested_ = requested;
    }
    wake_.notify_all();
}

void CTheora::convertFrame()
{
    th_ycbcr_buffer picture;
    // The picture comes from the decoder's current frame. This runs under lock_, after
    // waitForRequested, so the decode thread is not writing it.
    if (th_decode_ycbcr_out(decoder_, picture) != 0 || !surface_)
        return;
    YuvFrame frame;
    frame.luma = { picture[0].data, picture[0].stride };
    frame.cb = { picture[1].data, picture[1].stride };
    frame.cr = { picture[2].data, picture[2].stride };
    chromaShifts(info_.pixel_fmt, frame.shiftX, frame.shiftY);
    const int width = getPictureWidth();
    const int height = getPictureHeight();
    if (!companion_) {
        convertYuvToSurface(frame, int(info_.pic_x), int(info_.pic_y), width, height, nullptr, *surface_);
        return;
    }
    // Locks are taken in this order: this video's lock_, then the companion's. The companion's
    // frame is awaited so that its alpha matches the same frame number.
    std::unique_lock<std::mutex> companionLock(companion_->lock_);
    companion_->waitForRequested(companionLock);
    th_ycbcr_buffer alphaPicture;
    if (th_decode_ycbcr_out(companion_->decoder_, alphaPicture) != 0) {
        convertYuvToSurface(frame, int(info_.pic_x), int(info_.pic_y), width, height, nullptr, *surface_);
        return;
    }
    // The alpha plane is offset to the companion's picture origin. The main planes instead pass
    // pic_x and pic_y to the converter.
    YuvPlane alpha { alphaPicture[0].data + std::ptrdiff_t(companion_->info_.pic_y) * alphaPicture[0].stride
            + companion_->info_.pic_x,
        alphaPicture[0].stride };
    convertYuvToSurface(frame, int(info_.pic_x), int(info_.pic_y), width, height, &alpha, *surface_);
}

void CTheora::update()
{
    if (!decoder_ || !surface_)
        return;
    const std::uint32_t now = clock_ ? clock_() : 0;
    std::unique_lock<std::mutex> lock(lock_);
    // Frames asked for by the previous update are finished first. Decoding of the next request
    // overlaps the time between updates.
    waitForRequested(lock);
    if (newFrame_) {
        convertFrame();
        newFrame_ = false;
    }
    if (stopped_) {
        lock.unlock();
        stop();
        return;
    }
    // The layer is both processed and drawn in a frame: time moves once.
    if (started_ && now == lastUpdate_)
        return;
    if (!started_) {
        started_ = true;
        startTime_ = now;
    }
    lastUpdate_ = now;
    // For example, with 33.3 ms frames, 100 ms after the first update due is 3. If 1 frame is
    // decoded, 2 are late; a delay margin of 50 is under 66.6 ms, so 1 + 2 frames are asked for,
    // making 4.
    const auto due = std::int64_t(std::floor(double(now - startTime_) / double(frameDuration_)));
    // If the decoded frames are ahead of the clock, no new frame is requested.
    if (due < decoded_)
        return;
    std::int64_t more = 1;
    const std::int64_t late = due - decoded_;
    // A negative delay margin, the default -1, turns catching up off: exactly one more frame is
    // asked for per update.
    if (late > 0 && delayMargin_ >= 0 && double(late) * frameDuration_ > double(delayMargin_))
        more += std::min<std::int64_t>(late, framesPerSecond_);
    const int requested = int(std::min<std::int64_t>(decoded_ + more, INT32_MAX));
    lock.unlock();
    requestFrames(requested);
    // The companion is asked for the same frame count so that its alpha stays frame for frame with
    // the picture.
    if (companion_)
        companion_->requestFrames(requested);
}

void CTheora::stop()
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        // stopped_ wakes decodeLoop out of its wait so that join can return. The companion is
        // stopped after this video's thread is joined.
        stopped_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    if (companion_)
        companion_->stop();
}

void CTheora::openCompanion(const CFilePtr& file)
{
    const CFileName name(file->getName());
    const std::string extension = name.getExtension();
    // For example, "movie.ogv" becomes "movie_m.ogv", and a name without an extension, "movie",
    // becomes "movie_m".
    const std::string companionName
        = name.getPathWithoutExtension() + "_m" + (extension.empty() ? std::string() : "." + extension);
    CFilePtr companionFile = file->clone(false);
    if (!companionFile || companionFile->open(companionName))
        return;
    auto companion = std::make_unique<CTheora>(clock_);
    if (companion->openStream(companionFile, loop_)) {
        logMessage(LOG_NOTE, "theora: %s is not a Theora video; no alpha", companionName.c_str());
        return;
    }
    // Alpha is read pixel for pixel: a picture of another size would be read out of bounds.
    if (companion->getPictureWidth() != getPictureWidth()
        || companion->getPictureHeight() != getPictureHeight()) {
        logMessage(LOG_ERROR, "theora: alpha video %s is %dx%d, the video %dx%d; no alpha",
            companionName.c_str(), companion->getPictureWidth(), companion->getPictureHeight(),
            getPictureWidth(), getPictureHeight());
        return;
    }
    // The companion's thread starts here, before this video's own thread starts in open.
    companion->startThread();
    companion_ = std::move(companion);
}

} // namespace velmora
