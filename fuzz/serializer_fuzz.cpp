// Fuzz target: the serializer's trailer and inline readers over arbitrary bytes.
#include "storage/serializer.h"

#include <cstdint>
#include <cstring>

namespace {

// Writes and reads the same two keys, 1 and 2, so anything it serializes reads back into the same
// fields.
struct Leaf : velmora::ISerializable {
    int32_t number = 0;
    std::string text;
    void serialize(velmora::CSerializer& s) const override
    {
        s.serialize(1, number);
        s.serialize(2, text);
    }
    void deserialize(velmora::CSerializer& s) override
    {
        s.deserialize(1, number);
        s.deserialize(2, text);
    }
};

// Holds a vector of serializables, a map of int vectors, a shared pointer, a list, a bool and a
// float, each under its own key from 1 to 6, with matching keys on both sides.
struct Node : velmora::ISerializable {
    std::vector<Leaf> leaves;
    std::map<std::string, std::vector<int32_t>> table;
    std::shared_ptr<Leaf> single;
    std::list<std::string> names;
    bool flag = false;
    float value = 0;
    void serialize(velmora::CSerializer& s) const override
    {
        s.serialize(1, flag);
        s.serialize(2, leaves);
        s.serialize(3, table);
        s.serialize(4, single);
        s.serialize(5, names);
        s.serialize(6, value);
    }
    void deserialize(velmora::CSerializer& s) override
    {
        s.deserialize(1, flag);
        s.deserialize(2, leaves);
        s.deserialize(3, table);
        s.deserialize(4, single);
        s.deserialize(5, names);
        s.deserialize(6, value);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // CMemory takes a uint32_t size, so larger inputs are skipped rather than truncated by the
    // cast below.
    if (size > UINT32_MAX)
        return 0;
    // Four runs per input: each layout, with and without keyless mode, each on its own copy of the
    // bytes and a new reader.
    for (int layout : { velmora::CSerializer::LAYOUT_TRAILER, velmora::CSerializer::LAYOUT_INLINE }) {
        for (bool keyless : { false, true }) {
            auto memory = std::make_shared<velmora::CMemory>(static_cast<uint32_t>(size));
            if (size > 0)
                std::memcpy(memory->data(), data, size);
            velmora::CSerializer reader;
            reader.setKeyless(keyless);
            // The result is not checked, so the deserialize calls below run whether or not
            // beginRead accepted the header.
            reader.beginRead(layout, memory);
            Node node;
            std::vector<Node> more;
            // Key 1 reads a single Node and key 2 a vector of them, so nested containers are also
            // read inside a container.
            reader.deserialize(1, node);
            reader.deserialize(2, more);
        }
    }
    return 0;
}
