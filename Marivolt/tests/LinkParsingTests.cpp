// The parsers of the application's links and the fixture-launch test, as tables.
#include "Marivolt/DisplaySettings/DisplaySettingsLink.hpp"
#include "Marivolt/Shell/LibraryFixtureLaunch.hpp"
#include "Marivolt/Shell/LibraryItemLink.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace marivolt {
namespace {

using platform::foundation::URL;
using platform::foundation::UUID;

// Text that is no URL and a URL that is no library link both give nullopt, so a refused row does
// not tell which step refused it.
std::optional<LibraryItemLink> libraryLink(const std::string& text) {
    auto url = URL::parse(text);
    return url ? LibraryItemLink::fromURL(*url) : std::nullopt;
}

// An engaged result may still hold no display. That is a valid link to the settings, unlike
// nullopt, which means no link at all.
std::optional<DisplaySettingsLink> settingsLink(const std::string& text) {
    auto url = URL::parse(text);
    return url ? DisplaySettingsLink::fromURL(*url) : std::nullopt;
}

TEST(LibraryItemLinkParsing, TheFormsThatAreAndAreNotLibraryLinks) {
    using Action = LibraryItemLink::Action;
    // These two stand on either side of the length limit: 128 characters are accepted, 129 are
    // not.
    const std::string max(128, 'a');
    const std::string tooLong(129, 'b');
    struct Case {
        std::string url;
        std::optional<LibraryItemLink> expected;
    };
    // In the refused rows, %20 decodes to a space, which an identifier may not contain, and a
    // second slash, a query or a fragment is not ignored but spoils the link. Scheme and host are
    // compared with their case, so MARIVOLT and LIBRARY-SHOW do not match.
    const std::vector<Case> cases{
        {"marivolt://library-show/ABC-123_x.y", LibraryItemLink{Action::show, "ABC-123_x.y"}},
        {"marivolt://library-remove/3B2922AA-19BD-4D54-B43E-B45EE5DFA56E",
         LibraryItemLink{Action::remove, "3B2922AA-19BD-4D54-B43E-B45EE5DFA56E"}},
        {"marivolt://library-show/" + max, LibraryItemLink{Action::show, max}},
        // Escapes are decoded before the identifier is checked; letters of other scripts count.
        {"marivolt://library-show/%C3%A9t%C3%A9", LibraryItemLink{Action::show, "été"}},
        {"marivolt://library-show/" + tooLong, std::nullopt},
        {"marivolt://library-show/", std::nullopt},
        {"marivolt://library-show", std::nullopt},
        {"marivolt://library-show/a%20b", std::nullopt},
        {"marivolt://library-show/a/b", std::nullopt},
        {"marivolt://library-show/abc?x=1", std::nullopt},
        {"marivolt://library-show/abc#top", std::nullopt},
        {"MARIVOLT://library-show/abc", std::nullopt},
        {"marivolt-debug://library-show/abc", std::nullopt},
        {"marivolt://library/abc", std::nullopt},
        {"marivolt://LIBRARY-SHOW/abc", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(libraryLink(c.url), c.expected) << c.url;
}

TEST(LibraryItemLinkParsing, ALinkBuiltFromAnIdentifierReadsBack) {
    const LibraryItemLink link{LibraryItemLink::Action::remove, "3B2922AA-19BD-4D54-B43E-B45EE5DFA56E"};
    // url() returns an optional that the next lines dereference, so the test must stop here if it
    // is empty.
    ASSERT_TRUE(link.url());
    EXPECT_EQ(link.url()->absoluteString(), "marivolt://library-remove/3B2922AA-19BD-4D54-B43E-B45EE5DFA56E");
    EXPECT_EQ(LibraryItemLink::fromURL(*link.url()), link);
    // The action hashes as its link text, not as its number in the enumeration.
    EXPECT_EQ(std::hash<LibraryItemLink::Action>()(LibraryItemLink::Action::show),
              std::hash<std::string_view>()("library-show"));
}

TEST(DisplaySettingsLinkParsing, TheDisplayAndTheFormsThatAreNoLinks) {
    const auto display = *UUID::fromString("5C1B2D3E-4F50-4A6B-8C7D-9E0F1A2B3C4D");
    const auto other = *UUID::fromString("11111111-2222-4333-8444-555555555555");
    struct Case {
        std::string url;
        std::optional<DisplaySettingsLink> expected;
    };
    // The expected value for a link that is accepted but names no usable display. A bad, empty or
    // missing display value falls back to this and does not refuse the link.
    const DisplaySettingsLink none{};
    // Unknown items such as tab=1 are passed over, and the identifier may be in either case. The
    // path must be exactly /displays: a trailing slash, a further part or a capital D makes it no
    // link.
    const std::vector<Case> cases{
        {"marivolt://settings/displays", none},
        {"marivolt://settings/displays?display=5C1B2D3E-4F50-4A6B-8C7D-9E0F1A2B3C4D",
         DisplaySettingsLink{display}},
        {"marivolt://settings/displays?display=5c1b2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d",
         DisplaySettingsLink{display}},
        {"marivolt://settings/displays?display=abc", none},
        {"marivolt://settings/displays?display=", none},
        {"marivolt://settings/displays?display", none},
        {"marivolt://settings/displays?", none},
        {"marivolt://settings/displays?tab=1&display=5C1B2D3E-4F50-4A6B-8C7D-9E0F1A2B3C4D",
         DisplaySettingsLink{display}},
        // Only the first "display" item counts, even when it does not parse.
        {"marivolt://settings/displays?display=nope&display=11111111-2222-4333-8444-555555555555", none},
        {"marivolt://settings/displays?display=11111111-2222-4333-8444-555555555555&display=x",
         DisplaySettingsLink{other}},
        {"marivolt://settings/display", std::nullopt},
        {"marivolt://settings/displays/", std::nullopt},
        {"marivolt://settings/displays/main", std::nullopt},
        {"marivolt://settings/Displays", std::nullopt},
        {"marivolt://Settings/displays", std::nullopt},
        {"Marivolt://settings/displays", std::nullopt},
        {"marivolt-debug://settings/displays", std::nullopt},
        {"https://settings/displays", std::nullopt},
        {"marivolt:/displays", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settingsLink(c.url), c.expected) << c.url;
}

TEST(LibraryFixtureLaunchTest, BundleIdentifiersAndWholeArguments) {
    const std::string program = "/opt/Marivolt.app/Contents/MacOS/Marivolt";
    struct Case {
        std::optional<std::string> identifier;
        std::vector<std::string> arguments;
        bool expected;
    };
    // The identifier needs ".DockFixture." with both dots and this exact case: "x.DockFixture." is
    // enough with nothing after it, while the same name without the last dot is not. An argument
    // must equal an option as a whole, so "--library-fixture=1" fails. "--wallpaper-path-recovery"
    // does not count by itself, but the search goes on past it and its "x" to a later option.
    const std::vector<Case> cases{
        {"com.pelwarn.Marivolt", {program}, false},
        {std::nullopt, {program}, false},
        {"com.pelwarn.Marivolt.DockFixture", {program}, false},
        {"com.pelwarn.Marivolt.DockFixture.A1", {program}, true},
        {"x.DockFixture.", {}, true},
        {"com.pelwarn.Marivolt.dockfixture.a", {program}, false},
        {std::nullopt, {program, "--library-fixture=1"}, false},
        {std::nullopt, {program, "--LIBRARY-FIXTURE"}, false},
        {std::nullopt, {program, "-library-fixture"}, false},
        {std::nullopt, {program, "--library-fixture-"}, false},
        {std::nullopt, {program, "--wallpaper-path-recovery", "x", "--library-fixture"}, true},
        {std::nullopt, {"--catalog-seed-scenes"}, true}, // element 0 is tested too
        {std::nullopt, {program, "--wallpaper-path-recovery"}, false},
    };
    for (const auto& c : cases) {
        // The text "(none)" is only for the failure message; the call below receives the empty
        // optional itself.
        std::string described = c.identifier.value_or("(none)");
        for (const auto& argument : c.arguments)
            described += " " + argument;
        EXPECT_EQ(isLibraryFixtureLaunch(c.identifier, c.arguments), c.expected) << described;
    }
    // Every option of both lists is refused on its own.
    std::size_t options = 0;
    // Taking the addresses lets one loop walk both lists without copying them, which requires that
    // they have the same type.
    for (const auto* list : {&libraryFixtureLeadingOptions(), &libraryFixtureOptionTable()}) {
        for (auto option : *list) {
            ++options;
            // There is no bundle identifier here and the program path does not count, so only the
            // option under test can make the result true.
            EXPECT_TRUE(isLibraryFixtureLaunch(std::nullopt, {program, std::string(option)})) << option;
        }
    }
    // Guards against the loops passing because a list is empty. The number covers both lists
    // together, so it must be changed whenever an option is added or removed.
    EXPECT_EQ(options, 25u);
}

} // namespace
} // namespace marivolt
