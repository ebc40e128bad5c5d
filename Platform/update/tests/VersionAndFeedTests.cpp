/*
 * Checks how version strings are ordered, and how an update feed is parsed and searched for a
 * release to offer. One unusable entry costs only itself, while text that is no feed at all makes
 * the parse throw.
 */
#include "Platform/update/UpdateError.hpp"
#include "Platform/update/UpdateFeed.hpp"
#include "Platform/update/VersionComparison.hpp"

#include <gtest/gtest.h>

namespace platform::update {
namespace {

TEST(VersionComparison, DigitRunsCompareByValue) {
    struct Case {
        const char* a;
        const char* b;
        // Compared exactly below, so the result must be -1, 0 or 1, not just any number of the
        // right sign.
        int order;
    };
    // 1.10 beats 1.9 because 10 > 9, though as text it would sort lower. The last pair is too long
    // for a 64-bit integer.
    for (auto [a, b, order] : std::vector<Case>{{"1.10", "1.9", 1},
                                                {"1.9", "1.10", -1},
                                                {"2.0", "2.0", 0},
                                                {"010", "10", 0},
                                                {"1.2", "1.2.1", -1},
                                                {"1.2b", "1.2a", 1},
                                                {"abc", "0", 1},
                                                {"", "0", -1},
                                                {"99999999999999999999999", "99999999999999999999998", 1}}) {
        EXPECT_EQ(compareVersionStrings(a, b), order) << a << " vs " << b;
    }
}

TEST(UpdateFeed, TheNewestNewerReleaseIsOfferedAndBadOnesLeftOut) {
    auto feed = UpdateFeed::parse(R"({"releases": [
        {"version": "1.3", "build": "130", "url": "https://h/a", "size": 1, "sha256": "nothex", "signature": "s"},
        {"version": "1.2", "build": "121", "url": "https://h/b", "size": 2, "signature": "s",
         "sha256": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "notes": null},
        {"version": "1.2", "build": "120", "url": "https://h/c", "size": 3, "signature": "s",
         "sha256": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
        {"version": "2.0", "build": "200", "url": "https://h/d", "size": 4, "signature": "s",
         "sha256": "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc", "minimumSystemVersion": "15.0"},
        {"version": "9.0", "build": 900, "url": "https://h/e", "size": 5, "signature": "s",
         "sha256": "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd"}]})");
    // The bad digest and the numeric build are left out.
    ASSERT_EQ(feed.releases.size(), 3u);
    // Entries keep the feed's order, and the upper-case digest comes back in lower case.
    EXPECT_EQ(feed.releases[0].sha256, std::string(64, 'a'));
    // 2.0 needs system 15.0, so 14.1 rules it out; among the 1.2 releases, build 121 beats the
    // installed 120.
    EXPECT_EQ(feed.newestUpdate("1.2", "120", std::string("14.1"))->versionString, "121");
    EXPECT_EQ(feed.newestUpdate("1.2", "120", std::string("15.0"))->displayVersionString, "2.0");
    // With no system version given, the minimum rules nothing out.
    EXPECT_EQ(feed.newestUpdate("1.2", "120")->displayVersionString, "2.0");
    EXPECT_FALSE(feed.newestUpdate("2.0", "200"));
    // The display version decides before the build: 10.0 is above 2.0 although build 1 is below
    // 200.
    EXPECT_FALSE(feed.newestUpdate("10.0", "1"));
}

TEST(UpdateFeed, TextThatIsNoFeedIsRefused) {
    for (const char* text : {"", "not json", "[]", "{\"releases\": {}}", "{\"productId\": \"marivolt\"}"}) {
        try {
            UpdateFeed::parse(text);
            // Reached only when parse returns; the loop still tries the remaining texts.
            ADD_FAILURE() << text;
        } catch (const UpdateError& error) {
            EXPECT_EQ(error.kind(), UpdateError::Kind::feedUnreadable) << text;
        }
    }
}

} // namespace
} // namespace platform::update
