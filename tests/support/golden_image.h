// Exact picture comparison against golden PNG files, for the compositor's reference images.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>

namespace velmora::test {

// Decodes both PNG files and compares them pixel for pixel (the colour bytes of opaque
// pictures, all four bytes of pictures with alpha); the failure names the size mismatch or
// the first differing pixel and how many differ. With VELMORA_UPDATE_GOLDEN=1 in the
// environment the golden file is written from actual instead, and the check passes.
::testing::AssertionResult matchesGoldenImage(
    const std::filesystem::path& actual, const std::filesystem::path& golden);

// tests/<folder>/golden/<name>.png in the source tree.
std::filesystem::path goldenImagePath(const std::string& folder, const std::string& name);

} // namespace velmora::test
