// Picks the movie decoder the build carries.
#include "app/movie_backends.h"

#ifdef VELMORA_HAVE_FFMPEG
#include "video/ffmpeg/ffmpeg_movie.h"
#endif

namespace velmora {

MovieDecoderFactory movieDecoderBackend()
{
#ifdef VELMORA_HAVE_FFMPEG
    return [] { return makeFfmpegMovieDecoder(); };
#else
    return {};
#endif
}

} // namespace velmora
