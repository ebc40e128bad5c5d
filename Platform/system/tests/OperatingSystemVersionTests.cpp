/*
 * Checks how a version is parsed, compared and printed, and which source current() takes it from.
 * A table drives the parsing, while the second test changes the sources step by step and asks
 * again after each change. The environment variable is shared by the whole process, so that test
 * saves it first and restores it last.
 */
#include "Platform/system/OperatingSystemVersion.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

using platform::system::OperatingSystemVersion;

TEST(OperatingSystemVersionTest, ParsesOneToThreeNumbers) {
    struct Case {
        const char* text;
        std::optional<OperatingSystemVersion> expected;
    };
    // Absent parts become 0. The ten-digit number would still fit a 32-bit int, so its refusal
    // shows a limit tighter than overflow.
    const Case cases[] = {
        {"26", OperatingSystemVersion{26, 0, 0}},
        {"25.4", OperatingSystemVersion{25, 4, 0}},
        {"26.1.2", OperatingSystemVersion{26, 1, 2}},
        {"", std::nullopt},
        {"26.", std::nullopt},
        {".1", std::nullopt},
        {"26.1.2.3", std::nullopt},
        {"-26", std::nullopt},
        {"26a", std::nullopt},
        {" 26", std::nullopt},
        {"1234567890", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OperatingSystemVersion::fromString(c.text), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(OperatingSystemVersion::fromString("26.1")->toString(), "26.1.0");
    EXPECT_TRUE((OperatingSystemVersion{26, 0, 1}).isAtLeast({26, 0, 0}));
    // The major number decides first: 25.9.9 stays below 26.0.0 despite its larger later parts.
    EXPECT_FALSE((OperatingSystemVersion{25, 9, 9}).isAtLeast({26, 0, 0}));
}

TEST(OperatingSystemVersionTest, OverrideThenSettingThenDefault) {
    const char* saved = std::getenv("MARIVOLT_OS_VERSION");
    std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;

    ::unsetenv("MARIVOLT_OS_VERSION");
    EXPECT_EQ(OperatingSystemVersion::current(), (OperatingSystemVersion{26, 0, 0}));
    ::setenv("MARIVOLT_OS_VERSION", "25.3", 1);
    EXPECT_EQ(OperatingSystemVersion::current(), (OperatingSystemVersion{25, 3, 0}));
    ::setenv("MARIVOLT_OS_VERSION", "not a version", 1);
    // Text that does not parse counts as no setting.
    EXPECT_EQ(OperatingSystemVersion::current().majorVersion, 26);
    {
        OperatingSystemVersion::ScopedOverride outer({27, 0, 0});
        {
            OperatingSystemVersion::ScopedOverride inner({15, 7, 0});
            EXPECT_EQ(OperatingSystemVersion::current().majorVersion, 15);
        }
        // Overrides nest: the end of the inner one brings back 27, not the default.
        EXPECT_EQ(OperatingSystemVersion::current().majorVersion, 27);
    }
    EXPECT_EQ(OperatingSystemVersion::current().majorVersion, 26);

    if (previous) {
        ::setenv("MARIVOLT_OS_VERSION", previous->c_str(), 1);
    } else {
        ::unsetenv("MARIVOLT_OS_VERSION");
    }
}
