// CVelmora tag dispatch: `$` expansion, the tag trace, the Lua tag filter, registry, macros.
#include "script/var_functions.h"
#include "script/velmora.h"
#include "script/velmora_messages.h"

namespace velmora {
namespace {

// Counts the '$' signs at the start of a value: "$$a" gives 2, an empty value 0.
size_t leadingDollars(const std::string& value)
{
    size_t n = 0;
    while (n < value.size() && value[n] == '$')
        ++n;
    return n;
}

} // namespace

void CVelmora::expandParams(CScriptBlock& block, std::string* trace)
{
    // Written values of traced keys; whether a value is a secret is known only once every
    // parameter (`system` among them) has been expanded.
    std::vector<std::pair<std::string, bool>> written;
    // A value with n leading dollars loses them and is evaluated n times, each pass working on the
    // previous result: "$$a" evaluates "a", then evaluates that text again. Every parameter is
    // recorded in order, so the trace loop can pair entries by position.
    for (auto& [key, value] : block.params()) {
        size_t dollars = leadingDollars(value);
        written.emplace_back(value, dollars > 0);
        if (dollars == 0)
            continue;
        std::string text = value.substr(dollars);
        for (size_t i = 0; i < dollars; ++i)
            text = variables.evaluateToText(text);
        value = std::move(text);
    }
    if (!trace)
        return;
    size_t n = 0;
    for (const auto& [key, value] : block.getParams()) {
        const auto& [asWritten, expanded] = written[n++];
        // Empty keys and keys beginning with '\v' are still expanded but left out of the trace.
        if (key.empty() || key.front() == '\v')
            continue;
        // A secret parameter shows "***" for both its written and its expanded form.
        bool secret = isSecretParam(block, key);
        *trace += " " + key + "=\"" + (secret ? "***" : asWritten) + "\"";
        if (expanded)
            *trace += "(" + (secret ? std::string("***") : value) + ")";
    }
}

void CVelmora::traceTag(const CScriptBlock& block, const std::string& paramText)
{
    const char* name = block.getName().c_str();
    if (block.getLine() > 0)
        log(LOG_TRACE, "%s(%d): [%s%s]", caret.file.c_str(), block.getLine(), name, paramText.c_str());
    else if (block.getLine() == 0)
        log(LOG_TRACE, "[%s%s]", name, paramText.c_str());
    else
        log(LOG_TRACE, "%s(%d): [%s%s]", block.getFile().c_str(), -block.getLine(), name, paramText.c_str());
}

bool CVelmora::offerToLua(CScriptBlock& block, bool replay)
{
    if (replay || block.getLine() < 0)
        return false;
    bool handled = false;
    std::string error;
    // A true return means an error: it is logged, and the tag goes on to the registry as if Lua
    // had not handled it.
    if (modules.lua->filterTag(block, handled, error)) {
        log(LOG_ERROR, "[Lua] TagFilter %s: %s", block.getName().c_str(), error.c_str());
        return false;
    }
    return handled;
}

void CVelmora::runTag(CScriptBlock& block, bool replay)
{
    if (block.getName().empty())
        return;
    // Parameters are expanded before Lua or any handler sees the block; only the trace depends on
    // the debug settings.
    bool tracing = debugMode != 0 && debugLevel >= LOG_TRACE && !replay && block.getName().front() != '\v';
    if (tracing) {
        std::string paramText;
        expandParams(block, &paramText);
        traceTag(block, paramText);
    } else {
        expandParams(block, nullptr);
    }
    if (offerToLua(block, replay))
        return;
    auto it = registry.find(block.getName());
    if (it != registry.end()) {
        // Copy the handler: a handler may register tags, which can rehash the registry.
        TagHandler handler = it->second;
        handler(*this, block, replay);
        return;
    }
    callMacro(block);
}

void CVelmora::callMacro(CScriptBlock& block)
{
    std::vector<std::string> searchable;
    for (const std::string& file : macroFiles.files())
        if (isSafeScriptName(file))
            searchable.push_back(file);
    std::string file;
    int32_t index = 0;
    // findMacro returns true when no searched file defines the name, which is reported as an
    // unknown tag.
    if (scripts.findMacro(searchable, block.getName(), file, index)) {
        logTag(LOG_ERROR, block, "%s", engineText(kMsgUnknownTag).c_str());
        return;
    }
    if (isCallStackFull()) {
        logTag(LOG_ERROR, block, "the call stack is full (%zu calls deep)", MAX_CALL_DEPTH);
        return;
    }
    // The macro runs like a call: the caret is pushed, a fresh caret starts at the macro's index,
    // and a new variable scope receives each already expanded parameter as a string.
    callStack.push_back(caret);
    caret = CCaret();
    caret.file = file;
    caret.index = index;
    modules.stage->removeClickGlyph();
    if (rightClickMode)
        ++rightClickDepth;
    variables.pushScope();
    CVelmoraVariables* scope = variables.currentScope();
    for (const auto& [key, value] : block.getParams())
        scope->setString(key, value);
}

} // namespace velmora
