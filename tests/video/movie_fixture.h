// Movies with sound made at test time through FFmpeg's encoders: solid-colour pictures and a
// sine tone of known amplitude, in whichever container this FFmpeg can write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace velmora::test {

struct MovieFixture {
    int width = 64;
    int height = 48;
    int framesPerSecond = 25;
    int frames = 25;
    // Frame index -> the colour of the whole picture (0xRRGGBB); frameColour by default.
    std::function<std::uint32_t(int)> colour = {};
    int sampleRate = 48000;
    double toneHertz = 1000.0;
    // Peak of the tone in both channels, as a fraction of full scale.
    double toneAmplitude = 0.5;
    // Movie time in seconds -> whether the tone sounds then; always when empty.
    std::function<bool(double)> toneOn = {};
};

// Writes the movie into folder as stem + the container's extension (".mpg": MPEG-1 video and
// MPEG audio layer II in a program stream; else ".ogv": Theora and Vorbis) and returns the file
// name. Empty when this build cannot write one; why then says what is missing.
std::string writeMovieWithTone(const std::filesystem::path& folder, const std::string& stem,
    const MovieFixture& movie, std::string& why);

} // namespace velmora::test
