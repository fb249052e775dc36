// PNG pictures for fixture games, and the pictures that runs write, as plain pixel values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace velmora::test {

// Writes a width x height picture of the given pixel bits, pixel(x, y) giving each value.
void writePicture(const std::filesystem::path& path, int width, int height, int bits,
    const std::function<std::uint32_t(int x, int y)>& pixel);

// The picture of a PNG file as 0xRRGGBB values, row by row; empty when unreadable.
std::vector<std::uint32_t> readPicture(const std::filesystem::path& path, int& width, int& height);

} // namespace velmora::test
