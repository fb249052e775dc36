// CDynamicVariables: the process-wide store of typed start-up values (ini.*, paths, arguments).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <variant>

namespace velmora {

class CDynamicVariables {
public:
    using StringMap = std::map<std::string, std::string>;

    // Created on first use; lives until the process ends.
    static CDynamicVariables& getInstance();

    // Each setter replaces any earlier value of the name, whatever its type. The names differ
    // by type so that a string literal never lands in the bool overload.
    void setBool(const std::string& name, bool value);
    void setInt(const std::string& name, int32_t value);
    void setString(const std::string& name, const std::string& value);
    void setMap(const std::string& name, const StringMap& value);

    // Absent names give false, 0 and "". Reading a value through another type's getter is a
    // programming error: it asserts in debug builds and logs and gives the empty value otherwise.
    bool getBool(const std::string& name) const;
    int32_t getInt(const std::string& name) const;
    std::string getString(const std::string& name) const;

    // Whether the name holds a value of that type; out is filled only then.
    bool tryGetString(const std::string& name, std::string& out) const;
    bool tryGetMap(const std::string& name, StringMap& out) const;

    bool contains(const std::string& name) const;
    void remove(const std::string& name);
    // Empties the store (the start-up's "destroy the store" at a silent exit; tests).
    void clear();

private:
    using Value = std::variant<bool, int32_t, std::string, StringMap>;

    CDynamicVariables() = default;
    template <typename T> bool read(const std::string& name, T& out) const;

    mutable std::mutex mutex_;
    std::map<std::string, Value> values_;
};

} // namespace velmora
