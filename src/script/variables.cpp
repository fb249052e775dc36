// CVariables: the hashed name -> value table and its prefix removal.
#include "script/variables.h"

#include <string_view>

namespace velmora {

std::size_t CVariableNameHash::operator()(std::string_view name) const noexcept
{
    // Hashes the raw bytes, so names differing only in case land in different entries. Together
    // with is_transparent, find can take a string_view without building a string.
    return std::hash<std::string_view> {}(name);
}

CVariables::CVariables()
{
    // A load factor of 1 means the table rehashes once there are more entries than buckets.
    table_.max_load_factor(1.0f);
}

CVariant* CVariables::find(std::string_view name)
{
    const auto it = table_.find(name);
    return it == table_.end() ? nullptr : &it->second;
}

int32_t CVariables::getInt(std::string_view name)
{
    const CVariant* value = find(name);
    return value ? value->toInt() : 0;
}

std::string CVariables::getString(std::string_view name)
{
    const CVariant* value = find(name);
    return value ? value->toString() : std::string();
}

CVariant& CVariables::entry(std::string_view name)
{
    auto it = table_.find(name);
    // A new entry is a default CVariant, which is the integer 0.
    if (it == table_.end())
        it = table_.emplace(std::string(name), CVariant()).first;
    return it->second;
}

void CVariables::setInt(std::string_view name, int32_t value)
{
    entry(name).setInt(value);
}

void CVariables::setString(std::string_view name, std::string_view value)
{
    entry(name).setString(std::string(value));
}

void CVariables::remove(std::string_view name)
{
    // The empty name empties the whole table.
    if (name.empty()) {
        table_.clear();
        return;
    }
    if (const auto it = table_.find(name); it != table_.end()) {
        table_.erase(it);
        return;
    }
    // No exact entry: name is an array or a group, drop "name.*".
    std::string prefix(name);
    prefix += '.';
    std::erase_if(table_, [&](const auto& item) { return item.first.starts_with(prefix); });
}

} // namespace velmora
