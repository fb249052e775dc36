// The movie decoder over FFmpeg's libraries: any container and codec they know, in process.
#pragma once

#include "video/movie_decoder.h"

#include <memory>

namespace velmora {

std::unique_ptr<IMovieDecoder> makeFfmpegMovieDecoder();

} // namespace velmora
