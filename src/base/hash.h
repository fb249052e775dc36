// SHA-1 and CRC-32 digests shared by the pack archives and the script's `var` functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace velmora {

using Sha1Digest = std::array<uint8_t, 20>;

// Incremental SHA-1 (FIPS 180-4); the digest bytes come in their standard order.
class CSha1 {
public:
    CSha1();
    ~CSha1();
    CSha1(const CSha1&) = delete;
    CSha1& operator=(const CSha1&) = delete;

    void update(const void* data, std::size_t size);
    // Ends the computation; the object starts over afterwards.
    Sha1Digest digest();

private:
    struct State;
    std::unique_ptr<State> state_;
};

Sha1Digest computeSha1(const void* data, std::size_t size);
Sha1Digest computeSha1(std::string_view bytes);

// The zlib/PNG CRC-32; pass a previous result as `crc` to continue over more bytes.
uint32_t computeCrc32(const void* data, std::size_t size, uint32_t crc = 0);
uint32_t computeCrc32(std::string_view bytes, uint32_t crc = 0);

} // namespace velmora
