// Sound loaders: one per format, and the ordered set that finds the loader for a name.
#pragma once

#include "sound/sound.h"

#include <string>
#include <vector>

namespace velmora {

class ISoundLoader;
using SoundLoaderPtr = std::shared_ptr<ISoundLoader>;

class ISoundLoader {
public:
    virtual ~ISoundLoader() = default;
    // Clears the list, then appends the loader's extensions.
    virtual void getExtensions(std::vector<std::string>& extensions) = 0;
    // Error flag; on success `out` holds the opened decoder, on failure it is empty.
    virtual bool load(SoundPtr& out, const CFilePtr& file) = 0;
};

class CVorbisLoader : public ISoundLoader {
public:
    void getExtensions(std::vector<std::string>& extensions) override;
    bool load(SoundPtr& out, const CFilePtr& file) override;
};

class CWaveLoader : public ISoundLoader {
public:
    void getExtensions(std::vector<std::string>& extensions) override;
    bool load(SoundPtr& out, const CFilePtr& file) override;
};

class CSoundLoaders : public ISoundLoader {
public:
    explicit CSoundLoaders(std::shared_ptr<CFileFactory> factory);
    // Leaves the list untouched: the set has no extensions of its own.
    void getExtensions(std::vector<std::string>&) override { }
    // Tries every loader in order on the open file.
    bool load(SoundPtr& out, const CFilePtr& file) override;
    // True only for an empty loader; a loader already listed is not added twice.
    bool addLoader(const SoundLoaderPtr& loader);
    // The name as given (loaders of its extension first, then all), then the name with
    // each loader's extensions appended. Error flag.
    bool loadByName(SoundPtr& out, const std::string& name);

private:
    bool loadOpenFile(SoundPtr& out, const CFilePtr& file, const std::string& extension);
    bool loadWithExtensions(SoundPtr& out, const std::string& name);

    std::shared_ptr<CFileFactory> factory;
    std::vector<SoundLoaderPtr> loaders;
};

// The engine's set: the pack-file factory, Vorbis first, WAVE second.
std::shared_ptr<CSoundLoaders> makeDefaultSoundLoaders();

} // namespace velmora
