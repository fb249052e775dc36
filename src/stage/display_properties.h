// Setting display properties from the parameters of a tag (lyprop and property holders).
#pragma once

#include "script/script_block.h"
#include "stage/display_object.h"

namespace velmora {

// Reads left, top, alpha (0..255), anchorx, anchory, rotate (degrees), xscale, yscale
// (percent), reversex, reversey, clip ("x,y,w,h"), layermode, negative, grayscale,
// colormultiply (hex) and visible, each only when present, and applies them in that
// order. A malformed clip or an unknown layer mode leaves that property as it is.
void applyDisplayProperties(IDisplayObject& object, const CScriptBlock::Params& params);
void applyDisplayProperties(IDisplayObject& object, const CScriptBlock& tag);

} // namespace velmora
