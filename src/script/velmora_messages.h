// The interpreter's own message texts, stored once in UTF-8 and converted to the game's
// encoding when logged (engineText).
#pragma once

namespace velmora {

// Logged through engineText like the rest, so the same UTF-8 bytes reach the log in whichever of
// the three encodings the game runs in.
inline constexpr const char* kMsgUnknownTag = "未知のタグ、または未定義のマクロです。";
// serveRightClick logs this text followed by "*leave" and the right-click file name when that
// label cannot be reached.
inline constexpr const char* kMsgPlaceNotFound = "指定された場所は見つかりません。";
inline constexpr const char* kMsgBadParameter = "パラメータが不正です。";
inline constexpr const char* kMsgRoleRequired = "roleパラメータが必要です。";
// reloadScripts passes this and kMsgDebugReload to the dialog module as the title and body of one
// message box, after F5 in debug mode.
inline constexpr const char* kMsgDebugTitle = "デバッグ";
// The "\n" sequences are line breaks inside the message box body.
inline constexpr const char* kMsgDebugReload
    = "読み込み済みのスクリプトを全て破棄し、\n現在のスクリプトを再読み込みしました。\n"
      "スクリプトを編集した場合は、\n実行位置がずれることによって、\n異常な動作になることがあります。";
inline constexpr const char* kMsgUnsafeScriptName = "script name outside the game folder refused";

// The banner scripts read from s.copyright.
inline constexpr const char* kCopyrightText
    = "Velmora visual-novel runtime\n"
      "Copyright (c) the Velmora developers.\n"
      "\n"
      "This program uses the following libraries:\n"
      "zlib (c) Jean-loup Gailly and Mark Adler, zlib licence.\n"
      "libpng (c) the PNG Reference Library authors, libpng licence.\n"
      "libjpeg-turbo (c) the Independent JPEG Group and the libjpeg-turbo project, IJG and BSD licences.\n"
      "libogg, libvorbis, libtheora (c) Xiph.Org Foundation, BSD licence.\n"
      "FreeType (c) The FreeType Project, FreeType licence.\n"
      "Lua 5.1 (c) Lua.org, PUC-Rio, MIT licence.\n"
      "LuaSocket (c) Diego Nehab, MIT licence.\n"
      "Boost (c) the Boost authors, Boost Software License 1.0.\n"
      "SDL2 (c) Sam Lantinga, zlib licence.\n";

} // namespace velmora
