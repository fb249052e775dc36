// CVelmoraVariables save form: quote characters, play variables as texts, macro scopes.
#include "script/variable_store.h"

#include <map>
#include <vector>

namespace velmora {
namespace {

// Play variables: everything but the system, global and temporary name spaces.
bool isPlayVariable(const std::string& name)
{
    return !name.starts_with("g.") && !name.starts_with("s.") && !name.starts_with("t.");
}

} // namespace

void CVelmoraVariables::collectSaved(CSavedEntries& entries) const
{
    entries.play.clear();
    entries.global.clear();
    entries.system.clear();
    entries.play.reserve(table().size());
    // The walk follows the table's chain of scattered entries, one cache miss after
    // another: it is the dearest part of a large save, so it is done once for all files.
    for (const Table::value_type& item : table()) {
        if (item.first.starts_with("g."))
            entries.global.push_back(&item);
        else if (item.first.starts_with("s."))
            entries.system.push_back(&item);
        else if (!item.first.starts_with("t."))
            entries.play.push_back(&item);
    }
}

void CVelmoraVariables::serialize(CSerializer& serializer) const
{
    CSavedEntries entries;
    serializeCollecting(serializer, entries);
}

void CVelmoraVariables::serializeCollecting(CSerializer& serializer, CSavedEntries& entries) const
{
    entries.play.clear();
    entries.global.clear();
    entries.system.clear();
    serializer.serialize(1, quoteChars());
    // The form of a map of names to texts, written straight from the table as the walk
    // meets each entry: nothing is copied, and the writing of one entry overlaps the
    // cache miss of the next. The count is only known at the end and is put in its place
    // then. Readers take the pairs in any order.
    if (!serializer.isKeyless())
        serializer.beginField(2, false);
    CBinaryStream& stream = serializer.getStream();
    const uint32_t countAt = stream.getPosition();
    uint32_t count = 0;
    serializer.serialize(0, count);
    for (const Table::value_type& item : table()) {
        if (item.first.starts_with("g.")) {
            entries.global.push_back(&item);
        } else if (item.first.starts_with("s.")) {
            entries.system.push_back(&item);
        } else if (!item.first.starts_with("t.")) {
            serializer.serialize(0, item.first);
            serializer.serialize(0, item.second.toString());
            ++count;
        }
    }
    (void)stream.overwrite(countAt, &count, sizeof(count));
    serializer.serialize(3, scopes_);
}

void CVelmoraVariables::deserialize(CSerializer& serializer)
{
    std::set<unsigned char> quotes = quoteChars();
    serializer.deserialize(1, quotes);
    setQuoteChars(std::move(quotes));
    clearForLoad();
    std::map<std::string, std::string> play;
    serializer.deserialize(2, play);
    // Restored values are texts, written without the unchanged test or the changed flag.
    // Only play names: a save must not reach the global and system variables, which have
    // files of their own (and a changed flag that this write would bypass).
    for (auto& [name, value] : play)
        if (isPlayVariable(name))
            entry(name).setString(std::move(value));
    scopes_.clear();
    serializer.deserialize(3, scopes_);
}

} // namespace velmora
