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

void CVelmoraVariables::serialize(CSerializer& serializer) const
{
    serializer.serialize(1, quoteChars());
    // The form of a map of names to texts, written straight from the table: a snapshot of
    // thousands of variables copies none of them, and walks the table's scattered entries
    // once. Readers take the pairs in any order.
    std::vector<const Table::value_type*> play;
    play.reserve(table().size());
    for (const Table::value_type& item : table())
        if (isPlayVariable(item.first))
            play.push_back(&item);
    if (!serializer.isKeyless())
        serializer.beginField(2, false);
    serializer.serialize(0, static_cast<uint32_t>(play.size()));
    // The entries lie scattered over the heap. Asking for the ones a little ahead (the
    // entry, then its text) lets their cache misses overlap instead of adding up.
    constexpr size_t ahead = 8;
    for (size_t i = 0; i < play.size(); ++i) {
        if (i + 2 * ahead < play.size())
            __builtin_prefetch(play[i + 2 * ahead]);
        if (i + ahead < play.size())
            __builtin_prefetch(play[i + ahead]->second.toString().data());
        serializer.serialize(0, play[i]->first);
        serializer.serialize(0, play[i]->second.toString());
    }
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
