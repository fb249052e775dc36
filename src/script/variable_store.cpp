// CVelmoraVariables: name-space rules, the changed flag and the stack of macro scopes.
#include "script/variable_store.h"

#include "base/log.h"

#include <algorithm>

namespace velmora {
namespace {

// A script doubling a text in a loop would otherwise take all memory; no real game keeps a
// value anywhere near this.
constexpr std::size_t kMaxValueSize = 64u << 20;

bool isGlobal(std::string_view name)
{
    return name.starts_with("g.");
}
bool isSystem(std::string_view name)
{
    return name.starts_with("s.");
}

} // namespace

CVariant* CVelmoraVariables::find(std::string_view name)
{
    // Only the innermost scope is consulted, so the parameters of an outer, still running macro
    // are not visible here.
    if (CVelmoraVariables* scope = currentScope()) {
        if (CVariant* value = scope->CVariables::find(name))
            return value;
    }
    return CVariables::find(name);
}

int32_t CVelmoraVariables::getInt(std::string_view name)
{
    const CVariant* value = find(name);
    return value ? value->toInt() : 0;
}

std::string CVelmoraVariables::getString(std::string_view name)
{
    const CVariant* value = find(name);
    return value ? value->toString() : std::string();
}

void CVelmoraVariables::setInt(std::string_view name, int32_t value)
{
    // Only the own table is compared because the write goes there; a scope entry of the same name
    // plays no part.
    CVariant* current = CVariables::find(name);
    if (current && current->equalsInt(value))
        return;
    // changed_ is set only for "g." names and only when the value really differs, so rewriting the
    // same value marks nothing to save.
    if (isGlobal(name))
        changed_ = true;
    (current ? *current : entry(name)).setInt(value);
}

void CVelmoraVariables::setString(std::string_view name, std::string_view value)
{
    // A value over 64 MiB is refused and the old value kept. The name is printed with %.*s because
    // a string_view need not end in a null, and it is cut to 200 bytes.
    if (value.size() > kMaxValueSize) {
        logMessage(LOG_ERROR,
            "%.*s: a value of %zu bytes is larger than %zu MiB; the variable keeps its value",
            int(std::min<std::size_t>(name.size(), 200)), name.data(), value.size(), kMaxValueSize >> 20);
        return;
    }
    CVariant* current = CVariables::find(name);
    // Comparison is by text form, so setString "5" on the integer 5 returns here and the entry
    // stays an integer.
    if (current && current->toString() == value)
        return;
    if (isGlobal(name))
        changed_ = true;
    (current ? *current : entry(name)).setString(std::string(value));
}

void CVelmoraVariables::remove(std::string_view name)
{
    if (!name.empty()) {
        CVariables::remove(name);
        return;
    }
    // An empty name clears every own entry except "s." ones; the macro scopes are not touched.
    std::erase_if(ownTable(), [](const auto& item) { return !isSystem(item.first); });
}

void CVelmoraVariables::clearForLoad()
{
    std::erase_if(
        ownTable(), [](const auto& item) { return !isSystem(item.first) && !isGlobal(item.first); });
}

void CVelmoraVariables::pushScope()
{
    scopes_.push_back(std::make_unique<CVelmoraVariables>());
}

void CVelmoraVariables::popScope()
{
    // Popping with no scope open does nothing, so an extra return cannot underflow the stack.
    if (!scopes_.empty())
        scopes_.pop_back();
}

CVelmoraVariables* CVelmoraVariables::currentScope()
{
    return scopes_.empty() ? nullptr : scopes_.back().get();
}

} // namespace velmora
