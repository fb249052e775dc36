// CTagConfig: the line-tag configuration "tag.ini" (section = tag, key "0", "1"... = parameter).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velmora {

class CIni;

class CTagConfig {
public:
    // Parses ini text in the script encoding; never fails (the ini reader skips what it
    // cannot read).
    static std::shared_ptr<const CTagConfig> fromText(std::string_view text, int encoding);
    ~CTagConfig();

    // The value of key in section, or "" when either is missing.
    std::string getString(std::string_view section, std::string_view key) const;

private:
    explicit CTagConfig(int encoding);
    std::unique_ptr<CIni> ini_;
};

} // namespace velmora
