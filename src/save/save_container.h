// The save file container: "BOW", a kind byte, a version, the length and a zlib stream of
// serializer bytes. Pure byte functions, so the reader can be tested and fuzzed alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

namespace save_container {

constexpr char KIND_GAME = 'S';
constexpr char KIND_GLOBAL = 'G';
constexpr char KIND_SYSTEM = 'X';
constexpr int32_t VERSION = 1002;
constexpr std::size_t HEADER_SIZE = 12;
// No save of a real game comes near this; a larger stored length is a damaged or hostile file.
constexpr uint32_t MAX_DATA_SIZE = 256u << 20;

// Header and compressed body of the serializer bytes. Error flag (zlib refused).
bool encode(char kind, const uint8_t* data, std::size_t size, std::vector<uint8_t>& file);

struct Decoded {
    char kind = 0;
    int32_t version = 0;
    // Serializer layout of the bytes: 0 trailer, 1 inline (version 1000).
    int layout = 0;
    std::vector<uint8_t> data;
};

// Error flag, with the reason in `error`. Refuses anything but a whole, consistent file:
// a short header, a foreign signature or version, a stored length over the cap, and a zlib
// stream that ends before, after or without reaching exactly the stored length.
// `version` receives the file's version field whenever the signature matched.
bool decode(const uint8_t* file, std::size_t size, Decoded& out, std::string& error);

} // namespace save_container

} // namespace velmora
