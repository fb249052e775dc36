// The HTTP client's message texts, in UTF-8; converted to the game's encoding when shown.
#pragma once

namespace velmora {

// Shown when the URL cannot be parsed or its domain does not resolve; like every text here it is a
// UTF-8 literal, converted before display.
inline constexpr const char* kMsgHttpBadUrl = "ドメインが見つからないか、不正なURLです";
inline constexpr const char* kMsgHttpSendFailed = "サーバとの通信に失敗しました";
inline constexpr const char* kMsgHttpReceiveFailed = "サーバからの受信に失敗しました";
inline constexpr const char* kMsgHttpCertificate = "サーバの証明書を確認できませんでした";
// Takes one %s, the name of the parameter whose file was not found, so the caller passes exactly
// one string.
inline constexpr const char* kMsgHttpFileMissing = "%sパラメータで指定されたファイルが見つかりません。";
// Takes three %s in order: the parameter that was given, then the two parameters, either of which
// must go with it.
inline constexpr const char* kMsgHttpPairMissing
    = "%sパラメータに対応する %sパラメータまたは %sパラメータがありません。";
inline constexpr const char* kMsgHttpLineBreak = "改行を含むヘッダまたはURLは送信できません。";

inline constexpr const char* kMsgSyncCommunication = "サーバとの通信中に問題が発生しました";
inline constexpr const char* kMsgSyncBadInfo = "情報取得中にサーバが不正な応答を返しました";
inline constexpr const char* kMsgSyncConnect = "サーバへの接続に失敗しました";
inline constexpr const char* kMsgSyncCannotOpen = "指定されたファイルが開けません";
inline constexpr const char* kMsgSyncBadUpload = "アップロード中にサーバが不正な応答を返しました";

} // namespace velmora
