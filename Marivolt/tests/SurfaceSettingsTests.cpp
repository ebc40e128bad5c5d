// Slots, surfaces and the surface settings record: string forms, the stored form and the reader
// that drops broken entries one by one.
#include "ModelFixtures.hpp"

#include "Marivolt/Model/Lossy.hpp"

#include <gtest/gtest.h>

namespace marivolt::testing {
namespace {

const std::string a = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string b = "BBBBBBBB-0000-4000-8000-000000000002";
// Identifiers are written in upper case but read in either case. This spelling checks that reading
// it gives the same B, so that one display cannot end up under two keys.
const std::string bLower = "bbbbbbbb-0000-4000-8000-000000000002";

// The text is an identifier, a slash and a role. Slashes in front are skipped, but a slash or a
// further part at the end makes the text invalid. The role must match in exact case, unlike the
// identifier: "/Desktop" is refused.
TEST(SlotKeyTests, StringForms) {
    EXPECT_EQ(SlotKey({A, SlotRole::lockScreen}).stringValue(), a + "/lockScreen");
    struct Case {
        std::string text;
        std::optional<SlotKey> expected;
    };
    const Case cases[] = {
        {a + "/desktop", SlotKey{A, SlotRole::desktop}},
        {bLower + "/lockScreen", SlotKey{B, SlotRole::lockScreen}},
        {"//" + a + "/desktop", SlotKey{A, SlotRole::desktop}},
        {a + "/Desktop", std::nullopt},
        {a + "/desktop/extra", std::nullopt},
        {a + "/desktop/", std::nullopt},
        {a + "/", std::nullopt},
        {"/desktop", std::nullopt},
        {a, std::nullopt},
        {"not-a-uuid/desktop", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SlotKey::fromStringValue(c.text), c.expected);
        if (c.expected) {
            EXPECT_EQ(SlotKey::fromJSON(Json(c.text)), *c.expected);
        } else {
            // The same bad text gives an empty result from the string reader but an exception from
            // the JSON reader, with the text in its message. ADD_FAILURE records the failure
            // without throwing, so a read that wrongly succeeds is reported and the loop goes on
            // to the next case.
            try {
                SlotKey::fromJSON(Json(c.text));
                ADD_FAILURE() << "read succeeded";
            } catch (const platform::foundation::JsonError& error) {
                EXPECT_EQ(error.what(), "Bad slot " + c.text);
            }
        }
    }
}

// The two shared surfaces are a bare word, the two that belong to one display need an identifier
// after the slash. The plural matters: "desktops" is complete, "desktop" alone is invalid.
TEST(SurfaceIDTests, StringForms) {
    EXPECT_EQ(SurfaceID::desktop(A).stringValue(), "desktop/" + a);
    EXPECT_EQ(SurfaceID::lockScreen(B).id(), "lockScreen/" + b);
    EXPECT_EQ(SurfaceID::desktops().toJSON(), Json("desktops"));
    struct Case {
        std::string text;
        std::optional<SurfaceID> expected;
    };
    const Case cases[] = {
        {"desktops", SurfaceID::desktops()},
        {"lockScreens", SurfaceID::lockScreens()},
        {"desktop/" + a, SurfaceID::desktop(A)},
        {"lockScreen/" + bLower, SurfaceID::lockScreen(B)},
        {"desktop/", std::nullopt},
        {"desktop", std::nullopt},
        {"lockscreen/" + a, std::nullopt},
        {"Desktops", std::nullopt},
        {"desktop/" + a + "/x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SurfaceID::fromStringValue(c.text), c.expected);
        if (!c.expected) {
            try {
                SurfaceID::fromJSON(Json(c.text));
                ADD_FAILURE() << "read succeeded";
            } catch (const platform::foundation::JsonError& error) {
                EXPECT_EQ(error.what(), "Bad surface " + c.text);
            }
        }
    }
    EXPECT_EQ(SurfaceID::desktop(A).display(), A);
    // Shared surfaces belong to no single display, so callers must expect an empty result here.
    EXPECT_FALSE(SurfaceID::lockScreens().display());
}

// A field that is missing or of the wrong type takes its default, so "no" for isAnimated reads as
// true. A value that is not an object at all is an error.
TEST(SlotSettingsTests, ReadsTolerantlyButOnlyObjects) {
    EXPECT_EQ(SlotSettings::fromJSON(parse(R"({})")), (SlotSettings{true, std::nullopt}));
    EXPECT_EQ(SlotSettings::fromJSON(parse(R"({"isAnimated":"no","stillImage":null})")),
              (SlotSettings{true, std::nullopt}));
    EXPECT_EQ(SlotSettings::fromJSON(parse(R"({"isAnimated":false,"stillImage":"x.heic"})")),
              (SlotSettings{false, "x.heic"}));
    // A missing picture is left out of the stored form and not written as null, though null is
    // accepted when reading.
    EXPECT_EQ(text(SlotSettings{}.toJSON()), R"({"isAnimated":true})");
    EXPECT_THROW(SlotSettings::fromJSON(Json(true)), platform::foundation::JsonError);
    // Lossy turns the error into an empty value, so a bad value can be skipped without an
    // exception reaching the caller.
    EXPECT_FALSE(Lossy<SlotSettings>::fromJSON(Json(true)).value);
}

TEST(SurfaceSettingsTests, GoldenForm) {
    SurfaceSettings settings;
    // The whole text is compared, so a renamed key, a new key or a changed default fails here.
    // Empty maps and lists are written, while optional fields without a value, such as
    // mirroredLockScreens, are left out.
    EXPECT_EQ(text(settings.toJSON()),
              R"({"adoptsNewDisplays":false,"desktopAnimatedByDefault":true,"desktopSameAs":{},)"
              R"("excludedDisplays":[],"lockSameAs":{},"lockScreenAnimatedByDefault":true,"lockScreens":{},)"
              R"("seenDisplays":[],"slots":{},"version":2})");

    settings.mirroredLockScreens = PlayerQueue{};
    settings.lockScreens[B] = PlayerQueue{};
    settings.slots[{A, SlotRole::lockScreen}] = SlotSettings{false, "still.png"};
    // Given as C, A on purpose: the sets are sorted, so the stored lists come out as A, C and
    // below as A, B. The stored text thus does not depend on the order in which displays were
    // added.
    settings.excludedDisplays = {C, A};
    settings.seenDisplays = {B, A};
    settings.desktopSameAs[B] = A;
    settings.lockSameAs[C] = B;
    settings.legacyDesktopAnimated = false; // never written
    Json json = settings.toJSON();
    EXPECT_EQ(text(json.at("excludedDisplays")), "[\"" + a + "\",\"" + C.uuidString() + "\"]");
    EXPECT_EQ(text(json.at("seenDisplays")), "[\"" + a + "\",\"" + b + "\"]");
    // The string form of the slot serves as the object key, so changing that form would change the
    // stored settings too.
    EXPECT_EQ(text(json.at("slots")),
              "{\"" + a + "/lockScreen\":{\"isAnimated\":false,\"stillImage\":\"still.png\"}}");
    EXPECT_EQ(text(json.at("desktopSameAs")), "{\"" + b + "\":\"" + a + "\"}");
    EXPECT_TRUE(json.at("lockScreens").contains(b));
    EXPECT_TRUE(json.contains("mirroredLockScreens"));
    EXPECT_FALSE(json.contains("desktopAnimated"));
    EXPECT_FALSE(json.contains("lockScreen"));

    SurfaceSettings read = SurfaceSettings::fromJSON(json);
    // The legacy value is not part of the stored form and cannot come back from it, so it is
    // cleared before the two records are compared.
    settings.legacyDesktopAnimated.reset();
    EXPECT_EQ(read, settings);
}

TEST(SurfaceSettingsTests, VersionAndLegacyFields) {
    SurfaceSettings empty = SurfaceSettings::fromJSON(parse("{}"));
    // A record without a version reads as version 1, while a newly made one starts at 2. This
    // difference is what tells old stored settings from new ones, so the reader must not use the
    // default of the type.
    EXPECT_EQ(empty.version, 1);
    SurfaceSettings expected;
    expected.version = 1;
    EXPECT_EQ(empty, expected);
    EXPECT_EQ(SurfaceSettings().version, 2);

    const std::string legacy =
        R"("lockScreen":{"queue":{"items":[]},"isAnimated":false},"desktopAnimated":false)";
    SurfaceSettings v1 = SurfaceSettings::fromJSON(parse("{" + legacy + "}"));
    ASSERT_TRUE(v1.legacyLockScreen);
    EXPECT_EQ(v1.legacyLockScreen->queue, PlayerQueue{});
    EXPECT_EQ(v1.legacyLockScreen->isAnimated, false);
    EXPECT_EQ(v1.legacyDesktopAnimated, false);

    // The same legacy keys are ignored once the record says version 2, so old values cannot
    // override newer settings.
    SurfaceSettings v2 = SurfaceSettings::fromJSON(parse(R"({"version":2,)" + legacy + "}"));
    EXPECT_FALSE(v2.legacyLockScreen);
    EXPECT_FALSE(v2.legacyDesktopAnimated);

    // A legacy Lock Screen with a key of the wrong type is dropped, the rest still reads.
    SurfaceSettings broken =
        SurfaceSettings::fromJSON(parse(R"({"lockScreen":{"isAnimated":"no"},"adoptsNewDisplays":true})"));
    EXPECT_FALSE(broken.legacyLockScreen);
    EXPECT_TRUE(broken.adoptsNewDisplays);
    // A higher version is kept as it stands and not lowered to 2. The next check shows that the
    // number must be an integer: 2.0 is not accepted and falls back to 1, as if the version were
    // missing.
    EXPECT_EQ(SurfaceSettings::fromJSON(parse(R"({"version":7})")).version, 7);
    EXPECT_EQ(SurfaceSettings::fromJSON(parse(R"({"version":2.0})")).version, 1);
}

// One record with broken parts of many kinds. Maps lose just the entries that cannot be read,
// single fields fall back to their defaults, and the rest must survive.
TEST(SurfaceSettingsTests, BrokenEntriesCostOnlyThemselves) {
    // The raw string is closed and reopened around each identifier to splice in the constants.
    const std::string source = R"({
        "version": 2,
        "mirroredLockScreens": {"index": 3},
        "lockScreens": {")" + a +
                               R"(": {"items": []}, ")" + b + R"(": {"index": 0}, "display-1": {"items": []}},
        "slots": {")" + bLower +
                               R"(/desktop": {"isAnimated": false}, ")" + a + R"(/LockScreen": {},
                  ")" + a + R"(/desktop/x": {}, "/desktop": {}, ")" +
                               a + R"(/lockScreen": 4},
        "excludedDisplays": [")" +
                               a + R"(", "garbage"],
        "seenDisplays": [")" + a +
                               R"(", 5],
        "desktopSameAs": {")" + b +
                               R"(": ")" + a + R"(", ")" + a + R"(": "elsewhere"},
        "lockSameAs": {")" + b +
                               R"(": 12},
        "adoptsNewDisplays": "yes",
        "desktopAnimatedByDefault": 0,
        "lockScreenAnimatedByDefault": false
    })";
    SurfaceSettings read = SurfaceSettings::fromJSON(parse(source));
    // A queue without "items" is not readable; an index alone is not enough. The same rule drops
    // B's Lock Screen below, and "display-1" goes because it is not an identifier.
    EXPECT_FALSE(read.mirroredLockScreens);
    ASSERT_EQ(read.lockScreens.size(), 1u);
    EXPECT_TRUE(read.lockScreens.count(A));
    // One of five slots survives, the one with the lower-case identifier. The others have a role
    // in the wrong case, a third part, no identifier, and a number in place of the settings
    // object.
    ASSERT_EQ(read.slots.size(), 1u);
    EXPECT_EQ(read.slots.at({B, SlotRole::desktop}), (SlotSettings{false, std::nullopt}));
    // Text that is not an identifier is skipped by itself, unlike the number in seenDisplays,
    // which costs the whole list.
    EXPECT_EQ(read.excludedDisplays, std::set<UUID>{A});
    EXPECT_TRUE(read.seenDisplays.empty()); // a number among the strings empties the set
    EXPECT_EQ(read.desktopSameAs, (std::map<UUID, UUID>{{B, A}}));
    EXPECT_TRUE(read.lockSameAs.empty());
    EXPECT_FALSE(read.adoptsNewDisplays);
    // The stored 0 is not taken as false. It has the wrong type, so the default of true stays.
    EXPECT_TRUE(read.desktopAnimatedByDefault);
    EXPECT_FALSE(read.lockScreenAnimatedByDefault);

    // Tolerance ends at the outermost value: if that is not an object, there is nothing to recover
    // and the read fails.
    EXPECT_THROW(SurfaceSettings::fromJSON(parse("[]")), platform::foundation::JsonError);
}

} // namespace
} // namespace marivolt::testing
