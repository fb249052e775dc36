// CVelmoraParser: builds blocks and the label table from scanner events.
#include "script/velmora_parser.h"

#include "script/script_messages.h"
#include "storage/large_pages.h"

namespace velmora {
namespace {

// captureLua scans for this text. Everything before it becomes the "script" parameter, and the
// cursor then steps over it, so the closer never reaches the scanner as a tag of its own.
constexpr std::string_view kLuaCloser = "[/lua]";

} // namespace

// tagConfig may stay null. Only onLineCommand reads it, and only after checking it when the line
// tag has arguments.
CVelmoraParser::CVelmoraParser(std::shared_ptr<const CTagConfig> tagConfig, int32_t encoding)
    : CScriptParser(encoding)
    , tagConfig_(std::move(tagConfig))
{
}

// Checked in order: an insertion's line wins, then the line a line command started on, then the
// scanner's current line.
int32_t CVelmoraParser::blockLine() const
{
    if (inserting_)
        return insertLine_;
    return lineCommandLine_ >= 0 ? lineCommandLine_ : line_;
}

void CVelmoraParser::reserveBlocks(std::string_view source)
{
    // One lookup entry per byte value. The entry is set for a line feed, a single-character tag
    // and any byte that has a closing bracket (a tag opener).
    unsigned char makesBlock[256] = {};
    for (int byte = 0; byte < 256; ++byte)
        makesBlock[byte] = byte == '\n' || singleCharTags_[byte] || bracketClose_[byte] != 0;
    // Starts at 1 for a last line without a line feed. For example, "x[y]\nz" with '[' as an
    // opener counts 1 + 1 + 1 = 3.
    std::size_t count = 1;
    for (const char ch : source)
        count += makesBlock[static_cast<unsigned char>(ch)];
    // The room is added to the current size, because insertions and earlier sources append to the
    // same list.
    blocks_.reserve(blocks_.size() + count);
    // A large script's blocks take tens of megabytes of new memory.
    const std::size_t bytes = blocks_.capacity() * sizeof(CScriptBlock);
    // Measured from capacity, which may exceed what was asked for. Lists under two large pages get
    // no advice.
    if (bytes >= 2 * kLargePageBytes)
        adviseLargePages(blocks_.data(), bytes);
}

void CVelmoraParser::append(std::string name, CScriptBlock::Params params, int32_t line)
{
    blocks_.emplace_back(std::move(name), std::move(params), line);
}

void CVelmoraParser::addMessage(std::string_view text)
{
    // Every message is prefixed with the same line blockLine gives blocks, so a message inside an
    // insertion points at the triggering line.
    std::string message = "(" + std::to_string(blockLine()) + "): ";
    message += text;
    messages_.push_back(std::move(message));
}

void CVelmoraParser::onSingleCharTag(char ch)
{
    append(std::string(1, ch), {}, blockLine());
}

void CVelmoraParser::parseText()
{
    // Marks where the raw text run starts, so that countKeptSpaces can look at the source
    // characters as written, escapes included.
    textStart_ = cursor_;
    CScriptParser::parseText();
}

void CVelmoraParser::parseLineCommand(char ch)
{
    // The outer value is restored afterwards, so a line command parsed while inserting leaves the
    // enclosing one untouched. While inserting, blockLine uses insertLine_ anyway.
    const int32_t outer = lineCommandLine_;
    if (!inserting_)
        lineCommandLine_ = line_;
    CScriptParser::parseLineCommand(ch);
    lineCommandLine_ = outer;
}

// Leading spaces of a text line are layout filler, except from an escaped space on:
// "  \  text" keeps the escaped space and the one after it.
std::size_t CVelmoraParser::countKeptSpaces(const std::string& text) const
{
    std::size_t n = 0;
    while (n < text.size() && text[n] == ' ')
        ++n;
    // Without a recorded start there is no raw text to check, and all n leading spaces are
    // dropped.
    if (n == 0 || textStart_ == nullptr)
        return n;
    const char* p = textStart_;
    std::size_t before = 0;
    // Counts the raw spaces that come before the first non-space source character.
    while (p < cursor_ && *p == ' ') {
        ++p;
        ++before;
    }
    // p + 1 < cursor_ keeps p[1] inside the scanned text. With two raw spaces before the escape,
    // the result is 2, so onText erases only those two.
    if (p + 1 < cursor_ && *p == escapeChar_ && p[1] == ' ')
        return before;
    return n;
}

void CVelmoraParser::onText(std::string text)
{
    const std::size_t skip = countKeptSpaces(text);
    // An empty text also lands here, since 0 == 0, and makes no print block.
    if (skip == text.size())
        return; // a line of spaces shows nothing
    text.erase(0, skip);
    const std::size_t from = pendingParams_.size();
    pendingParams_.emplace_back("data", std::move(text));
    append("print", paramSlab_.take(pendingParams_, from), blockLine());
}

void CVelmoraParser::onLineCommand(char ch, std::string name, std::vector<std::string> args)
{
    // A '*' line names a label. It points at the index the next appended block will take, and
    // itself makes no block.
    if (ch == '*') {
        labels_[std::move(name)] = static_cast<int32_t>(blocks_.size());
        return;
    }
    CScriptBlock::Params params;
    // Arguments can only be named through the tag configuration. Without one, the whole line
    // becomes a message and no block. A line command without arguments needs no configuration.
    if (!args.empty() && !tagConfig_) {
        addMessage(scriptMessage(script_message::kLineTagNoConfig, encoding_));
        return;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The i-th argument takes the key configured under the tag name and its position. For a
        // tag "x" with two arguments, the keys are read under "0" and "1".
        std::string key = tagConfig_->getString(name, std::to_string(i));
        // One missing key drops the whole line, including the arguments already named.
        if (key.empty()) {
            addMessage(scriptMessage(script_message::kLineTagNoEntry, encoding_));
            return;
        }
        params[std::move(key)] = std::move(args[i]);
    }
    // Routed through onTag, so a line command is treated like a bracket tag: directives,
    // structured rewrites and the lua capture all apply.
    onTag('[', ']', std::move(name), std::move(params));
}

void CVelmoraParser::captureLua(CScriptBlock::Params& params)
{
    const char* begin = cursor_;
    while (!atEnd() && !startsWith(kLuaCloser))
        advance();
    if (atEnd())
        return; // never closed: the rest of the file is swallowed
    params["script"] = std::string(begin, cursor_);
    cursor_ += kLuaCloser.size();
}

void CVelmoraParser::onTag(char, char, std::string name, CScriptBlock::Params params)
{
    // Names starting with '&' are preprocessor directives. They run at parse time and never become
    // blocks.
    if (!name.empty() && name[0] == '&') {
        runDirective(name, params);
        return;
    }
    if (rewriteStructured(name, params))
        return;
    if (name == "lua")
        captureLua(params);
    append(std::move(name), std::move(params), blockLine());
}

void CVelmoraParser::insertScript(std::string_view command)
{
    // Returns silently while an insertion is running, so the nested command is dropped.
    if (inserting_)
        return;
    // Parse a private copy: a directive inside the inserted text may replace the very
    // command string it came from.
    const std::string text(command);
    // The scanner state is saved, because parse() below moves the cursor and line counter through
    // the inserted text. It is restored afterwards, so scanning resumes exactly where the
    // insertion happened.
    const char* savedStart = start_;
    const char* savedCursor = cursor_;
    const char* savedEnd = end_;
    const char* savedTextStart = textStart_;
    const int32_t savedLineHead = lineHead_;
    const int32_t savedLine = line_;
    // Set from the triggering position before any scanner state changes, so blockLine still sees
    // the outer line.
    insertLine_ = blockLine();
    start_ = cursor_ = text.data();
    end_ = text.data() + text.size();
    lineHead_ = 1;
    inserting_ = true;
    // Parses the local copy, which lives until this function returns.
    parse();
    inserting_ = false;
    start_ = savedStart;
    cursor_ = savedCursor;
    end_ = savedEnd;
    textStart_ = savedTextStart;
    lineHead_ = savedLineHead;
    line_ = savedLine;
}

void CVelmoraParser::onLineHead()
{
    if (!lineHeadCommand_.empty())
        insertScript(lineHeadCommand_);
}

void CVelmoraParser::onBlankLine()
{
    if (!blankLineCommand_.empty())
        insertScript(blankLineCommand_);
}

void CVelmoraParser::onLineEnd(std::string_view lastChar)
{
    // A table entry for the line's last character is looked up first, with the "" entry as a
    // fallback. The transparent comparator lets the string_view be looked up directly.
    if (const auto it = lineEndTable_.find(lastChar); it != lineEndTable_.end()) {
        insertScript(it->second);
    } else if (const auto fallback = lineEndTable_.find(""); fallback != lineEndTable_.end()) {
        insertScript(fallback->second);
    }
    // The general line-end command is inserted as well, after any table entry.
    if (!lineEndCommand_.empty())
        insertScript(lineEndCommand_);
}

} // namespace velmora
