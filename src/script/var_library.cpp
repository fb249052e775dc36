// CVarLibrary: the `var` random generator and the engine-query table.
#include "script/var_library.h"

#include "storage/wall_clock.h"

#include <boost/random/uniform_int_distribution.hpp>

namespace velmora {

// Seeds with the current Unix time cut to 32 bits. seed() can restart the sequence from a chosen
// value.
CVarLibrary::CVarLibrary()
    : generator_(static_cast<uint32_t>(currentUnixTime()))
{
}

uint32_t CVarLibrary::nextRandom()
{
    // The distribution is built anew on each call, so the numbers drawn depend only on the
    // generator's state.
    boost::random::uniform_int_distribution<uint32_t> distribution(0, 65535);
    return distribution(generator_);
}

void CVarLibrary::setQuery(std::string name, Query query)
{
    // An empty std::function erases the name instead of storing a query that could not be called.
    if (query)
        queries_[std::move(name)] = std::move(query);
    else
        queries_.erase(name);
}

const CVarLibrary::Query* CVarLibrary::findQuery(std::string_view name) const
{
    auto it = queries_.find(name);
    return it == queries_.end() ? nullptr : &it->second;
}

} // namespace velmora
