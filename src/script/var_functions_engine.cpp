// The `var` functions that ask the engine: time, screen and window, layers, files, the
// command line and fonts; queries of subsystems not built yet wait for their registration.
#include <cmath>
#include <map>

#include "app/dynamic_variables.h"
#include "base/hash.h"
#include "base/number.h"
#include "render/fontconfig/system_font.h"
#include "script/var_function_args.h"
#include "script/var_functions.h"
#include "stage/stage.h"
#include "storage/file.h"
#include "storage/pack_file.h"
#include "storage/wall_clock.h"

namespace velmora {
namespace {

constexpr size_t kCrcChunk = 1048576;

void setNumber(CVelmora& velmora, const std::string& name, int32_t value)
{
    velmora.getVariables().setInt(name, value);
}

// Truncation towards zero that stays defined for NaN and values beyond 32 bits.
int32_t truncated(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// A game or save file name joined to its folder; the process's directory never changes.
std::string inFolder(const std::string& folder, const std::string& file)
{
    return folder.empty() ? file : folder + "/" + file;
}

void dateFunction(CVelmora& velmora, const CScriptBlock& block)
{
    int64_t seconds = block.hasParam("unixtime") ? atoi32(block.getParam("unixtime")) : currentUnixTime();
    std::tm time{};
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

int32_t rendererSize(CVelmora& velmora, bool width)
{
    CStage* stage = velmora.getModules().stage->getStage();
    if (!stage || !stage->getRenderer())
        return 0;
    return width ? stage->getRenderer()->getWidth() : stage->getRenderer()->getHeight();
}

void screenSize(CVelmora& velmora, const CScriptBlock& block, bool width)
{
    int32_t size = CDynamicVariables::getInstance().getInt(width ? "ini.Width" : "ini.Height");
    if (size == 0)
        size = rendererSize(velmora, width);
    setNumber(velmora, resultName(block), size);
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

void storeLayer(CVelmora& velmora, const std::string& prefix, const IDisplayObject& object)
{
    setNumber(velmora, prefix + ".left", truncated(object.getLeft()));
    setNumber(velmora, prefix + ".top", truncated(object.getTop()));
    setNumber(velmora, prefix + ".width", truncated(object.getWidth()));
    setNumber(velmora, prefix + ".height", truncated(object.getHeight()));
    setNumber(velmora, prefix + ".alpha", truncated(static_cast<double>(object.getAlpha()) * 255.0));
    setNumber(velmora, prefix + ".xscale", truncated(static_cast<double>(object.getXScale()) * 100.0));
    setNumber(velmora, prefix + ".yscale", truncated(static_cast<double>(object.getYScale()) * 100.0));
    setNumber(velmora, prefix + ".rotate", truncated(object.getRotate()));
    setNumber(velmora, prefix + ".layermode", object.getLayerMode());
    setNumber(velmora, prefix + ".negative", object.getNegative() ? 1 : 0);
    setNumber(velmora, prefix + ".grayscale", object.getGrayscale() ? 1 : 0);
    setNumber(velmora, prefix + ".colormultiply", static_cast<int32_t>(object.getColorMultiply()));
    setNumber(velmora, prefix + ".visible", object.getVisible() ? 1 : 0);
}

// The edited page's object of a tree layer, or the named object itself.
DisplayObjectPtr editedObject(const CStage& stage, const std::string& id)
{
    if (LayerSetPtr layer = stage.findTreeLayer(id))
        return layer->getEditObject();
    return stage.findLayer(id);
}

void layerInfoFunction(CVelmora& velmora, const CScriptBlock& block)
{
    CStage* stage = velmora.getModules().stage->getStage();
    if (!stage)
        return;
    const std::string& name = resultName(block);
    if (block.hasParam("id")) {
        if (DisplayObjectPtr object = editedObject(*stage, block.getParam("id")))
            storeLayer(velmora, name, *object);
        return;
    }
    CVelmoraLayer::LayerMap layers;
    stage->getRoot()->collectLayers(std::string(), layers);
    const bool map = block.getParam("style") == "map";
    setNumber(velmora, name + ".size", static_cast<int32_t>(layers.size()));
    int32_t index = 0;
    for (const auto& [id, layer] : layers) {
        const std::string prefix = name + "." + (map ? id : std::to_string(index++));
        velmora.getVariables().setString(prefix + ".id", id);
        if (layer->getEditObject())
            storeLayer(velmora, prefix, *layer->getEditObject());
    }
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
    std::tm time{};
    const std::string path = inFolder(velmora.getStartup().saveDataPath, block.getParam("file"));
    if (getFileModifiedTime(path, &time) == 0) {
        velmora.getVariables().setString(resultName(block), "noexist");
        return;
    }
    velmora.getVariables().setString(resultName(block),
                                     formatFileTime(block.getParam("format"), time, velmora.getEncoding()));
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
    velmora.getVariables().setString(resultName(block),
                                     formatCrc(crc, isFlagOn(block, "zerox"), isFlagOn(block, "caps")));
}

void exeParameterFunction(CVelmora& velmora, const CScriptBlock& block)
{
    CDynamicVariables::StringMap arguments;
    if (!CDynamicVariables::getInstance().tryGetMap("ApplicationArguments", arguments))
        return;
    for (const auto& [key, value] : arguments)
        velmora.getVariables().setString(resultName(block) + "." + key, value);
}

void fontFunction(CVelmora& velmora, const CScriptBlock& block)
{
    storeArray(velmora.getVariables(), resultName(block),
               listSystemFontFaces(isFlagOn(block, "monospace"), isFlagOn(block, "vertical"), velmora.getEncoding()));
}

}  // namespace

VarFunction findEngineVarFunction(std::string_view system)
{
    static const std::map<std::string_view, VarFunction> table = {
        {"date", dateFunction},
        {"unixtime", unixtimeFunction},
        {"os", osFunction},
        {"screen_width", screenWidthFunction},
        {"screen_height", screenHeightFunction},
        {"fullscreen", noWindowFunction},
        {"minimize", noWindowFunction},
        {"get_message_layer_width", unansweredFunction},
        {"get_message_layer_height", unansweredFunction},
        {"get_message_tags", unansweredFunction},
        {"get_backlog_size", unansweredFunction},
        {"get_backlog_tags", unansweredFunction},
        {"get_sound_info", unansweredFunction},
        {"get_layer_info", layerInfoFunction},
        {"file_exists", fileExistsFunction},
        {"file_exist", fileExistsFunction},
        {"file_update_time", fileUpdateTimeFunction},
        {"file_crc", fileCrcFunction},
        {"get_exe_parameter", exeParameterFunction},
        {"get_font", fontFunction},
    };
    auto it = table.find(system);
    return it == table.end() ? nullptr : it->second;
}

}  // namespace velmora
