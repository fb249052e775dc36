// CScriptParser: one forward pass over NUL-terminated script bytes, raising events.
#include "script/script_parser.h"

#include "storage/encoding.h"

#include <algorithm>
#include <iterator>

namespace velmora {

int scriptCharLength(unsigned char lead, int32_t encoding)
{
    // Bytes below 0x80 are single bytes in all three encodings.
    if (lead < 0x80)
        return 1;
    switch (encoding) {
    case SCRIPT_SJIS:
        return isSjisLeadByte(lead) ? 2 : 1;
    case SCRIPT_EUCJP:
        // Lead bytes 0xA1 to 0xF4 and 0x8E count as two-byte characters; every other byte counts
        // as one.
        return (lead >= 0xA1 && lead <= 0xF4) || lead == 0x8E ? 2 : 1;
    case SCRIPT_UTF8: {
        if ((lead & 0xC0) == 0x80)
            return 1; // stray continuation byte
        // The length is the number of leading one bits: 0xC3 (110xxxxx) gives 2, 0xE3 gives 3 and
        // 0xF0 gives 4.
        int ones = 0;
        for (unsigned char bit = 0x80; (lead & bit) != 0 && bit != 0; bit >>= 1)
            ++ones;
        return ones;
    }
    default:
        // An unknown encoding treats every byte as one character.
        return 1;
    }
}

CScriptParser::CScriptParser(int32_t encoding)
{
    singleCharTags_[static_cast<unsigned char>('@')] = true;
    lineHeadChars_[static_cast<unsigned char>('*')] = true;
    bracketClose_[static_cast<unsigned char>('[')] = ']';
    // The byte classes are built from the three tables set just above, so they must come after
    // them.
    refreshCharClasses();
    CScriptParser::setEncoding(encoding);
}

void CScriptParser::setEncoding(int32_t encoding)
{
    encoding_ = encoding;
    // The length of every possible lead byte is stored once, so each scan step is a single table
    // lookup.
    for (int byte = 0; byte < 256; ++byte)
        charLength_[byte]
            = static_cast<unsigned char>(scriptCharLength(static_cast<unsigned char>(byte), encoding));
}

// The bytes that every scan stops at: the end of the input, line feeds (they count lines),
// filler the scanner drops, the escape character and the start of a comment.
void CScriptParser::refreshCharClasses()
{
    // The table is cleared before rebuilding so that removed markers stop triggering comment
    // checks.
    std::fill(std::begin(commentStart_), std::end(commentStart_), false);
    // Only the first byte of each marker is marked; skipComment then checks the whole marker.
    for (const auto& marker : lineComments_)
        commentStart_[static_cast<unsigned char>(marker[0])] = true;
    for (const auto& marker : blockComments_)
        commentStart_[static_cast<unsigned char>(marker.first[0])] = true;
    for (int byte = 0; byte < 256; ++byte) {
        const bool common = byte == '\0' || byte == '\n' || byte == '\t' || byte == '\r'
            || byte == static_cast<unsigned char>(escapeChar_) || commentStart_[byte];
        // Text also stops at single-char tags and bracket openers, because a tag ends the text
        // before it.
        textStop_[byte] = common || singleCharTags_[byte] || bracketClose_[byte] != 0;
        // Every delimiter the tag and line-command readers pass.
        tokenStop_[byte] = common || byte == ' ' || byte == '=' || byte == ']' || byte == '"' || byte == ',';
        // A line comment runs to the line feed and leaves it for the caller, so line ends are
        // still seen.
        lineStop_[byte] = byte == '\0' || byte == '\n';
    }
}

bool CScriptParser::skipPlainRun(const bool* stop)
{
    const char* next = skipPlain(cursor_, stop);
    // Already at a stop byte: nothing moved, and the input has not ended.
    if (next == cursor_)
        return true;
    // The skipped bytes contain no line feed, because stop marks it, so line_ is unchanged but the
    // line now has content.
    lineHead_ = 0;
    cursor_ = next;
    return !atEnd();
}

bool CScriptParser::fastDelimiters(std::string_view delimiters) const
{
    for (char ch : delimiters) {
        // If a delimiter were not a stop byte, the fast skip could jump over it, so the scan must
        // go one character at a time.
        if (!tokenStop_[static_cast<unsigned char>(ch)])
            return false;
    }
    return true;
}

const char* CScriptParser::skipPlain(const char* p, const bool* stop, const char** lastChar) const
{
    while (p < end_) {
        const unsigned char lead = static_cast<unsigned char>(*p);
        if (stop[lead])
            break;
        // This is recorded before stepping, so it ends up at the start of the final character
        // rather than at its last byte.
        if (lastChar)
            *lastChar = p;
        const int length = charLength_[lead];
        ++p;
        // A character cut off by the end (or by a NUL) ends where the input ends.
        for (int i = 1; i < length && p < end_ && *p != '\0'; ++i)
            ++p;
    }
    return p;
}

void CScriptParser::setSource(std::string_view text)
{
    // Line counting starts over, and lineHead_ 1 marks the cursor as being at the head of a line
    // with nothing read yet.
    start_ = cursor_ = text.data();
    end_ = text.data() + text.size();
    line_ = 1;
    lineHead_ = 1;
}

void CScriptParser::setLineHeadChars(std::string_view chars)
{
    // The new set replaces the old one rather than adding to it.
    std::fill(std::begin(lineHeadChars_), std::end(lineHeadChars_), false);
    for (char ch : chars)
        addLineHeadChar(ch);
}

void CScriptParser::advance()
{
    const unsigned char lead = static_cast<unsigned char>(*cursor_);
    // A line feed counts a line and marks the line head; lineHead_ grows with each line feed
    // passed before any content.
    if (lead == '\n') {
        ++line_;
        ++lineHead_;
        ++cursor_;
        return;
    }
    lineHead_ = 0;
    // A character cut off by the end (or by a NUL) ends where the input ends.
    const int length = charLength_[lead];
    ++cursor_;
    for (int i = 1; i < length && !atEnd(); ++i)
        ++cursor_;
}

bool CScriptParser::startsWith(std::string_view text) const
{
    const std::size_t left = static_cast<std::size_t>(end_ - cursor_);
    // The length is checked first, so a marker longer than the remaining input is never read past
    // end_.
    return left >= text.size() && std::string_view(cursor_, text.size()) == text;
}

bool CScriptParser::skipComment()
{
    // Bytes that cannot start any marker are rejected before any string comparison.
    if (!commentStart_[static_cast<unsigned char>(*cursor_)])
        return false;
    for (const auto& marker : lineComments_) {
        if (!startsWith(marker))
            continue;
        const char* stop = skipPlain(cursor_, lineStop_);
        if (stop != cursor_)
            lineHead_ = 0;
        // The cursor stops on the line feed, not past it, so the caller still sees the end of the
        // line.
        cursor_ = stop;
        return true;
    }
    for (const auto& [open, close] : blockComments_) {
        if (!startsWith(open))
            continue;
        cursor_ += open.size();
        lineHead_ = 0;
        while (!atEnd() && !startsWith(close))
            advance();
        if (!atEnd())
            cursor_ += close.size();
        return true;
    }
    return false;
}

bool CScriptParser::skipBlank(bool spaces, bool newlines)
{
    bool skipped = false;
    while (!atEnd()) {
        const char ch = *cursor_;
        // Tabs and carriage returns are always dropped and leave lineHead_ alone, so an indented
        // line still counts as at its head; spaces are skipped only when asked and do clear it.
        if (ch == '\t' || ch == '\r') {
            ++cursor_;
        } else if (ch == ' ' && spaces) {
            ++cursor_;
            lineHead_ = 0;
        } else if (ch == '\n' && newlines) {
            advance();
        } else if (!skipComment()) {
            break;
        }
        skipped = true;
    }
    return skipped;
}

void CScriptParser::readToken(std::string_view delimiters, std::string& out)
{
    const bool fast = fastDelimiters(delimiters);
    const char* segment = cursor_;
    while (!atEnd()) {
        if (fast && !skipPlainRun(tokenStop_))
            break;
        const char* before = cursor_;
        // A tab, carriage return or comment ends the token. The text before it is kept, and the
        // cursor stays past the blank.
        if (skipBlank(false, false)) {
            out.append(segment, before);
            return;
        }
        const char ch = *cursor_;
        // The delimiter is not consumed; the caller checks which one it was.
        if (delimiters.find(ch) != std::string_view::npos)
            break;
        // The escape byte is dropped and the next character is taken literally, even a delimiter.
        // Example: a\]b read up to ']' gives a]b.
        if (ch == escapeChar_) {
            out.append(segment, cursor_);
            ++cursor_;
            segment = cursor_;
            // An escape as the last byte adds nothing.
            if (atEnd())
                break;
        }
        advance();
    }
    out.append(segment, cursor_);
}

void CScriptParser::readUntil(std::string_view delimiters, std::string& out)
{
    // Unlike readToken, tabs, carriage returns and comment markers here become part of the value;
    // only the delimiters and the end stop the read.
    const bool fast = fastDelimiters(delimiters);
    const char* segment = cursor_;
    while (!atEnd()) {
        if (fast && !skipPlainRun(tokenStop_))
            break;
        const char ch = *cursor_;
        if (delimiters.find(ch) != std::string_view::npos)
            break;
        if (ch == escapeChar_) {
            out.append(segment, cursor_);
            ++cursor_;
            segment = cursor_;
            if (atEnd())
                break;
        }
        advance();
    }
    out.append(segment, cursor_);
}

void CScriptParser::parse()
{
    while (!atEnd()) {
        // Spaces are not skipped here, so leading spaces reach parseText and clear the line head
        // there.
        skipBlank(false, false);
        if (atEnd())
            break;
        const char ch = *cursor_;
        const unsigned char byte = static_cast<unsigned char>(ch);
        if (singleCharTags_[byte]) {
            // The event comes before the cursor moves, so a handler still sees the cursor on the
            // tag byte.
            onSingleCharTag(ch);
            advance();
        } else if (bracketClose_[byte] != 0) {
            advance();
            parseTag(ch);
        } else if (ch == '\n') {
            // A line feed while nothing has been read on the line is a blank line; this includes a
            // line feed at the very start of the input.
            if (lineHead_ != 0)
                onBlankLine();
            advance();
        } else if (lineHead_ != 0 && ch != escapeChar_) {
            const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '&';
            if (lineHeadChars_[byte]) {
                advance();
                parseLineCommand(ch);
            } else if (letterLineTags_ && letter) {
                // The letter is not consumed, so it becomes the first byte of the command name,
                // and ch is 0.
                parseLineCommand(0);
            } else {
                parseText();
            }
        } else {
            parseText();
        }
    }
}

void CScriptParser::parseTag(char open)
{
    const char close = bracketClose_[static_cast<unsigned char>(open)];
    skipBlank(true, false);
    std::string name;
    // The name ends at a space, a line feed or ']'.
    readToken(" \n]", name);
    if (!atEnd() && *cursor_ == ']') {
        advance();
        // An empty tag, [], raises no event.
        if (!name.empty())
            onTag(open, close, std::move(name), {});
        return;
    }
    skipBlank(true, true);
    // An unterminated tag is dropped without an event.
    if (atEnd())
        return;
    // Entries collect in arrival order (a later equal key wins) and are packed at the end;
    // keys and values are read straight into their entry.
    auto& pending = pendingParams_;
    // This tag's entries start at `from`, so a failed tag can be cut back to it.
    const std::size_t from = pending.size();
    int positional = 0;
    // A token without '=' becomes a value whose key is its position among such tokens, in decimal.
    // Example: [ch a b] gives 0=a and 1=b.
    const auto makePositional = [&](CScriptBlock::Params::value_type& entry) {
        entry.second = std::move(entry.first);
        entry.first = std::to_string(positional);
    };
    while (true) {
        auto& entry = pending.emplace_back();
        readToken(" \n=]", entry.first);
        if (!atEnd() && *cursor_ == ']') {
            // An empty key, left by blanks before the ']', is dropped.
            if (entry.first.empty())
                pending.pop_back();
            else
                makePositional(entry);
            break;
        }
        // Blanks between a key and '=' are skipped only when the '=' is not already next.
        if (atEnd() || *cursor_ != '=')
            skipBlank(true, true);
        if (!atEnd() && *cursor_ == '=') {
            advance();
            skipBlank(true, true);
            bool closed = false;
            // A quoted value keeps spaces, ']' and line feeds; an escaped quote stays inside it,
            // and the closing quote is consumed when present.
            if (!atEnd() && *cursor_ == '"') {
                advance();
                readUntil("\"", entry.second);
                if (!atEnd())
                    advance();
            } else {
                readToken(" \n]", entry.second);
                // An unquoted value ends at a space, a line feed or ']'; when ']' ended it, the
                // tag is finished.
                closed = !atEnd() && *cursor_ == ']';
            }
            // A value with no key, as in [ch =x], is read and then discarded.
            if (entry.first.empty())
                pending.pop_back();
            if (closed)
                break;
            skipBlank(true, true);
        } else {
            makePositional(entry);
            ++positional;
        }
        if (atEnd()) {
            pending.resize(from);
            return; // an unterminated tag is dropped
        }
    }
    if (!atEnd())
        advance();
    // take sorts the entries, keeps the last value of any repeated key and removes them from
    // pending.
    onTag(open, close, std::move(name), paramSlab_.take(pending, from));
}

void CScriptParser::parseLineCommand(char ch)
{
    skipBlank(true, false);
    std::string name;
    readToken(" \n", name);
    // A name followed directly by a line feed: the feed is consumed and the command has no
    // arguments; an empty name raises nothing.
    if (!atEnd() && *cursor_ == '\n') {
        advance();
        if (!name.empty())
            onLineCommand(ch, std::move(name), {});
        return;
    }
    skipBlank(true, false);
    std::vector<std::string> args;
    if (atEnd()) {
        if (!name.empty())
            onLineCommand(ch, std::move(name), {});
        return;
    }
    while (true) {
        std::string arg;
        // Arguments are split on commas and end at a carriage return or line feed; spaces stay in
        // them, and an escaped comma is literal.
        readUntil(",\r\n", arg);
        args.push_back(std::move(arg));
        if (!atEnd() && *cursor_ == ',') {
            advance();
            // A comma as the last byte ends the command with the arguments read so far; no empty
            // argument is added.
            if (atEnd()) {
                onLineCommand(ch, std::move(name), std::move(args));
                return;
            }
            continue;
        }
        break;
    }
    // This consumes the carriage return or line feed that ended the command. After a carriage
    // return, the line feed that follows is seen by parse as the end of a non-blank line.
    if (!atEnd())
        advance();
    onLineCommand(ch, std::move(name), std::move(args));
}

void CScriptParser::parseText()
{
    // onLineHead is raised once, before the first text on a line.
    if (lineHead_ != 0)
        onLineHead();
    std::string text;
    const char* segment = cursor_;
    const char* lastChar = nullptr;
    std::size_t lastLength = 0;
    while (!atEnd()) {
        if (const char* stop = skipPlain(cursor_, textStop_, &lastChar); stop != cursor_) {
            // lastChar marks the start of the last character that was skipped, so the difference
            // is that character's full byte length.
            lastLength = static_cast<std::size_t>(stop - lastChar);
            lineHead_ = 0;
            cursor_ = stop;
            if (atEnd())
                break;
        }
        const char* before = cursor_;
        // Tabs, carriage returns and comments are cut out of the text and do not update lastChar.
        // Example: ab\r followed by a line feed gives text ab and last character b.
        if (skipBlank(false, false)) {
            text.append(segment, before);
            segment = cursor_;
            continue;
        }
        const char ch = *cursor_;
        const unsigned char byte = static_cast<unsigned char>(ch);
        // A tag ends the text, and the cursor stays on it for parse.
        if (singleCharTags_[byte] || bracketClose_[byte] != 0) {
            text.append(segment, cursor_);
            onText(std::move(text));
            return;
        }
        if (ch == '\n') {
            text.append(segment, cursor_);
            onText(std::move(text));
            // The view is empty when no character was stepped over on this line.
            onLineEnd(lastChar ? std::string_view(lastChar, lastLength) : std::string_view());
            advance();
            return;
        }
        // The escape byte is dropped, and the next character is kept as text and becomes the last
        // character.
        if (ch == escapeChar_) {
            text.append(segment, cursor_);
            ++cursor_;
            segment = cursor_;
            if (atEnd())
                break;
        }
        // This also keeps a comment-start byte that does not begin a full marker, such as a lone
        // '/', as text.
        lastChar = cursor_;
        advance();
        lastLength = static_cast<std::size_t>(cursor_ - lastChar);
    }
    // At the end of the input the text is delivered without an onLineEnd event.
    text.append(segment, cursor_);
    onText(std::move(text));
}

void CScriptParser::onSingleCharTag(char) { }
void CScriptParser::onLineCommand(char, std::string, std::vector<std::string>) { }
void CScriptParser::onTag(char, char, std::string, CScriptBlock::Params) { }
void CScriptParser::onLineHead() { }
void CScriptParser::onText(std::string) { }
void CScriptParser::onLineEnd(std::string_view) { }
void CScriptParser::onBlankLine() { }

} // namespace velmora
