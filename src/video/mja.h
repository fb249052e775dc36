// CMja: the engine's own video format, a sequence of JPEG frames with optional JPEG alpha.
#pragma once

#include "render/jpeg_loader.h"
#include "render/video_layer.h"
#include "video/video_clock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// What the header and frame table of an .mja file say, each field checked against the file.
struct CMjaTable {
    struct Frame {
        std::int64_t colourPosition = 0;
        std::uint32_t colourSize = 0;
        std::uint32_t alphaSize = 0;
    };
    bool hasAlpha = false;
    std::uint32_t framesPerSecond = 0;
    std::vector<Frame> frames;
    std::uint32_t largestColour = 0;
    std::uint32_t largestAlpha = 0;
};

// Error flag, with the reason in `error`: a wrong signature, a frame rate of 0 or over 1000,
// no frame, a size of 0, or a frame that runs past the end of the file. Up to three stray
// bytes after the last frame are ignored (too short to hold a size).
bool readMjaTable(CFile& file, CMjaTable& table, std::string& error);

class CMja : public IVideoLayer {
public:
    explicit CMja(VideoClock clock);

    bool open(SurfacePtr surface, CFilePtr file, bool loop) override;
    void update() override;
    bool isPlaying() const override { return frameDuration_ > 0.0f; }
    // Frames are never skipped: each is a whole picture.
    void setDelayMargin(std::int32_t) override { }

    const CMjaTable& getTable() const { return table_; }
    // The frame the surface holds, -1 before the first.
    int getShownFrame() const { return shown_; }
    // How many frames were decoded so far (frame 0 by open included).
    int getDecodeCount() const { return decodeCount_; }

private:
    bool decodeFrame(int index);

    VideoClock clock_;
    CJpg jpeg_;
    SurfacePtr surface_;
    CFilePtr file_;
    bool loop_ = false;
    std::uint32_t startTime_ = 0;
    bool started_ = false;
    float frameDuration_ = 0.0f;
    CMjaTable table_;
    std::vector<std::uint8_t> colour_;
    std::vector<std::uint8_t> alpha_;
    int shown_ = -1;
    int decodeCount_ = 0;
};

} // namespace velmora
