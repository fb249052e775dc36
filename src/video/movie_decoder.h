// IMovieDecoder: what the full-window player needs of a media library, and the backend slot.
#pragma once

#include "render/surface.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class IMovieDecoder {
public:
    virtual ~IMovieDecoder() = default;
    // Error flag, with a line in the log. path is a plain file of the operating system.
    virtual bool open(const std::string& path) = 0;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    // Milliseconds each frame is shown (the stream's average rate).
    virtual double getFrameDuration() const = 0;
    // Decodes the next picture into surface as A8R8G8B8 at the movie's size; false at the
    // end of the movie. Sound met on the way is kept for takeAudio.
    virtual bool nextFrame(ISurface& surface) = 0;
    // 0 without sound; the sound is 16-bit stereo at this rate.
    virtual std::uint32_t getSampleRate() const = 0;
    // Reads on until `frames` stereo frames of sound wait for takeAudio, the file ends or a
    // bounded number of pictures waits; the pictures read on the way wait for nextFrame.
    // Containers may store a picture's sound after it: the player reads ahead so that its
    // sound never runs dry between pictures.
    virtual void bufferAudio(std::size_t frames) = 0;
    // Moves the interleaved stereo samples decoded so far to the end of out.
    virtual void takeAudio(std::vector<std::int16_t>& out) = 0;
};

using MovieDecoderFactory = std::function<std::unique_ptr<IMovieDecoder>()>;

// The volume of s.videovol (0..1000) as an attenuation in hundredths of a decibel:
// 1000 or more is 0, 0 or less is -10000 (silence), otherwise 2000 x log10(v / 1000) rounded.
std::int32_t videoVolumeToAttenuation(std::int32_t volume);

// Where a movie of width x height goes in an area of areaWidth x areaHeight keeping its
// aspect ratio: full width with bars above and below when relatively wider, else full height.
struct MoviePlacement {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
MoviePlacement placeMovie(int width, int height, int areaWidth, int areaHeight);

} // namespace velmora
