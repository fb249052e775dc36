// CTheora: an Ogg Theora layer video decoded on a thread of its own, with the optional
// companion file whose brightness is the alpha.
#pragma once

#include "render/video_layer.h"
#include "video/video_clock.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <thread>
#include <vector>

namespace velmora {

class CTheora : public IVideoLayer {
public:
    explicit CTheora(VideoClock clock);
    ~CTheora() override;
    CTheora(const CTheora&) = delete;
    CTheora& operator=(const CTheora&) = delete;

    bool open(SurfacePtr surface, CFilePtr file, bool loop) override;
    void update() override;
    bool isPlaying() const override;
    void setDelayMargin(std::int32_t milliseconds) override { delayMargin_ = milliseconds; }
    // Ends playback: the thread is stopped and joined; the last frame stays shown.
    void stop();

    int getPictureWidth() const { return int(info_.pic_width); }
    int getPictureHeight() const { return int(info_.pic_height); }
    float getFrameDuration() const { return frameDuration_; }
    // The frames decoded (or passed over) so far.
    int getDecodedFrames() const;

private:
    // A frame's packet read ahead of its decoding, its bytes copied out of the Ogg stream.
    struct CFramePacket {
        std::vector<unsigned char> bytes;
        ogg_int64_t granulepos = -1;
        ogg_int64_t packetno = 0;
    };

    // Opens the stream headers without a surface (a companion only decodes).
    bool openStream(CFilePtr file, bool loop);
    bool readHeaders();
    // Error flag: false with a page of the file in page_; end of file is true.
    bool readPage();
    // 1 a packet, 0 the end of the file (after looping when allowed), -1 an error.
    int nextPacket(ogg_packet& packet, bool rewindAtEnd);
    void rewind();
    void startThread();
    void decodeLoop();
    // Reads packets until `count` frames wait in ahead_ or the file ends.
    void readAhead(int count);
    // Of the first `count` frames waiting, the one decoding starts at: the last key frame
    // among them, or the first when none is a key frame.
    int firstFrameToDecode(int count) const;
    void decodeOne(CFramePacket& frame);
    // The caller holds lock_; false when the companion cannot give this frame.
    void convertFrame();
    void requestFrames(int requested);
    // Waits until every requested frame is decoded or playback stopped.
    void waitForRequested(std::unique_lock<std::mutex>& lock);
    void openCompanion(const CFilePtr& file);

    VideoClock clock_;
    SurfacePtr surface_;
    CFilePtr file_;
    bool loop_ = false;
    ogg_sync_state sync_ {};
    ogg_stream_state stream_ {};
    ogg_page page_ {};
    th_info info_ {};
    th_comment comment_ {};
    th_setup_info* setup_ = nullptr;
    th_dec_ctx* decoder_ = nullptr;
    bool syncReady_ = false;
    bool streamReady_ = false;
    int serial_ = 0;
    float frameDuration_ = 0.0f;
    int framesPerSecond_ = 0;
    std::int32_t delayMargin_ = -1;
    std::uint32_t startTime_ = 0;
    bool started_ = false;
    std::uint32_t lastUpdate_ = 0;
    int decoded_ = 0;
    int requested_ = 0;
    bool newFrame_ = false;
    bool stopped_ = false;
    bool opened_ = false;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
    std::unique_ptr<CTheora> companion_;
    std::deque<CFramePacket> ahead_;
};

} // namespace velmora
