// The stand-in wallpaper agent's store rewrite at start: which choices go, and the built agent
// program applying the setting once or at every start.
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/host/WallpaperAgentStoreRewrite.hpp"
#include "Platform/host/WallpaperStoreChoice.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using platform::foundation::PropertyList;
using platform::host::WallpaperAgentStoreRewrite;
using Dictionary = PropertyList::Dictionary;
namespace fs = std::filesystem;

namespace {

// The least that counts as a choice here: a provider in the first element of `Content/Choices`,
// with no configuration.
PropertyList choice(const std::string& provider) {
    return Dictionary{
        {"Content", Dictionary{{"Choices", PropertyList::Array{Dictionary{{"Provider", provider}}}}}}};
}

PropertyList entry(const std::string& desktop, const std::string& idle) {
    return Dictionary{{"Type", "individual"}, {"Desktop", choice(desktop)}, {"Idle", choice(idle)}};
}

// Places the provider `ours` at the levels a store has: all displays, the system default, a
// display, and a space with its own default and displays. `Other` is a key the rewrite has no
// business with. Every call builds an equal value, so the tests also use `store()` as the picture
// of an unchanged file.
Dictionary store() {
    return Dictionary{
        {"AllSpacesAndDisplays", entry("ours", "theirs")},
        {"SystemDefault", Dictionary{{"Type", "linked"}, {"Linked", choice("ours")}}},
        {"Displays", Dictionary{{"A", entry("theirs", "ours")}}},
        {"Spaces", Dictionary{{"S", Dictionary{{"Default", entry("ours", "ours")},
                                               {"Displays", Dictionary{{"A", entry("ours", "theirs")}}}}}}},
        {"Other", "kept"},
    };
}

} // namespace

TEST(WallpaperAgentStoreRewriteTest, EveryChoiceNamingTheProviderGoesAndNothingElse) {
    const auto dropped = WallpaperAgentStoreRewrite::droppingProvider(store(), "ours");
    // Only the surface or link naming `ours` goes; the dictionary around it stays. All displays
    // had `ours` and `theirs`, so `Desktop` goes and `Idle` remains. The default of space `S` had
    // `ours` twice and is left with just its `Type`, and the system default loses its `Linked`.
    const Dictionary expected{
        {"AllSpacesAndDisplays", Dictionary{{"Type", "individual"}, {"Idle", choice("theirs")}}},
        {"SystemDefault", Dictionary{{"Type", "linked"}}},
        {"Displays", Dictionary{{"A", Dictionary{{"Type", "individual"}, {"Desktop", choice("theirs")}}}}},
        {"Spaces",
         Dictionary{
             {"S", Dictionary{{"Default", Dictionary{{"Type", "individual"}}},
                              {"Displays", Dictionary{{"A", Dictionary{{"Type", "individual"},
                                                                       {"Idle", choice("theirs")}}}}}}}}},
        {"Other", "kept"},
    };
    EXPECT_EQ(dropped, expected);
    EXPECT_EQ(WallpaperAgentStoreRewrite::droppingProvider(store(), "nobody"), store());
}

TEST(WallpaperAgentStoreRewriteTest, TheAgentProgramAppliesTheSettingOnceOrAtEveryStart) {
    platform::foundation::TemporaryDirectory temp;
    platform::foundation::Paths::ScopedOverride paths(temp.path());
    auto environment = platform::foundation::Process::currentEnvironment();
    // The agent is a separate process and finds the overridden root through this variable.
    environment["MARIVOLT_SYSTEM_ROOT"] = platform::foundation::Paths::systemRoot().string();
    const auto storePath = WallpaperAgentStoreRewrite::storePath();
    fs::create_directories(storePath.parent_path());
    // Puts the full store back. Call it before each `startAgent`, whose wait compares the file
    // with `store()`.
    auto writeStore = [&] {
        platform::foundation::writeFileAtomically(
            storePath,
            platform::foundation::writePropertyList(store(), platform::foundation::PropertyListFormat::XML));
    };
    // Returns by value, so the dictionary is copied out before the temporary property list it
    // belongs to is gone. The file must hold a dictionary.
    auto readStore = [&] {
        return *platform::foundation::readPropertyList(platform::foundation::readFile(storePath))
                    .dictionary();
    };
    // Starts the agent, waits until the store changed or a second passed, and ends it.
    auto startAgent = [&] {
        platform::foundation::Process::Configuration run;
        run.executable = MARIVOLT_HOST_TOOLS_DIR "/WallpaperAgent";
        run.environment = environment;
        auto agent = platform::foundation::Process::start(run);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // Ends at the first difference from `store()`. On a file that already differs it would not
        // wait at all, and the agent would be terminated before it had done anything. Where no
        // change is expected, the full second passes, which is the time the agent gets to prove
        // the test wrong.
        while (readStore() == store() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        agent.terminate();
        // Once the agent has been waited for, it can no longer write to the store while the test
        // reads it.
        agent.wait();
    };
    const auto dropped = WallpaperAgentStoreRewrite::droppingProvider(store(), "ours");

    WallpaperAgentStoreRewrite::set(WallpaperAgentStoreRewrite::dropProviderOnce, "ours");
    writeStore();
    startAgent();
    EXPECT_EQ(readStore(), dropped);
    // The setting is used up by the first start, so the second start below has to leave the
    // refilled store alone.
    EXPECT_FALSE(fs::exists(WallpaperAgentStoreRewrite::settingPath()));
    writeStore();
    startAgent();
    EXPECT_EQ(readStore(), store());

    WallpaperAgentStoreRewrite::set(WallpaperAgentStoreRewrite::dropProviderAlways, "ours");
    // The store is refilled in both rounds; otherwise the second would find nothing of `ours` left
    // to drop and prove nothing.
    for (int start = 0; start < 2; ++start) {
        writeStore();
        startAgent();
        EXPECT_EQ(readStore(), dropped) << start;
    }
    EXPECT_TRUE(fs::exists(WallpaperAgentStoreRewrite::settingPath()));

    // An unknown mode changes nothing.
    WallpaperAgentStoreRewrite::set("shuffle", "ours");
    writeStore();
    startAgent();
    EXPECT_EQ(readStore(), store());
}

// Calls `applyAtStart` in this process instead of starting the agent, so there is nothing to wait
// for and its result can be checked: true when the store was rewritten, false when it was left
// alone.
TEST(WallpaperAgentStoreRewriteTest, DefaultDisplayModesRewriteOnlyTheNamedDisplayOnceOrEveryTime) {
    using platform::host::WallpaperStoreChoice;
    using platform::host::WallpaperSurface;
    platform::foundation::TemporaryDirectory temp;
    platform::foundation::Paths::ScopedOverride paths(temp.path());
    const std::string named = "6D0F3127-1524-5CF1-BA2B-BFD5F33CFC41";
    const std::string other = "11111111-2222-4333-8444-555555555555";
    const auto storePath = WallpaperAgentStoreRewrite::storePath();
    fs::create_directories(storePath.parent_path());
    Dictionary start = store();
    // Both displays show `ours` on the desktop, so only the display named in the setting tells
    // them apart. All displays keep `ours` and `theirs` from `store()`.
    start["Displays"] = Dictionary{{named, entry("ours", "ours")}, {other, entry("ours", "theirs")}};
    auto writeStore = [&] {
        platform::foundation::writeFileAtomically(
            storePath,
            platform::foundation::writePropertyList(start, platform::foundation::PropertyListFormat::Binary));
    };
    // Resolves the choice as a reader of the store would and gives its provider, or `none` when
    // nothing decides.
    auto shown = [&](const std::string& display, WallpaperSurface surface) {
        auto found =
            WallpaperStoreChoice::forDisplay(WallpaperStoreChoice::readStore(storePath), display, surface);
        return found ? found->provider : std::string("none");
    };

    WallpaperAgentStoreRewrite::setDefaultDisplay(WallpaperAgentStoreRewrite::defaultDisplayOnce, named);
    writeStore();
    EXPECT_TRUE(WallpaperAgentStoreRewrite::applyAtStart());
    // Merely removing the display's entry would not pass: the lookup would fall back to all
    // displays and give `ours` here and `theirs` for idle.
    EXPECT_EQ(shown(named, WallpaperSurface::desktop), "default");
    EXPECT_EQ(shown(named, WallpaperSurface::idle), "default");
    EXPECT_EQ(shown(other, WallpaperSurface::desktop), "ours");
    EXPECT_EQ(shown(other, WallpaperSurface::idle), "theirs");
    EXPECT_FALSE(fs::exists(WallpaperAgentStoreRewrite::settingPath()));
    writeStore();
    // The store is full again, but the setting went with the first call, so nothing is applied.
    EXPECT_FALSE(WallpaperAgentStoreRewrite::applyAtStart());
    EXPECT_EQ(shown(named, WallpaperSurface::desktop), "ours");

    WallpaperAgentStoreRewrite::setDefaultDisplay(WallpaperAgentStoreRewrite::defaultDisplayAlways, named);
    for (int round = 0; round < 2; ++round) {
        // Refilled each round, so a `default` seen in the second cannot be left over from the
        // first.
        writeStore();
        EXPECT_TRUE(WallpaperAgentStoreRewrite::applyAtStart()) << round;
        EXPECT_EQ(shown(named, WallpaperSurface::desktop), "default") << round;
        EXPECT_EQ(shown(other, WallpaperSurface::desktop), "ours") << round;
    }
    // A display that is no UUID is refused and nothing changes.
    WallpaperAgentStoreRewrite::setDefaultDisplay(WallpaperAgentStoreRewrite::defaultDisplayAlways, "../x");
    writeStore();
    EXPECT_FALSE(WallpaperAgentStoreRewrite::applyAtStart());
    EXPECT_EQ(shown(named, WallpaperSurface::desktop), "ours");
}

// Checks the order in which `forDisplay` looks for a choice, and that an entry found first but
// malformed stops the search instead of passing it on.
TEST(WallpaperStoreChoiceTest, TheDisplaysEntryThenAllDisplaysThenTheSystemDefaultDecide) {
    using platform::host::WallpaperStoreChoice;
    using platform::host::WallpaperSurface;
    // A choice of the aerials provider whose configuration is a binary property list of its own,
    // holding the asset's id.
    const auto aerial = [](const std::string& id) {
        return PropertyList(Dictionary{
            {"Content",
             Dictionary{{"Choices",
                         PropertyList::Array{Dictionary{
                             {"Provider", WallpaperStoreChoice::aerialsProvider},
                             {"Configuration", platform::foundation::writePropertyList(
                                                   Dictionary{{"assetID", id}},
                                                   platform::foundation::PropertyListFormat::Binary)}}}}}}});
    };
    // `A` has one linked choice, `B` a `Desktop` that is a string instead of a dictionary, and `C`
    // no entry at all. All displays set only the desktop, which leaves idle to the system default.
    Dictionary s{
        {"AllSpacesAndDisplays", Dictionary{{"Type", "individual"}, {"Desktop", aerial("all")}}},
        {"SystemDefault", Dictionary{{"Type", "linked"}, {"Linked", choice("default")}}},
        {"Displays", Dictionary{{"A", Dictionary{{"Type", "linked"}, {"Linked", aerial("mine")}}},
                                {"B", Dictionary{{"Type", "individual"}, {"Desktop", "not a choice"}}}}},
    };
    struct Case {
        const char* display;
        WallpaperSurface surface;
        std::optional<WallpaperStoreChoice> expected;
    };
    // `A` gives `mine` for both surfaces, as a linked choice serves the two. `C` takes `all` for
    // the desktop; for idle it goes on to the system default, whose choice has no configuration,
    // so the asset id is empty.
    const Case cases[] = {
        {"A", WallpaperSurface::desktop, WallpaperStoreChoice{WallpaperStoreChoice::aerialsProvider, "mine"}},
        {"A", WallpaperSurface::idle, WallpaperStoreChoice{WallpaperStoreChoice::aerialsProvider, "mine"}},
        {"B", WallpaperSurface::desktop, std::nullopt}, // its own malformed choice decides
        {"C", WallpaperSurface::desktop, WallpaperStoreChoice{WallpaperStoreChoice::aerialsProvider, "all"}},
        {"C", WallpaperSurface::idle, WallpaperStoreChoice{"default", ""}}, // all-displays has no idle
    };
    for (const auto& c : cases) {
        // Compares optionals, so for `B` only an absent result passes; falling back to `all` would
        // fail.
        EXPECT_EQ(WallpaperStoreChoice::forDisplay(s, c.display, c.surface), c.expected) << c.display;
    }
}
