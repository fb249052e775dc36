// CScriptBlock: parameter access, the log and list text forms, and the save form.
#include "script/script_block.h"

#include "script/script_parser.h"

#include <algorithm>

namespace velmora {

const std::string& CScriptBlock::getParam(std::string_view key) const
{
    // A static empty string lets a reference be returned for a missing key. Use hasParam to test
    // whether a key is present.
    static const std::string empty;
    const auto it = params_.find(key);
    return it == params_.end() ? empty : it->second;
}

void CScriptBlock::setParam(std::string_view key, std::string value)
{
    // An existing value is replaced, so each key occurs once.
    params_.insert_or_assign(key, std::move(value));
}

void CScriptBlock::removeParam(std::string_view key)
{
    params_.erase(key);
}

std::string CScriptBlock::toString() const
{
    std::string text = "[" + name_;
    for (const auto& [key, value] : params_) {
        text += ' ';
        text += key;
        text += "=\"";
        text += value;
        text += '"';
    }
    text += ']';
    return text;
}

std::string CScriptBlock::toListString(char escape, int32_t encoding) const
{
    std::string text = name_;
    for (const auto& [key, value] : params_) {
        text += ',';
        text += key;
        text += ',';
        // The loop steps by whole characters of the encoding, clamped to the bytes that remain. A
        // trail byte equal to ',' is therefore not escaped, and a truncated last character is
        // copied as it is.
        for (std::size_t i = 0; i < value.size();) {
            const std::size_t length = std::min<std::size_t>(
                scriptCharLength(static_cast<unsigned char>(value[i]), encoding), value.size() - i);
            if (value[i] == ',')
                text += escape;
            text.append(value, i, length);
            i += length;
        }
    }
    return text;
}

void CScriptBlock::serialize(CSerializer& serializer) const
{
    // Key 1 is never written. On reading, its default of -1 leaves such records unchanged.
    serializer.serialize(2, line_);
    serializer.serialize(3, name_);
    serializer.serialize(4, params_);
}

void CScriptBlock::deserialize(CSerializer& serializer)
{
    int32_t kind = -1;
    serializer.deserialize(1, kind);
    serializer.deserialize(2, line_);
    serializer.deserialize(3, name_);
    serializer.deserialize(4, params_);
    // Older saves kept a text block's text in its name, marked by kind 0.
    if (kind == 0) {
        // The old name moves into data and replaces any data parameter already read.
        params_["data"] = std::move(name_);
        name_ = "print";
    }
}

} // namespace velmora
