// CScriptCache: finds a script file (with the ".iet" rule), converts it once and keeps it.
#include "script/script_cache.h"

#include "base/log.h"
#include "script/velmora_parser.h"
#include "storage/file.h"
#include "storage/pack_file.h"
#include "storage/whole_file.h"

namespace velmora {
namespace {

constexpr std::string_view kScriptSuffix = ".iet";
constexpr const char* kTagConfigName = "tag.ini";

// Returns true on failure, as FileReader requires. Failure means the file does not open, its size
// is negative, or it exceeds MAX_TEXT_FILE.
bool readPackFile(const std::string& name, std::string& contents)
{
    CVelmoraPackFile file;
    if (file.open(name))
        return true;
    const int64_t size = file.size();
    if (size < 0)
        return true;
    // A sparse or runaway file would be read whole into memory.
    if (std::uint64_t(size) > MAX_TEXT_FILE) {
        logMessage(LOG_ERROR, "%s is larger than %u MiB and is not read", name.c_str(),
            unsigned(MAX_TEXT_FILE >> 20));
        return true;
    }
    contents.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    // The loop is needed because read may return fewer bytes than asked for. A zero read stops
    // early, and contents is cut to the bytes actually read.
    while (done < contents.size()) {
        const std::size_t read = file.read(contents.data() + done, contents.size() - done);
        if (read == 0)
            break;
        done += read;
    }
    contents.resize(done);
    file.close();
    return false;
}

} // namespace

CParsedScript parseScript(
    std::string_view source, std::shared_ptr<const CTagConfig> tagConfig, int32_t encoding)
{
    // Blocks, labels and messages are moved out of the parser, which is destroyed on return.
    CVelmoraParser parser(std::move(tagConfig), encoding);
    parser.setSource(source);
    parser.reserveBlocks(source);
    parser.parse();
    CParsedScript result;
    result.blocks = std::move(parser.blocks());
    result.labels = std::move(parser.labels());
    result.messages = std::move(parser.messages());
    return result;
}

CScriptCache::CScriptCache()
    : reader_(readPackFile)
{
}

int32_t CScriptCache::getEncoding() const
{
    // A negative encoding, such as the default -1, defers to the file-name encoding at each call.
    return encoding_ >= 0 ? encoding_ : getFileNameEncoding();
}

bool CScriptCache::openScript(std::string& name, std::string& contents)
{
    // The exact name is tried first, and ".iet" is appended only if that read fails. contents is
    // cleared in between, and name changes only when the suffixed read succeeds. For example, if
    // "start" is missing and "start.iet" exists, name becomes "start.iet".
    if (!reader_(name, contents))
        return false;
    std::string withSuffix = name + std::string(kScriptSuffix);
    contents.clear();
    if (reader_(withSuffix, contents))
        return true;
    name = std::move(withSuffix);
    return false;
}

std::shared_ptr<const CTagConfig> CScriptCache::readTagConfig()
{
    std::string text;
    // tag.ini is read again for each source that is parsed. If it cannot be read, the parser gets
    // a null config.
    if (reader_(kTagConfigName, text))
        return nullptr;
    return CTagConfig::fromText(text, getEncoding());
}

CParsedScript CScriptCache::convert(const std::string& contents)
{
    // Compiled contents skip both the parser and tag.ini.
    if (isCompiledScript(contents)) {
        CParsedScript compiled;
        readCompiledScript(contents, compiled);
        return compiled;
    }
    return parseScript(contents, readTagConfig(), getEncoding());
}

void CScriptCache::runLuaBlocks(const std::string& name, CScriptBlockList& blocks)
{
    for (CScriptBlock& block : blocks) {
        if (block.getName() != "lua")
            continue;
        std::string error;
        // The runner is called only when one is set, and its error is logged with the file and
        // line. The script parameter is blanked whether or not the chunk ran.
        if (luaRunner_ && luaRunner_(block.getParam("script"), name, block.getLine(), error))
            logMessage(LOG_ERROR, "%s(%d): [Lua] %s", name.c_str(), block.getLine(), error.c_str());
        // A load-time chunk runs once; the block stays and does nothing when executed.
        if (block.hasParam("script"))
            block.setParam("script", "");
    }
}

bool CScriptCache::loadScript(std::string& name)
{
    // A cached exact name wins. Otherwise a cached suffixed name is used without reading again:
    // after "start.iet" has loaded, loadScript("start") returns false and sets name to
    // "start.iet".
    if (scripts_.find(name) != scripts_.end())
        return false;
    if (std::string withSuffix = name + std::string(kScriptSuffix);
        scripts_.find(withSuffix) != scripts_.end()) {
        name = std::move(withSuffix);
        return false;
    }
    std::string contents;
    if (openScript(name, contents))
        return true;
    // Lua blocks run before caching, so their chunks run once per load. Parser messages are logged
    // after the blocks and labels are stored, each prefixed with the file name.
    CParsedScript script = convert(contents);
    runLuaBlocks(name, script.blocks);
    scripts_[name] = std::move(script.blocks);
    labelTables_[name] = std::move(script.labels);
    for (const std::string& message : script.messages)
        logMessage(LOG_ERROR, "%s%s", name.c_str(), message.c_str());
    return false;
}

const CScriptBlockList* CScriptCache::getBlocks(std::string_view file) const
{
    const auto it = scripts_.find(file);
    return it == scripts_.end() ? nullptr : &it->second;
}

const CLabelTable* CScriptCache::getLabels(std::string_view file) const
{
    // labelTables_ is keyed by std::string without transparent lookup, so a temporary string is
    // built for each query.
    const auto it = labelTables_.find(std::string(file));
    return it == labelTables_.end() ? nullptr : &it->second;
}

bool CScriptCache::findLabel(std::string_view file, std::string_view label, int32_t& index) const
{
    const CLabelTable* labels = getLabels(file);
    if (!labels)
        return true;
    const auto it = labels->find(std::string(label));
    if (it == labels->end())
        return true;
    index = it->second;
    return false;
}

bool CScriptCache::findMacro(
    const std::vector<std::string>& macroFiles, std::string_view name, std::string& file, int32_t& index)
{
    // Later files are searched first, so a label in a file added with macroadd shadows the same
    // label in macro.iet. A file that fails to load, or lacks the label, is skipped.
    for (auto it = macroFiles.rbegin(); it != macroFiles.rend(); ++it) {
        std::string candidate = *it;
        if (loadScript(candidate) || findLabel(candidate, name, index))
            continue;
        file = std::move(candidate);
        return false;
    }
    return true;
}

void CScriptCache::clear()
{
    scripts_.clear();
    labelTables_.clear();
}

void CScriptCache::remove(std::string_view file)
{
    // Only the exact name is removed. A file cached as "x.iet" must be removed under that name,
    // not as "x".
    if (const auto it = scripts_.find(file); it != scripts_.end())
        scripts_.erase(it);
    labelTables_.erase(std::string(file));
}

} // namespace velmora
