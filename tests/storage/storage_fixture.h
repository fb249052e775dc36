// A fresh game folder per test: current folder, root archive name and caches reset.
#pragma once

#include "storage/file.h"
#include "storage/pack_file.h"
#include "support/game_runner.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace velmora::test {

class GameFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousFolder_ = getCurrentFolder();
        dir_ = makeTempDir();
        setFileNameEncoding(FILE_NAME_UTF8);
        ASSERT_EQ(setCurrentFolder(dir_.string()), 0);
        setRootArchiveName("root.pfs");
        clearFileCaches();
    }

    void TearDown() override
    {
        clearFileCaches();
        setFileNameEncoding(FILE_NAME_UTF8);
        setCurrentFolder(previousFolder_);
        for (const auto& [alias, unused] : aliases_)
            CVelmoraPackFile::setAlias(alias, "");
    }

    // Writes a file below the game folder; '/' separated, folders created.
    void put(const std::string& relative, const std::string& bytes)
    {
        const std::filesystem::path path = dir_ / relative;
        std::filesystem::create_directories(path.parent_path());
        writeFile(path, bytes);
    }

    void setAlias(const std::string& alias, const std::string& path)
    {
        aliases_[alias] = path;
        CVelmoraPackFile::setAlias(alias, path);
    }

    // Everything from the current position, in pieces of `piece` bytes.
    static std::string readAll(CFile& file, size_t piece = 7)
    {
        std::string out;
        std::string buffer(piece, '\0');
        while (size_t got = file.read(buffer.data(), piece))
            out.append(buffer.data(), got);
        return out;
    }

    // The whole content of a game file, or "<missing>".
    static std::string gameFile(const std::string& name)
    {
        CVelmoraPackFile file;
        if (file.open(name))
            return "<missing>";
        return readAll(file);
    }

    std::filesystem::path dir_;
    std::string previousFolder_;
    std::map<std::string, std::string> aliases_;
};

} // namespace velmora::test
