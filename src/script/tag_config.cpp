// CTagConfig: "tag.ini" read through the engine's ini reader.
#include "script/tag_config.h"

#include "storage/ini.h"

namespace velmora {

CTagConfig::CTagConfig(int encoding)
    : ini_(std::make_unique<CIni>(encoding))
{
}
CTagConfig::~CTagConfig() = default;

// The constructor is private, so the shared pointer is made from a plain new rather than
// make_shared; the text is parsed once here, and callers only ever get the object as const.
std::shared_ptr<const CTagConfig> CTagConfig::fromText(std::string_view text, int encoding)
{
    std::shared_ptr<CTagConfig> config(new CTagConfig(encoding));
    config->ini_->parse(text);
    return config;
}

std::string CTagConfig::getString(std::string_view section, std::string_view key) const
{
    // The ini reader takes std::string arguments, so both views are copied on every lookup.
    return ini_->getString(std::string(section), std::string(key));
}

} // namespace velmora
