// intermediate_render: "1" draws the children through a surface with alpha (mode 2), "2"
// through one without (mode 1), which covers whatever lies below the container.
#include "stage/layertags_run.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

struct IntermediateCase {
    const char* name;
    const char* value;
    std::uint32_t outsideChild; // 0xRRGGBB at (20, 20): the red layer below, or the opaque surface
};

class IntermediateRenderTest : public ::testing::TestWithParam<IntermediateCase> { };

// Before, mode 1 was drawn exactly like mode 2: the surface was always made with alpha.
TEST_P(IntermediateRenderTest, TheModeDecidesWhetherTheSurfaceHasAlpha)
{
    const IntermediateCase& c = GetParam();
    TagRun run = runTagScript(std::string("[lyc id=bg width=64 height=48 color=ffff0000]\n"
                                          "[lyc id=c.x width=8 height=8 color=ff00ff00]\n"
                                          "[lyprop id=c intermediate_render=")
            + c.value + "]\n[flip]\n[wait time=50]\n",
        TagRunOptions().screenshot());
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    // Blending through a surface with alpha rounds 0xFF down to 0xFE: compare the high nibbles.
    EXPECT_EQ(run.rgb(2, 2) & 0xF0F0F0u, 0x00F000u) << std::hex << run.rgb(2, 2);
    EXPECT_EQ(run.rgb(20, 20) & 0xF0F0F0u, c.outsideChild & 0xF0F0F0u) << std::hex << run.rgb(20, 20);
}

INSTANTIATE_TEST_SUITE_P(Modes, IntermediateRenderTest,
    ::testing::Values(IntermediateCase { "Off", "0", 0xFF0000 },
        IntermediateCase { "WithAlpha", "1", 0xFF0000 }, IntermediateCase { "WithoutAlpha", "2", 0x000000 }),
    [](const ::testing::TestParamInfo<IntermediateCase>& info) { return info.param.name; });

} // namespace
} // namespace velmora::test
