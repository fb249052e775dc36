// Tags bound at registration to the object they edit, so no tag looks its target up.
#pragma once

#include "script/velmora.h"

#include <string>
#include <utility>

namespace velmora {

template <class Target>
void registerBoundTag(CVelmora& velmora, Target& target, std::string name,
    void (*handler)(Target&, CVelmora&, CScriptBlock&, bool))
{
    velmora.registerTag(std::move(name),
        [&target, handler](CVelmora& v, CScriptBlock& tag, bool replay) { handler(target, v, tag, replay); });
}

} // namespace velmora
