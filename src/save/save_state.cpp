// The root keys of a game save, written and read in one list so the two never drift apart.
#include "save/save_state.h"

namespace velmora {
namespace {

// One walk over the root keys serves both directions, so a key added here is written and read
// alike. Keys are not in numeric order; each key number is what a saved file is read by, so it
// must stay unique and keep its meaning.
template <class State> void exchange(CSerializer& s, bool writing, State& st)
{
    // A generic lambda, so each member reaches the serializer overload for its own type.
    auto field = [&](uint32_t key, auto& value) {
        if (writing)
            s.serialize(key, value);
        else
            s.deserialize(key, value);
    };
    field(1, st.touchClickWait);
    field(72, st.autoMode);
    field(19, st.autoModeIcons);
    field(2, st.skipAllowed);
    field(73, st.commandSkip);
    field(74, st.controlSkip);
    field(36, st.macroFiles);
    field(71, st.readRecording);
    field(3, st.caret);
    field(4, st.callStack);
    field(6, st.rightClickEnabled);
    field(51, st.rightClickFile);
    field(7, st.rightClickMode);
    field(8, st.rightClickDepth);
    field(5, st.autosaveMode);
    field(9, st.debugMode);
    field(39, st.debugLevel);
    field(57, st.stopByClick);
    field(58, st.stopByStop);
    field(35, st.syncSe);
    field(68, st.skipUnread);
    field(81, st.avoidFile);
    field(82, st.avoidWindowButton);
    field(11, st.messageLayer);
    field(12, st.messageLayerStack);
    field(63, st.defaultFont);
    field(13, st.tweens[0]);
    field(14, st.tweens[1]);
    field(59, st.tweens[2]);
    field(60, st.tweens[3]);
    field(15, st.hideEnabled);
    field(16, st.hideSet);
    field(62, st.backlogLayer);
    field(52, st.backlogWriting);
    field(61, st.backlogOption);
    field(17, st.backlogEnabled);
    field(37, st.backlogSet);
    field(20, st.backlogCompanions);
    field(18, st.glyphs);
    field(79, st.cursorAutoHide);
    field(56, st.keyDown);
    field(78, st.keyPush);
    // Event slots 0 to 9 take keys 40 to 49; for example events[3] goes under key 43.
    for (uint32_t i = 0; i < 10; ++i)
        field(40 + i, st.events[i]);
    field(77, st.events[CVelmora::EVENT_WINDOW_BUTTON]);
    field(33, st.events[CVelmora::EVENT_DIRECTION_CHANGE]);
    // hooks[i] pairs with HOOK_NAMES[i], so hooks[3] (onSave) is stored under key 69.
    constexpr uint32_t hookKeys[] = { 34, 38, 50, 69, 70, 80 };
    for (size_t i = 0; i < 6; ++i)
        field(hookKeys[i], st.hooks[i]);
    field(24, st.pageRecords);
    field(25, st.fontStacks);
    field(66, st.recordMaps[0]);
    field(67, st.recordMaps[1]);
    field(75, st.recordMaps[2]);
    field(76, st.recordMaps[3]);
    // On writing with stageLogSource set, key 26 comes from that map and stageLogs is ignored.
    // Reading always fills stageLogs.
    if (writing && st.stageLogSource)
        s.serialize(26, *st.stageLogSource);
    else
        field(26, st.stageLogs);
    field(53, st.seRecords);
    field(28, st.bgmLoop);
    // The tag is stored only for looping music; a keyless copy must read what it wrote.
    if (st.bgmLoop)
        field(29, st.bgmTag);
}

} // namespace

void CGameState::write(CSerializer& serializer) const
{
    // exchange takes a non-const state for both directions; with writing true, every field goes to
    // serialize.
    exchange(serializer, true, const_cast<CGameState&>(*this));
}

void CGameState::read(CSerializer& serializer)
{
    exchange(serializer, false, *this);
}

} // namespace velmora
