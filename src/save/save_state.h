// CGameState: everything a game save holds, as plain values, read whole before any of it
// reaches the running game.
#pragma once

#include "script/script_block.h"
#include "script/velmora.h"
#include "stage/click_glyph.h"
#include "stage/font_property.h"

#include <any>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velmora {

struct CGameState {
    using Blocks = std::vector<CScriptBlock>;
    using TweenDescriptions = std::map<std::string, std::vector<std::any>>;

    using Icons = std::map<std::string, CVelmora::CIconInfo>;

    bool touchClickWait = false;
    bool autoMode = false;
    Icons autoModeIcons;
    bool skipAllowed = true;
    bool commandSkip = false;
    bool controlSkip = false;
    std::vector<std::string> macroFiles;
    bool readRecording = true;
    CVelmora::CCaret caret;
    std::vector<CVelmora::CCaret> callStack;
    bool rightClickEnabled = false;
    std::string rightClickFile = "rclick.iet";
    bool rightClickMode = false;
    int32_t rightClickDepth = 0;
    int32_t autosaveMode = 0;
    int32_t debugMode = 0;
    int32_t debugLevel = 0;
    bool stopByClick = true;
    bool stopByStop = true;
    std::vector<std::string> syncSe;
    bool skipUnread = false;
    std::string avoidFile;
    int32_t avoidWindowButton = 0;
    std::string messageLayer;
    std::vector<std::string> messageLayerStack;
    CFontProperty defaultFont;
    std::array<TweenDescriptions, 4> tweens; // in, out, show, hide
    bool hideEnabled = false;
    std::set<std::string> hideSet;
    std::string backlogLayer = "backlog";
    bool backlogWriting = true;
    bool backlogOption = true;
    bool backlogEnabled = false;
    std::set<std::string> backlogSet;
    Icons backlogCompanions;
    std::map<std::string, CGlyphInfo> glyphs;
    int32_t cursorAutoHide = 0;
    std::map<int32_t, CScriptBlock> keyDown;
    std::map<int32_t, CScriptBlock> keyPush;
    std::array<CScriptBlock, CVelmora::SYSTEM_EVENT_COUNT> events;
    std::array<std::string, 6> hooks;
    std::map<std::string, Blocks> pageRecords;
    std::map<std::string, std::vector<CFontProperty>> fontStacks;
    std::array<std::map<std::string, CScriptBlock>, 4> recordMaps; // keys 66, 67, 75, 76
    std::map<std::string, Blocks> stageLogs;
    // When set, key 26 is written from the stage's own log: the largest record of a game is
    // not copied on the frame thread just to be written.
    const std::map<std::string, Blocks>* stageLogSource = nullptr;
    std::map<std::string, CScriptBlock> seRecords;
    bool bgmLoop = false;
    CScriptBlock bgmTag;
    std::map<int32_t, std::set<int32_t>> keys;
    std::vector<std::string> stageNames;
    // Message layers shown in the layer tree (chgmsg layered=1), which no stage log records.
    std::vector<std::string> placedMessageLayers;

    // The Lua hook names, in the order of hooks.
    static constexpr std::array<const char*, 6> HOOK_NAMES
        = { "onEnterFrame", "onClickWaitIn", "onClickWaitOut", "onSave", "onLoad", "onDebugSkipOut" };

    // Root keys in the order written. The variables (key 30) and the backlog (key 31) are
    // objects owned elsewhere, written and read by the caller.
    void write(CSerializer& serializer) const;
    void read(CSerializer& serializer);
};

} // namespace velmora
