// CVelmoraVariables save form: quote characters, play variables as texts, macro scopes.
#include "script/variable_store.h"

#include <map>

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
    std::map<std::string, std::string> play;
    for (const auto& [name, value] : table())
        if (isPlayVariable(name))
            play.emplace(name, value.toString());
    serializer.serialize(2, play);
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
    for (auto& [name, value] : play)
        entry(name).setString(std::move(value));
    scopes_.clear();
    serializer.deserialize(3, scopes_);
}

} // namespace velmora
