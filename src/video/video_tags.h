// The `video` tag: layer videos (with `id`) and the full-window movie (without), and the
// one install call that registers it.
#pragma once

#include "sound/mixer.h"
#include "video/movie_decoder.h"

#include <memory>

namespace velmora {

class CMovieModule;
class CStage;
class CVelmora;

// Registers `video` on the stage it edits and makes the movie player the interpreter's video
// module. movieDecoders may be empty (movies are refused); mixer carries the movie's sound
// and may be null.
CMovieModule& installVideoModule(
    CVelmora& velmora, CStage& stage, MovieDecoderFactory movieDecoders, std::shared_ptr<CMixer> mixer);

} // namespace velmora
