// The sound tags: music on the BGM manager, effects and voices on SE channels, finish
// events, and the `var` query "get_sound_info".
#pragma once

namespace velmora {

class CVelmora;
class CMessageState;
class CSoundModule;

void registerSoundTags(CVelmora& velmora, CSoundModule& module, CMessageState* messages);

} // namespace velmora
