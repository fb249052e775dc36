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
    // Counts what the player heard since the last frame; a player that ran past the sound
    // heard silence.
    void noteHeard();
    void takeAudio();
    void writeRing(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count);
    void clearRing(std::uint32_t offset, std::uint32_t count);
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
    // The sound in the voice's ring, in bytes: where the next bytes go, how many were
    // written and heard in all, where the player stood at the last look, and how many bytes
    // of decoded sound to drop because the player heard silence in their place.
    std::uint32_t writeAt_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t heard_ = 0;
    std::uint32_t lastPosition_ = 0;
    std::uint64_t dropBytes_ = 0;
    std::uint32_t lastFeedTime_ = 0;
    bool audioStarted_ = false;
    std::uint32_t startTime_ = 0;
    std::uint32_t lastAdvance_ = 0;
    bool started_ = false;
    int shown_ = 0;
    int skipMode_ = 1;
};

} // namespace velmora
