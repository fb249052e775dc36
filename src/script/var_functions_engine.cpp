// The `var` functions that ask the engine: time, screen size, files and the command line;
// the stage, the window and the font back ends register their own queries.
#include "base/hash.h"
#include "base/number.h"
#include "script/var_function_args.h"
#include "script/var_functions.h"
#include "storage/dynamic_variables.h"
#include "storage/file.h"
#include "storage/pack_file.h"
#include "storage/wall_clock.h"

#include <map>

namespace velmora {
namespace {

constexpr size_t kCrcChunk = 1048576;

void setNumber(CVelmora& velmora, const std::string& name, int32_t value)
{
    velmora.getVariables().setInt(name, value);
}

// A game or save file name joined to its folder; the process's directory never changes.
std::string inFolder(const std::string& folder, const std::string& file)
{
    return folder.empty() ? file : folder + "/" + file;
}

void dateFunction(CVelmora& velmora, const CScriptBlock& block)
{
    int64_t seconds = block.hasParam("unixtime") ? atoi32(block.getParam("unixtime")) : currentUnixTime();
    std::tm time {};
    if (toLocalCalendar(seconds, time))
        return;
    const std::string& name = resultName(block);
    setNumber(velmora, name + ".year", time.tm_year + 1900);
    setNumber(velmora, name + ".month", time.tm_mon + 1);
    setNumber(velmora, name + ".day", time.tm_mday);
    setNumber(velmora, name + ".hour", time.tm_hour);
    setNumber(velmora, name + ".minute", time.tm_min);
    setNumber(velmora, name + ".second", time.tm_sec);
}

void unixtimeFunction(CVelmora& velmora, const CScriptBlock& block)
{
    setNumber(velmora, resultName(block), static_cast<int32_t>(currentUnixTime()));
}

void osFunction(CVelmora& velmora, const CScriptBlock& block)
{
    // Scripts branch on this answer: it names the platform the game really runs on.
    velmora.getVariables().setString(resultName(block), "linux");
}

void screenSize(CVelmora& velmora, const CScriptBlock& block, bool width)
{
    // The stage answers these itself (it falls back on its renderer's size); this is the
    // answer of an interpreter without one.
    setNumber(velmora, resultName(block),
        CDynamicVariables::getInstance().getInt(width ? "ini.Width" : "ini.Height"));
}

void screenWidthFunction(CVelmora& velmora, const CScriptBlock& block)
{
    screenSize(velmora, block, true);
}

void screenHeightFunction(CVelmora& velmora, const CScriptBlock& block)
{
    screenSize(velmora, block, false);
}

// fullscreen and minimize: the main window registers its answer; without a window (the
// headless runner) the game is neither full-screen nor minimized.
void noWindowFunction(CVelmora& velmora, const CScriptBlock& block)
{
    setNumber(velmora, resultName(block), 0);
}

// The message layers, backlog and sound register these when they are built; until then
// the script gets no answer and the log says why.
void unansweredFunction(CVelmora& velmora, const CScriptBlock& block)
{
    velmora.logTag(LOG_NOTE, block, "%s", "no subsystem of this build answers this query");
}

void fileExistsFunction(CVelmora& velmora, const CScriptBlock& block)
{
    const std::string& file = block.getParam("file");
    CVelmoraPackFile opened;
    bool failed = isFlagOn(block, "save") ? opened.open(inFolder(velmora.getStartup().saveDataPath, file))
                                          : opened.open(file);
    setNumber(velmora, resultName(block), failed ? 0 : 1);
}

void fileUpdateTimeFunction(CVelmora& velmora, const CScriptBlock& block)
{
    std::tm time {};
    const std::string path = inFolder(velmora.getStartup().saveDataPath, block.getParam("file"));
    if (getFileModifiedTime(path, &time) == 0) {
        velmora.getVariables().setString(resultName(block), "noexist");
        return;
    }
    velmora.getVariables().setString(
        resultName(block), formatFileTime(block.getParam("format"), time, velmora.getEncoding()));
}

void fileCrcFunction(CVelmora& velmora, const CScriptBlock& block)
{
    CFile file;
    if (file.open(inFolder(velmora.getStartup().gameDataPath, block.getParam("file")))) {
        velmora.getVariables().setString(resultName(block), "");
        return;
    }
    std::vector<char> chunk(kCrcChunk);
    uint32_t crc = 0;
    for (size_t got; (got = file.read(chunk.data(), chunk.size())) > 0;)
        crc = computeCrc32(chunk.data(), got, crc);
    velmora.getVariables().setString(
        resultName(block), formatCrc(crc, isFlagOn(block, "zerox"), isFlagOn(block, "caps")));
}

void exeParameterFunction(CVelmora& velmora, const CScriptBlock& block)
{
    CDynamicVariables::StringMap arguments;
    if (!CDynamicVariables::getInstance().tryGetMap("ApplicationArguments", arguments))
        return;
    for (const auto& [key, value] : arguments)
        velmora.getVariables().setString(resultName(block) + "." + key, value);
}

} // namespace

VarFunction findEngineVarFunction(std::string_view system)
{
    static const std::map<std::string_view, VarFunction> table = {
        { "date", dateFunction },
        { "unixtime", unixtimeFunction },
        { "os", osFunction },
        { "screen_width", screenWidthFunction },
        { "screen_height", screenHeightFunction },
        { "fullscreen", noWindowFunction },
        { "minimize", noWindowFunction },
        { "get_message_layer_width", unansweredFunction },
        { "get_message_layer_height", unansweredFunction },
        { "get_message_tags", unansweredFunction },
        { "get_backlog_size", unansweredFunction },
        { "get_backlog_tags", unansweredFunction },
        { "get_sound_info", unansweredFunction },
        { "get_layer_info", unansweredFunction },
        { "file_exists", fileExistsFunction },
        { "file_exist", fileExistsFunction },
        { "file_update_time", fileUpdateTimeFunction },
        { "file_crc", fileCrcFunction },
        { "get_exe_parameter", exeParameterFunction },
        { "get_font", unansweredFunction },
    };
    auto it = table.find(system);
    return it == table.end() ? nullptr : it->second;
}

} // namespace velmora
