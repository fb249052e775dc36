// CVariant: one script value, an int32 or a text, each caching its conversion to the other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

class CVariant {
public:
    CVariant() = default;
    explicit CVariant(int32_t value)
        : number_(value)
    {
    }
    explicit CVariant(std::string value)
        : isString_(true)
        , text_(std::move(value))
    {
    }

    // Text form: the text itself, or the signed decimal form of the integer (cached).
    const std::string& toString() const;
    // Integer form: the integer itself, or strtoul (base 16 after "0x", else 10) of the
    // text taken as int32 (cached): "12abc" -> 12, "abc" -> 0, "4294967296" -> -1.
    int32_t toInt() const;

    void setString(std::string value);
    void setInt(int32_t value);

    bool isString() const { return isString_; }
    // True for integers; for texts: "0x" + hex digits, or an optional '-' + decimal digits
    // ("-" and "0x" count, " 5", "+5", "1.5" and "" do not).
    bool isNumeric() const;
    bool equalsInt(int32_t value) const { return isNumeric() && toInt() == value; }

private:
    bool isString_ = false;
    mutable bool cacheValid_ = false;
    mutable std::string text_;
    mutable int32_t number_ = 0;
};

} // namespace velmora
