// CVarLibrary: the state behind the `var` functions: the random generator and the table of
// engine queries that the subsystems owning the answers register.
#pragma once

#include <boost/random/mersenne_twister.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace velmora {

class CScriptBlock;
class CVelmora;

class CVarLibrary {
public:
    // A query writes its result into the variables named by the block's `name`, as the
    // built-in functions do; it receives the block after `$` expansion.
    using Query = std::function<void(CVelmora&, const CScriptBlock&)>;

    // Seeded with the current time in seconds, as a fresh interpreter is.
    CVarLibrary();

    // A random number from 0 to 65535 (MT19937 through Boost's uniform integer distribution,
    // so that a given seed yields the same sequence as it always has).
    uint32_t nextRandom();
    void seed(uint32_t value) { generator_.seed(value); }

    // The subsystem that owns an engine query ("get_sound_info", "fullscreen", ...) installs
    // its answer here when it is created; an empty query removes it.
    void setQuery(std::string name, Query query);
    // Null when no subsystem answers that name in this build.
    const Query* findQuery(std::string_view name) const;

private:
    boost::random::mt19937 generator_;
    std::map<std::string, Query, std::less<>> queries_;
};

} // namespace velmora
