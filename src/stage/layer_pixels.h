// Pixel operations on layer surfaces (lyedit), surface copies and scaling, script colours.
#pragma once

#include "render/renderer.h"

#include <cstdint>
#include <string>

namespace velmora {

// The colours of lyc and lyedit: hexadecimal; six digits, or "0x"/"0X" and six digits,
// are opaque; any other text is AARRGGBB (so "ff00" is a fully transparent green).
std::uint32_t parseLayerColor(const std::string& text);

// Each edit needs a 4-byte surface with accessible rows; error flag otherwise (nothing changed).
bool isEditableSurface(ISurface& surface);
bool negatePixels(ISurface& surface);
bool grayPixels(ISurface& surface);
bool sepiaPixels(ISurface& surface);
// Every byte (alpha too) saturates at 255.
bool addColorPixels(ISurface& surface, std::uint32_t argb);
// B, G, R scaled by the colour's bytes / 256; alpha kept.
bool multiplyColorPixels(ISurface& surface, std::uint32_t argb);
// Alpha-blends image onto surface with its top-left corner at (left, top), clipped.
bool blendPixels(ISurface& surface, ISurface& image, int left, int top);

// A new surface of the renderer with the same size, format and pixels; null on failure.
SurfacePtr copySurface(const RendererPtr& renderer, ISurface& source);
// The picture resampled (bilinear) to width x height in the source's pixel format; null
// on failure or a size outside 1..ISurface::MAX_SIDE.
SurfacePtr scaleSurface(const RendererPtr& renderer, ISurface& source, int width, int height);

} // namespace velmora
