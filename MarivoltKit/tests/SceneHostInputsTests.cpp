/*
 * Pins the exact JSON text built from displays and lock changes, the stepping of a coverage value,
 * and how interaction names are read from scene.json files. The display and coverage checks pass
 * values in and compare what comes out, while a Lock carries state from one update() to the next,
 * so its steps depend on their order. The declared() checks run on real files in a temporary
 * directory, where the first candidate that holds an object decides the result.
 */
#include "MarivoltKit/Scenes/SceneHostInputs.hpp"
#include "MarivoltKit/Scenes/SceneInteractions.hpp"

#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace marivolt;
namespace fd = platform::foundation;
using platform::graphics::Rect;
using SceneHostInputs::Display;
using SceneHostInputs::Lock;

TEST(SceneHostInputs, DisplayPayloadUsesStandardisedFramesInOrder) {
    Display main{"A1B2", Rect(0, 0, 1512, 982)};
    Display flipped{"C3D4", Rect(3000, 100, -1488, -720)};

    // The negative size is folded into the origin: 3000 - 1488 = 1512 and 100 - 720 = -620.
    // Comparing text also fixes the key order and the .0 on whole numbers.
    EXPECT_EQ(fd::writeJson(flipped.dictionary()), R"({"id":"C3D4","frame":[1512.0,-620.0,1488.0,720.0]})");
    EXPECT_EQ(
        fd::writeJson(SceneHostInputs::payload(main, {main, flipped})),
        R"({"display":{"id":"A1B2","frame":[0.0,0.0,1512.0,982.0]},"arrangement":[)"
        R"({"id":"A1B2","frame":[0.0,0.0,1512.0,982.0]},{"id":"C3D4","frame":[1512.0,-620.0,1488.0,720.0]}]})");
    EXPECT_EQ(fd::writeJson(SceneHostInputs::payload(std::nullopt, {})),
              R"({"display":null,"arrangement":[]})");

    EXPECT_EQ(main, (Display{"A1B2", Rect(0, 0, 1512, 982)}));
    EXPECT_NE(main, (Display{"A1B2", Rect(0, 0, 1512, 983)}));
    EXPECT_NE(main, (Display{"a1b2", Rect(0, 0, 1512, 982)}));
}

TEST(SceneHostInputs, LockRecordsOnlyTransitionsAndCutsTimesToWholeSeconds) {
    Lock lock;
    EXPECT_EQ(fd::writeJson(lock.dictionary()), R"({"lockedAt":null,"unlockedAt":null})");

    // The first state carries no time; a repeat changes nothing.
    EXPECT_TRUE(lock.update(true, fd::Date::fromUnixTime(100)));
    EXPECT_EQ(lock.locked, true);
    EXPECT_FALSE(lock.lockedAt);
    EXPECT_FALSE(lock.update(true, fd::Date::fromUnixTime(150)));

    EXPECT_TRUE(lock.update(false, fd::Date::fromUnixTime(1.9)));
    // The stored date keeps its fraction; the cut to 1 happens when the dictionary is built.
    EXPECT_EQ(lock, (Lock{false, std::nullopt, fd::Date::fromUnixTime(1.9)}));
    EXPECT_EQ(fd::writeJson(lock.dictionary()), R"({"lockedAt":null,"unlockedAt":1})");

    EXPECT_TRUE(lock.update(true, fd::Date::fromUnixTime(1700000000.75)));
    EXPECT_EQ(fd::writeJson(lock.dictionary()), R"({"lockedAt":1700000000,"unlockedAt":1})");
    // Before 1970 the fraction is still cut toward zero.
    EXPECT_TRUE(lock.update(false, fd::Date::fromUnixTime(-2.5)));
    EXPECT_EQ(fd::writeJson(lock.dictionary()), R"({"lockedAt":1700000000,"unlockedAt":-2})");
}

TEST(SceneHostInputs, CoverageMovesInSteadyHundredths) {
    struct Case {
        double raw;
        std::optional<double> previous;
        double expected;
    };
    // The previous value holds until raw is about 0.02 away: 0.4801 stays at 0.50, while 0.48
    // moves. The ends 0 and 1 are taken at once, so 0.99 still reaches 1. Finite values outside
    // the range are clamped, but NaN and infinity give 0. With no previous value raw is simply
    // rounded to hundredths, halves up: 0.125 gives 0.13.
    const Case cases[] = {
        {0.515, 0.50, 0.50},
        {0.52, 0.50, 0.52},
        {1.7, 0.50, 1.0},
        {-0.3, 0.50, 0.0},
        {NAN, 0.50, 0.0},
        {INFINITY, 0.50, 0.0},
        {1.0, 0.99, 1.0},
        {0.0, 0.01, 0.0},
        {0.995, 0.99, 0.99},
        {0.333, std::nullopt, 0.33},
        {0.125, std::nullopt, 0.13},
        {0.0, 0.0, 0.0},
        {0.48, 0.50, 0.48},
        {0.4801, 0.50, 0.50},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(SceneHostInputs::quantizedCoverage(c.raw, c.previous), c.expected)
            << c.raw << " after " << (c.previous ? std::to_string(*c.previous) : "nothing");
    }
}

namespace {

// The temporary stream closes at the end of the statement, so the text is written before the next
// read. Opening truncates, which lets a test rewrite a file, and binary mode keeps the byte count
// exact for the size limit.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(SceneInteractions, NamesAreSortedAndDistinct) {
    auto names = [](const char* json) {
        fd::Json value = fd::parseJson(json);
        return SceneInteractions::names(&value);
    };
    using Names = std::optional<std::vector<std::string>>;
    // An object gives its keys, whatever their values; an array gives its strings.
    EXPECT_EQ(names(R"({"sound": true, "cursor": {}})"), (Names{{"cursor", "sound"}}));
    EXPECT_EQ(names(R"(["time", "click", "time"])"), (Names{{"click", "time"}}));
    // Order goes by bytes: Z is 0x5A, z is 0x7A, and the accented letter starts with 0xC3. Names
    // that differ in case stay distinct.
    EXPECT_EQ(names(R"(["\u00e9t\u00e9", "zoom", "Zoom"])"), (Names{{"Zoom", "zoom", "\xc3\xa9t\xc3\xa9"}}));
    // Declaring nothing gives a present but empty list, distinct from the nullopt below.
    EXPECT_EQ(names("{}"), Names{std::vector<std::string>{}});
    EXPECT_EQ(names("[]"), Names{std::vector<std::string>{}});
    // One element that is not a string refuses the whole array.
    for (const char* other : {R"(["click", 1])", "\"click\"", "3", "null", "true"}) {
        EXPECT_EQ(names(other), std::nullopt) << other;
    }
    EXPECT_EQ(SceneInteractions::names(nullptr), std::nullopt);
}

TEST(SceneInteractions, ReadsTheFirstSceneFileThatHoldsAnObject) {
    fd::TemporaryDirectory temp;
    auto root = temp.path();
    auto folder = [&](const std::filesystem::path& path) { return fd::URL::fileURL(path, true); };
    using Names = std::optional<std::vector<std::string>>;

    // A folder named "package": its parent's file comes first.
    writeFile(root / "a/scene.json", R"({"interactions": ["cursor"]})");
    writeFile(root / "a/package/scene.json", R"({"interactions": ["sound"]})");
    EXPECT_EQ(SceneInteractions::declared(folder(root / "a/package")), (Names{{"cursor"}}));
    // Without the parent's file the folder's own is read.
    writeFile(root / "b/package/scene.json", R"({"interactions": {"sound": 1}})");
    EXPECT_EQ(SceneInteractions::declared(folder(root / "b/package")), (Names{{"sound"}}));
    // A parent file that is an array, or not JSON, is passed over.
    writeFile(root / "c/scene.json", R"(["cursor"])");
    writeFile(root / "c/package/scene.json", R"({"interactions": ["time"]})");
    EXPECT_EQ(SceneInteractions::declared(folder(root / "c/package")), (Names{{"time"}}));
    writeFile(root / "c/scene.json", "{not json");
    EXPECT_EQ(SceneInteractions::declared(folder(root / "c/package")), (Names{{"time"}}));
    // An object without "interactions" decides: nothing, and the folder's own file is not read.
    writeFile(root / "d/scene.json", R"({"name": "x"})");
    writeFile(root / "d/package/scene.json", R"({"interactions": ["time"]})");
    EXPECT_EQ(SceneInteractions::declared(folder(root / "d/package")), std::nullopt);
    // Only folders named "package" look at their parent.
    writeFile(root / "e/scene.json", R"({"interactions": ["cursor"]})");
    writeFile(root / "e/scene/scene.json", R"({"interactions": ["click"]})");
    EXPECT_EQ(SceneInteractions::declared(folder(root / "e/scene")), (Names{{"click"}}));
    EXPECT_EQ(SceneInteractions::declared(folder(root / "missing/package")), std::nullopt);
}

TEST(SceneInteractions, RefusesSceneFilesOverTheLimitAndKeepsLooking) {
    fd::TemporaryDirectory temp;
    auto root = temp.path();
    // A valid object padded past 1 MiB: refused as unreadable, so the next candidate decides.
    std::string padded = R"({"interactions": ["cursor"], "pad": ")" +
                         std::string(SceneInteractions::maxSceneFileBytes, 'x') + "\"}";
    // The padding alone is as long as the limit, so the text around it pushes the file over.
    writeFile(root / "big/scene.json", padded);
    writeFile(root / "big/package/scene.json", R"({"interactions": ["sound"]})");
    EXPECT_EQ(SceneInteractions::declared(fd::URL::fileURL(root / "big/package", true)),
              (std::optional<std::vector<std::string>>{{"sound"}}));
    // This folder is not named "package", so the refused file was its only candidate.
    EXPECT_EQ(SceneInteractions::declared(fd::URL::fileURL(root / "big", true)), std::nullopt);

    // Exactly at the limit is read.
    std::string head = R"({"interactions": ["cursor"], "pad": ")";
    // The 2 leaves room for the closing quote and brace.
    std::string atLimit =
        head + std::string(SceneInteractions::maxSceneFileBytes - head.size() - 2, 'x') + "\"}";
    // Fatal, because with any other size the check below would not test the limit.
    ASSERT_EQ(atLimit.size(), SceneInteractions::maxSceneFileBytes);
    writeFile(root / "edge/scene.json", atLimit);
    EXPECT_EQ(SceneInteractions::declared(fd::URL::fileURL(root / "edge", true)),
              (std::optional<std::vector<std::string>>{{"cursor"}}));
}
