// velmora -check: parse every script of the game and report what would fail when it runs.
#include "app/script_check.h"

#include "app/tag_reference.h"
#include "input/input_script.h"
#include "script/compiled_script.h"
#include "script/script_cache.h"
#include "script/velmora.h"
#include "storage/dynamic_variables.h"
#include "storage/encoding.h"
#include "storage/file.h"
#include "storage/pack_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// endsWithNoCase lowers only the text, so this suffix and the extension tables below must be
// written in lower case.
constexpr std::string_view kScriptExtension = ".iet";

// Parameters that name a file the tag loads, and the extensions the file may lack.
struct MediaParam {
    // tag and param pick the block parameter to check. kind appears in the message, and its
    // "sound" and "font" values choose the extension handling in checkMedia.
    const char* tag;
    const char* param;
    const char* kind;
};

// checkMedia tests every row against every block, so one tag may appear in several rows with
// different parameters.
constexpr MediaParam kMediaParams[] = {
    { "lyc", "file", "image" },
    { "lyc", "mask", "image" },
    { "lyedit", "file", "image" },
    { "anime", "file", "image" },
    { "anime", "mask", "image" },
    { "trans", "rule", "image" },
    { "avoid", "file", "image" },
    { "slider", "background_path", "image" },
    { "slider", "controller_path", "image" },
    { "splay", "file", "sound" },
    { "sfadein", "file", "sound" },
    { "sxfade", "file", "sound" },
    { "seplay", "file", "sound" },
    { "sefadein", "file", "sound" },
    { "voice", "file", "sound" },
    { "video", "file", "video" },
    { "font", "face", "font" },
    { "font", "rubyface", "font" },
    { "fontdefault", "face", "font" },
    { "fontdefault", "rubyface", "font" },
};

// A sound may be named without its extension: the sound module then tries each format's.
constexpr const char* kSoundExtensions[] = { ".ogg", ".OGG", ".wav", ".WAV" };

// A face without one of these is a system font name, not a file.
constexpr const char* kFontExtensions[] = { ".ttf", ".otf", ".ttc", ".rft" };

// Lowers ASCII letters only. Bytes above 127, such as Shift_JIS or EUC-JP lead bytes, pass through
// unchanged.
std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool endsWithNoCase(const std::string& text, std::string_view suffix)
{
    return text.size() >= suffix.size() && lowerAscii(text.substr(text.size() - suffix.size())) == suffix;
}

std::string toUtf8Text(const std::string& text)
{
    // Any encoding other than UTF-8 or EUC-JP is treated as Shift_JIS, in both directions.
    switch (getFileNameEncoding()) {
    case FILE_NAME_UTF8:
        return text;
    case FILE_NAME_EUCJP:
        return convertText(text, ENCODING_EUCJP, ENCODING_UTF8);
    default:
        return sjisToUtf8(text);
    }
}

std::string fromUtf8Text(const std::string& text)
{
    switch (getFileNameEncoding()) {
    case FILE_NAME_UTF8:
        return text;
    case FILE_NAME_EUCJP:
        return convertText(text, ENCODING_UTF8, ENCODING_EUCJP);
    default:
        return utf8ToSjis(text);
    }
}

// A script name as the finding shows it: UTF-8 with '/' separators.
std::string displayName(const std::string& name)
{
    std::string text = toUtf8Text(name);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Values starting with '$' are expressions and ':' names an alias: neither can be checked
// before the game runs.
bool isLiteral(const std::string& value)
{
    // An empty value also counts as non-literal, so an absent parameter is never checked.
    return !value.empty() && value[0] != '$' && value[0] != ':';
}

bool gameFileExists(const std::string& name)
{
    CVelmoraPackFile file;
    // open follows the error-flag convention used here: false means the file opened.
    return !file.open(name);
}

// Levenshtein distance kept in a single row. Example: "lcy" against "lyc" is 2, two substitutions,
// because a transposition is not a single step.
size_t editDistance(std::string_view a, std::string_view b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // diagonal carries the previous row's value at j-1, which the in-place update below would
        // otherwise overwrite.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[b.size()];
}

class CGameChecker {
public:
    explicit CGameChecker(const std::vector<std::string>& tags)
        : tags_(tags.begin(), tags.end())
    {
    }

    std::vector<CCheckFinding> run(const std::string& boot)
    {
        std::string tagIni;
        // readGameFile returns false on success, so tag.ini is read only when the game has one.
        if (!readGameFile("tag.ini", tagIni))
            tagConfig_ = CTagConfig::fromText(tagIni, getFileNameEncoding());
        // The boot script is only looked up here, to report a missing one. It is checked only if
        // listScripts also finds it.
        if (!load(boot))
            findings_.push_back(
                { "system.ini", 1, "the boot script \"" + toUtf8Text(boot) + "\" cannot be found" });
        // Every listed script is parsed before collectMacros, so macroadd blocks in any of them
        // are seen.
        for (const auto& entry : listScripts())
            load(entry.first, true);
        collectMacros();
        // Checking may load further scripts (targets named without ".iet"): iterate a copy.
        std::vector<std::string> names;
        for (const auto& [name, script] : scripts_)
            if (script.listed)
                names.push_back(name);
        for (const std::string& name : names)
            checkScript(name);
        // stable_sort keeps findings on the same line in the order they were reported.
        std::stable_sort(
            findings_.begin(), findings_.end(), [](const CCheckFinding& a, const CCheckFinding& b) {
                return a.file != b.file ? a.file < b.file : a.line < b.line;
            });
        return findings_;
    }

private:
    // A failed lookup is cached with found false, so it is not read again. listed marks the
    // scripts run() checks.
    struct Script {
        bool found = false;
        bool listed = false;
        std::string source;
        CParsedScript parsed;
    };

    // Every ".iet" file the game can open, by its game name, and whether it is packed (a loose file wins).
    std::map<std::string, bool> listScripts() const
    {
        std::map<std::string, bool> names;
        std::error_code failure;
        const fs::path folder = fs::path(getCurrentFolder());
        // A directory error ends the walk silently, and the scripts found so far remain.
        for (fs::recursive_directory_iterator it(folder, failure), end; !failure && it != end;
             it.increment(failure)) {
            std::error_code typeFailure;
            const std::string relative = fs::relative(it->path(), folder, typeFailure).generic_string();
            if (it->is_regular_file(typeFailure) && endsWithNoCase(relative, kScriptExtension)) {
                // Stored under the game's own spelling: game encoding and '\' separators.
                std::string name = fromUtf8Text(relative);
                std::replace(name.begin(), name.end(), '/', '\\');
                names.emplace(name, false);
            }
        }
        addArchive(getRootArchiveName(), "", names);
        failure.clear();
        // Only .pfs files directly in the folder, skipping the root archive. Example: the entry
        // "a.iet" in "bg.pfs" is named "bg\a.iet".
        for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
            const std::string leaf = it->path().filename().string();
            std::error_code sameFailure;
            if (!endsWithNoCase(leaf, ".pfs")
                || fs::equivalent(it->path(), fs::path(getRootArchiveName()), sameFailure))
                continue;
            const std::string name = fromUtf8Text(leaf);
            addArchive(name, name.substr(0, name.size() - 4) + "\\", names);
        }
        return names;
    }

    static void addArchive(
        const std::string& archive, const std::string& prefix, std::map<std::string, bool>& names)
    {
        CVelmoraPackFile file;
        std::vector<std::string> entries;
        // listArchive returns true on failure: an unreadable archive adds nothing.
        if (file.listArchive(archive, entries))
            return;
        for (const std::string& entry : entries)
            if (endsWithNoCase(entry, kScriptExtension))
                names.emplace(prefix + entry, true); // a loose file of the same name wins
    }

    // The script as the engine would load it: the name, else the name with ".iet".
    Script* load(std::string name, bool listed = false)
    {
        // Attempt 0 tries the name as given, attempt 1 the name with ".iet". Example: "start"
        // tries "start", then "start.iet". Both misses are cached.
        for (int attempt = 0; attempt < 2; ++attempt, name += kScriptExtension) {
            auto it = scripts_.find(name);
            if (it == scripts_.end()) {
                Script script;
                std::string bytes;
                if (!readGameFile(name, bytes)) {
                    script.found = true;
                    if (isCompiledScript(bytes))
                        readCompiledScript(bytes, script.parsed);
                    else
                        script.parsed = parseScript(bytes, tagConfig_, getFileNameEncoding());
                    script.source = std::move(bytes);
                }
                it = scripts_.emplace(name, std::move(script)).first;
            }
            // listed only ever turns on, and only for a script that was found.
            it->second.listed = it->second.listed || (listed && it->second.found);
            if (it->second.found)
                return &it->second;
        }
        return nullptr;
    }

    // Macros live as labels in "macro.iet" and in every file a literal macroadd names.
    void collectMacros()
    {
        // The set removes duplicates. A macroadd whose file is an expression or alias is skipped.
        std::set<std::string> files { "macro.iet" };
        for (const auto& [name, script] : scripts_)
            for (const CScriptBlock& block : script.parsed.blocks)
                if (block.getName() == "macroadd" && isLiteral(block.getParam("file")))
                    files.insert(block.getParam("file"));
        for (const std::string& file : files)
            if (Script* script = load(file))
                for (const auto& [label, index] : script->parsed.labels)
                    macros_.insert(label);
    }

    void report(const std::string& script, int32_t line, std::string message)
    {
        findings_.push_back({ displayName(script), line, std::move(message) });
    }

    void checkScript(const std::string& name)
    {
        // operator[] only finds here: every name passed in came from scripts_.
        const Script& script = scripts_[name];
        for (const std::string& message : script.parsed.messages)
            reportParserMessage(name, message);
        const CScriptBlockList& blocks = script.parsed.blocks;
        for (size_t i = 0; i < blocks.size(); ++i) {
            const CScriptBlock& block = blocks[i];
            checkTagName(name, block);
            checkTarget(name, block);
            checkMedia(name, block);
            checkOpenBlock(name, blocks, i);
        }
    }

    // Parser messages read "(line): text".
    void reportParserMessage(const std::string& name, const std::string& message)
    {
        int32_t line = 0;
        std::string text = message;
        const size_t close = message.find("): ");
        if (message.starts_with("(") && close != std::string::npos) {
            line = std::atoi(message.c_str() + 1);
            text = message.substr(close + 3);
        }
        report(name, line, toUtf8Text(text));
    }

    void checkTagName(const std::string& name, const CScriptBlock& block)
    {
        const std::string& tag = block.getName();
        // Blocks with an empty name are skipped.
        if (tag.empty() || tags_.count(tag) || macros_.count(tag))
            return;
        report(name, block.getLine(), "unknown tag or macro [" + toUtf8Text(tag) + "]" + suggestion(tag));
    }

    std::string suggestion(const std::string& tag) const
    {
        std::string best;
        // A candidate must be closer than max(1, size/3) + 1. Example: for "lcy" (3 bytes) the
        // bound is 2, so only distance 1 qualifies and "lyc" at distance 2 is not offered. A
        // 9-byte tag accepts up to 3.
        size_t bestDistance = std::max<size_t>(1, tag.size() / 3) + 1;
        bool bestIsTag = false;
        // Tags are scanned before macros and only a strictly smaller distance replaces the best,
        // so a tag wins a tie with a macro.
        for (const std::set<std::string>* names : { &tags_, &macros_ })
            for (const std::string& candidate : *names) {
                // Names beginning with '\v' are never offered as suggestions.
                if (candidate.empty() || candidate[0] == '\v')
                    continue;
                const size_t distance = editDistance(tag, candidate);
                if (distance < bestDistance) {
                    best = candidate;
                    bestDistance = distance;
                    bestIsTag = names == &tags_;
                }
            }
        if (best.empty())
            return "";
        if (bestIsTag)
            return " (did you mean [" + best + "]? see " + tagReferenceLink(best) + ")";
        return " (did you mean the macro [" + toUtf8Text(best) + "]?)";
    }

    void checkTarget(const std::string& name, const CScriptBlock& block)
    {
        const std::string& tag = block.getName();
        if (tag != "jump" && tag != "call" && tag != "link")
            return;
        const std::string& file = block.getParam("file");
        // Without a file parameter the target is the current script. A file given as an expression
        // or alias cannot be checked.
        if (block.hasParam("file") && !isLiteral(file))
            return;
        const std::string target = file.empty() ? name : file;
        // load may add entries to scripts_, which is why run() checks a copy of the names.
        const Script* script = load(target);
        if (!script) {
            report(name, block.getLine(),
                "[" + tag + "] names the script \"" + toUtf8Text(file) + "\", which does not exist");
            return;
        }
        std::string label = block.getParam("label");
        if (!isLiteral(label))
            return;
        // Labels are looked up without their leading '*'.
        if (label[0] == '*')
            label.erase(0, 1);
        if (!script->parsed.labels.count(label))
            report(name, block.getLine(),
                "[" + tag + "] names the label *" + toUtf8Text(label) + ", which " + displayName(target)
                    + " does not have");
    }

    void checkMedia(const std::string& name, const CScriptBlock& block)
    {
        for (const MediaParam& media : kMediaParams) {
            if (block.getName() != media.tag || !isLiteral(block.getParam(media.param)))
                continue;
            const std::string& file = block.getParam(media.param);
            // A face without a font-file extension is taken as a system font and not looked for.
            if (std::string_view(media.kind) == "font"
                && std::none_of(std::begin(kFontExtensions), std::end(kFontExtensions),
                    [&](const char* extension) { return endsWithNoCase(file, extension); }))
                continue;
            // A sound is found under its name as given, or under the name plus each extension in
            // kSoundExtensions.
            const bool found = gameFileExists(file)
                || (std::string_view(media.kind) == "sound"
                    && std::any_of(std::begin(kSoundExtensions), std::end(kSoundExtensions),
                        [&](const char* extension) { return gameFileExists(file + extension); }));
            if (!found)
                report(name, block.getLine(),
                    std::string(media.kind) + " file \"" + toUtf8Text(file) + "\" (" + media.param + " of ["
                        + media.tag + "]) cannot be found");
        }
    }

    // The parser files a block under the line where it ends, which for an open [lua] is the
    // end of the file: its opener is the first "[lua" after the last "[/lua]".
    static int32_t unclosedLuaLine(const std::string& source)
    {
        const size_t lastClose = source.rfind("[/lua]");
        const size_t open = source.find("[lua", lastClose == std::string::npos ? 0 : lastClose);
        if (open == std::string::npos)
            return 0;
        return 1
            + static_cast<int32_t>(
                std::count(source.begin(), source.begin() + static_cast<long>(open), '\n'));
    }

    // The preprocessor leaves the jump target of an open if unset: either on the if itself
    // or on the jump that ends the branch before its else / elseif.
    void checkOpenBlock(const std::string& name, const CScriptBlockList& blocks, size_t i)
    {
        const CScriptBlock& block = blocks[i];
        // An unclosed [lua] is recognised by the missing "script" parameter.
        if (block.getName() == "lua" && !block.hasParam("script")) {
            report(name, unclosedLuaLine(scripts_[name].source),
                "[lua] is never closed by [/lua]: it takes the rest of the file");
            return;
        }
        if (block.getName() == "loop" && !block.hasParam(kIndexParam)) {
            report(name, block.getLine(), "[loop] is never closed by [/loop]");
            return;
        }
        if (block.getName() != "if")
            return;
        // An if without its index parameter is open. Otherwise the index is 1-based: "5" inspects
        // blocks[4], and a goto there without its own index means the branch's jump was never set.
        bool open = !block.hasParam(kIndexParam);
        if (!open) {
            const long target = std::atol(block.getParam(kIndexParam).c_str());
            open = target > 0 && static_cast<size_t>(target) <= blocks.size()
                && blocks[static_cast<size_t>(target) - 1].getName() == kGotoTag
                && !blocks[static_cast<size_t>(target) - 1].hasParam(kIndexParam);
        }
        if (open)
            report(name, block.getLine(), "[if] is never closed by [/if]");
    }

    // tags_ holds the registered tag names. macros_ holds the labels of the macro files. scripts_
    // caches every lookup by game name, failed ones included.
    std::set<std::string> tags_;
    std::set<std::string> macros_;
    std::shared_ptr<const CTagConfig> tagConfig_;
    std::map<std::string, Script> scripts_;
    std::vector<CCheckFinding> findings_;
};

} // namespace

std::vector<CCheckFinding> checkGameScripts(
    const std::vector<std::string>& registeredTags, const std::string& boot)
{
    // A fresh checker per call, so no cache or finding carries over between runs.
    return CGameChecker(registeredTags).run(boot);
}

MainWindowResult runScriptCheck(const LaunchOptions& options)
{
    const std::vector<std::string> tags = engineTagNames();
    const std::string boot = CDynamicVariables::getInstance().getString("ini.Boot");
    std::vector<CCheckFinding> findings = checkGameScripts(tags, boot.empty() ? "main.iet" : boot);
    // File names are prefixed with -game exactly as given, so the printed paths match what the
    // user typed.
    const std::string prefix = options.gameFolder.empty() ? "" : options.gameFolder + "/";
    for (const CCheckFinding& finding : findings)
        std::printf(
            "%s%s:%d: %s\n", prefix.c_str(), finding.file.c_str(), finding.line, finding.message.c_str());
    std::fflush(stdout);
    // Exit status 1 if there was any finding, 0 otherwise.
    return { MAIN_WINDOW_RAN, findings.empty() ? 0 : 1 };
}

} // namespace velmora
