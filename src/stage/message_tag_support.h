// Helpers the message tag files share: the state, the current text layer, recording, characters.
#pragma once

#include "script/var_function_args.h"
#include "script/velmora.h"
#include "stage/bound_tag.h"
#include "stage/linkable_text_layer.h"
#include "stage/message_state.h"
#include "stage/stage_module.h"
#include "stage/text_layer.h"

#include <memory>
#include <set>
#include <string>

namespace velmora {

class CStage;
class CStageModule;

// The texts the message tags log (engine texts, UTF-8 here).
inline constexpr const char* kMsgBlockTooWide
    = "このシナリオブロックは単体で一行に収まらないため無視されます。(%s)";
inline constexpr const char* kMsgLayerOverflowed = "メッセージレイヤーがあふれました。(%s)";
inline constexpr const char* kMsgNoFontPair = "対になるfontタグが見つかりません。";
inline constexpr const char* kMsgRubyNested = "rubyタグは二重にできません。";
inline constexpr const char* kMsgNoRubyPair = "対になるrubyタグが見つかりません。";
inline constexpr const char* kMsgLayerChanged = "メッセージレイヤーが %s に変更されました。";
inline constexpr const char* kMsgNoChgmsgPair
    = "対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは %s です。";

// The current text layer when it can hold links (every message layer the stage makes).
std::shared_ptr<CLinkableTextLayer> currentLinkableLayer(CStageModule& module);
// Appends the tag to the current page log unless the save data is replaying it.
void recordTag(CMessageState& state, const CScriptBlock& tag, bool replay);
// The characters of a parameter value in the script's encoding.
std::set<std::string> characterSet(const std::string& value, std::int32_t encoding);

void registerMessageFontTags(CVelmora& velmora, CStageModule& module);
void registerMessageLayerTags(CVelmora& velmora, CStageModule& module);
void registerMessageQueries(CVelmora& velmora, CStageModule& module);
// link, /link, linkreset, linkenable, linkdisable and glyph (link_tags.cpp).
void registerLinkTags(CVelmora& velmora, CStageModule& module);
// slider and uidel (widget_tags.cpp).
void registerWidgetTags(CVelmora& velmora, CStage& stage);

} // namespace velmora
