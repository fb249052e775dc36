// The intro/loop companion lookup shared by the decoders.
#include "sound/sound.h"

#include "base/log.h"

namespace velmora {

std::string companionName(const std::string& name)
{
    size_t separator = name.find_last_of("\\/");
    // Only a dot within the base name counts as an extension, so "dir.v2/bgm_a" has none.
    size_t baseStart = separator == std::string::npos ? 0 : separator + 1;
    size_t dot = name.rfind('.');
    bool hasExtension = dot != std::string::npos && dot >= baseStart;
    std::string path = hasExtension ? name.substr(0, dot) : name;
    // The match is case-sensitive and needs the two characters: "bgm01_A" or "a" give an empty
    // name.
    if (path.size() < 2 || path.compare(path.size() - 2, 2, "_a") != 0)
        return "";
    path.replace(path.size() - 2, 2, "_b");
    // "bgm01_a.ogg" becomes "bgm01_b" plus ".ogg".
    return hasExtension ? path + name.substr(dot) : path;
}

SoundPtr openCompanion(const CFilePtr& file, const ISound& intro, SoundPtr (*create)())
{
    std::string name = companionName(file->getName());
    if (name.empty())
        return nullptr;
    CFilePtr other = file->clone(false);
    // Failing to clone, or to open the companion name, means there is no companion.
    if (!other || other->open(name))
        return nullptr;
    // A fresh decoder of the caller's kind, so the companion is decoded the same way as the intro.
    SoundPtr loop = create();
    if (loop->open(other))
        return nullptr;
    // All three format fields must match the intro's; differing in any one refuses the companion.
    if (loop->getSampleRate() != intro.getSampleRate() || loop->getChannels() != intro.getChannels()
        || loop->getBitsPerSample() != intro.getBitsPerSample()) {
        logMessage(LOG_NOTE,
            "sound: %s is not in the format of %s (%u Hz %u bits %u channels); it is not played",
            name.c_str(), file->getName().c_str(), intro.getSampleRate(), intro.getBitsPerSample(),
            intro.getChannels());
        return nullptr;
    }
    return loop;
}

} // namespace velmora
