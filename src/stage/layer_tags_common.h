// What the layer tag files share: their messages, stage access, image loading, save paths.
#pragma once

#include "script/script_block.h"
#include "stage/bound_tag.h"
#include "stage/stage.h"

#include <memory>
#include <string>

namespace velmora {

class CVelmora;

namespace layer_tags {

inline constexpr const char* kMsgLayerNotFound = "指定されたレイヤーが見つかりません。";
inline constexpr const char* kMsgBadFile = "指定されたファイルは見つからないか、非対応形式です。";
inline constexpr const char* kMsgNoSurface = "このレイヤーにはサーフェイスがありません。";
inline constexpr const char* kMsgNotEditable = "このレイヤーはピクセル操作できません。";
inline constexpr const char* kMsgFrameWithoutSurface
    = "このアニメーションレイヤーにはサーフェイスが含まれていないフレームがあります。";
inline constexpr const char* kMsgFrameNotEditable
    = "このアニメーションレイヤーにはピクセル操作できないフレームがあります。";
inline constexpr const char* kMsgAnimationNotFound = "指定されたアニメーションが見つかりません。";
inline constexpr const char* kMsgBadMode = "modeパラメータが不正です。";
inline constexpr const char* kMsgRuleNotLoaded
    = "エクスターナルトランジション用のルール画像が読み込めません。";
inline constexpr const char* kMsgRuleNotGray
    = "エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。";
inline constexpr const char* kMsgNoCapture = "takessタグを実行せずにsavessタグが実行されました。";
inline constexpr const char* kMsgBadParameter = "不正なパラメータです。";

// logTag at level 1 with one of the messages above.
void report(CVelmora& velmora, const CScriptBlock& tag, const char* message);
// Present and not exactly "0".
bool isOn(const CScriptBlock& tag, const char* key);

// An image or 8-bit grey mask through the stage's loader; null when it cannot be used.
SurfacePtr loadImage(CStage& stage, const std::string& name);
SurfacePtr loadGrayImage(CStage& stage, const std::string& name);
// A renderer image layer showing surface (and mask, when it has the surface's size),
// rotating and scaling about its centre.
std::shared_ptr<ILayer> makeImageLayer(CStage& stage, SurfacePtr surface, SurfacePtr mask);
// lydel: the layer and its subtree leave the tree, their logs are forgotten.
void removeLayerWithLogs(CStage& stage, const std::string& id);
// The tree layer ("!" the root) or, with a "~" id, the named object; null when absent.
DisplayObjectPtr findTarget(CStage& stage, const std::string& id);

// Writes the picture as PNG to file inside the save folder (".png" added when file has no
// extension; folders created). A file that would leave the save folder, by its name or through
// a link on the way, is refused. Error flag, reported on the tag.
bool savePngInSaveFolder(
    CVelmora& velmora, const CScriptBlock& tag, ISurface& picture, const std::string& file);

void registerLayerTreeTags(CVelmora& velmora, CStage& stage);
void registerLayerEventTags(CVelmora& velmora, CStage& stage);
void registerLayerTweenTags(CVelmora& velmora, CStage& stage);
void registerLayerPixelTags(CVelmora& velmora, CStage& stage);
void registerTransitionTags(CVelmora& velmora, CStage& stage);

} // namespace layer_tags
} // namespace velmora
