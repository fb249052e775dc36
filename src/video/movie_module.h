// CMovieModule: the full-window movie of `video` without `id`, shown over the stage while
// the interpreter waits in its Video status; sound goes through the engine's mixer.
#pragma once

#include "script/velmora_modules.h"
#include "sound/mixer.h"
#include "stage/stage.h"
#include "video/movie_decoder.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace velmora {

class CVelmoraVariables;

class CMovieModule : public IVideoModule {
public:
    // factory may be empty (no media library): every movie is refused. mixer may be null.
    CMovieModule(CStage& stage, CVelmoraVariables& variables, MovieDecoderFactory factory,
        std::shared_ptr<CMixer> mixer);
    ~CMovieModule() override;

    // Error flag, logged: the movie cannot be played. skipMode is kept for the interpreter.
    bool play(const std::string& path, int skipMode);
    // Advances to the frame due at the stage clock's time; the end of the movie stops it.
    bool isPlaying() override;
    int skipMode() override { return skipMode_; }
    void stop() override;

    // The frames shown so far (tests).
    int getShownFrames() const { return shown_; }

private:
    void advance();
    void feedAudio();
    void placeScreen();

    CStage& stage_;
    CVelmoraVariables& variables_;
    MovieDecoderFactory factory_;
    std::shared_ptr<CMixer> mixer_;
    std::unique_ptr<IMovieDecoder> decoder_;
    SurfacePtr frame_;
    DisplayObjectPtr screen_;
    std::shared_ptr<CSoundVoice> voice_;
    std::deque<std::int16_t> pendingAudio_;
    std::uint32_t voiceWritten_ = 0; // bytes written into the voice's ring so far (wrapping)
    std::uint64_t audioBytesWritten_ = 0;
    std::uint32_t startTime_ = 0;
    std::uint32_t lastAdvance_ = 0;
    bool started_ = false;
    int shown_ = 0;
    int skipMode_ = 1;
};

} // namespace velmora
