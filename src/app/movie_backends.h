// The compiled-in movie decoder: only the place that assembles the engine names backends.
#pragma once

#include "video/movie_decoder.h"

namespace velmora {

// FFmpeg's decoder when the build has it; empty otherwise (every movie is refused).
MovieDecoderFactory movieDecoderBackend();

} // namespace velmora
