/*
 * Pins how a set of facts about the system, the user's choice and the extension turns into a
 * wallpaper path, and how the reasons for the classic path are spelled. The decision cases start
 * from the favourable inputs, spoil one or more facts and compare the result of decide with the
 * expected path. Where two spoiled facts compete, the expected reason shows which test runs first,
 * so the table doubles as a record of the order. The operating system version reaches the decision
 * through the inputs, so the last test copies it there while an override is in force.
 */
#include "MarivoltKit/SystemWallpaper/WallpaperPathDecision.hpp"

#include "Platform/system/OperatingSystemVersion.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <set>

using marivolt::WallpaperPath;
using marivolt::WallpaperPathDecision;
using marivolt::WallpaperPathInputs;
using Reason = WallpaperPath::ClassicReason;
using Preference = WallpaperPathInputs::Preference;

namespace {

// Every fact in favour of the extension path.
WallpaperPathInputs favourable() {
    // The remembered fallback and the seconds without an acquire are not set here, so they keep
    // their defaults. A case that needs one of them sets it itself.
    WallpaperPathInputs in;
    in.extensionEmbedded = true;
    in.osMajorVersion = 26;
    in.preference = Preference::automatic;
    in.extensionInUseOrPlaying = true;
    in.remoteForceClassic = false;
    in.extensionRegistered = true;
    in.acquireFailures = 0;
    in.systemCompatible = true;
    return in;
}

} // namespace

TEST(WallpaperPathReasonTest, TextsAndIdentifiersAreFixedAndRoundTripByText) {
    // Each row holds a reason, then its raw text, then its analytics identifier. The rows must
    // stand in the order of allClassicReasons, because the loop compares the two by index.
    const std::pair<Reason, std::pair<const char*, const char*>> table[] = {
        {Reason::notEmbedded, {"the extension is not part of this build", "not_embedded"}},
        {Reason::notPlaying, {"Marivolt isn't playing yet", "not_playing"}},
        {Reason::unsupportedOS, {"this macOS version is not supported by the extension", "unsupported_os"}},
        {Reason::userChoice, {"the classic path was chosen in Settings", "user_choice"}},
        {Reason::remoteOverride, {"the classic path is forced remotely", "remote_override"}},
        {Reason::notRegistered, {"macOS did not register the extension", "not_registered"}},
        {Reason::acquireFailures,
         {"WallpaperAgent repeatedly failed to load the extension", "acquire_failures"}},
        {Reason::neverAcquired, {"WallpaperAgent never loaded the selected extension", "never_acquired"}},
        {Reason::incompatibleSystem,
         {"this macOS changed the private wallpaper interface", "incompatible_system"}},
        {Reason::rendererUnavailable,
         {"the wallpaper renderer could not be registered", "renderer_unavailable"}},
        {Reason::extensionCrashed,
         {"the wallpaper extension crashed and didn't come back", "extension_crashed"}},
    };
    // This has to be an ASSERT: if the table were longer than allClassicReasons, the loop would
    // index past its end. A newly added reason therefore fails here until it gets a row.
    ASSERT_EQ(std::size(table), WallpaperPath::allClassicReasons.size());
    for (std::size_t i = 0; i < std::size(table); ++i) {
        auto [reason, texts] = table[i];
        SCOPED_TRACE(texts.second);
        EXPECT_EQ(WallpaperPath::allClassicReasons[i], reason); // declaration order
        EXPECT_EQ(WallpaperPath::rawValue(reason), texts.first);
        EXPECT_EQ(WallpaperPath::analyticsIdentifier(reason), texts.second);
        EXPECT_EQ(WallpaperPath::classicReasonFromRawValue(texts.first), reason);
        // The analytics identifier is not a stored form.
        EXPECT_EQ(WallpaperPath::classicReasonFromRawValue(texts.second), std::nullopt);
    }
    // Near misses of a raw text: a capital first letter, a trailing space, nothing at all, and the
    // enumerator's name. Parsing must match the whole text exactly and answer nullopt otherwise.
    for (const char* text : {"The classic path was chosen in Settings",
                             "the classic path was chosen in Settings ", "", "userChoice"}) {
        EXPECT_EQ(WallpaperPath::classicReasonFromRawValue(text), std::nullopt) << text;
    }
}

TEST(WallpaperPathReasonTest, PreferencesAndPathEquality) {
    // Parsing is case-sensitive here too. "extension" is refused because it names a path, while
    // the preferences are automatic and classic.
    EXPECT_EQ(WallpaperPathInputs::preferenceFromRawValue("automatic"), Preference::automatic);
    EXPECT_EQ(WallpaperPathInputs::preferenceFromRawValue("classic"), Preference::classic);
    EXPECT_EQ(WallpaperPathInputs::preferenceFromRawValue("Classic"), std::nullopt);
    EXPECT_EQ(WallpaperPathInputs::preferenceFromRawValue("extension"), std::nullopt);
    EXPECT_EQ(WallpaperPathInputs::rawValue(Preference::classic), "classic");

    // Two classic paths are equal when their reasons are equal too, which the decision cases below
    // rely on to tell one reason from another.
    EXPECT_EQ(WallpaperPath::classic(Reason::userChoice), WallpaperPath::classic(Reason::userChoice));
    EXPECT_NE(WallpaperPath::classic(Reason::userChoice), WallpaperPath::classic(Reason::notPlaying));
    EXPECT_NE(WallpaperPath::classic(Reason::notEmbedded), WallpaperPath::extension());
    EXPECT_EQ(WallpaperPath::extension().classicReason(), std::nullopt);

    auto a = favourable();
    auto b = favourable();
    EXPECT_EQ(a, b);
    // Zero seconds is a real measurement and must not compare equal to having none.
    b.secondsSelectedWithoutAcquire = 0.0;
    EXPECT_NE(a, b); // absent and present differ
    a.secondsSelectedWithoutAcquire = 0.0;
    EXPECT_EQ(a, b);
}

TEST(WallpaperPathDecisionTest, TestsApplyInTheirFixedOrder) {
    // The change is a plain function pointer, so the lambdas in the table can't capture anything
    // and must work on the inputs they are given.
    struct Case {
        const char* name;
        void (*change)(WallpaperPathInputs&);
        WallpaperPath expected;
    };
    // Together the cases fix this order: not embedded before unsupported OS, and remote override,
    // user choice, not playing, remembered reason, incompatible system, not registered, acquire
    // failures, never acquired. Moving a test in the decision changes which reason is reported
    // when several apply.
    const Case cases[] = {
        {"favourable", [](WallpaperPathInputs&) {}, WallpaperPath::extension()},
        {"everything false", [](WallpaperPathInputs& in) { in = WallpaperPathInputs{}; },
         WallpaperPath::classic(Reason::notEmbedded)},
        {"not embedded beats old OS",
         [](WallpaperPathInputs& in) {
             in.extensionEmbedded = false;
             in.osMajorVersion = 15;
         },
         WallpaperPath::classic(Reason::notEmbedded)},
        {"OS 25", [](WallpaperPathInputs& in) { in.osMajorVersion = 25; },
         WallpaperPath::classic(Reason::unsupportedOS)},
        {"OS 27", [](WallpaperPathInputs& in) { in.osMajorVersion = 27; }, WallpaperPath::extension()},
        {"remote beats the user's choice",
         [](WallpaperPathInputs& in) {
             in.remoteForceClassic = true;
             in.preference = Preference::classic;
         },
         WallpaperPath::classic(Reason::remoteOverride)},
        {"user's choice beats not playing",
         [](WallpaperPathInputs& in) {
             in.preference = Preference::classic;
             in.extensionInUseOrPlaying = false;
         },
         WallpaperPath::classic(Reason::userChoice)},
        {"not playing beats a remembered reason",
         [](WallpaperPathInputs& in) {
             in.extensionInUseOrPlaying = false;
             in.rememberedFallback = Reason::rendererUnavailable;
         },
         WallpaperPath::classic(Reason::notPlaying)},
        {"remembered reason beats later tests",
         [](WallpaperPathInputs& in) {
             // Three later tests would fail as well, 9 failures being past the limit of 3, yet the
             // remembered reason is the one reported.
             in.rememberedFallback = Reason::rendererUnavailable;
             in.systemCompatible = false;
             in.extensionRegistered = false;
             in.acquireFailures = 9;
         },
         WallpaperPath::classic(Reason::rendererUnavailable)},
        {"remembered crash",
         [](WallpaperPathInputs& in) { in.rememberedFallback = Reason::extensionCrashed; },
         WallpaperPath::classic(Reason::extensionCrashed)},
        {"incompatible beats unregistered",
         [](WallpaperPathInputs& in) {
             in.systemCompatible = false;
             in.extensionRegistered = false;
         },
         WallpaperPath::classic(Reason::incompatibleSystem)},
        {"unregistered beats failures",
         [](WallpaperPathInputs& in) {
             in.extensionRegistered = false;
             in.acquireFailures = 5;
         },
         WallpaperPath::classic(Reason::notRegistered)},
        {"2 failures pass", [](WallpaperPathInputs& in) { in.acquireFailures = 2; },
         WallpaperPath::extension()},
        {"3 failures", [](WallpaperPathInputs& in) { in.acquireFailures = 3; },
         WallpaperPath::classic(Reason::acquireFailures)},
        {"negative failures pass", [](WallpaperPathInputs& in) { in.acquireFailures = -4; },
         WallpaperPath::extension()},
        {"failures beat never acquired",
         [](WallpaperPathInputs& in) {
             // Both limits are passed at once, 3 failures and 100 s against 30 s, and the failures
             // are reported.
             in.acquireFailures = 3;
             in.secondsSelectedWithoutAcquire = 100.0;
         },
         WallpaperPath::classic(Reason::acquireFailures)},
        {"0 s", [](WallpaperPathInputs& in) { in.secondsSelectedWithoutAcquire = 0.0; },
         WallpaperPath::extension()},
        {"29.9 s", [](WallpaperPathInputs& in) { in.secondsSelectedWithoutAcquire = 29.9; },
         WallpaperPath::extension()},
        {"30 s", [](WallpaperPathInputs& in) { in.secondsSelectedWithoutAcquire = 30.0; },
         WallpaperPath::classic(Reason::neverAcquired)},
        {"NaN s", [](WallpaperPathInputs& in) { in.secondsSelectedWithoutAcquire = std::nan(""); },
         WallpaperPath::extension()},
    };
    // The limits are inclusive: 2 failures pass and 3 do not, 29.9 s passes and 30 s does not. NaN
    // must pass, which a test for at least 30 gives because comparisons with NaN are false; a
    // negated "less than 30" would send it to the classic path.
    for (const auto& c : cases) {
        auto in = favourable();
        c.change(in);
        EXPECT_EQ(WallpaperPathDecision::decide(in), c.expected) << c.name;
    }
}

TEST(WallpaperPathDecisionTest, ReadsTheOperatingSystemVersionSettingOnEitherSideOf26) {
    using platform::system::OperatingSystemVersion;
    for (auto [version, expected] : {std::pair{"25.4", WallpaperPath::classic(Reason::unsupportedOS)},
                                     std::pair{"26.0.1", WallpaperPath::extension()}}) {
        // The override lives until the end of the loop body, so each version is in force for one
        // round. The dereference requires that the text parses.
        OperatingSystemVersion::ScopedOverride scoped(*OperatingSystemVersion::fromString(version));
        auto in = favourable();
        // Without this copy the inputs would keep major version 26 from favourable() and the 25.4
        // round would wrongly get the extension path.
        in.osMajorVersion = OperatingSystemVersion::current().majorVersion;
        EXPECT_EQ(WallpaperPathDecision::decide(in), expected) << version;
    }
}
