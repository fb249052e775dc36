// When start-up messages may use a box: only with a display, and never under CI.
#include "app/sdl/message_box.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace velmora {
namespace {

// Returns nullopt when the variable is unset, so an unset variable can be restored as unset rather
// than as empty.
std::optional<std::string> saved(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Setting with overwrite 1 replaces any value; nullopt unsets the variable through the POSIX call.
void put(const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

TEST(MessageBox, BoxesOnlyWithADisplayAndOutsideCi)
{
    // The three variables are saved before the cases change them and restored at the end, so later
    // tests see the original environment.
    const char* names[] = { "CI", "DISPLAY", "WAYLAND_DISPLAY" };
    std::optional<std::string> old[3];
    for (int i = 0; i < 3; ++i)
        old[i] = saved(names[i]);

    struct Case {
        const char* ci;
        const char* display;
        const char* wayland;
        bool expected;
    };
    // An empty DISPLAY or WAYLAND_DISPLAY counts as no display. Any non-empty CI, such as "true",
    // disables the box, but an empty CI does not.
    const Case cases[] = {
        { nullptr, nullptr, nullptr, false },
        { nullptr, ":0", nullptr, true },
        { nullptr, nullptr, "wayland-0", true },
        { nullptr, "", "", false },
        { "true", ":0", "wayland-0", false },
        { "", ":0", nullptr, true },
    };
    for (const Case& c : cases) {
        put("CI", c.ci ? std::optional<std::string>(c.ci) : std::nullopt);
        put("DISPLAY", c.display ? std::optional<std::string>(c.display) : std::nullopt);
        put("WAYLAND_DISPLAY", c.wayland ? std::optional<std::string>(c.wayland) : std::nullopt);
        EXPECT_EQ(isDisplayAvailable(), c.expected)
            << "CI=" << (c.ci ? c.ci : "-") << " DISPLAY=" << (c.display ? c.display : "-")
            << " WAYLAND_DISPLAY=" << (c.wayland ? c.wayland : "-");
    }
    for (int i = 0; i < 3; ++i)
        put(names[i], old[i]);
}

} // namespace
} // namespace velmora
