// The start-up's own texts (UTF-8); games and players know them word for word.
#pragma once

namespace velmora {

inline constexpr char kStartupErrorCaption[] = "起動エラー";
inline constexpr char kWindowCreationFailedText[]
    = "ウィンドウの生成に失敗しました。\nデスクトップ解像度が低すぎることが原因の可能性があります。";
inline constexpr char kDesktopTooSmallText[] = "デスクトップ解像度が不足しているため起動できません。";
inline constexpr char kBootReportHeading[]
    = "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: ";
inline constexpr char kBootReportPatches[] = "\nパッチファイル状況: ";
inline constexpr char kBootReportHome[] = "\nホームディレクトリ: ";
inline constexpr char kBootReportSave[] = "\nセーブディレクトリ: ";
inline constexpr char kBootReportBoot[] = "\n起動スクリプトパス: ";

} // namespace velmora
