// The loader set's lookup order: the name's extension, then content, then probed names.
#include "sound/sound_loaders.h"

#include "sound/vorbis.h"
#include "sound/wave.h"
#include "storage/pack_file.h"

#include <algorithm>

namespace velmora {
namespace {

template <typename Decoder> bool loadWith(SoundPtr& out, const CFilePtr& file)
{
    // Cleared first so that every failure below leaves `out` empty.
    out.reset();
    if (!file)
        return true;
    auto sound = std::make_shared<Decoder>();
    // Error flag: the decoder rejected the data, and the partly opened decoder is dropped.
    if (sound->open(file))
        return true;
    out = std::move(sound);
    return false;
}

// The extension after the last '.' of the base name; empty without one.
std::string extensionOf(const std::string& name)
{
    size_t separator = name.find_last_of("\\/");
    size_t dot = name.rfind('.');
    // A dot before the last separator belongs to a directory: "a.b/c" gives "".
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return "";
    return name.substr(dot + 1);
}

} // namespace

void CVorbisLoader::getExtensions(std::vector<std::string>& extensions)
{
    extensions = { "ogg", "OGG" };
}

bool CVorbisLoader::load(SoundPtr& out, const CFilePtr& file)
{
    return loadWith<CVorbis>(out, file);
}

void CWaveLoader::getExtensions(std::vector<std::string>& extensions)
{
    extensions = { "wav", "WAV" };
}

bool CWaveLoader::load(SoundPtr& out, const CFilePtr& file)
{
    return loadWith<CWave>(out, file);
}

CSoundLoaders::CSoundLoaders(std::shared_ptr<CFileFactory> factory)
    : factory(std::move(factory))
{
}

bool CSoundLoaders::addLoader(const SoundLoaderPtr& loader)
{
    if (!loader)
        return true;
    // Duplicates are found by pointer identity, not by loader type.
    if (std::find(loaders.begin(), loaders.end(), loader) == loaders.end())
        loaders.push_back(loader);
    return false;
}

bool CSoundLoaders::load(SoundPtr& out, const CFilePtr& file)
{
    // The first loader that decodes the file wins, in the order they were added.
    for (const SoundLoaderPtr& loader : loaders)
        if (!loader->load(out, file))
            return false;
    out.reset();
    return true;
}

bool CSoundLoaders::loadOpenFile(SoundPtr& out, const CFilePtr& file, const std::string& extension)
{
    std::vector<std::string> extensions;
    // Extensions compare case-sensitively, which is why each loader lists both cases.
    if (!extension.empty()) {
        for (const SoundLoaderPtr& loader : loaders) {
            loader->getExtensions(extensions);
            // A loader for the extension is tried first; if none succeeds, load tries every
            // loader, those included again.
            if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()
                && !loader->load(out, file))
                return false;
        }
    }
    return load(out, file);
}

bool CSoundLoaders::loadWithExtensions(SoundPtr& out, const std::string& name)
{
    std::vector<std::string> extensions;
    for (const SoundLoaderPtr& loader : loaders) {
        loader->getExtensions(extensions);
        for (const std::string& extension : extensions) {
            // A fresh file per attempt: "bgm01" tries "bgm01.ogg", "bgm01.OGG", "bgm01.wav" and
            // "bgm01.WAV", each only with the loader that listed it.
            CFilePtr file = factory->create();
            if (!file->open(name + "." + extension) && !loader->load(out, file))
                return false;
        }
    }
    out.reset();
    return true;
}

bool CSoundLoaders::loadByName(SoundPtr& out, const std::string& name)
{
    out.reset();
    CFilePtr file = factory->create();
    // A name that opens but decodes with no loader still falls through to probing, e.g.
    // "bgm01.ogg" then "bgm01.ogg.ogg".
    if (!file->open(name) && !loadOpenFile(out, file, extensionOf(name)))
        return false;
    return loadWithExtensions(out, name);
}

std::shared_ptr<CSoundLoaders> makeDefaultSoundLoaders()
{
    auto loaders = std::make_shared<CSoundLoaders>(std::make_shared<CVelmoraPackFileFactory>());
    // Vorbis is added before WAVE, so it is tried first whenever both could apply.
    loaders->addLoader(std::make_shared<CVorbisLoader>());
    loaders->addLoader(std::make_shared<CWaveLoader>());
    return loaders;
}

} // namespace velmora
