// loadSystemIni: system.ini's "WINDOWS" section into the ini.* settings.
#include "app/system_ini.h"

#include "base/log.h"
#include "render/font_glyph_cache.h"
#include "storage/dynamic_variables.h"
#include "storage/file.h"
#include "storage/ini.h"
#include "storage/pack_file.h"

#include <cstdint>

namespace velmora {
namespace {

enum class SETTING_TYPE { INT, BOOL, STRING };

// One row of kSettings: the store variable, the key in section "WINDOWS", and the type. INT and
// BOOL rows use number as their default, where any nonzero number means true for BOOL. STRING rows
// use text as their default.
struct Setting {
    const char* variable;
    const char* key;
    SETTING_TYPE type;
    int32_t number; // default of int and bool settings
    const char* text; // default of string settings
};

// Read in this order; the names and defaults are the interface scripts and games see.
constexpr Setting kSettings[] = {
    { "ini.Width", "WIDTH", SETTING_TYPE::INT, 800, "" },
    { "ini.Height", "HEIGHT", SETTING_TYPE::INT, 600, "" },
    { "ini.SideCut", "SIDECUT", SETTING_TYPE::BOOL, 0, "" },
    { "ini.SidePicture", "SIDE_PICTURE", SETTING_TYPE::STRING, 0, "" },
    { "ini.SurfaceCacheSize", "SURFACE_CACHE_SIZE", SETTING_TYPE::INT, 0, "" },
    { "ini.FontCacheSize", "FONT_CACHE_SIZE", SETTING_TYPE::INT, 0, "" },
    { "ini.PowerSaving", "POWER_SAVING", SETTING_TYPE::INT, 0, "" },
    { "ini.Boot", "BOOT", SETTING_TYPE::STRING, 0, "main.iet" },
    { "ini.Charset", "CHARSET", SETTING_TYPE::STRING, 0, "SHIFT_JIS" },
    { "ini.NoSave", "NO_SAVE", SETTING_TYPE::BOOL, 0, "" },
    { "ini.DebugMode", "DEBUG_MODE", SETTING_TYPE::INT, 0, "" },
    { "ini.DebugLevel", "DEBUG_LEVEL", SETTING_TYPE::INT, 0, "" },
    { "ini.ScreenSaver", "SCREEN_SAVER", SETTING_TYPE::BOOL, 0, "" },
    { "ini.ScreenSaverTitle", "SCREEN_SAVER_TITLE", SETTING_TYPE::STRING, 0, "" },
    { "ini.SavePath", "SAVEPATH", SETTING_TYPE::STRING, 0, "" },
    { "ini.SavePathCSIDL", "SAVEPATH_CSIDL", SETTING_TYPE::INT, -1, "" },
    { "ini.Frameless", "FRAMELESS", SETTING_TYPE::BOOL, 0, "" },
    { "ini.Resizable", "RESIZABLE", SETTING_TYPE::BOOL, 0, "" },
    { "ini.FixedAspectRatio", "FIXED_ASPECT_RATIO", SETTING_TYPE::BOOL, 0, "" },
    { "ini.ForceSoftwareRender", "FORCE_SOFTWARE_RENDER", SETTING_TYPE::BOOL, 0, "" },
    { "ini.PreventMultipleProcess", "PREVENT_MULTIPLE_PROCESS", SETTING_TYPE::STRING, 0, "" },
};

const char kSection[] = "WINDOWS";

// Only single-byte letters change; UTF-8 multibyte bytes are all >= 0x80 and stay.
std::string upperCaseAscii(std::string text)
{
    // For example, "utf-8" becomes "UTF-8". This lets fileNameEncodingForCharset match the charset
    // whatever case system.ini used.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The table default is passed as the fallback to each CIni getter, so every variable is written
// even when the key is absent.
void applySetting(const Setting& setting, const CIni& ini, CDynamicVariables& store)
{
    switch (setting.type) {
    case SETTING_TYPE::INT:
        store.setInt(setting.variable, ini.getInt(kSection, setting.key, setting.number));
        break;
    case SETTING_TYPE::BOOL:
        store.setBool(setting.variable, ini.getBool(kSection, setting.key, setting.number != 0));
        break;
    case SETTING_TYPE::STRING: {
        std::string value = ini.getString(kSection, setting.key, setting.text);
        // This matches on the ini key, not the store variable. CHARSET is the only setting that is
        // upper-cased.
        if (std::string_view(setting.key) == "CHARSET")
            value = upperCaseAscii(value);
        store.setString(setting.variable, value);
        break;
    }
    }
}

} // namespace

void applySystemIni(const CIni& ini, CDynamicVariables& store)
{
    // The store is written in kSettings order, one variable per row.
    for (const Setting& setting : kSettings)
        applySetting(setting, ini, store);
}

int fileNameEncodingForCharset(const std::string& charset)
{
    // Only an exact "UTF-8" selects UTF-8 file names. Any other value, including an empty one,
    // gives Shift_JIS. A file value of "utf-8" still works because applySetting upper-cases it
    // first.
    return charset == "UTF-8" ? FILE_NAME_UTF8 : FILE_NAME_SJIS;
}

void loadSystemIni(CDynamicVariables& store)
{
    std::string text;
    // A nonzero result means the read failed. Clearing the text means nothing from a failed read
    // is parsed, and empty text leaves every key absent.
    if (readGameFile("system.ini", text)) {
        logMessage(LOG_NOTE, "system.ini not found; every setting keeps its default");
        text.clear();
    }
    // The parse uses UTF-8 rules because the charset is not known yet: it is read from this same
    // file.
    CIni ini(FILE_NAME_UTF8);
    ini.parse(text);
    applySystemIni(ini, store);
    // This must run after applySystemIni, because that call is what fills ini.Charset. From here
    // on, the charset replaces the UTF-8 file-name encoding that configure set before locating the
    // game.
    setFileNameEncoding(fileNameEncodingForCharset(store.getString("ini.Charset")));
    // ini.FontCacheSize defaults to 0 when system.ini does not set it.
    setGlyphCacheMegabytes(store.getInt("ini.FontCacheSize"));
}

} // namespace velmora
