// CVariables: a table of named script values, hashed by name (byte for byte, case-sensitive).
#pragma once

#include "script/variant.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora {

// Lets the tables look names up by string_view without building a std::string.
struct CVariableNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept;
};

class CVariables {
public:
    using Table = std::unordered_map<std::string, CVariant, CVariableNameHash, std::equal_to<>>;

    CVariables();
    virtual ~CVariables() = default;
    CVariables(const CVariables&) = delete;
    CVariables& operator=(const CVariables&) = delete;

    // The value of name, or nullptr. The pointer stays valid until that entry is removed.
    virtual CVariant* find(std::string_view name);
    // toInt / toString of the value; 0 / "" when absent.
    virtual int32_t getInt(std::string_view name);
    virtual std::string getString(std::string_view name);
    // Create the entry when absent, then set it.
    virtual void setInt(std::string_view name, int32_t value);
    virtual void setString(std::string_view name, std::string_view value);
    // Exact name when it exists; otherwise every entry beginning with name + "."; the empty
    // name removes everything.
    virtual void remove(std::string_view name);

    // The store's own entries (not a scope's); for saving and for array helpers.
    const Table& table() const { return table_; }

protected:
    // The store's own entry of name, created as the integer 0 when absent.
    CVariant& entry(std::string_view name);
    Table& ownTable() { return table_; }

private:
    Table table_;
};

} // namespace velmora
