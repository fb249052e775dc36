// CVelmoraParser: turns scanner events into blocks and labels and runs the preprocessor.
#pragma once

#include "script/script_parser.h"
#include "script/tag_config.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class CVelmoraParser : public CScriptParser {
public:
    // tagConfig is the parsed "tag.ini", or null when the game has none.
    explicit CVelmoraParser(
        std::shared_ptr<const CTagConfig> tagConfig = nullptr, int32_t encoding = SCRIPT_SJIS);

    // Parses text in place at the current position (automatic insertions); inserted text
    // never triggers a further insertion.
    void insertScript(std::string_view text);

    // Makes room for the blocks source can make: at most about one per line, tag opener and
    // single-character tag. Growing a list of a few hundred thousand blocks step by step
    // cost more than parsing it; room that stays unused in a large list is never touched.
    void reserveBlocks(std::string_view source);

    CScriptBlockList& blocks() { return blocks_; }
    CLabelTable& labels() { return labels_; }
    // Each "(" + line + "): " + message, in the order they arose.
    std::vector<std::string>& messages() { return messages_; }

protected:
    void onSingleCharTag(char ch) override;
    void onLineCommand(char ch, std::string name, std::vector<std::string> args) override;
    void onTag(char open, char close, std::string name, CScriptBlock::Params params) override;
    void onLineHead() override;
    void onText(std::string text) override;
    void onLineEnd(std::string_view lastChar) override;
    void onBlankLine() override;
    void parseText() override;
    void parseLineCommand(char ch) override;

private:
    // The line a block or message is filed under: a line tag keeps the line it starts on
    // (its line feed is already read when it is reported), and everything an automatic
    // insertion produces keeps the line of the text that triggered it, so a line feed
    // inside inserted text never shifts the lines of the rest of the file.
    int32_t blockLine() const;

    void append(std::string name, CScriptBlock::Params params, int32_t line);
    void addMessage(std::string_view text);
    void captureLua(CScriptBlock::Params& params);
    std::size_t countKeptSpaces(const std::string& text) const;

    // Preprocessor (preprocessor.cpp).
    void runDirective(const std::string& name, const CScriptBlock::Params& params);
    void lineTagDirective(const CScriptBlock::Params& params);
    void scpSupportDirective(const CScriptBlock::Params& params);
    void autoInsertDirective(const CScriptBlock::Params& params);
    // True when name was a structured tag and has been handled.
    bool rewriteStructured(const std::string& name, CScriptBlock::Params& params);
    void onIf(CScriptBlock::Params& params);
    void onElseIf(CScriptBlock::Params& params);
    void onElse();
    void onEndIf();
    void onLoop(CScriptBlock::Params& params);
    void onEndLoop();
    void setIndex(int32_t block, int32_t target);
    int32_t appendGoto();

    CScriptBlockList blocks_;
    CLabelTable labels_;
    std::vector<std::string> messages_;

    std::shared_ptr<const CTagConfig> tagConfig_;
    std::string blankLineCommand_;
    std::string lineHeadCommand_;
    std::string lineEndCommand_;
    std::map<std::string, std::string, std::less<>> lineEndTable_;
    std::vector<int32_t> ifStack_;
    std::vector<std::vector<int32_t>> pendingJumps_;
    std::vector<int32_t> loopStack_;
    const char* textStart_ = nullptr;
    bool inserting_ = false;
    int32_t insertLine_ = 0;
    int32_t lineCommandLine_ = -1;
};

} // namespace velmora
