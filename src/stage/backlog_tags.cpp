// The backlog tags: backlog, writebacklog, backloglayer; get_backlog_size, get_backlog_tags.
#include "stage/backlog_tags.h"

#include "base/number.h"
#include "script/var_function_args.h"
#include "script/var_library.h"
#include "stage/message_tag_support.h"
#include "stage/stage_module.h"

#include <cmath>
#include <cstdlib>

namespace velmora {
namespace {

// A value counts as off only when it is missing, empty or exactly "0". For example, "1", "yes" and
// "false" all count as on.
bool isNonEmptyOn(const CScriptBlock& tag, const char* key)
{
    const std::string& value = tag.getParam(key);
    return !value.empty() && value != "0";
}

// Converts toward zero, mapping NaN to 0 and saturating at the int32 limits instead of casting out
// of range. For example, -400.7 becomes -400 and 3e9 becomes INT32_MAX.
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

// Empty pieces are dropped, so "a,,b," gives {"a","b"} and "" gives an empty list.
std::vector<std::string> commaList(const std::string& value)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= value.size()) {
        const std::size_t comma = value.find(',', start);
        const std::size_t end = comma == std::string::npos ? value.size() : comma;
        if (end > start)
            names.push_back(value.substr(start, end - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return names;
}

// Every handler reads or changes the module's message state, its backlog settings and its backlog;
// this object holds nothing of its own.
class CBacklogTags {
public:
    explicit CBacklogTags(CStageModule& module)
        : module_(module)
    {
    }

    void backlog(CVelmora& velmora, CScriptBlock& tag, bool)
    {
        CStageModule::CBacklogSettings& settings = module_.getBacklogSettings();
        CMessageState& state = module_.getMessageState();
        // allow defaults to on, so a bare backlog tag enables recording. Each other setting
        // changes only when its parameter is present.
        velmora.setBacklogEnabled(tag.getFlagOrOn("allow"));
        if (tag.hasParam("includefont"))
            state.backlogIncludeFont = tag.getParam("includefont") != "0";
        if (tag.hasParam("messagelayer"))
            useLayerName(tag.getParam("messagelayer"));
        // The companion belongs to the current message layer. A backlog tag without layer keeps
        // the entry but turns it off, so openBacklog no longer fades it in.
        if (tag.hasParam("layer"))
            settings.companions[state.messageLayerName] = { true, tag.getParam("layer") };
        else if (auto it = settings.companions.find(state.messageLayerName); it != settings.companions.end())
            it->second.on = false;
        // The new list replaces the previous one rather than adding to it.
        if (tag.hasParam("hide"))
            settings.hideSet = commaList(tag.getParam("hide"));
        if (tag.getFlagOrOff("clear"))
            module_.getBacklog().clearPages();
    }

    void writebacklog(CVelmora&, CScriptBlock& tag, bool)
    {
        // mode defaults to off.
        module_.getMessageState().backlogOnPage = tag.getFlagOrOff("mode");
    }

    // Parameters act in a fixed order: settings, bind, clear, queries, then margins. Margins set
    // after a bind in the same tag still take effect, because layout waits for the next onProcess.
    // Margins set while pages are already laid out wait for the next bind.
    void backloglayer(CVelmora& velmora, CScriptBlock& tag, bool)
    {
        CStageModule::CBacklogSettings& settings = module_.getBacklogSettings();
        CMessageState& state = module_.getMessageState();
        CBackLog& backlog = module_.getBacklog();
        if (tag.hasParam("id"))
            settings.layerName = tag.getParam("id");
        if (tag.hasParam("write"))
            state.backlogOnPage = isNonEmptyOn(tag, "write");
        if (tag.hasParam("includefont"))
            state.backlogIncludeFont = isNonEmptyOn(tag, "includefont");
        if (tag.hasParam("bind"))
            bind(isNonEmptyOn(tag, "bind"));
        // Only the presence of clear matters. The pages are kept while the scroll view is laid
        // out, that is, while displayedMin is not -1.
        if (tag.hasParam("clear") && backlog.getDisplayedMin() == -1)
            backlog.clearPages();
        CVelmoraVariables& variables = velmora.getVariables();
        if (tag.hasParam("get_page_size"))
            variables.setInt(
                tag.getParam("get_page_size"), static_cast<std::int32_t>(backlog.getPageCount()));
        // Right after a bind in the same tag this reads -1, because the pages are not yet laid
        // out.
        if (tag.hasParam("get_displayed_page_min"))
            variables.setInt(tag.getParam("get_displayed_page_min"), backlog.getDisplayedMin());
        if (tag.hasParam("get_displayed_page_max"))
            variables.setInt(tag.getParam("get_displayed_page_max"), backlog.getDisplayedMax());
        // Truncated toward zero, so -400.5 is stored as -400.
        if (tag.hasParam("get_scroll_max"))
            variables.setInt(tag.getParam("get_scroll_max"), truncated(backlog.getScrollMax()));
        if (tag.hasParam("page"))
            pageQueries(variables, tag);
        if (tag.hasParam("set_margin_top"))
            backlog.setMarginTop(marginOf(tag, "set_margin_top"));
        if (tag.hasParam("set_margin_middle"))
            backlog.setMarginMiddle(marginOf(tag, "set_margin_middle"));
        if (tag.hasParam("set_margin_bottom"))
            backlog.setMarginBottom(marginOf(tag, "set_margin_bottom"));
    }

    void sizeQuery(CVelmora& velmora, const CScriptBlock& block)
    {
        velmora.getVariables().setInt(
            resultName(block), static_cast<std::int32_t>(module_.getBacklog().getPageCount()));
    }

    void tagsQuery(CVelmora& velmora, const CScriptBlock& block)
    {
        const CBackLog& backlog = module_.getBacklog();
        const std::int32_t page = atoi32(block.getParam("page"));
        // When the page is out of range, the result variable is not set at all.
        if (page < 0 || static_cast<std::size_t>(page) >= backlog.getPageCount())
            return;
        const auto index = static_cast<std::size_t>(page);
        std::vector<std::string> elements;
        // With allfont, the page's starting fonts come first, followed by each logged tag as a
        // list string.
        if (isFlagOn(block, "allfont"))
            for (const CFontProperty& font : backlog.getPageFontStack(index))
                elements.push_back(font.toText());
        for (const CScriptBlock& tag : backlog.getPageLog(index))
            elements.push_back(tag.toListString('\\', velmora.getEncoding()));
        storeArray(velmora.getVariables(), resultName(block), elements);
    }

private:
    // A new name gets its message layer now; the current message layer stays current.
    void useLayerName(const std::string& name)
    {
        module_.getBacklogSettings().layerName = name;
        CStage& stage = module_.getStage();
        // An object that already has this name is left as it is, whatever kind it is.
        if (stage.findNamedObject(name))
            return;
        stage.selectMessageLayer(name, 0);
        stage.selectMessageLayer(module_.getMessageState().messageLayerName, 0);
    }

    void bind(bool on)
    {
        CStage& stage = module_.getStage();
        CBackLog& backlog = module_.getBacklog();
        const std::string& path = module_.getBacklogSettings().layerName;
        if (on) {
            // With no pages, no layer is added and the scroll view stays closed.
            if (backlog.prepareBind())
                return;
            // The layer wraps the module's backlog object, so the scroll view is drawn through
            // CBackLog's onProcess and onRender.
            auto wrapper = std::make_shared<CVelmoraLayer>(stage.getRenderer(), module_.getBacklogObject());
            // Scrolling sets the top of the shown object at once, never waiting for a flip.
            wrapper->setForeOnly(true);
            stage.addLayer(path, wrapper);
            return;
        }
        CVelmoraLayer::LayerMap removed;
        // The removed layers are gathered into a local map and released when the method returns.
        stage.removeLayer(path, removed);
        backlog.closeView();
    }

    void pageQueries(CVelmoraVariables& variables, const CScriptBlock& tag)
    {
        const CBackLog& backlog = module_.getBacklog();
        const std::int32_t page = atoi32(tag.getParam("page"));
        if (page < 0 || static_cast<std::size_t>(page) >= backlog.getPageCount())
            return;
        const CBackLog::CPage& entry = backlog.getPage(static_cast<std::size_t>(page));
        if (tag.hasParam("get_page_annotation"))
            variables.setString(tag.getParam("get_page_annotation"), entry.annotation);
        if (tag.hasParam("get_page_offset"))
            variables.setInt(tag.getParam("get_page_offset"), truncated(entry.offset));
    }

    static float marginOf(const CScriptBlock& tag, const char* key)
    {
        // Text that atof cannot read gives 0.
        return static_cast<float>(std::atof(tag.getParam(key).c_str()));
    }

    CStageModule& module_;
};

} // namespace

void registerBacklogTags(CVelmora& velmora, CStageModule& module)
{
    // Each registered lambda holds a copy of this shared pointer, so the handler object lives as
    // long as any registration. The replay flag is passed through and ignored.
    auto tags = std::make_shared<CBacklogTags>(module);
    velmora.registerTag(
        "backlog", [tags](CVelmora& v, CScriptBlock& tag, bool replay) { tags->backlog(v, tag, replay); });
    velmora.registerTag("writebacklog",
        [tags](CVelmora& v, CScriptBlock& tag, bool replay) { tags->writebacklog(v, tag, replay); });
    velmora.registerTag("backloglayer",
        [tags](CVelmora& v, CScriptBlock& tag, bool replay) { tags->backloglayer(v, tag, replay); });
    CVarLibrary& library = *velmora.getModules().varLibrary;
    library.setQuery(
        "get_backlog_size", [tags](CVelmora& v, const CScriptBlock& block) { tags->sizeQuery(v, block); });
    library.setQuery(
        "get_backlog_tags", [tags](CVelmora& v, const CScriptBlock& block) { tags->tagsQuery(v, block); });
}

} // namespace velmora
