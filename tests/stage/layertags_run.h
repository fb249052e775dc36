// Runs a layer-tag script as a small generated game through the headless runner and reads
// back its variables, log and screenshot.
#pragma once

#include "render/png_loader.h"
#include "render/surface.h"
#include "support/game_runner.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

struct TagRun {
    RunResult result;
    std::filesystem::path game; // the generated game folder (saves go to game/saves)
    std::map<std::string, std::string> vars;
    std::vector<std::string> log;
    std::shared_ptr<CSurface> screenshot; // null unless asked for

    // The screenshot pixel as 0xRRGGBB.
    std::uint32_t rgb(int x, int y) const;
    bool logHas(const std::string& text) const;
    // A pixel (0xAARRGGBB) of a PNG the game wrote below its save folder; 0xDEADBEEF when
    // the file cannot be read.
    std::uint32_t savedArgb(const std::string& file, int x, int y) const;
};

struct TagRunOptions {
    TagRunOptions& input(std::string text)
    {
        inputText = std::move(text);
        return *this;
    }
    TagRunOptions& frames(int count)
    {
        frameCount = count;
        return *this;
    }
    TagRunOptions& screenshot()
    {
        takeScreenshot = true;
        return *this;
    }
    TagRunOptions& ini(std::string lines)
    {
        iniLines = std::move(lines);
        return *this;
    }
    TagRunOptions& files(std::map<std::string, std::string> named)
    {
        gameFiles = std::move(named);
        return *this;
    }

    std::string inputText; // -input script, none when empty
    int frameCount = 0; // 0: until the script ends
    bool takeScreenshot = false;
    int width = 64;
    int height = 48;
    // Further lines of system.ini's [WINDOWS] section.
    std::string iniLines;
    // Extra files of the game folder: name -> bytes.
    std::map<std::string, std::string> gameFiles;
};

inline std::uint32_t TagRun::rgb(int x, int y) const
{
    if (!screenshot)
        return 0xFFFFFFFFu;
    const std::int64_t pixel = screenshot->getPixel(x, y);
    return pixel < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(pixel) & 0xFFFFFFu;
}

inline bool TagRun::logHas(const std::string& text) const
{
    return std::any_of(log.begin(), log.end(),
        [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

inline std::uint32_t TagRun::savedArgb(const std::string& file, int x, int y) const
{
    const std::filesystem::path path = game / "saves" / file;
    if (!std::filesystem::exists(path))
        return 0xDEADBEEFu;
    const std::string bytes = readFile(path);
    CSurface picture;
    CPng png;
    if (png.decode(picture, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
        return 0xDEADBEEFu;
    const std::int64_t pixel = picture.getPixel(x, y);
    if (pixel < 0)
        return 0xDEADBEEFu;
    return picture.getPixelBits() == ISurface::PIXEL_X8R8G8B8 ? std::uint32_t(pixel) | 0xFF000000u
                                                              : std::uint32_t(pixel);
}

// Writes main.iet (the script, UTF-8) and system.ini into a fresh folder and runs it.
inline TagRun runTagScript(const std::string& script, const TagRunOptions& options = {})
{
    TagRun run;
    const std::filesystem::path dir = makeTempDir();
    run.game = dir / "game";
    std::filesystem::create_directories(run.game);
    writeFile(run.game / "system.ini",
        "[WINDOWS]\nDEBUG_MODE=0\nCHARSET=UTF-8\nWIDTH=" + std::to_string(options.width)
            + "\nHEIGHT=" + std::to_string(options.height) + "\nSAVEPATH=saves\n" + options.iniLines);
    writeFile(run.game / "main.iet", script);
    for (const auto& [name, bytes] : options.gameFiles)
        writeFile(run.game / name, bytes);
    std::vector<std::string> args = { "-game", run.game.string(), "-headless", "-debuglevel", "2",
        "-dumpvars", (dir / "vars.json").string(), "-log", (dir / "log.txt").string() };
    if (!options.inputText.empty()) {
        writeFile(dir / "input.txt", options.inputText);
        args.insert(args.end(), { "-input", (dir / "input.txt").string() });
    }
    if (options.frameCount > 0)
        args.insert(args.end(), { "-frames", std::to_string(options.frameCount) });
    if (options.takeScreenshot)
        args.insert(args.end(), { "-screenshot", (dir / "shot.png").string() });
    run.result = runEngine(args);
    if (std::filesystem::exists(dir / "vars.json"))
        run.vars = readDumpVars(dir / "vars.json");
    if (std::filesystem::exists(dir / "log.txt"))
        run.log = readLines(dir / "log.txt");
    if (options.takeScreenshot && std::filesystem::exists(dir / "shot.png")) {
        const std::string bytes = readFile(dir / "shot.png");
        auto picture = std::make_shared<CSurface>();
        CPng png;
        if (!png.decode(*picture, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
            run.screenshot = picture;
    }
    return run;
}

namespace detail {

inline std::string encode(CSurface& surface)
{
    CPng png;
    CPng::COutputBuffer output;
    EXPECT_FALSE(png.savePng(surface, output, -1));
    return std::string(reinterpret_cast<const char*>(output.data()), output.size());
}

} // namespace detail

// A PNG file's bytes: a w x h picture of one colour (0xAARRGGBB) in the pixel format given.
inline std::string solidPng(int width, int height, std::uint32_t argb, int pixelBits)
{
    CSurface surface;
    EXPECT_FALSE(surface.create(width, height, pixelBits, 0));
    surface.fill(argb);
    return detail::encode(surface);
}

// A w x h grey PNG whose value rises from 0 at the left edge to 255 at the right.
inline std::string grayRampPng(int width, int height)
{
    CSurface surface;
    EXPECT_FALSE(surface.create(width, height, ISurface::PIXEL_A8, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            surface.getLine(y)[x] = static_cast<std::uint8_t>(width > 1 ? x * 255 / (width - 1) : 0);
    return detail::encode(surface);
}

} // namespace velmora::test
