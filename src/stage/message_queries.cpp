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
    // NaN has no integer value, so it maps to 0.
    if (std::isnan(value))
        return 0;
    // 2147483647.0f rounds to 2147483648, so this catches every float the cast would overflow.
    if (value >= 2147483647.0f)
        return INT32_MAX;
    // -2147483648 is exact in float; anything at or below it clamps to INT32_MIN.
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

void storeTextSize(CStageModule& module, CVelmora& velmora, const CScriptBlock& block, bool width)
{
    std::shared_ptr<CTextLayer> layer = module.currentTextLayer();
    // Without a current layer, the result variable is left untouched.
    if (!layer)
        return;
    velmora.getVariables().setInt(
        resultName(block), truncated(width ? layer->getTextWidth() : layer->getTextHeight()));
}

void messageTagsQuery(CStageModule& module, CVelmora& velmora, const CScriptBlock& block)
{
    CMessageState& state = module.getMessageState();
    const std::string& id = block.getParam("id");
    const auto log = state.records.pageLogs.find(id);
    // An id with no page log stores no result at all.
    if (log == state.records.pageLogs.end())
        return;
    std::vector<std::string> elements;
    // With allfont, the page-start font stack comes first, bottom entry first, followed by each
    // logged tag in backslash-separated list form.
    if (isFlagOn(block, "allfont")) {
        const auto fonts = state.records.pageStartFontStacks.find(id);
        if (fonts != state.records.pageStartFontStacks.end())
            for (const CFontProperty& font : fonts->second)
                elements.push_back(font.toText());
    }
    for (const CScriptBlock& tag : log->second)
        elements.push_back(tag.toListString('\\', velmora.getEncoding()));
    storeArray(velmora.getVariables(), resultName(block), elements);
}

} // namespace

// Each query captures the module by reference, so the module has to outlive the var library's
// queries.
void registerMessageQueries(CVelmora& velmora, CStageModule& module)
{
    CVarLibrary& library = *velmora.getModules().varLibrary;
    library.setQuery("get_message_layer_width",
        [&module](CVelmora& v, const CScriptBlock& block) { storeTextSize(module, v, block, true); });
    library.setQuery("get_message_layer_height",
        [&module](CVelmora& v, const CScriptBlock& block) { storeTextSize(module, v, block, false); });
    library.setQuery("get_message_tags",
        [&module](CVelmora& v, const CScriptBlock& block) { messageTagsQuery(module, v, block); });
}

} // namespace velmora
