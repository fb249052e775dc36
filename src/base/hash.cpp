// SHA-1 over Boost's implementation and CRC-32 over zlib's (the faster of the two).
#include "base/hash.h"

#include <boost/uuid/detail/sha1.hpp>
#include <zlib.h>

namespace velmora {

struct CSha1::State {
    boost::uuids::detail::sha1 sha1;
};

CSha1::CSha1()
    : state_(std::make_unique<State>())
{
}

CSha1::~CSha1() = default;

void CSha1::update(const void* data, std::size_t size)
{
    if (size > 0)
        state_->sha1.process_bytes(data, size);
}

Sha1Digest CSha1::digest()
{
    boost::uuids::detail::sha1::digest_type words;
    state_->sha1.get_digest(words);
    state_ = std::make_unique<State>();
    // Boost hands out five 32-bit words; the standard digest is each word big-endian.
    Sha1Digest digest {};
    for (int i = 0; i < 5; ++i) {
        const uint32_t word = words[i];
        digest[i * 4 + 0] = static_cast<uint8_t>(word >> 24);
        digest[i * 4 + 1] = static_cast<uint8_t>(word >> 16);
        digest[i * 4 + 2] = static_cast<uint8_t>(word >> 8);
        digest[i * 4 + 3] = static_cast<uint8_t>(word);
    }
    return digest;
}

Sha1Digest computeSha1(const void* data, std::size_t size)
{
    CSha1 sha1;
    sha1.update(data, size);
    return sha1.digest();
}

Sha1Digest computeSha1(std::string_view bytes)
{
    return computeSha1(bytes.data(), bytes.size());
}

uint32_t computeCrc32(const void* data, std::size_t size, uint32_t crc)
{
    const auto* bytes = static_cast<const Bytef*>(data);
    uLong value = crc;
    // zlib takes uInt lengths: feed very large inputs in pieces.
    while (size > 0) {
        const uInt piece = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        value = crc32(value, bytes, piece);
        bytes += piece;
        size -= piece;
    }
    return static_cast<uint32_t>(value);
}

uint32_t computeCrc32(std::string_view bytes, uint32_t crc)
{
    return computeCrc32(bytes.data(), bytes.size(), crc);
}

} // namespace velmora
