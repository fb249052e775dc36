// "pluto": persist and unpersist of Lua values in the engine's own versioned format.
#pragma once

#include <string>

struct lua_State;

namespace velmora {

// Opens the library as the global table "pluto" (persist, unpersist); may raise, so call it
// inside a protected call.
void openPluto(lua_State* state);

// In a fresh state: unpersists data with empty permanents; true on a Lua error (message in
// error). On success reencoded receives the value persisted again.
bool plutoUnpersistData(const std::string& data, std::string& error, std::string& reencoded);

} // namespace velmora
