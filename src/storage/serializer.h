// CSerializer: the keyed binary archive that saves, compiled scripts and archive indexes use.
#pragma once

#include "storage/binary_stream.h"
#include "storage/memory.h"

#include <any>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace velmora {

class CSerializer;

// Objects that outlive the program. Each member goes under a key of its own, numbered
// from 1 within the class; a number once used never changes meaning. Write at least one
// value before the first nested object.
class ISerializable {
public:
    virtual ~ISerializable() = default;
    virtual void serialize(CSerializer& serializer) const = 0;
    // Reads into an already constructed object; absent fields keep their values.
    virtual void deserialize(CSerializer& serializer) = 0;
};

// Writes and reads values whose type is only known at run time (a std::any holding,
// typically, a pointer to the object). Each returns true when it knew the held type.
class ISerializerExtension {
public:
    virtual ~ISerializerExtension() = default;
    virtual bool serialize(CSerializer& serializer, const std::any& value) = 0;
    virtual bool deserialize(CSerializer& serializer, std::any& value) = 0;
};

// The process-wide extension registry: appended to, never shrunk, tried in order.
void registerExtension(std::shared_ptr<ISerializerExtension> extension);
std::vector<std::shared_ptr<ISerializerExtension>> getExtensions();

namespace serializer_detail {
template <class T> struct IsSequence : std::false_type {
};
template <class T, class A> struct IsSequence<std::vector<T, A>> : std::true_type {
};
template <class T, class A> struct IsSequence<std::list<T, A>> : std::true_type {
};
template <class T, class A> struct IsSequence<std::deque<T, A>> : std::true_type {
};
template <class T, class C, class A> struct IsSequence<std::set<T, C, A>> : std::true_type {
};

template <class T> struct IsMap : std::false_type {
};
template <class K, class V, class C, class A> struct IsMap<std::map<K, V, C, A>> : std::true_type {
};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {
};

template <class T> struct PointerTarget {
    using type = void;
};
template <class T> struct PointerTarget<std::shared_ptr<T>> {
    using type = T;
};
template <class T> struct PointerTarget<std::unique_ptr<T>> {
    using type = T;
};

template <class T>
concept Scalar = std::is_arithmetic_v<T> || std::is_enum_v<T>;
template <class T>
concept Object = std::is_base_of_v<ISerializable, T>;
template <class T>
concept ObjectPointer = Object<typename PointerTarget<T>::type>;
template <class T>
concept Container = IsSequence<T>::value || IsMap<T>::value;
} // namespace serializer_detail

class CSerializer {
public:
    enum LAYOUT { LAYOUT_TRAILER = 0, LAYOUT_INLINE = 1 };

    // The minimum chunk size of the stream (save files pass their size hints).
    explicit CSerializer(uint32_t minimumChunkSize = 1024);
    ~CSerializer();
    CSerializer(const CSerializer&) = delete;
    CSerializer& operator=(const CSerializer&) = delete;

    // Writer. Key 0 means "no key": the value simply follows the previous one.
    void beginField(uint32_t key, bool openScope);
    // Writer: the innermost scope is done. Reader: leave the innermost object.
    void closeScope();
    // The body, the scope records and the trailer; null only if nothing at all was written.
    CMemoryPtr finish();
    // Back to a fresh, empty writer.
    void reset();
    // Keyless: no keys and no scopes, values strictly in sequence (in-memory copies only).
    void setKeyless(bool keyless) { keyless_ = keyless; }
    bool isKeyless() const { return keyless_; }

    // Reader. Error flag: true when the scope table of a trailer-layout memory is
    // damaged; every value then reads as absent and keeps its default.
    bool beginRead(int layout, CMemoryPtr memory);
    // True when the field is absent (the caller leaves its target alone). Otherwise the
    // position moves to the field and, with openScope, the object's scope is entered.
    bool findField(uint32_t key, bool openScope);
    // True once the reader met data it could not use (a value cut short, a count or a
    // string larger than the data, a broken object header or scope table).
    bool isDamaged() const { return damaged_; }

    template <class T> void serialize(uint32_t key, const T& value);
    template <class T> void deserialize(uint32_t key, T& target);

    // Raw access for values the table of kinds does not cover.
    void writeBytes(const void* bytes, uint32_t count) { stream_.write(bytes, count); }
    bool readBytes(void* destination, uint32_t count) { return stream_.read(destination, count); }
    CBinaryStream& getStream() { return stream_; }

private:
    // A scope the writer has open: where its data begins, and where its fields begin in
    // openFields_ (the fields of the scopes inside it follow, and go once those close).
    struct OpenScope {
        uint32_t base = 0;
        uint32_t firstField = 0;
    };
    // base: where the object's data begins (inline reader: where it ends); fields: key ->
    // absolute position of the value's first byte.
    struct Scope {
        uint32_t base = 0;
        std::unordered_map<uint32_t, uint32_t> fields;
    };
    // A scope as the reader sees it, with the objects nested directly inside it.
    struct ReadScope {
        Scope scope;
        std::vector<uint32_t> children; // indexes into readScopes_, ascending base
        uint32_t nextChild = 0;
        bool opened = false;
    };

    template <class T> void writeValue(const T& value);
    template <class T> void readValue(T& target);
    template <class T> static constexpr uint32_t minimumEncodedSize();
    void writeString(const std::string& value);
    void readString(std::string& target);
    void writeAny(const std::any& value);
    void readAny(std::any& target);
    bool readCount(uint32_t& count, uint32_t minimumElementSize);
    bool readTrailer();
    bool readInlineRoot();
    void buildScopeTree(std::vector<Scope>& records);
    void openTrailerScope(bool keyed);
    void openInlineScope();
    void pushReadScope(Scope scope);
    void markDamaged(const char* what);
    void clearWriter();

    CBinaryStream stream_;
    int layout_ = LAYOUT_TRAILER;
    bool keyless_ = false;
    bool reading_ = false;
    bool damaged_ = false;
    // Writer. A save holds thousands of small objects: their fields live in one flat list
    // rather than a table each, and a scope that closes goes straight into the words of
    // the scope table (base, field count, key and position pairs in key order).
    std::vector<OpenScope> openScopes_;
    std::vector<std::pair<uint32_t, uint32_t>> openFields_; // key, position
    std::vector<uint32_t> scopeTable_;
    uint32_t closedScopes_ = 0;
    std::vector<ReadScope> readScopes_;
    std::vector<uint32_t> readStack_; // reader: indexes into readScopes_, innermost last
};

// ---- inline and template definitions ----------------------------------------------------

inline void CSerializer::beginField(uint32_t key, bool openScope)
{
    if (openScopes_.empty())
        openScopes_.push_back(OpenScope {});
    const uint32_t position = stream_.getPosition();
    if (key != 0)
        openFields_.emplace_back(key, position);
    if (openScope)
        openScopes_.push_back(OpenScope { position, static_cast<uint32_t>(openFields_.size()) });
}

template <class T> constexpr uint32_t CSerializer::minimumEncodedSize()
{
    using namespace serializer_detail;
    if constexpr (std::is_same_v<T, bool>)
        return 1;
    else if constexpr (Scalar<T>)
        return sizeof(T);
    else if constexpr (std::is_same_v<T, std::string> || Container<T>)
        return 4;
    else
        return 0; // objects may legitimately write nothing in the body
}

template <class T> void CSerializer::writeValue(const T& value)
{
    using namespace serializer_detail;
    if constexpr (std::is_same_v<T, bool>) {
        const uint8_t byte = value ? 1 : 0;
        stream_.write(&byte, 1);
    } else if constexpr (Scalar<T>) {
        stream_.write(&value, sizeof(T));
    } else if constexpr (std::is_same_v<T, std::string>) {
        writeString(value);
    } else if constexpr (IsSequence<T>::value) {
        writeValue(static_cast<uint32_t>(value.size()));
        for (const typename T::value_type& element : value)
            serialize(0, element);
    } else if constexpr (IsMap<T>::value) {
        writeValue(static_cast<uint32_t>(value.size()));
        for (const auto& entry : value) {
            serialize(0, entry.first);
            serialize(0, entry.second);
        }
    } else {
        static_assert(sizeof(T) == 0, "CSerializer cannot write this type");
    }
}

template <class T> void CSerializer::readValue(T& target)
{
    using namespace serializer_detail;
    if constexpr (std::is_same_v<T, bool>) {
        uint8_t byte = 0;
        if (stream_.read(&byte, 1))
            markDamaged("value cut short");
        else
            target = byte != 0;
    } else if constexpr (Scalar<T>) {
        if (stream_.read(&target, sizeof(T)))
            markDamaged("value cut short");
    } else if constexpr (std::is_same_v<T, std::string>) {
        readString(target);
    } else if constexpr (IsSequence<T>::value) {
        using Element = typename T::value_type;
        target.clear();
        uint32_t count = 0;
        if (readCount(count, minimumEncodedSize<Element>()))
            return;
        for (uint32_t i = 0; i < count; ++i) {
            Element element {};
            deserialize(0, element);
            if constexpr (requires { target.push_back(std::move(element)); })
                target.push_back(std::move(element));
            else
                target.insert(std::move(element));
        }
    } else if constexpr (IsMap<T>::value) {
        using Key = typename T::key_type;
        using Mapped = typename T::mapped_type;
        target.clear();
        uint32_t count = 0;
        if (readCount(count, minimumEncodedSize<Key>() + minimumEncodedSize<Mapped>()))
            return;
        for (uint32_t i = 0; i < count; ++i) {
            Key key {};
            Mapped mapped {};
            deserialize(0, key);
            deserialize(0, mapped);
            target.insert_or_assign(std::move(key), std::move(mapped));
        }
    } else {
        static_assert(sizeof(T) == 0, "CSerializer cannot read this type");
    }
}

template <class T> void CSerializer::serialize(uint32_t key, const T& value)
{
    using namespace serializer_detail;
    if constexpr (Object<T> || ObjectPointer<T>) {
        if (!keyless_)
            beginField(key, true);
        if constexpr (Object<T>) {
            value.serialize(*this);
        } else if (value) {
            value->serialize(*this);
        } else {
            // There is no null marker: a null pointer is stored as a default object, so
            // keyless streams stay aligned and readers get what they would construct anyway.
            const typename PointerTarget<T>::type fallback {};
            fallback.serialize(*this);
        }
        if (!keyless_)
            closeScope();
    } else if constexpr (std::is_same_v<T, std::any>) {
        writeAny(value);
    } else {
        if (!keyless_)
            beginField(key, false);
        writeValue(value);
    }
}

template <class T> void CSerializer::deserialize(uint32_t key, T& target)
{
    using namespace serializer_detail;
    if constexpr (Object<T> || ObjectPointer<T>) {
        if (!keyless_ && findField(key, true))
            return;
        if constexpr (Object<T>) {
            target.deserialize(*this);
        } else {
            using Target = typename PointerTarget<T>::type;
            target = T(new Target());
            target->deserialize(*this);
        }
        if (!keyless_)
            closeScope();
    } else if constexpr (std::is_same_v<T, std::any>) {
        readAny(target);
    } else {
        if (!keyless_ && findField(key, false))
            return;
        readValue(target);
    }
}

} // namespace velmora
