// The parser's and preprocessor's fixed messages, in the game's text encoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// Messages are written here in UTF-8 and handed out in the script encoding, so that a
// log line reads in one encoding with the file names and tags it quotes.
std::string scriptMessage(std::string_view utf8, int32_t encoding);

namespace script_message {
inline constexpr std::string_view kLineTagNoConfig
    = "スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。";
inline constexpr std::string_view kLineTagNoEntry
    = "スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか、"
      "不足しているため、無視されます。";
inline constexpr std::string_view kScpSupportMode = "&scpsupport modeパラメータが不正です。";
inline constexpr std::string_view kUnknownDirectiveHead = "未知のプリプロセッサ ";
inline constexpr std::string_view kUnknownDirectiveTail = " が見つかりました。無視されます。";
inline constexpr std::string_view kElseIfWithoutIf = "elseif に対応する if が見つかりません。";
inline constexpr std::string_view kElseIfAfterElse = "else の次に elseif がきています。";
inline constexpr std::string_view kElseWithoutIf = "else に対応する if が見つかりません。";
inline constexpr std::string_view kElseAfterElse = "else の次に else がきています。";
inline constexpr std::string_view kEndIfWithoutIf = "/if に対応する if が見つかりません。";
inline constexpr std::string_view kEndLoopWithoutLoop = "/loop に対応する loop が見つかりません。";
} // namespace script_message

} // namespace velmora
