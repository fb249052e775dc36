// CScriptCache: loads script files once (parsed or compiled) and serves their blocks and labels.
#pragma once

#include "script/compiled_script.h"
#include "script/script_block.h"
#include "script/tag_config.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora {

// Parses source text (a file's bytes) into blocks, labels and preprocessor messages.
CParsedScript parseScript(
    std::string_view source, std::shared_ptr<const CTagConfig> tagConfig, int32_t encoding);

class CScriptCache {
public:
    // Reads a whole game-data file; true on failure. The default reads through the pack
    // files (a loose file first, then an archive entry).
    using FileReader = std::function<bool(const std::string& name, std::string& contents)>;
    // Runs a load-time Lua chunk; true on error, with the message in error.
    using LuaRunner = std::function<bool(
        const std::string& chunk, const std::string& file, int32_t line, std::string& error)>;

    CScriptCache();

    void setFileReader(FileReader reader) { reader_ = std::move(reader); }
    // Without a runner, [lua] blocks are collected and emptied but not run.
    void setLuaRunner(LuaRunner runner) { luaRunner_ = std::move(runner); }
    // The script encoding; by default the process's file-name encoding at load time.
    void setEncoding(int32_t encoding) { encoding_ = encoding; }
    int32_t getEncoding() const;

    // Loads name (or name + ".iet") unless cached; name becomes the name actually opened.
    // True when neither name opens (the caller reports). Messages are logged at level 1.
    bool loadScript(std::string& name);

    // The blocks and labels of a loaded file (by the name loadScript settled on), or null.
    const CScriptBlockList* getBlocks(std::string_view file) const;
    const CLabelTable* getLabels(std::string_view file) const;
    // True when the file is not loaded or has no such label.
    bool findLabel(std::string_view file, std::string_view label, int32_t& index) const;

    // Macro lookup: the macro files from the last to the first, each loaded when needed
    // (with the ".iet" rule); the first that has a label `name` wins. True when none has.
    bool findMacro(
        const std::vector<std::string>& macroFiles, std::string_view name, std::string& file, int32_t& index);

    // Forgets every loaded script (debug reload).
    void clear();
    void remove(std::string_view file);
    const std::map<std::string, CScriptBlockList, std::less<>>& scripts() const { return scripts_; }

private:
    bool openScript(std::string& name, std::string& contents);
    CParsedScript convert(const std::string& contents);
    void runLuaBlocks(const std::string& name, CScriptBlockList& blocks);
    std::shared_ptr<const CTagConfig> readTagConfig();

    FileReader reader_;
    LuaRunner luaRunner_;
    int32_t encoding_ = -1;
    std::map<std::string, CScriptBlockList, std::less<>> scripts_;
    std::unordered_map<std::string, CLabelTable> labelTables_;
};

} // namespace velmora
