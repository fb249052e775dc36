// CDynamicVariables: the process-wide store of typed start-up values (ini.*, paths, arguments).
#include "storage/dynamic_variables.h"

#include "base/log.h"

#include <cassert>

namespace velmora {

CDynamicVariables& CDynamicVariables::getInstance()
{
    // Initialization of a function-local static is thread-safe since C++11, so concurrent first
    // calls share one instance.
    static CDynamicVariables instance;
    return instance;
}

void CDynamicVariables::setBool(const std::string& name, bool value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Assigning to the variant replaces a value of any type, for example a string under the same
    // name.
    values_[name] = value;
}

void CDynamicVariables::setInt(const std::string& name, int32_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    values_[name] = value;
}

void CDynamicVariables::setString(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    values_[name] = value;
}

void CDynamicVariables::setMap(const std::string& name, const StringMap& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    values_[name] = value;
}

// False when the name is absent; a value of another type is the caller's bug. The log line is
// written outside the lock, since a log sink may read settings itself.
template <typename T> bool CDynamicVariables::read(const std::string& name, T& out) const
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = values_.find(name);
        if (found == values_.end())
            return false;
        // get_if gives null when the name holds another type. That falls through to the log line
        // and the assert after the lock is released; out is written only on a match.
        if (const T* value = std::get_if<T>(&found->second)) {
            out = *value;
            return true;
        }
    }
    // In builds without asserts the caller gets false and keeps its default value.
    logMessage(LOG_ERROR, "settings store: %s read through the wrong type (bad cast)", name.c_str());
    assert(!"settings store: value read through the wrong type");
    return false;
}

bool CDynamicVariables::getBool(const std::string& name) const
{
    // The default survives when the name is absent or holds another type, giving false here and 0
    // and "" in the getters below.
    bool value = false;
    read(name, value);
    return value;
}

int32_t CDynamicVariables::getInt(const std::string& name) const
{
    int32_t value = 0;
    read(name, value);
    return value;
}

std::string CDynamicVariables::getString(const std::string& name) const
{
    std::string value;
    read(name, value);
    return value;
}

bool CDynamicVariables::tryGetString(const std::string& name, std::string& out) const
{
    return read(name, out);
}

bool CDynamicVariables::tryGetMap(const std::string& name, StringMap& out) const
{
    return read(name, out);
}

bool CDynamicVariables::contains(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // True whatever the type of the stored value.
    return values_.count(name) != 0;
}

void CDynamicVariables::remove(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    values_.erase(name);
}

void CDynamicVariables::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    values_.clear();
}

} // namespace velmora
