// IVideoLayer: a video that decodes its frames into a surface an image layer shows.
#pragma once

#include "render/surface.h"
#include "storage/file.h"

#include <cstdint>
#include <memory>

namespace velmora {

class IVideoLayer {
public:
    virtual ~IVideoLayer() = default;
    // Error flag. Takes an opened file and the surface frames go to; prepares playback.
    virtual bool open(SurfacePtr surface, CFilePtr file, bool loop) = 0;
    // Shows the frame due now; called each time the video's layer is processed or drawn.
    virtual void update() = 0;
    // False once playback has ended without loop, or was stopped.
    virtual bool isPlaying() const = 0;
    // Lateness in ms allowed before frames are skipped; -1 never skips.
    virtual void setDelayMargin(std::int32_t milliseconds) = 0;
};

using VideoLayerPtr = std::shared_ptr<IVideoLayer>;

} // namespace velmora
