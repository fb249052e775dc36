// loadSystemIni: system.ini's "WINDOWS" section into the ini.* settings.
#pragma once

#include <string>

namespace velmora {

class CDynamicVariables;
class CIni;

// Sets every ini.* setting to its default, then to what section "WINDOWS" of ini says:
// an empty int or bool value keeps the default, an empty string value replaces it, and
// ini.Charset is upper-cased. Keys of other sections are ignored.
void applySystemIni(const CIni& ini, CDynamicVariables& store);

// 2 (UTF-8 file names) when charset is "UTF-8", else 0 (Shift_JIS).
int fileNameEncodingForCharset(const std::string& charset);

// Reads "system.ini" from the game data (a missing file leaves every default), parsed with
// UTF-8 character rules, applies it, then sets the file-name encoding from ini.Charset.
void loadSystemIni(CDynamicVariables& store);

} // namespace velmora
