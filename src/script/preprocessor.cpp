// CVelmoraParser preprocessing: directives (&linetag, &scpsupport, &autoinsert) and the
// rewriting of if / elseif / else / loop into blocks joined by jump targets.
#include "base/number.h"
#include "script/script_messages.h"
#include "script/velmora_parser.h"

namespace velmora {
namespace {

// Returns a pointer into params, or null. Unlike paramOr, this lets callers tell a missing key
// from one whose value is empty.
const std::string* findParam(const CScriptBlock::Params& params, std::string_view key)
{
    const auto it = params.find(key);
    return it == params.end() ? nullptr : &it->second;
}

std::string paramOr(const CScriptBlock::Params& params, std::string_view key)
{
    const std::string* value = findParam(params, key);
    return value ? *value : std::string();
}

} // namespace

// Names are matched exactly, including the leading '&'. An unknown directive only adds a message
// in the script encoding and changes no parser state.
void CVelmoraParser::runDirective(const std::string& name, const CScriptBlock::Params& params)
{
    if (name == "&linetag")
        return lineTagDirective(params);
    if (name == "&scpsupport")
        return scpSupportDirective(params);
    if (name == "&autoinsert")
        return autoInsertDirective(params);
    std::string message = scriptMessage(script_message::kUnknownDirectiveHead, encoding_);
    message += name;
    message += scriptMessage(script_message::kUnknownDirectiveTail, encoding_);
    addMessage(message);
}

void CVelmoraParser::lineTagDirective(const CScriptBlock::Params& params)
{
    const int32_t allow = atoi32(paramOr(params, "allow"));
    const std::string* prefix = findParam(params, "prefix");
    // Only the first byte of prefix is used, so prefix="#!" adds '#'. A non-zero allow with a
    // non-empty prefix adds a head character. Every other case resets the head characters to "*"
    // and sets letter line tags from allow.
    if (allow != 0 && prefix && !prefix->empty()) {
        addLineHeadChar((*prefix)[0]); // added to the characters already there
        setLetterLineTags(false);
        return;
    }
    setLineHeadChars("*");
    setLetterLineTags(allow != 0);
}

void CVelmoraParser::scpSupportDirective(const CScriptBlock::Params& params)
{
    // No parameters at all, or mode=init, empties the line-end table.
    if (params.empty()) {
        lineEndTable_.clear();
        return;
    }
    const std::string* mode = findParam(params, "mode");
    if (mode && *mode == "init") {
        lineEndTable_.clear();
        return;
    }
    // A missing mode, or any mode other than add or addsp, is reported and changes nothing. add
    // and addsp are treated alike here.
    if (!mode || (*mode != "add" && *mode != "addsp")) {
        addMessage(scriptMessage(script_message::kScpSupportMode, encoding_));
        return;
    }
    const std::string value = paramOr(params, "command");
    // A command starting with '@' is stored as just "@"; any other is bracketed, so command=r
    // becomes "[r]". A missing char maps to the empty key. A repeated char replaces its earlier
    // command.
    std::string command = value.starts_with('@') ? std::string("@") : "[" + value + "]";
    const std::string* ch = findParam(params, "char");
    lineEndTable_[ch ? *ch : std::string()] = std::move(command);
}

void CVelmoraParser::autoInsertDirective(const CScriptBlock::Params& params)
{
    const std::string target = paramOr(params, "target");
    std::string command = paramOr(params, "command");
    // An unknown or missing target is ignored without a message. A missing command sets the chosen
    // command to empty.
    if (target == "blankline")
        blankLineCommand_ = std::move(command);
    else if (target == "linehead")
        lineHeadCommand_ = std::move(command);
    else if (target == "lineend")
        lineEndCommand_ = std::move(command);
}

bool CVelmoraParser::rewriteStructured(const std::string& name, CScriptBlock::Params& params)
{
    // Returns false for any other name, so the caller handles that tag itself. When it returns
    // true, this method has already appended whatever blocks the tag needed.
    if (name == "if")
        onIf(params);
    else if (name == "elseif")
        onElseIf(params);
    else if (name == "else")
        onElse();
    else if (name == "/if")
        onEndIf();
    else if (name == "loop")
        onLoop(params);
    else if (name == "/loop")
        onEndLoop();
    else
        return false;
    return true;
}

void CVelmoraParser::setIndex(int32_t block, int32_t target)
{
    // Out-of-range indexes are ignored, so the -1 else marker can be passed without a check.
    if (block >= 0 && static_cast<std::size_t>(block) < blocks_.size())
        blocks_[static_cast<std::size_t>(block)].setParam(kIndexParam, std::to_string(target));
}

int32_t CVelmoraParser::appendGoto()
{
    const int32_t index = static_cast<int32_t>(blocks_.size());
    append(std::string(kGotoTag), {}, 0);
    return index;
}

void CVelmoraParser::onIf(CScriptBlock::Params& params)
{
    // The top of ifStack_ is the test block whose index must point to the next branch.
    // pendingJumps_ gets a fresh list for the gotos that end each branch and must jump past /if.
    ifStack_.push_back(static_cast<int32_t>(blocks_.size()));
    pendingJumps_.emplace_back();
    append("if", std::move(params), blockLine());
}

void CVelmoraParser::onElseIf(CScriptBlock::Params& params)
{
    if (ifStack_.empty())
        return addMessage(scriptMessage(script_message::kElseIfWithoutIf, encoding_));
    if (ifStack_.back() == -1)
        return addMessage(scriptMessage(script_message::kElseIfAfterElse, encoding_));
    // The branch above ends with a jump past /if; the failing test lands on this elseif.
    pendingJumps_.back().push_back(appendGoto());
    // For example, with if at 0 and its body at 1, this elseif appends a goto at 2 and the elseif
    // itself at 3. Block 0's index becomes 3, and block 3 becomes the open test.
    const int32_t next = static_cast<int32_t>(blocks_.size());
    setIndex(ifStack_.back(), next);
    ifStack_.back() = next;
    append("elseif", std::move(params), blockLine());
}

void CVelmoraParser::onElse()
{
    if (ifStack_.empty())
        return addMessage(scriptMessage(script_message::kElseWithoutIf, encoding_));
    if (ifStack_.back() == -1)
        return addMessage(scriptMessage(script_message::kElseAfterElse, encoding_));
    pendingJumps_.back().push_back(appendGoto());
    setIndex(ifStack_.back(), static_cast<int32_t>(blocks_.size()));
    // -1 records that else has been seen. After that, a later elseif or else is reported, and /if
    // keeps the index set here.
    ifStack_.back() = -1;
}

void CVelmoraParser::onEndIf()
{
    if (ifStack_.empty())
        return addMessage(scriptMessage(script_message::kEndIfWithoutIf, encoding_));
    const int32_t end = static_cast<int32_t>(blocks_.size());
    // Without an else, the last test's failure jumps to the end, and so does every branch goto.
    // For example, if at 0, body at 1, goto at 2 from else, else body at 3, then /if: end is 4,
    // block 0 jumps to 3, and goto 2 jumps to 4.
    if (ifStack_.back() != -1)
        setIndex(ifStack_.back(), end);
    for (int32_t jump : pendingJumps_.back())
        setIndex(jump, end);
    ifStack_.pop_back();
    pendingJumps_.pop_back();
}

void CVelmoraParser::onLoop(CScriptBlock::Params& params)
{
    loopStack_.push_back(static_cast<int32_t>(blocks_.size()));
    append("loop", std::move(params), blockLine());
}

void CVelmoraParser::onEndLoop()
{
    if (loopStack_.empty())
        return addMessage(scriptMessage(script_message::kEndLoopWithoutLoop, encoding_));
    const int32_t jump = appendGoto();
    // The closing goto jumps back to the loop block, and the loop's index points just past that
    // goto. For example, loop at 5, body at 6, goto at 7: block 7 jumps to 5, and block 5 jumps to
    // 8.
    setIndex(jump, loopStack_.back());
    setIndex(loopStack_.back(), jump + 1);
    loopStack_.pop_back();
}

} // namespace velmora
