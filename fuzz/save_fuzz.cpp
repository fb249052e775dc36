// Fuzz target: the save container and the game-save reader over arbitrary file bytes.
#include "save/save_container.h"
#include "save/save_data.h"
#include "save/save_state.h"
#include "script/variable_store.h"

#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace velmora;
    // The static initializer runs only on the first input, so the tween-info serializer is
    // registered once per process before any save is read, however many inputs a run feeds in.
    static const bool registered = [] {
        registerExtension(std::make_shared<CSaveData::CTweenInfoSerializer>());
        return true;
    }();
    (void)registered;
    save_container::Decoded decoded;
    std::string error;
    // A true result from decode or beginRead is an error and ends the run here.
    if (save_container::decode(data, size, decoded, error))
        return 0;
    // The decoded payload is copied into a fresh CMemory of the same size, which the serializer
    // then reads from.
    auto memory = std::make_shared<CMemory>(static_cast<uint32_t>(decoded.data.size()));
    if (!decoded.data.empty())
        std::copy(decoded.data.begin(), decoded.data.end(), memory->data());
    CSerializer serializer;
    if (serializer.beginRead(decoded.layout, memory))
        return 0;
    CGameState state;
    // The game state is read first, then the variables under key 30 and the table of int sets
    // under key 1.
    state.read(serializer);
    CVelmoraVariables variables;
    serializer.deserialize(30, variables);
    std::map<std::string, std::set<int32_t>> readTable;
    serializer.deserialize(1, readTable);
    return 0;
}
