// CVariant conversions: each form is computed from the other once per assignment.
#include "script/variant.h"

#include "base/number.h"

#include <charconv>

namespace velmora {
namespace {

bool isDecimal(unsigned char ch)
{
    return ch >= '0' && ch <= '9';
}
bool isHex(unsigned char ch)
{
    return isDecimal(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}
bool hasHexPrefix(const std::string& text)
{
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

} // namespace

const std::string& CVariant::toString() const
{
    // The decimal text is built at most once per setInt; the setters clear cacheValid_ to force a
    // rebuild.
    if (!isString_ && !cacheValid_) {
        // 16 bytes hold the longest int32 text, "-2147483648", which is 11 characters.
        char buffer[16];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number_);
        text_.assign(buffer, result.ptr);
        cacheValid_ = true;
    }
    return text_;
}

int32_t CVariant::toInt() const
{
    if (isString_ && !cacheValid_) {
        // "0x1F" is read in base 16 as 31, and "17" is read in base 10 as 17.
        number_ = static_cast<int32_t>(strtoul32(text_, hasHexPrefix(text_) ? 16 : 10));
        cacheValid_ = true;
    }
    return number_;
}

void CVariant::setString(std::string value)
{
    text_ = std::move(value);
    isString_ = true;
    // Clearing the flag makes the next toInt parse the new text instead of returning the old
    // number.
    cacheValid_ = false;
}

void CVariant::setInt(int32_t value)
{
    number_ = value;
    isString_ = false;
    cacheValid_ = false;
}

bool CVariant::isNumeric() const
{
    if (!isString_)
        return true;
    if (text_.empty())
        return false;
    if (hasHexPrefix(text_)) {
        for (std::size_t i = 2; i < text_.size(); ++i)
            if (!isHex(text_[i]))
                return false;
        return true;
    }
    // A lone "-" skips the loop and counts as numeric, and so does "0x" in the branch above.
    std::size_t i = text_[0] == '-' ? 1 : 0;
    for (; i < text_.size(); ++i)
        if (!isDecimal(text_[i]))
            return false;
    return true;
}

} // namespace velmora
