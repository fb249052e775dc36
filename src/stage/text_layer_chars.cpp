// Characters of message text: splitting by the script encoding and the default kinsoku sets.
#include "stage/text_layer.h"
#include "storage/encoding.h"

#include <initializer_list>

namespace velmora {

namespace {

// The two encoding codes this file tells apart; leadLength sends every other value to the
// isSjisLeadByte path.
constexpr std::int32_t kEucjp = 1;
constexpr std::int32_t kUtf8 = 2;

// The same characters in every encoding; with EUC-JP only the ASCII ones are used.
constexpr const char* kHeadAscii[] = { "!", "?", "%", ")", "]", "}", ",", ".", ":", ";" };
constexpr const char* kHeadWide[]
    = { "、", "。", "，", "．", "・", "：", "；", "！", "？", "」", "』", "）", "｝", "〕", "］", "】" };
constexpr const char* kFootAscii[] = { "(", "[", "{" };
constexpr const char* kFootWide[] = { "「", "『", "（", "｛", "〔", "［", "【" };

// ASCII entries are always included, and wide ones are added except under EUC-JP. Under UTF-8 they
// are taken as written; otherwise they go through utf8ToSjis. Duplicates collapse in the set.
template <std::size_t A, std::size_t W>
std::set<std::string> makeSet(
    const char* const (&ascii)[A], const char* const (&wide)[W], std::int32_t encoding)
{
    std::set<std::string> out(std::begin(ascii), std::end(ascii));
    if (encoding == kEucjp)
        return out;
    for (const char* utf8 : wide)
        out.insert(encoding == kUtf8 ? std::string(utf8) : utf8ToSjis(utf8));
    return out;
}

// Counts the leading one bits of the lead byte. For example, 0xE3 (1110 0011) gives 3. An ASCII
// byte, or a stray continuation byte with a single leading one, gives 1, so splitting always moves
// forward.
std::size_t utf8Length(unsigned char lead)
{
    std::size_t ones = 0;
    while (ones < 8 && (lead & (0x80u >> ones)))
        ++ones;
    return ones < 2 ? 1 : ones;
}

// EUC-JP's three-byte 0x8F form is read as two bytes here, as the layout always has.
bool isEucjpTwoByteLead(unsigned char lead)
{
    return lead == 0x8E || (lead >= 0xA1 && lead <= 0xF4);
}

std::size_t leadLength(unsigned char lead, std::int32_t encoding)
{
    if (encoding == kUtf8)
        return utf8Length(lead);
    if (encoding == kEucjp)
        return isEucjpTwoByteLead(lead) ? 2 : 1;
    return isSjisLeadByte(lead) ? 2 : 1;
}

} // namespace

std::size_t CTextLayer::characterLength(std::string_view text, std::int32_t encoding)
{
    if (text.empty())
        return 0;
    const std::size_t length = leadLength(static_cast<unsigned char>(text[0]), encoding);
    // A multi-byte character cut off at the end is clamped to the bytes left. For example, UTF-8
    // "\xE3\x81" reports 3 from its lead byte but returns 2.
    return length < text.size() ? length : text.size();
}

// Each non-empty step takes at least one byte, so the loop ends. The pieces are views into text,
// so its buffer must outlive the result.
std::vector<std::string_view> CTextLayer::splitCharacters(std::string_view text, std::int32_t encoding)
{
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t length = characterLength(text, encoding);
        out.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

std::set<std::string> CTextLayer::defaultHeadProhibited(std::int32_t encoding)
{
    return makeSet(kHeadAscii, kHeadWide, encoding);
}

std::set<std::string> CTextLayer::defaultFootProhibited(std::int32_t encoding)
{
    return makeSet(kFootAscii, kFootWide, encoding);
}

} // namespace velmora
