// CPackFile / CVelmoraPackFile: game files resolved from loose files and ".pfs" archives.
#pragma once

#include "base/hash.h"
#include "storage/file.h"
#include "storage/serializer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora {

class CPackFile : public CFile {
public:
    // Where an entry's bytes live. Stored in indexes as path, offset, size, no keys.
    struct CFileInfo : ISerializable {
        std::string path; // archive file holding the data; "" for a loose file
        uint64_t offset = 0; // absolute position in that file
        uint64_t size = 0;
        void serialize(CSerializer& serializer) const override;
        void deserialize(CSerializer& serializer) override;
    };

    // One loaded archive, shared by the archive cache and the files opened from it.
    struct CPackFileInfo {
        ~CPackFileInfo();
        std::string name; // the name it was loaded under (its archive-cache key)
        std::unordered_map<std::string, CFileInfo> files;
        std::vector<std::string> order; // entry names in table order
        bool scrambled = false;
        Sha1Digest key {};
        // The key repeated so that whole 320-byte blocks XOR at any phase (see read).
        std::array<uint8_t, 340> keyPattern {};
        std::shared_ptr<Descriptor> descriptor; // one per archive, read with pread
        uint64_t fileSize = 0;
        // The patches laid over this archive, by name: their entries name them as path.
        std::unordered_map<std::string, std::shared_ptr<CPackFileInfo>> patches;

        void setKey(const Sha1Digest& digest);
    };
    using CPackFileInfoPtr = std::shared_ptr<CPackFileInfo>;

    CPackFile() = default;
    ~CPackFile() override;

    CFilePtr clone(bool copyState) const override;
    // Loose file, root archive (with patches), then archives named after leading folders.
    bool open(const std::string& name) override;
    // Never past the entry's end; descrambled unless in raw mode. 0 outside the entry.
    size_t read(void* buffer, size_t length) override;
    // Relative to the entry; origin 1 refuses to leave the entry and then returns 0.
    int seek(int64_t offset, int origin) override;
    // -1 outside the entry or when not open.
    int64_t tell() override;
    int64_t size() override;
    int close() override;

    // "" for a loose file.
    virtual std::string getArchiveName() const;
    // Every entry name of the archive in table order; error flag.
    virtual bool listArchive(const std::string& archiveName, std::vector<std::string>& names);
    virtual void setRawMode(int rawMode) { rawMode_ = rawMode; }
    // From the archive cache or from disk (with patches .000-.999 unless nested); empty
    // when missing or damaged.
    virtual CPackFileInfoPtr loadArchive(const std::string& name, bool nested);
    virtual CPackFileInfoPtr loadArchive(const std::string& name) { return loadArchive(name, false); }

protected:
    void copyPackStateTo(CPackFile& other) const;

private:
    bool openLoose(const std::string& name);
    bool openEntry(
        const CPackFileInfoPtr& archive, const std::string& entryName, const std::string& requestedName);
    bool openFromSubArchives(const std::string& name, bool loadMissing);
    void resetEntry();

    CFileInfo entry_;
    CPackFileInfoPtr archive_;
    int rawMode_ = 0;
};

// The class the engine uses for all game data: CPackFile plus ":alias" names.
class CVelmoraPackFile : public CPackFile {
public:
    CFilePtr clone(bool copyState) const override;
    // ":alias\rest" opens the alias's path followed by "\rest"; unknown or empty aliases fail.
    bool open(const std::string& name) override;

    // The alias table (Lua's setMagicPath): an empty path removes the alias.
    static void setAlias(const std::string& alias, const std::string& path);
    static std::string getAlias(const std::string& alias);
};

class CVelmoraPackFileFactory : public CFileFactory {
public:
    CFilePtr create() override;
};

// The root archive: "root.pfs" until start-up names the one it chose.
void setRootArchiveName(const std::string& name);
std::string getRootArchiveName();
// Empties the archive cache and the miss cache; open files keep their archives alive.
void clearFileCaches();

// Convenience for callers that want a game file whole: error flag.
bool readGameFile(const std::string& name, std::string& bytes);

} // namespace velmora
