// The var queries about message layers: get_message_layer_width/height and get_message_tags.
#include "script/var_function_args.h"
#include "script/var_library.h"
#include "stage/message_tag_support.h"

#include <cmath>

namespace velmora {
namespace {

// Truncation towards zero that stays defined for any float.
std::int32_t truncated(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

void storeTextSize(CVelmora& velmora, const CScriptBlock& block, bool width)
{
    std::shared_ptr<CTextLayer> layer = currentTextLayer(velmora);
    if (!layer)
        return;
    velmora.getVariables().setInt(
        resultName(block), truncated(width ? layer->getTextWidth() : layer->getTextHeight()));
}

void messageTagsQuery(CVelmora& velmora, const CScriptBlock& block)
{
    CMessageState* state = messageState(velmora);
    if (!state)
        return;
    const std::string& id = block.getParam("id");
    const auto log = state->records.pageLogs.find(id);
    if (log == state->records.pageLogs.end())
        return;
    std::vector<std::string> elements;
    if (isFlagOn(block, "allfont")) {
        const auto fonts = state->records.pageStartFontStacks.find(id);
        if (fonts != state->records.pageStartFontStacks.end())
            for (const CFontProperty& font : fonts->second)
                elements.push_back(font.toText());
    }
    for (const CScriptBlock& tag : log->second)
        elements.push_back(tag.toListString('\\', velmora.getEncoding()));
    storeArray(velmora.getVariables(), resultName(block), elements);
}

} // namespace

void registerMessageQueries(CVelmora& velmora)
{
    CVarLibrary& library = *velmora.getModules().varLibrary;
    library.setQuery("get_message_layer_width",
        [](CVelmora& v, const CScriptBlock& block) { storeTextSize(v, block, true); });
    library.setQuery("get_message_layer_height",
        [](CVelmora& v, const CScriptBlock& block) { storeTextSize(v, block, false); });
    library.setQuery("get_message_tags", messageTagsQuery);
}

} // namespace velmora
