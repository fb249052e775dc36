// The keyed serializer: exact layout, round trips, versioning, inline reading, bad input.
#include "storage/serializer.h"

#include <cstring>
#include <gtest/gtest.h>

namespace velmora {
namespace {

// Copies a finished buffer into a vector so whole streams can be compared with EXPECT_EQ; a null
// memory gives an empty vector instead of being dereferenced.
std::vector<uint8_t> bytesOf(const CMemoryPtr& memory)
{
    return memory ? std::vector<uint8_t>(memory->data(), memory->data() + memory->size())
                  : std::vector<uint8_t> {};
}

// Builds a CMemory of exactly the given size and fills it, so tests can hand hand-built, truncated
// or corrupted byte streams to beginRead.
CMemoryPtr memoryOf(const std::vector<uint8_t>& bytes)
{
    auto memory = std::make_shared<CMemory>(static_cast<uint32_t>(bytes.size()));
    // The copy is skipped for empty input, where the vector's data() pointer may be null even
    // though zero bytes would be copied.
    if (!bytes.empty())
        std::memcpy(memory->data(), bytes.data(), bytes.size());
    return memory;
}

// Appends a 4-byte word least significant byte first, the order every word takes in the expected
// streams below; put32(out, 18) appends 18, 0, 0, 0.
void put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

enum class Mood : int32_t { Calm = 1, Angry = 7 };

// Both fields default to -1 rather than 0, so a test can tell a field left untouched by a missing
// key from one that was read as zero.
struct Point : ISerializable {
    int32_t x = -1;
    int32_t y = -1;
    Point() = default;
    Point(int32_t x, int32_t y)
        : x(x)
        , y(y)
    {
    }
    // Keys are counted per object: keys 1 and 2 land in the point's own scope record, so they
    // never collide with the keys of whatever holds the point.
    void serialize(CSerializer& s) const override
    {
        s.serialize(1, x);
        s.serialize(2, y);
    }
    void deserialize(CSerializer& s) override
    {
        s.deserialize(1, x);
        s.deserialize(2, y);
    }
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
    bool operator<(const Point& o) const { return x < o.x || (x == o.x && y < o.y); }
};

// Shape holds one member of each kind exercised here (string, nested object, several containers,
// bool, char, enum, unsigned, shared pointer and a vector of Shape itself), each under its own key
// from 1 to 13.
struct Shape : ISerializable {
    std::string name = "default";
    Point origin;
    std::vector<Point> points;
    std::map<std::string, int32_t> tags;
    std::list<std::string> labels;
    std::deque<float> weights;
    std::set<int32_t> ids;
    bool visible = false;
    char letter = '?';
    Mood mood = Mood::Calm;
    uint32_t colour = 0;
    std::shared_ptr<Point> anchor;
    std::vector<Shape> children;

    void serialize(CSerializer& s) const override
    {
        s.serialize(1, name);
        s.serialize(2, origin);
        s.serialize(3, points);
        s.serialize(4, tags);
        s.serialize(5, labels);
        s.serialize(6, weights);
        s.serialize(7, ids);
        s.serialize(8, visible);
        s.serialize(9, letter);
        s.serialize(10, mood);
        s.serialize(11, colour);
        s.serialize(12, anchor);
        s.serialize(13, children);
    }
    // Reads back the keys the writer used; as the versioning test shows, a key missing from the
    // stream leaves its member at the default.
    void deserialize(CSerializer& s) override
    {
        s.deserialize(1, name);
        s.deserialize(2, origin);
        s.deserialize(3, points);
        s.deserialize(4, tags);
        s.deserialize(5, labels);
        s.deserialize(6, weights);
        s.deserialize(7, ids);
        s.deserialize(8, visible);
        s.deserialize(9, letter);
        s.deserialize(10, mood);
        s.deserialize(11, colour);
        s.deserialize(12, anchor);
        s.deserialize(13, children);
    }
    // Two null anchors compare equal, a null anchor never equals a non-null one, and two non-null
    // anchors are compared by the points they hold rather than by address.
    bool operator==(const Shape& o) const
    {
        return name == o.name && origin == o.origin && points == o.points && tags == o.tags
            && labels == o.labels && weights == o.weights && ids == o.ids && visible == o.visible
            && letter == o.letter && mood == o.mood && colour == o.colour
            && (anchor ? o.anchor && *anchor == *o.anchor : !o.anchor) && children == o.children;
    }
};

// Readable failure messages: the fields, children nested.
void PrintTo(const Shape& shape, std::ostream* out)
{
    *out << "{name=" << shape.name << " origin=" << shape.origin.x << "," << shape.origin.y
         << " points=" << shape.points.size() << " tags=" << shape.tags.size()
         << " labels=" << shape.labels.size() << " weights=" << shape.weights.size()
         << " ids=" << shape.ids.size() << " visible=" << shape.visible << " letter=" << shape.letter
         << " mood=" << static_cast<int>(shape.mood) << " colour=" << shape.colour
         << " anchor=" << (shape.anchor ? std::to_string(shape.anchor->x) : "null") << " children=[";
    for (const Shape& child : shape.children)
        PrintTo(child, out);
    *out << "]}";
}

// Every Shape here, the nested ones included, gets a non-null anchor, because a null pointer reads
// back as a default object and operator== would count that as a difference.
Shape sampleShape()
{
    Shape shape;
    // The name carries bytes above 0x7F, so the round trip checks that a string's bytes come back
    // unchanged.
    shape.name = "window \x82\xA0";
    shape.origin = { 10, -20 };
    shape.points = { { 1, 2 }, { 3, 4 }, { 5, 6 } };
    // An empty string key and a negative value round trip as ordinary entries.
    shape.tags = { { "alpha", 255 }, { "", -1 } };
    shape.labels = { "one", "", "three" };
    shape.weights = { 0.5f, -2.25f };
    // The set is given out of order but sorts itself, so its elements are written as 3, 7, 9.
    shape.ids = { 9, 3, 7 };
    shape.visible = true;
    shape.letter = 'Z';
    shape.mood = Mood::Angry;
    // The colour uses the top bit, so the round trip covers the whole unsigned range.
    shape.colour = 0xFF00FF80u;
    shape.anchor = std::make_shared<Point>(42, 43);
    Shape child;
    child.name = "child";
    child.points = { { 7, 8 } };
    child.anchor = std::make_shared<Point>();
    Shape grandchild;
    grandchild.name = "grandchild";
    grandchild.anchor = std::make_shared<Point>(1, 1);
    child.children = { grandchild };
    // Apart from its anchor, this child keeps every default, "default" name included, so defaults
    // are round tripped too.
    Shape empty;
    empty.anchor = std::make_shared<Point>();
    shape.children = { child, empty };
    return shape;
}

// Writes the shape as key 1 of the root and returns the finished stream; with keyless set the body
// carries no keys and only the root record is written, so fields are found by order alone.
CMemoryPtr write(const Shape& shape, bool keyless = false)
{
    CSerializer writer;
    writer.setKeyless(keyless);
    writer.serialize(1, shape);
    return writer.finish();
}

// Callers pass the same keyless flag the writer used; the stream is read in the trailer layout and
// key 1 of the root goes into a default Shape.
Shape readBack(const CMemoryPtr& memory, bool keyless = false)
{
    CSerializer reader;
    reader.setKeyless(keyless);
    reader.beginRead(CSerializer::LAYOUT_TRAILER, memory);
    Shape shape;
    reader.deserialize(1, shape);
    return shape;
}

// With nothing written, finish still emits a full trailer of four words: scope count 1, the root's
// base 0, its field count 0, and offset 0, which is where the scope count begins.
TEST(Serializer, EmptyStreamFinishesAsSixteenExactBytes)
{
    CSerializer writer;
    EXPECT_EQ(
        bytesOf(writer.finish()), (std::vector<uint8_t> { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
}

// The string is a 4-byte length and its two bytes with no padding, so the point starts at 10;
// records come in closing order (point, then root), each as base, field count and key and absolute
// position pairs, and the stream ends with 18, where the trailer begins.
TEST(Serializer, KeyedValuesAndNestedScopeGiveTheTrailerLayout)
{
    CSerializer writer;
    writer.serialize(1, int32_t { 7 });
    writer.serialize(2, std::string("ab"));
    writer.serialize(3, Point { 5, 6 });
    std::vector<uint8_t> expected;
    put32(expected, 7); // 0: key 1
    put32(expected, 2); // 4: key 2
    expected.push_back('a');
    expected.push_back('b');
    put32(expected, 5); // 10: key 3, the point's scope
    put32(expected, 6); // 14
    put32(expected, 2); // 18: scope count
    put32(expected, 10); // the point, closed first
    put32(expected, 2);
    put32(expected, 1);
    put32(expected, 10);
    put32(expected, 2);
    put32(expected, 14);
    put32(expected, 0); // the root
    put32(expected, 3);
    put32(expected, 1);
    put32(expected, 0);
    put32(expected, 2);
    put32(expected, 4);
    put32(expected, 3);
    put32(expected, 10);
    put32(expected, 18); // where the scope count is
    EXPECT_EQ(bytesOf(writer.finish()), expected);
}

// Objects write their keys in any order and may write one twice: the scope record lists each
// key once, in key order, at its last position, and a reader finds the last value.
TEST(Serializer, ScopeRecordsSortKeysAndKeepTheLastWriteOfAKey)
{
    // Keys 40 down to 1 and then 17 again: a long scope written in descending order, ending with a
    // repeat.
    std::vector<uint32_t> manyDescending;
    for (uint32_t key = 40; key >= 1; --key)
        manyDescending.push_back(key);
    manyDescending.push_back(17);
    const std::vector<std::pair<const char*, std::vector<uint32_t>>> cases = {
        { "ascending", { 1, 2, 3 } },
        { "shuffled", { 3, 1, 2 } },
        { "repeated", { 2, 2, 1, 2 } },
        { "a long scope out of order", manyDescending },
    };
    for (const auto& [name, keys] : cases) {
        SCOPED_TRACE(name);
        CSerializer writer;
        std::map<uint32_t, uint32_t> last; // key -> position of its last write
        for (size_t i = 0; i < keys.size(); ++i) {
            // Each value is its index i and lands at 4 * i, so a key's recorded position divided
            // by 4 shows which write won; for "repeated" {2, 2, 1, 2} the writes sit at 0, 4, 8,
            // 12, key 1 maps to 8 and key 2 to 12, and key 2 reads 3.
            writer.serialize(keys[i], static_cast<int32_t>(i));
            last[keys[i]] = static_cast<uint32_t>(4 * i);
        }
        const CMemoryPtr memory = writer.finish();
        std::vector<uint8_t> trailer;
        // The expected trailer is one scope, the root, at base 0, its keys in ascending order as
        // std::map iterates them, then the body length, where the trailer starts.
        put32(trailer, 1);
        put32(trailer, 0);
        put32(trailer, static_cast<uint32_t>(last.size()));
        for (const auto& [key, position] : last) {
            put32(trailer, key);
            put32(trailer, position);
        }
        put32(trailer, static_cast<uint32_t>(4 * keys.size()));
        const std::vector<uint8_t> bytes = bytesOf(memory);
        ASSERT_EQ(bytes.size(), 4 * keys.size() + trailer.size());
        EXPECT_EQ(
            std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(4 * keys.size()), bytes.end()),
            trailer);
        CSerializer reader;
        // beginRead returns false for a readable stream; the only case asserting true below is a
        // null memory.
        ASSERT_FALSE(reader.beginRead(CSerializer::LAYOUT_TRAILER, memory));
        for (const auto& [key, position] : last) {
            int32_t value = -1;
            reader.deserialize(key, value);
            EXPECT_EQ(value, static_cast<int32_t>(position / 4)) << "key " << key;
        }
    }
}

// Scopes nested in scopes: each record holds only its own fields, sorted, the last write of
// a key winning also across the objects written between its writes; records come in
// closing order. The expected trailer comes from a plain model with a map per open scope.
TEST(Serializer, NestedScopeRecordsHoldTheirOwnFieldsInClosingOrder)
{
    // "vK": a 4-byte value under key K; "oK": open an object under key K; "c": close it.
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        { "a key written again after an object", { "v1", "o2", "v1", "v1", "c", "v1" } },
        { "an object under a key written as a value", { "v3", "o3", "v2", "c", "v4" } },
        { "deep and shuffled", { "v9", "o5", "v7", "o1", "v9", "v2", "c", "v4", "v4", "c", "v1" } },
        { "siblings under one key", { "v1", "o2", "v1", "c", "o2", "v2", "c" } },
        { "an empty object", { "v1", "o7", "c", "v6" } },
        { "a long nested scope out of order",
            { "v1", "o2", "v40", "v39", "v38", "v37", "v36", "v35", "v34", "v33", "v32", "v31", "v30", "v29",
                "v28", "v27", "v26", "v25", "v24", "v23", "v22", "v21", "v20", "v19", "v18", "v17", "v16",
                "v15", "v14", "v13", "v12", "v11", "v10", "v9", "v8", "v7", "v6", "v5", "v4", "v3", "v2",
                "v1", "v17", "c", "v3" } },
    };
    for (const auto& [name, script] : cases) {
        SCOPED_TRACE(name);
        CSerializer writer;
        // Mirrors one open scope: the body offset where it began and, for each key, the offset of
        // that key's last write.
        struct ModelScope {
            uint32_t base = 0;
            std::map<uint32_t, uint32_t> fields;
        };
        // Starts with the root at base 0; each script's "c" closes an earlier "o", so the root is
        // never popped inside the loop.
        std::vector<ModelScope> open(1);
        std::vector<ModelScope> closed;
        uint32_t position = 0;
        for (const std::string& step : script) {
            // "c" has no digits after its letter and gets key 0, which it does not use.
            const auto key = static_cast<uint32_t>(step.size() > 1 ? std::stoul(step.substr(1)) : 0);
            if (step[0] == 'v') {
                writer.beginField(key, false);
                const uint32_t value = position;
                writer.writeBytes(&value, 4);
                // A value's position is where its 4 bytes start, and writing that position as the
                // value keeps every write distinct.
                open.back().fields[key] = position;
                position += 4;
            } else if (step[0] == 'o') {
                writer.beginField(key, true);
                // An object's field position and its scope's base are both the offset where its
                // body begins; an empty object takes no bytes, so in "an empty object" key 7 and
                // the later key 6 both sit at 4, and the trailer is 2, then 4, 0, then 0, 3, (1,
                // 0), (6, 4), (7, 4), then 8.
                open.back().fields[key] = position;
                open.push_back(ModelScope { position, {} });
            } else {
                writer.closeScope();
                // Records are kept in closing order, so inner scopes precede the scopes holding
                // them.
                closed.push_back(open.back());
                open.pop_back();
            }
        }
        // The root is closed by finish and so comes after every nested record.
        closed.push_back(open.back());
        std::vector<uint8_t> trailer;
        put32(trailer, static_cast<uint32_t>(closed.size()));
        for (const ModelScope& scope : closed) {
            put32(trailer, scope.base);
            put32(trailer, static_cast<uint32_t>(scope.fields.size()));
            for (const auto& [key, at] : scope.fields) {
                put32(trailer, key);
                put32(trailer, at);
            }
        }
        put32(trailer, position);
        const std::vector<uint8_t> bytes = bytesOf(writer.finish());
        ASSERT_EQ(bytes.size(), position + trailer.size());
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + position, bytes.end()), trailer);
    }
}

// The keyless stream has no keys to look up, so reading it back checks that every nested value and
// container is read in exactly the order it was written.
TEST(Serializer, NestedObjectsAndContainersRoundTripKeyedAndKeyless)
{
    const Shape shape = sampleShape();
    EXPECT_EQ(readBack(write(shape)), shape);
    EXPECT_EQ(readBack(write(shape, true), true), shape);
}

// Key 3 after the two null pointers checks that later values still read correctly, which in
// keyless mode depends on the default objects taking their place in the sequence.
TEST(Serializer, NullPointerIsStoredAsADefaultObject)
{
    for (bool keyless : { false, true }) {
        SCOPED_TRACE(keyless ? "keyless" : "keyed");
        CSerializer writer;
        writer.setKeyless(keyless);
        writer.serialize(1, std::shared_ptr<Point>());
        writer.serialize(2, std::unique_ptr<Point>());
        writer.serialize(3, int32_t { 5 });
        CSerializer reader;
        reader.setKeyless(keyless);
        reader.beginRead(CSerializer::LAYOUT_TRAILER, writer.finish());
        std::shared_ptr<Point> shared;
        std::unique_ptr<Point> unique;
        int32_t after = 0;
        reader.deserialize(1, shared);
        reader.deserialize(2, unique);
        reader.deserialize(3, after);
        // Both pointers come back non-null, holding a default Point whose fields are -1.
        ASSERT_TRUE(shared && unique);
        EXPECT_EQ(*shared, Point {});
        EXPECT_EQ(*unique, Point {});
        EXPECT_EQ(after, 5);
    }
}

// Keys 5 and 6 appear nowhere: the body is just 9, 1, 2, and the trailer holds a single root
// record with no fields, ending with body length 12.
TEST(Serializer, KeylessWritesNoKeysOnlyTheRootRecord)
{
    CSerializer writer;
    writer.setKeyless(true);
    writer.serialize(5, int32_t { 9 });
    writer.serialize(6, Point { 1, 2 });
    std::vector<uint8_t> expected;
    put32(expected, 9);
    put32(expected, 1);
    put32(expected, 2);
    put32(expected, 1);
    put32(expected, 0);
    put32(expected, 0);
    put32(expected, 12);
    EXPECT_EQ(bytesOf(writer.finish()), expected);
}

// After reset the same writer yields the 16-byte empty stream, while the memory returned by the
// earlier finish still reads back in full.
TEST(Serializer, ResetMakesAFreshWriterAndTheFinishedMemorySurvives)
{
    CSerializer writer;
    writer.serialize(1, sampleShape());
    const CMemoryPtr first = writer.finish();
    writer.reset();
    EXPECT_EQ(writer.finish()->size(), 16u);
    EXPECT_EQ(readBack(first), sampleShape());
}

// A newer writer adds keys (one a nested object); an older reader ignores them, and the
// newer reader keeps its defaults on older data.
struct PointV2 : Point {
    // "unset" and (-5, -5) differ from every value written, so finding them after a read shows
    // their key was absent.
    std::string label = "unset";
    Point extra { -5, -5 };
    using Point::Point;
    // The base's keys 1 and 2 come first and the new keys 3 and 4 follow in the same scope; a
    // plain Point reader looks up only 1 and 2.
    void serialize(CSerializer& s) const override
    {
        Point::serialize(s);
        s.serialize(3, label);
        s.serialize(4, extra);
    }
    void deserialize(CSerializer& s) override
    {
        Point::deserialize(s);
        s.deserialize(3, label);
        s.deserialize(4, extra);
    }
};

TEST(Serializer, OlderAndNewerReadersSkipUnknownAndKeepDefaults)
{
    std::vector<PointV2> newer(3);
    for (int i = 0; i < 3; ++i) {
        newer[i].x = i;
        newer[i].y = 10 * i;
        newer[i].label = "n" + std::to_string(i);
        newer[i].extra = { 100 + i, 200 + i };
    }
    CSerializer writer;
    // The older reader reads each element as a plain Point and skips keys 3 and 4, the nested
    // extra included; key 2 after the vector still reading 77 shows the skipped data did not shift
    // later reads.
    writer.serialize(1, newer);
    writer.serialize(2, int32_t { 77 });
    CSerializer oldReader;
    oldReader.beginRead(CSerializer::LAYOUT_TRAILER, writer.finish());
    std::vector<Point> older;
    int32_t after = 0;
    oldReader.deserialize(1, older);
    oldReader.deserialize(2, after);
    EXPECT_EQ(older, (std::vector<Point> { { 0, 0 }, { 1, 10 }, { 2, 20 } }));
    EXPECT_EQ(after, 77);

    CSerializer oldWriter;
    oldWriter.serialize(1, std::vector<Point> { { 3, 4 } });
    CSerializer newReader;
    newReader.beginRead(CSerializer::LAYOUT_TRAILER, oldWriter.finish());
    std::vector<PointV2> read;
    // Elements read from an older stream keep the default label and extra.
    newReader.deserialize(1, read);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].x, 3);
    EXPECT_EQ(read[0].label, "unset");
    EXPECT_EQ(read[0].extra, (Point { -5, -5 }));
}

// The point's scope starts at offset 0, the root's base too, so two records share base 0; key 2 of
// the root must read 5, not the point's own key 2, which holds 4.
TEST(Serializer, ObjectWrittenFirstSharesBaseZeroWithTheRoot)
{
    CSerializer writer;
    writer.serialize(1, Point { 3, 4 });
    writer.serialize(2, int32_t { 5 });
    CSerializer reader;
    reader.beginRead(CSerializer::LAYOUT_TRAILER, writer.finish());
    Point point;
    int32_t value = 0;
    reader.deserialize(1, point);
    reader.deserialize(2, value);
    EXPECT_EQ(point, (Point { 3, 4 }));
    EXPECT_EQ(value, 5);
}

// A present key replaces the target whole (entry 6 disappears), an absent key 9 leaves the target
// untouched, and an empty string under key 2 still overwrites "not yet".
TEST(Serializer, ContainersAreReplacedOnlyWhenTheirKeyIsPresent)
{
    CSerializer writer;
    writer.serialize(1, std::map<int32_t, std::string> { { 1, "one" } });
    writer.serialize(2, std::string());
    CSerializer reader;
    reader.beginRead(CSerializer::LAYOUT_TRAILER, writer.finish());
    std::map<int32_t, std::string> present { { 5, "five" }, { 6, "six" } };
    std::map<int32_t, std::string> absent { { 5, "five" } };
    std::string empty = "not yet";
    reader.deserialize(1, present);
    reader.deserialize(9, absent);
    reader.deserialize(2, empty);
    EXPECT_EQ(present, (std::map<int32_t, std::string> { { 1, "one" } }));
    EXPECT_EQ(absent, (std::map<int32_t, std::string> { { 5, "five" } }));
    EXPECT_EQ(empty, "");
}

// Inline layout (older files): root table, then objects with length headers. The object
// reader below stops after key 1; the next value in sequence follows the object's end.
TEST(Serializer, InlineObjectReadStoppedEarlyResumesAtItsEnd)
{
    // Root table: field count, then key and absolute offset pairs. The object at 24 has a length
    // word of 28, then a table whose offsets count from 28, so its key 1 is at 48, its key 2 at
    // 52, and its end at 28 + 28 = 56, where 0xBEEF lies.
    std::vector<uint8_t> data;
    put32(data, 2); // root: two fields
    put32(data, 1);
    put32(data, 20);
    put32(data, 2);
    put32(data, 24);
    put32(data, 0xAAAA); // 20: key 1
    const uint32_t objectAt = static_cast<uint32_t>(data.size()); // 24: key 2
    put32(data, 4 + 16 + 8); // length after this word: field count, pairs, two values
    put32(data, 2);
    put32(data, 1);
    put32(data, 4 + 16); // relative to objectAt + 4
    put32(data, 2);
    put32(data, 4 + 16 + 4);
    put32(data, 11);
    put32(data, 22);
    put32(data, 0xBEEF); // follows the object
    ASSERT_EQ(objectAt, 24u);

    // Reads only key 1 and leaves key 2 (22) unread, so the reader has to continue from the end
    // given by the object's length word rather than from where its own reads stopped.
    struct FirstOnly : ISerializable {
        int32_t x = 0;
        void serialize(CSerializer&) const override { }
        void deserialize(CSerializer& s) override { s.deserialize(1, x); }
    } object;
    CSerializer reader;
    ASSERT_FALSE(reader.beginRead(CSerializer::LAYOUT_INLINE, memoryOf(data)));
    int32_t first = 0;
    uint32_t following = 0;
    reader.deserialize(1, first);
    reader.deserialize(2, object);
    // Key 0 reads the next value in sequence, here the word right after the object.
    reader.deserialize(0, following);
    EXPECT_EQ(first, 0xAAAA);
    EXPECT_EQ(object.x, 11);
    EXPECT_EQ(following, 0xBEEFu);
}

struct Tween {
    int32_t parameter = 0;
    float value = 0;
};

// The return value reports whether this extension took the value; std::any_cast on a pointer
// yields null for any other held type, so non-Tween* values are declined untouched.
class TweenExtension : public ISerializerExtension {
public:
    bool serialize(CSerializer& s, const std::any& value) override
    {
        const auto* tween = std::any_cast<Tween*>(&value);
        if (!tween)
            return false;
        s.serialize(1, (*tween)->parameter);
        s.serialize(2, (*tween)->value);
        return true;
    }
    // Writes through the Tween* held in the any, so the object the caller pointed to receives the
    // fields.
    bool deserialize(CSerializer& s, std::any& value) override
    {
        auto* tween = std::any_cast<Tween*>(&value);
        if (!tween)
            return false;
        s.deserialize(1, (*tween)->parameter);
        s.deserialize(2, (*tween)->value);
        return true;
    }
};

TEST(Serializer, TypeErasedValuesGoThroughTheFirstAcceptingExtension)
{
    // Registers the extension that std::any values are offered to.
    registerExtension(std::make_shared<TweenExtension>());
    Tween source { 3, 0.25f };
    CSerializer writer;
    writer.serialize(1, int32_t { 1 });
    // The extension writes the Tween's fields under its own keys 1 and 2, which must not be
    // confused with the root's keys 1 and 2 written around it.
    writer.serialize(0, std::any(&source));
    writer.serialize(0, std::any(std::string("nobody takes this"))); // leaves an empty scope
    writer.serialize(2, int32_t { 2 });
    CSerializer reader;
    reader.beginRead(CSerializer::LAYOUT_TRAILER, writer.finish());
    Tween target;
    // The holder carries a pointer to target, so reading fills target itself.
    std::any holder(&target);
    std::any unknown;
    int32_t one = 0;
    int32_t two = 0;
    reader.deserialize(1, one);
    reader.deserialize(0, holder);
    // No extension accepts an empty any; key 2 must still read 2 after it.
    reader.deserialize(0, unknown);
    reader.deserialize(2, two);
    EXPECT_EQ(target.parameter, 3);
    EXPECT_EQ(target.value, 0.25f);
    EXPECT_EQ(one, 1);
    EXPECT_EQ(two, 2);
}

// Counts and lengths far beyond the data must neither allocate nor loop for them.
TEST(Serializer, HugeCountsReadAsEmptyAndMarkTheDataDamaged)
{
    struct Case {
        const char* what;
        uint32_t count;
    };
    // The body is 8 bytes, the count and one word; a 9-byte string would fit within the buffer
    // only by running into the 16-byte trailer, so the damage mark shows counts are bounded by the
    // body alone.
    for (const Case& c : { Case { "all ones", 0xFFFFFFFFu }, Case { "just past the data", 9u } }) {
        SCOPED_TRACE(c.what);
        CSerializer writer;
        writer.setKeyless(true);
        writer.serialize(0, c.count);
        writer.serialize(0, uint32_t { 0x01020304 });
        const CMemoryPtr memory = writer.finish();
        // Each target is passed by value, already filled, so a size of 0 shows that damage clears
        // old contents; the vector of Point covers element-wise object reading as well.
        auto readOne = [&](auto target) {
            CSerializer reader;
            reader.setKeyless(true);
            reader.beginRead(CSerializer::LAYOUT_TRAILER, memory);
            reader.deserialize(0, target);
            EXPECT_TRUE(reader.isDamaged());
            return target.size();
        };
        EXPECT_EQ(readOne(std::string("old")), 0u);
        EXPECT_EQ(readOne(std::vector<int32_t> { 1, 2 }), 0u);
        EXPECT_EQ(readOne(std::map<int32_t, int32_t> { { 1, 2 } }), 0u);
        EXPECT_EQ(readOne(std::vector<Point> {}), 0u);
    }
}

TEST(Serializer, ValuesPastTheEndKeepTheirTargets)
{
    CSerializer writer;
    writer.setKeyless(true);
    writer.serialize(0, uint8_t { 1 });
    CMemoryPtr memory = writer.finish();
    // Cutting to 1 byte removes the trailer as well; the keyless reader still reads in sequence
    // but finds only 1 of the 4 bytes an int32 needs.
    memory->shrink(1); // no trailer at all: keyless readers only read in sequence
    CSerializer reader;
    reader.setKeyless(true);
    reader.beginRead(CSerializer::LAYOUT_TRAILER, memory);
    int32_t number = 99;
    reader.deserialize(0, number);
    EXPECT_EQ(number, 99);
}

TEST(Serializer, MissingScopeRecordsReadAsEmptyObjects)
{
    // Body: key 1 -> a point at 0; scope table holds only the root.
    std::vector<uint8_t> data;
    put32(data, 8);
    put32(data, 9);
    put32(data, 1);
    put32(data, 0);
    put32(data, 1);
    put32(data, 1);
    put32(data, 0);
    put32(data, 8);
    CSerializer reader;
    // Apart from the missing record the stream is well formed, so beginRead reports no damage.
    EXPECT_FALSE(reader.beginRead(CSerializer::LAYOUT_TRAILER, memoryOf(data)));
    // The body words 8 and 9 would read as x and y if the point borrowed the root's record at base
    // 0; staying at -1, -1 shows an object without its own record reads as empty.
    Point point;
    reader.deserialize(1, point);
    EXPECT_EQ(point, (Point { -1, -1 }));
}

// Every truncation and every single-byte corruption of a real stream, in both layouts'
// readers: nothing may crash or read outside the data (the sanitizers watch).
TEST(Serializer, TruncatedAndCorruptedStreamsNeverCrash)
{
    // Every prefix of the sample stream and three bit flips at each byte go to both layouts'
    // readers; results are not checked, so only a crash or an out-of-bounds read fails the test.
    const std::vector<uint8_t> good = bytesOf(write(sampleShape()));
    for (int layout : { CSerializer::LAYOUT_TRAILER, CSerializer::LAYOUT_INLINE }) {
        for (size_t length = 0; length <= good.size(); ++length) {
            CSerializer reader;
            reader.beginRead(layout, memoryOf(std::vector<uint8_t>(good.begin(), good.begin() + length)));
            Shape shape;
            reader.deserialize(1, shape);
        }
        for (size_t at = 0; at < good.size(); ++at) {
            for (uint8_t flip : { uint8_t { 0x01 }, uint8_t { 0x80 }, uint8_t { 0xFF } }) {
                std::vector<uint8_t> bad = good;
                bad[at] ^= flip;
                CSerializer reader;
                reader.beginRead(layout, memoryOf(bad));
                Shape shape;
                reader.deserialize(1, shape);
            }
        }
    }
    CSerializer reader;
    // A null memory makes beginRead return true, and later reads leave their targets at the
    // defaults.
    EXPECT_TRUE(reader.beginRead(CSerializer::LAYOUT_TRAILER, nullptr));
    Shape shape;
    reader.deserialize(1, shape);
    EXPECT_EQ(shape, Shape {});
}

} // namespace
} // namespace velmora
