// CIni: the reader of the engine's ini syntax (system.ini, tag.ini).
#include "storage/ini.h"

#include "base/number.h"
#include "storage/file_name.h"

#include <algorithm>

namespace velmora {
namespace {

bool isTrimmed(char c)
{
    // Only these four ASCII bytes are trimmed; other whitespace stays in keys and values.
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

std::string trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// The character state machine of the ini syntax, fed one whole character at a time.
class CIniParser {
public:
    // The parser writes straight into the CIni's map, which parse has already emptied.
    explicit CIniParser(CIni::Sections& sections)
        : sections_(sections)
    {
    }

    void feed(std::string_view character);
    void finish();

private:
    enum class STATE { LINE_START, SECTION_NAME, KEY, VALUE, COMMENT };

    void atLineStart(std::string_view character);
    void inSectionName(std::string_view character);
    void inKey(std::string_view character);
    void inValue(std::string_view character);
    void storeSection();
    void storeKey();

    CIni::Sections& sections_;
    // The keys of the section being read, stored under sectionName_ when the next '[' arrives or
    // at finish.
    CIni::Section collected_;
    std::string sectionName_;
    std::string key_;
    std::string value_;
    STATE state_ = STATE::LINE_START;
    // Set by a '\' in a section name or key: the next whole character is taken literally.
    bool escaping_ = false;
};

// A multibyte character is never special, so only a single byte can match.
bool is(std::string_view character, char c)
{
    // A two-byte Shift_JIS character whose trail byte is 0x5C arrives as a view of size 2, so it
    // never matches '\'.
    return character.size() == 1 && character[0] == c;
}

void CIniParser::feed(std::string_view character)
{
    if (escaping_) {
        (state_ == STATE::KEY ? key_ : sectionName_).append(character);
        escaping_ = false;
        return;
    }
    switch (state_) {
    case STATE::LINE_START:
        atLineStart(character);
        break;
    case STATE::SECTION_NAME:
        inSectionName(character);
        break;
    case STATE::KEY:
        inKey(character);
        break;
    case STATE::VALUE:
        inValue(character);
        break;
    case STATE::COMMENT:
        // A comment runs to the end of its line.
        if (is(character, '\n'))
            state_ = STATE::LINE_START;
        break;
    }
}

void CIniParser::atLineStart(std::string_view character)
{
    // Leading whitespace and blank lines are skipped.
    if (is(character, '\t') || is(character, '\n') || is(character, '\r') || is(character, ' '))
        return;
    if (is(character, ';')) {
        state_ = STATE::COMMENT;
    } else if (is(character, '[')) {
        // Stores the keys collected so far under the previous name. Keys before any header go
        // under "", and that section exists after every parse, even an empty one.
        storeSection();
        sectionName_.clear();
        state_ = STATE::SECTION_NAME;
    } else {
        key_.assign(character);
        state_ = STATE::KEY;
    }
}

void CIniParser::inSectionName(std::string_view character)
{
    // After ']' the rest of the line is read from LINE_START, so "[a] x=1" puts key "x" into
    // section "a".
    if (is(character, ']'))
        state_ = STATE::LINE_START;
    else if (is(character, '\\'))
        escaping_ = true;
    else if (!is(character, '\r'))
        sectionName_.append(character);
}

// A line without '=' keeps collecting here, so its LF becomes part of the next key: games
// rely on nothing else, and tag.ini is read the same way.
void CIniParser::inKey(std::string_view character)
{
    // The first '=' ends the key; any later '=' belongs to the value, where '\' is also kept
    // literally.
    if (is(character, '='))
        state_ = STATE::VALUE;
    else if (is(character, '\\'))
        escaping_ = true;
    else if (!is(character, '\r'))
        key_.append(character);
}

void CIniParser::inValue(std::string_view character)
{
    if (is(character, '\n')) {
        storeKey();
        state_ = STATE::LINE_START;
    } else if (!is(character, '\r')) {
        value_.append(character);
    }
}

// A header met again replaces the earlier section instead of merging with it.
void CIniParser::storeSection()
{
    // Assigning, not merging, means "[a] x=1 [a] y=2" leaves "a" with only "y".
    sections_[sectionName_] = std::move(collected_);
    collected_.clear();
}

void CIniParser::storeKey()
{
    // A key seen again in the same section keeps the later value; "  a = b \r" stores "a" as "b".
    collected_[trim(key_)] = trim(value_);
    key_.clear();
    value_.clear();
}

void CIniParser::finish()
{
    // Covers a last line without LF, and a key that never met '=', which is stored with an empty
    // value.
    if (!key_.empty())
        storeKey();
    storeSection();
}

} // namespace

CIni::CIni(int encoding)
    : encoding_(encoding)
{
}

void CIni::parse(std::string_view text)
{
    // The sections of any earlier parse are discarded first.
    sections_.clear();
    CIniParser parser(sections_);
    size_t pos = 0;
    while (pos < text.size()) {
        // Clipped to the bytes left, so a multibyte lead at the very end is fed as a shorter
        // character.
        size_t length
            = std::min(characterLength(static_cast<unsigned char>(text[pos]), encoding_), text.size() - pos);
        parser.feed(text.substr(pos, length));
        pos += length;
    }
    parser.finish();
}

const CIni::Section* CIni::findSection(const std::string& section) const
{
    auto found = sections_.find(section);
    // Points into sections_ and stays valid until the next parse.
    return found == sections_.end() ? nullptr : &found->second;
}

const std::string* CIni::findValue(const std::string& section, const std::string& key) const
{
    const Section* keys = findSection(section);
    if (!keys)
        return nullptr;
    auto found = keys->find(key);
    return found == keys->end() ? nullptr : &found->second;
}

std::string CIni::getString(const std::string& section, const std::string& key) const
{
    return getString(section, key, std::string());
}

std::string CIni::getString(
    const std::string& section, const std::string& key, const std::string& fallback) const
{
    const std::string* value = findValue(section, key);
    return value ? *value : fallback;
}

int32_t CIni::getInt(const std::string& section, const std::string& key, int32_t fallback) const
{
    const std::string* value = findValue(section, key);
    // An empty value gives the fallback here, unlike getString, which returns the empty string.
    return value && !value->empty() ? atoi32(*value) : fallback;
}

bool CIni::getBool(const std::string& section, const std::string& key, bool fallback) const
{
    const std::string* value = findValue(section, key);
    return value && !value->empty() ? atoi32(*value) != 0 : fallback;
}

} // namespace velmora
