// The names made from the bundle identifier, the log and the health markers in the group suite.

#include "MarivoltWallpaperExtension/tests/ExtensionTestSupport.hpp"

#include <cmath>

namespace marivolt::extension::testing {
namespace {

using foundation::PropertyList;

// Both names come from the bundle identifier without its last part:
// com.pelwarn.Marivolt.beta.WallpaperExtension gives a group ending in com.pelwarn.Marivolt.beta,
// and the service name is that group followed by .renderer. With no identifier the names equal
// those of com.pelwarn.Marivolt.
TEST(ExtensionNamesTest, ServiceAndGroupFollowTheBundleFlavour) {
    struct Case {
        std::optional<std::string> bundle;
        std::string service;
        std::string group;
    };
    const std::vector<Case> cases = {
        {"com.pelwarn.Marivolt.WallpaperExtension", "H8MW3TRV5N.group.com.pelwarn.Marivolt.renderer",
         "H8MW3TRV5N.group.com.pelwarn.Marivolt"},
        {std::nullopt, "H8MW3TRV5N.group.com.pelwarn.Marivolt.renderer",
         "H8MW3TRV5N.group.com.pelwarn.Marivolt"},
        {"com.pelwarn.Marivolt.beta.WallpaperExtension",
         "H8MW3TRV5N.group.com.pelwarn.Marivolt.beta.renderer", "H8MW3TRV5N.group.com.pelwarn.Marivolt.beta"},
        {"com.pelwarn.MarivoltDev.WallpaperExtension", "H8MW3TRV5N.group.com.pelwarn.MarivoltDev.renderer",
         "H8MW3TRV5N.group.com.pelwarn.MarivoltDev"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle.value_or("(none)"));
        // The view borrows the string held by the case, which outlives both calls. An empty
        // optional stays empty, so the second case passes no identifier at all rather than an
        // empty one.
        std::optional<std::string_view> bundle;
        if (c.bundle) {
            bundle = *c.bundle;
        }
        EXPECT_EQ(rendererServiceName(bundle), c.service);
        EXPECT_EQ(applicationGroupIdentifier(bundle), c.group);
    }
}

class HealthMarkerTest : public ExtensionFixture {};

TEST_F(HealthMarkerTest, RecordCarriesTheFieldsTheDrainReadsAndTheLogTruncates) {
    // Taken before the marker is written and compared with a tolerance of 60 seconds, so a slow
    // run still passes while a time in another unit or epoch does not.
    auto before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    recordHealthMarker("first_frame_slow", "over_5s", 1234.9);
    recordHealthMarker("renderer_interrupted", "xpc_interrupted");

    auto stored = markers();
    ASSERT_EQ(stored.size(), 2u);
    const auto& first = *stored[0].dictionary();
    EXPECT_EQ(*first.at("kind").string(), "first_frame_slow");
    EXPECT_EQ(*first.at("reason").string(), "over_5s");
    // The suite keeps the fraction that the log line below cuts off: 1234.9 is stored whole and
    // logged as 1234, where rounding would give 1235.
    EXPECT_DOUBLE_EQ(*first.at("value").real(), 1234.9);
    ASSERT_TRUE(first.at("at").real());
    EXPECT_NEAR(*first.at("at").real(), before, 60);
    ASSERT_TRUE(first.at("build").string());
    EXPECT_FALSE(first.at("build").string()->empty());
    ASSERT_TRUE(first.at("os").string());
    EXPECT_FALSE(first.at("os").string()->empty());
    // A marker recorded without a value has no such key, so a reader can tell it from a measured
    // zero.
    EXPECT_EQ(stored[1].dictionary()->count("value"), 0u);

    EXPECT_EQ(messages(), (std::vector<std::string>{"health: first_frame_slow over_5s 1234",
                                                    "health: renderer_interrupted xpc_interrupted"}));
}

// The values 0 to 50 make 51 markers for a list that holds 50. The one with value 0 falls out at
// the front, which leaves 1 first and 50 last.
TEST_F(HealthMarkerTest, TheFiftyFirstPushesTheOldestOut) {
    for (int i = 0; i < 51; ++i) {
        recordHealthMarker("acquire_failed", "renderer_no_player", double(i));
    }
    auto stored = markers();
    ASSERT_EQ(stored.size(), 50u);
    EXPECT_DOUBLE_EQ(*stored.front().dictionary()->at("value").real(), 1.0);
    EXPECT_DOUBLE_EQ(*stored.back().dictionary()->at("value").real(), 50.0);
}

TEST_F(HealthMarkerTest, AListWithANonDictionaryIsReplaced) {
    foundation::UserDefaults suite(applicationGroupIdentifier());
    // One stray string spoils the whole list: the valid dictionary beside it goes too, so one
    // marker remains and not two.
    suite.set(
        PropertyList(PropertyList::Array{PropertyList(PropertyList::Dictionary{{"kind", "old"}}), "stray"}),
        std::string(healthMarkersKey));
    recordHealthMarker("renderer_gave_up", "three_drops_in_five_minutes");
    auto stored = markers();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(kindOf(stored[0]), "renderer_gave_up");
}

TEST_F(HealthMarkerTest, ASuiteThatCannotBeOpenedDropsTheMarkerSilently) {
    // The slash and the dots pass from the bundle identifier into the group name, and no suite
    // opens under such a name. The health line is then missing from the log as well.
    setExtensionBundleIdentifierForTesting("com.pelwarn.Marivolt/../x.WallpaperExtension");
    recordHealthMarker("renderer_interrupted", "xpc_interrupted");
    EXPECT_TRUE(messages().empty());
}

} // namespace
} // namespace marivolt::extension::testing
