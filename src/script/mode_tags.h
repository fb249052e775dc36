// Reading-mode tags: automode, skip, alreadyread.
#pragma once

namespace velmora {

class CVelmora;

void registerModeTags(CVelmora& velmora);

} // namespace velmora
