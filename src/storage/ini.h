// CIni: the reader of the engine's ini syntax (system.ini, tag.ini).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace velmora {

class CIni {
public:
    using Section = std::map<std::string, std::string>;
    using Sections = std::map<std::string, Section>;

    // encoding is the file-name encoding (0 Shift_JIS, 1 EUC-JP, 2 UTF-8): it decides which
    // bytes start multibyte characters, which are never taken as special characters.
    explicit CIni(int encoding);

    int getEncoding() const { return encoding_; }

    // Replaces all sections by those of text; never fails.
    void parse(std::string_view text);

    // The value, or "" when the section or the key is missing.
    std::string getString(const std::string& section, const std::string& key) const;
    // The value when the key exists (even when empty), else fallback.
    std::string getString(
        const std::string& section, const std::string& key, const std::string& fallback) const;
    // atoi of the value when present and non-empty, else fallback.
    int32_t getInt(const std::string& section, const std::string& key, int32_t fallback) const;
    // atoi of the value != 0 when present and non-empty, else fallback.
    bool getBool(const std::string& section, const std::string& key, bool fallback) const;

    // Null when there is no section of that name.
    const Section* findSection(const std::string& section) const;
    const Sections& getSections() const { return sections_; }

private:
    const std::string* findValue(const std::string& section, const std::string& key) const;

    int encoding_;
    Sections sections_;
};

} // namespace velmora
