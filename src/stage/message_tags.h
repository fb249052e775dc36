// The message tags: registration with the interpreter, and the scetween description reader.
#pragma once

#include "stage/text_layer.h"

namespace velmora {

class CScriptBlock;
class CStageModule;
class CVelmora;

// Registers print, rt, rp, scein, sceout, the font, line-rule, ruby, chgmsg and scetween
// tags, the link and glyph tags, slider and uidel, and the var queries about message layers. (`@` is a flow
// tag; it reveals through the stage module.)
void registerMessageTags(CVelmora& velmora, CStageModule& module);

// The description a scetween tag with mode "add" describes (param, ease, diff, delay,
// time or msec, randomdelay, and the direction its type implies).
CTextLayer::CTweenInfo parseTweenInfo(const CScriptBlock& tag);

} // namespace velmora
