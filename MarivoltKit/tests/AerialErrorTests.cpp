/*
 * Builds a table of AerialError values through their factory functions and checks the code, case
 * name and description of each, then the domain string of the class. The codes run from 0 to 5,
 * and what must give the same text as localizedDescription.
 */
#include "MarivoltKit/Aerials/AerialError.hpp"

#include <gtest/gtest.h>

using marivolt::AerialError;

TEST(AerialErrorTest, DescriptionsCodesAndNames) {
    struct Case {
        AerialError error;
        std::int64_t code;
        const char* name;
        const char* description;
    };
    // An empty reason keeps the prefix with its trailing space, and the row with % and %@ shows
    // that a reason is copied in as it is, not read as a format string.
    const std::vector<Case> cases{
        {AerialError::invalidManifest("Root JSON value is not an object"), 0, "invalidManifest",
         "Invalid manifest: Root JSON value is not an object"},
        {AerialError::invalidManifest(""), 0, "invalidManifest", "Invalid manifest: "},
        {AerialError::invalidManifest("100% %@ kept"), 0, "invalidManifest",
         "Invalid manifest: 100% %@ kept"},
        {AerialError::maxWallpapersReached(), 1, "maxWallpapersReached",
         "Maximum of 8 custom wallpapers reached"},
        {AerialError::wallpaperNotFound(), 2, "wallpaperNotFound", "Custom wallpaper not found"},
        {AerialError::invalidIndex(), 3, "invalidIndex", "Invalid wallpaper index"},
        {AerialError::legacySystemUnavailable(), 4, "legacySystemUnavailable",
         "Legacy system entries.json file not found or unreadable"},
        {AerialError::daemonUnavailable(), 5, "daemonUnavailable",
         "Daemon not available for privileged operations"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.caseName(), c.name);
        EXPECT_EQ(c.error.localizedDescription(), c.description);
        // STREQ compares characters; EXPECT_EQ on two C strings would compare pointers.
        EXPECT_STREQ(c.error.what(), c.description);
    }
    EXPECT_STREQ(AerialError::domain, "MarivoltKit.AerialError");
}
