// The persistence library. Data: "VLP" and a version byte, then one value:
//   0 nil, 1 false, 2 true, 3 number (8 bytes, IEEE double, little-endian),
//   4 string (length, bytes), 5 table (metatable value, entry count, key/value pairs),
//   6 reference to the n-th table of this data (from 1), 7 permanent (its key value).
// Lengths and counts are LEB128 numbers below 2^31. Written in C style: errors are Lua errors
// raised through these frames, so nothing here owns anything with a destructor.
#include "script/lua/lua_pluto.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace velmora {
namespace {

// Written first, together with kVersion, so unpersist can reject any string not produced here
// before it decodes a value.
constexpr char kMagic[3] = { 'V', 'L', 'P' };
constexpr unsigned char kVersion = 1;
// Limits the nesting of tables and metatables in both directions, so deep data ends in a Lua error
// instead of exhausting the C stack.
constexpr int kMaxDepth = 200;
constexpr const char* kBufferClass = "velmora.pluto.buffer";

// The enumerator values are the tag bytes written to the data, so reordering or inserting entries
// changes the format.
enum TAG : unsigned char {
    TAG_NIL,
    TAG_FALSE,
    TAG_TRUE,
    TAG_NUMBER,
    TAG_STRING,
    TAG_TABLE,
    TAG_REFERENCE,
    TAG_PERMANENT,
};

// The output, a userdata whose __gc frees the bytes if an error abandons it.
struct CBuffer {
    // Heap bytes from realloc, null until the first put; size bytes of capacity are in use.
    char* data;
    size_t size;
    size_t capacity;
};

// Runs as __gc on the buffer userdata; it resets the fields after freeing, so a second call only
// frees null.
int freeBuffer(lua_State* L)
{
    auto* buffer = static_cast<CBuffer*>(luaL_checkudata(L, 1, kBufferClass));
    std::free(buffer->data);
    buffer->data = nullptr;
    buffer->size = buffer->capacity = 0;
    return 0;
}

// State of one persist call. permanents and seen are absolute stack indexes (1 and 3) that stay
// valid because every recursion pushes above them.
struct CPersist {
    lua_State* L;
    int permanents; // 0 when none
    int seen;
    CBuffer* buffer;
    // Last id handed out: the n-th table written gets id n, the same order in which unpersist
    // numbers the tables it creates.
    int nextId;
    // Current nesting level, which is also the number of valid entries in keys.
    int depth;
    int keys[kMaxDepth + 1]; // stack index of each level's key; 0 for a metatable
};

// Doubles the capacity, starting from 256, until length fits: with size 250, capacity 256 and
// length 10 it grows to 512. The SIZE_MAX >> 2 test stops before a doubling could wrap around.
void put(CPersist& p, const void* bytes, size_t length)
{
    CBuffer& b = *p.buffer;
    if (length > b.capacity - b.size) {
        size_t capacity = b.capacity ? b.capacity : 256;
        while (capacity - b.size < length) {
            if (capacity > (SIZE_MAX >> 2))
                luaL_error(p.L, "pluto.persist: out of memory");
            capacity *= 2;
        }
        // If realloc fails the old block is still held by the buffer, and its __gc frees it.
        char* grown = static_cast<char*>(std::realloc(b.data, capacity));
        if (!grown)
            luaL_error(p.L, "pluto.persist: out of memory");
        b.data = grown;
        b.capacity = capacity;
    }
    std::memcpy(b.data + b.size, bytes, length);
    b.size += length;
}

void putByte(CPersist& p, unsigned char byte)
{
    put(p, &byte, 1);
}

// Writes seven bits per byte, low group first, setting the top bit while more groups follow: 300
// becomes 0xAC 0x02. Values of 2^31 or more are refused, matching the limit takeCount enforces.
void putCount(CPersist& p, size_t value)
{
    if (value >= (size_t(1) << 31))
        luaL_error(p.L, "pluto.persist: too large to persist");
    do {
        unsigned char byte = value & 0x7F;
        value >>= 7;
        if (value)
            byte |= 0x80;
        putByte(p, byte);
    } while (value);
}

// Copies the double's bits and emits them least significant byte first, so the output is
// little-endian on any host.
void putNumber(CPersist& p, lua_Number number)
{
    double value = number;
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    put(p, bytes, 8);
}

// Raises an error naming the path from the persisted root to the value at index.
[[noreturn]] void refuseValue(CPersist& p, int index)
{
    lua_State* L = p.L;
    const char* type = luaL_typename(L, index);
    lua_checkstack(L, 4);
    lua_pushliteral(L, "root");
    // Appends one segment per level to "root", reading each level's key from the stack slot
    // recorded in keys; those slots are still live because the enclosing lua_next loops hold them.
    // A function inside a.b's metatable yields root.a.b.<metatable>.
    for (int level = 0; level < p.depth; ++level) {
        int key = p.keys[level];
        if (key == 0)
            lua_pushliteral(L, ".<metatable>");
        else if (lua_type(L, key) == LUA_TSTRING)
            lua_pushfstring(L, ".%s", lua_tostring(L, key));
        else if (lua_type(L, key) == LUA_TNUMBER)
            lua_pushfstring(L, "[%f]", lua_tonumber(L, key));
        else
            lua_pushfstring(L, "[<%s>]", luaL_typename(L, key));
        // Concatenating after each segment keeps at most two strings pushed, so the four slots
        // reserved above suffice at any depth.
        lua_concat(L, 2);
    }
    luaL_error(L, "pluto.persist: cannot persist a %s at %s", type, lua_tostring(L, -1));
    std::abort(); // luaL_error does not return
}

void persistValue(CPersist& p, int index);

// Records the key slot for refuseValue's path before recursing and restores the depth afterwards,
// so keys stays aligned with the current level.
void persistChild(CPersist& p, int keyIndex, int valueIndex)
{
    if (p.depth >= kMaxDepth)
        luaL_error(p.L, "pluto.persist: tables nested too deeply");
    p.keys[p.depth++] = keyIndex;
    persistValue(p, valueIndex);
    --p.depth;
}

void persistValue(CPersist& p, int index)
{
    lua_State* L = p.L;
    // Each level pushes a few values (a permanent key, a seen lookup, a metatable, an iteration
    // key and value), so room is checked on every call.
    luaL_checkstack(L, 6, "pluto.persist: tables nested too deeply");
    int type = lua_type(L, index);
    switch (type) {
    case LUA_TNIL:
        putByte(p, TAG_NIL);
        return;
    case LUA_TBOOLEAN:
        putByte(p, lua_toboolean(L, index) ? TAG_TRUE : TAG_FALSE);
        return;
    case LUA_TNUMBER:
        putByte(p, TAG_NUMBER);
        putNumber(p, lua_tonumber(L, index));
        return;
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        putByte(p, TAG_STRING);
        putCount(p, length);
        put(p, text, length);
        return;
    }
    default:
        break;
    }
    // Permanents are checked before seen, and a permanent is written only as its key and never
    // receives an id, so table ids stay in step with unpersist, which assigns none to permanents
    // either.
    if (p.permanents) {
        lua_pushvalue(L, index);
        lua_rawget(L, p.permanents);
        int keyType = lua_type(L, -1);
        if (keyType != LUA_TNIL) {
            // With keys limited to these types, the recursive call below writes the key through
            // the primitive cases and cannot recurse further.
            if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER && keyType != LUA_TBOOLEAN)
                luaL_error(L, "pluto.persist: a permanent's key must be a string, number or boolean");
            putByte(p, TAG_PERMANENT);
            persistValue(p, lua_gettop(L));
            lua_pop(L, 1);
            return;
        }
        lua_pop(L, 1);
    }
    // Only tables are ever stored in seen, so for other reference types the lookup is nil and they
    // reach refuseValue.
    lua_pushvalue(L, index);
    lua_rawget(L, p.seen);
    if (lua_type(L, -1) == LUA_TNUMBER) {
        putByte(p, TAG_REFERENCE);
        putCount(p, static_cast<size_t>(lua_tonumber(L, -1)));
        lua_pop(L, 1);
        return;
    }
    lua_pop(L, 1);
    if (type != LUA_TTABLE)
        refuseValue(p, index);

    // The id is stored before the contents are written, so a table holding itself, such as t.self
    // = t, is written as table 1 whose entry value is reference 1.
    lua_pushvalue(L, index);
    lua_pushnumber(L, ++p.nextId);
    lua_rawset(L, p.seen);
    putByte(p, TAG_TABLE);
    // The metatable is persisted as a child with key slot 0, which refuseValue shows as
    // <metatable>; a table without one gets a nil in that place.
    if (lua_getmetatable(L, index)) {
        persistChild(p, 0, lua_gettop(L));
        lua_pop(L, 1);
    } else {
        putByte(p, TAG_NIL);
    }
    // The count must come before the pairs, so the table is walked once only to count them.
    size_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        ++count;
        lua_pop(L, 1);
    }
    putCount(p, count);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        int top = lua_gettop(L);
        // The key's slot is the path label for both the key and its value; popping the value
        // afterwards leaves the key for lua_next to resume from.
        persistChild(p, top - 1, top - 1);
        persistChild(p, top - 1, top);
        lua_pop(L, 1);
    }
}

int persist(lua_State* L)
{
    // Argument 1 is an optional table mapping values to permanent keys; argument 2 is the value to
    // persist.
    if (!lua_isnoneornil(L, 1))
        luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    // Fixes the layout 1 permanents, 2 value, 3 seen, 4 buffer, on which the indexes in CPersist
    // rely.
    lua_settop(L, 2);
    lua_newtable(L); // 3: seen tables -> id
    // Keeping the bytes in a userdata on the stack lets its __gc free them if an error unwinds
    // this frame; on success lua_pushlstring copies them out and the userdata is collected later.
    auto* buffer = static_cast<CBuffer*>(lua_newuserdata(L, sizeof(CBuffer))); // 4
    buffer->data = nullptr;
    buffer->size = buffer->capacity = 0;
    luaL_getmetatable(L, kBufferClass);
    lua_setmetatable(L, -2);
    CPersist p {};
    p.L = L;
    p.permanents = lua_istable(L, 1) ? 1 : 0;
    p.seen = 3;
    p.buffer = buffer;
    put(p, kMagic, sizeof kMagic);
    putByte(p, kVersion);
    persistValue(p, 2);
    lua_pushlstring(L, buffer->data, buffer->size);
    return 1;
}

// Decoding reads data front to back through position; ids is stack index 3, a table from id to
// table, and nextId counts the tables created so far.
struct CUnpersist {
    lua_State* L;
    const unsigned char* data;
    size_t size;
    size_t position;
    int permanents;
    int ids;
    int nextId;
    int depth;
};

[[noreturn]] void damaged(CUnpersist& u, const char* what)
{
    luaL_error(u.L, "pluto.unpersist: damaged data (%s at byte %d)", what, static_cast<int>(u.position));
    std::abort();
}

unsigned char takeByte(CUnpersist& u)
{
    if (u.position >= u.size)
        damaged(u, "unexpected end");
    return u.data[u.position++];
}

// Reads at most five groups (35 bits) and requires a result below 2^31, mirroring putCount; a
// sixth continuation byte is reported as damage.
size_t takeCount(CUnpersist& u)
{
    size_t value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        unsigned char byte = takeByte(u);
        value |= static_cast<size_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            if (value >= (size_t(1) << 31))
                damaged(u, "count too large");
            return value;
        }
    }
    damaged(u, "count too long");
}

void unpersistValue(CUnpersist& u);

void unpersistChild(CUnpersist& u)
{
    if (u.depth >= kMaxDepth)
        damaged(u, "tables nested too deeply");
    ++u.depth;
    unpersistValue(u);
    --u.depth;
}

void unpersistValue(CUnpersist& u)
{
    lua_State* L = u.L;
    luaL_checkstack(L, 6, "pluto.unpersist: tables nested too deeply");
    unsigned char tag = takeByte(u);
    switch (tag) {
    case TAG_NIL:
        lua_pushnil(L);
        return;
    case TAG_FALSE:
    case TAG_TRUE:
        lua_pushboolean(L, tag == TAG_TRUE);
        return;
    case TAG_NUMBER: {
        // The length is checked before reading, so a truncated number never reads past size; bytes
        // are reassembled least significant first, matching putNumber.
        if (u.size - u.position < 8)
            damaged(u, "unexpected end");
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= static_cast<uint64_t>(u.data[u.position + i]) << (8 * i);
        u.position += 8;
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        lua_pushnumber(L, value);
        return;
    }
    case TAG_STRING: {
        size_t length = takeCount(u);
        // Comparing with the remaining bytes, rather than adding length to position, cannot
        // overflow.
        if (length > u.size - u.position)
            damaged(u, "string longer than the data");
        lua_pushlstring(L, reinterpret_cast<const char*>(u.data + u.position), length);
        u.position += length;
        return;
    }
    case TAG_TABLE: {
        // The table gets its id before its children are read, so a reference to itself inside it
        // resolves.
        lua_newtable(L);
        int table = lua_gettop(L);
        lua_pushvalue(L, table);
        lua_rawseti(L, u.ids, ++u.nextId);
        unpersistChild(u);
        // The metatable, or nil, stays in this slot while the entries are read and is applied only
        // after them.
        int metatable = lua_gettop(L);
        if (!lua_isnil(L, metatable) && !lua_istable(L, metatable))
            damaged(u, "metatable is not a table");
        size_t count = takeCount(u);
        // Every entry takes at least two bytes: a larger count cannot be honest.
        if (count > (u.size - u.position) / 2)
            damaged(u, "entry count larger than the data");
        for (size_t i = 0; i < count; ++i) {
            unpersistChild(u);
            // A Lua table cannot hold a nil or NaN key and rawset would raise on one, so such keys
            // are reported as damage instead.
            if (lua_isnil(L, -1)
                || (lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) != lua_tonumber(L, -1)))
                damaged(u, "nil or NaN key");
            unpersistChild(u);
            lua_rawset(L, table);
        }
        if (lua_istable(L, metatable))
            lua_setmetatable(L, table);
        else
            lua_pop(L, 1);
        return;
    }
    case TAG_REFERENCE: {
        size_t id = takeCount(u);
        // Ids start at 1, and ids above nextId would name tables not yet created.
        if (id == 0 || id > static_cast<size_t>(u.nextId))
            damaged(u, "reference to an unknown table");
        lua_rawgeti(L, u.ids, static_cast<int>(id));
        return;
    }
    case TAG_PERMANENT: {
        // The key is decoded as an ordinary value and looked up in permanents, which here maps key
        // to value; rawget replaces the key on the stack with the result.
        unpersistChild(u);
        if (!u.permanents || lua_isnil(L, -1))
            damaged(u, "permanent not found");
        lua_rawget(L, u.permanents);
        if (lua_isnil(L, -1))
            damaged(u, "permanent not found");
        return;
    }
    default:
        damaged(u, "unknown value tag");
    }
}

// Argument 1 is optional and maps keys back to values, the inverse of persist's table; the layout
// is 1 permanents, 2 data, 3 ids, and one decoded value is returned.
int unpersist(lua_State* L)
{
    if (!lua_isnoneornil(L, 1))
        luaL_checktype(L, 1, LUA_TTABLE);
    size_t size = 0;
    const char* data = luaL_checklstring(L, 2, &size);
    lua_settop(L, 2);
    lua_newtable(L); // 3: id -> table
    CUnpersist u {};
    u.L = L;
    u.data = reinterpret_cast<const unsigned char*>(data);
    u.size = size;
    u.permanents = lua_istable(L, 1) ? 1 : 0;
    u.ids = 3;
    // Data needs the three magic bytes and the version byte; values start at offset 4.
    if (size < 4 || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return luaL_error(L, "pluto.unpersist: not persisted data");
    if (static_cast<unsigned char>(data[3]) != kVersion)
        return luaL_error(L, "pluto.unpersist: unsupported version %d", static_cast<unsigned char>(data[3]));
    u.position = 4;
    unpersistValue(u);
    // Bytes left after the one value make the whole input damaged, so valid data has exactly one
    // reading.
    if (u.position != u.size)
        damaged(u, "trailing bytes");
    return 1;
}

const luaL_Reg kFunctions[] = {
    { "persist", &persist },
    { "unpersist", &unpersist },
    { nullptr, nullptr },
};

// Passed to fuzzBody through lua_cpcall; error and reencoded point to strings anchored in the
// registry, with explicit lengths because they may contain zero bytes.
struct CFuzzRequest {
    const std::string* data;
    const char* error;
    size_t errorLength;
    const char* reencoded;
    size_t reencodedLength;
};

// The body's stack is gone once lua_cpcall returns, so a text it hands out is kept alive
// from the registry until the state closes (Lua 5.1 never moves a string).
const char* keepText(lua_State* L, const char* key, size_t& length)
{
    const char* text = lua_tolstring(L, -1, &length);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, key);
    return text;
}

// Unpersists the data with an empty permanents table under lua_pcall, saving any message, then
// persists the result again; an error in that second step is not caught here and reaches
// lua_cpcall.
int fuzzBody(lua_State* L)
{
    auto* request = static_cast<CFuzzRequest*>(lua_touserdata(L, 1));
    openPluto(L);
    lua_getglobal(L, "pluto");
    int pluto = lua_gettop(L);
    lua_getfield(L, pluto, "unpersist");
    lua_newtable(L);
    lua_pushlstring(L, request->data->data(), request->data->size());
    if (lua_pcall(L, 2, 1, 0) != 0) {
        request->error = keepText(L, "velmora.pluto.error", request->errorLength);
        return 0;
    }
    int value = lua_gettop(L);
    lua_getfield(L, pluto, "persist");
    lua_newtable(L);
    lua_pushvalue(L, value);
    lua_call(L, 2, 1);
    request->reencoded = keepText(L, "velmora.pluto.reencoded", request->reencodedLength);
    return 0;
}

} // namespace

// The buffer metatable is registered first so that luaL_getmetatable in persist finds it;
// luaL_register leaves the library table on the stack, hence the final pop.
void openPluto(lua_State* L)
{
    luaL_newmetatable(L, kBufferClass);
    lua_pushcfunction(L, &freeBuffer);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    luaL_register(L, "pluto", kFunctions);
    lua_pop(L, 1);
}

// Returns true on failure: no state, an error escaping fuzzBody (message taken from the stack), or
// an unpersist error saved by fuzzBody. Texts are copied into the strings before lua_close frees
// them.
bool plutoUnpersistData(const std::string& data, std::string& error, std::string& reencoded)
{
    lua_State* L = luaL_newstate();
    if (!L) {
        error = "no memory for a Lua state";
        return true;
    }
    CFuzzRequest request { &data, nullptr, 0, nullptr, 0 };
    bool failed = lua_cpcall(L, &fuzzBody, &request) != 0;
    if (failed) {
        const char* message = lua_tostring(L, -1);
        error = message ? message : "error";
    } else if (request.error) {
        error.assign(request.error, request.errorLength);
        failed = true;
    } else if (request.reencoded) {
        reencoded.assign(request.reencoded, request.reencodedLength);
    }
    lua_close(L);
    return failed;
}

} // namespace velmora
