// CScriptParser: the event-driven scanner that splits script bytes into tags, text and labels.
#pragma once

#include "script/script_block.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// Process encodings as scripts use them (file-name encoding).
enum SCRIPT_ENCODING : int32_t { SCRIPT_SJIS = 0, SCRIPT_EUCJP = 1, SCRIPT_UTF8 = 2 };

// Bytes in the character that starts with `lead`, for the given process encoding.
int scriptCharLength(unsigned char lead, int32_t encoding);

class CScriptParser {
public:
    explicit CScriptParser(int32_t encoding = SCRIPT_SJIS);
    virtual ~CScriptParser() = default;
    CScriptParser(const CScriptParser&) = delete;
    CScriptParser& operator=(const CScriptParser&) = delete;

    // The text must stay alive while parsing; its end, or a NUL byte, ends the input.
    virtual void setSource(std::string_view text);
    virtual int32_t getEncoding() const { return encoding_; }
    virtual void setEncoding(int32_t encoding);
    virtual void parse();

    int32_t getLine() const { return line_; }

protected:
    // Events; the base versions do nothing.
    virtual void onSingleCharTag(char ch);
    // ch is the line-head character, or 0 for a line that begins with a letter or '&'.
    virtual void onLineCommand(char ch, std::string name, std::vector<std::string> args);
    virtual void onTag(char open, char close, std::string name, CScriptBlock::Params params);
    virtual void onLineHead();
    virtual void onText(std::string text);
    // lastChar holds every byte of the last character before the line feed.
    virtual void onLineEnd(std::string_view lastChar);
    virtual void onBlankLine();

    virtual void parseLineCommand(char ch);
    virtual void parseTag(char open);
    virtual void parseText();
    virtual bool skipBlank(bool spaces, bool newlines);
    virtual void readUntil(std::string_view delimiters, std::string& out);
    virtual void readToken(std::string_view delimiters, std::string& out);

    bool atEnd() const { return cursor_ >= end_ || *cursor_ == '\0'; }
    // Steps over one whole character, counting lines.
    void advance();
    bool startsWith(std::string_view text) const;

    // Configuration of the scanner (the engine's parser changes some through directives).
    void setLineHeadChars(std::string_view chars);
    void addLineHeadChar(char ch) { lineHeadChars_[static_cast<unsigned char>(ch)] = true; }
    void setLetterLineTags(bool on) { letterLineTags_ = on; }
    // Rebuilds the byte classes of the fast scans after a subclass changed the single-char
    // tags, the brackets, the comment markers or the escape character.
    void refreshCharClasses();
    // The first byte from p on that stop marks (or the end, or a NUL), stepping over whole
    // characters as advance() does; the caller moves the cursor there. stop must mark '\n'.
    // lastChar, when given, receives the start of the last character stepped over.
    const char* skipPlain(const char* p, const bool* stop, const char** lastChar = nullptr) const;
    // Moves the cursor over the plain bytes ahead; false when that reached the end.
    bool skipPlainRun(const bool* stop);

    const char* start_ = nullptr;
    const char* cursor_ = nullptr;
    const char* end_ = nullptr;
    int32_t line_ = 1;
    int32_t lineHead_ = 1;
    int32_t encoding_ = SCRIPT_SJIS;
    bool singleCharTags_[256] = {};
    bool lineHeadChars_[256] = {};
    char bracketClose_[256] = {}; // opener -> closer; 0 = not an opener
    std::vector<std::string> lineComments_ { "//", ";" };
    std::vector<std::pair<std::string, std::string>> blockComments_ { { "/*", "*/" } };
    bool letterLineTags_ = true;
    char escapeChar_ = '\\';
    // Parameters of the tag being read, and the shared arrays they are packed into.
    std::vector<CScriptBlock::Params::value_type> pendingParams_;
    CScriptBlock::Params::Slab paramSlab_;

private:
    bool skipComment();
    // True when every delimiter is a stop byte of tokenStop_ (the fast scan may be used).
    bool fastDelimiters(std::string_view delimiters) const;
    bool commentStart_[256] = {};
    unsigned char charLength_[256] = {};
    // Bytes at which the scans of text, of tokens and of comment lines must look closer.
    bool textStop_[256] = {};
    bool tokenStop_[256] = {};
    bool lineStop_[256] = {};
};

} // namespace velmora
