// Wallpaper kinds, playlist items, playlists and the playback, display and scaling modes: their
// stored JSON forms, tolerance and labels.
#include "ModelFixtures.hpp"

#include "Marivolt/Model/PlayerState.hpp"
#include "Marivolt/Model/Playlist.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace marivolt::testing {
namespace {

// Names are matched exactly, so "Video" is unsupported although "video" is known. The unsupported
// value carries the original text, which lets a type this code doesn't recognise, even an empty
// one, be written back unchanged.
TEST(MarivoltTypeTests, KnownNamesReadExactlyAndAnythingElseRoundTripsAsUnsupported) {
    struct Case {
        const char* text;
        MarivoltType expected;
    };
    const Case cases[] = {
        {"video", MarivoltType::video()},
        {"threejs", MarivoltType::threejs()},
        {"rive", MarivoltType::rive()},
        {"shader", MarivoltType::shader()},
        {"wescene", MarivoltType::wescene()},
        {"Video", MarivoltType::unsupported("Video")},
        {"lottie", MarivoltType::unsupported("lottie")},
        {"", MarivoltType::unsupported("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Json(c.text) builds a JSON string value from the characters; it doesn't parse them.
        MarivoltType read = MarivoltType::fromJSON(Json(c.text));
        EXPECT_EQ(read, c.expected);
        EXPECT_EQ(read.toJSON(), Json(c.text));
        EXPECT_EQ(read.isVideo(), std::string(c.text) == "video");
    }
    // Equality includes the carried text, so two unsupported types match only when their names do.
    // A value that isn't a string has no such fallback and throws.
    EXPECT_NE(MarivoltType::unsupported("a"), MarivoltType::unsupported("b"));
    EXPECT_THROW(MarivoltType::fromJSON(Json(3)), platform::foundation::JsonError);
}

// With checksum and duration unset, their keys are left out entirely, not written as null. Once
// set, both must survive a round trip.
TEST(PlaylistItemTests, GoldenFormOmitsAbsentOptionals) {
    PlaylistItem plain = item("w1");
    EXPECT_EQ(text(plain.toJSON()),
              R"({"appVersion":"3.1","marivoltId":"w1","thumbnailUrl":"https://cdn.example.com/w1.jpg",)"
              R"("title":"Title w1","type":"video","url":"file:///library/w1.mov"})");

    PlaylistItem full = plain;
    full.checksum = "abc";
    full.duration = 12.5;
    Json json = full.toJSON();
    EXPECT_EQ(json.at("checksum"), "abc");
    EXPECT_EQ(json.at("duration"), 12.5);
    EXPECT_EQ(PlaylistItem::fromJSON(json), full);
    EXPECT_EQ(PlaylistItem::fromJSON(plain.toJSON()), plain);
}

TEST(PlaylistItemTests, RequiredKeysAndTypesAreStrict) {
    const Json good = item("w1").toJSON();
    // Every required key is tried twice, each time on a new copy of the good item: once removed,
    // once holding a number where a string belongs. Both must throw, so no required key has a
    // default.
    for (const char* key : {"marivoltId", "title", "url", "thumbnailUrl", "type", "appVersion"}) {
        SCOPED_TRACE(key);
        Json missing = good;
        missing.erase(key);
        EXPECT_THROW(PlaylistItem::fromJSON(missing), platform::foundation::JsonError);
        Json wrong = good;
        wrong[key] = 7;
        EXPECT_THROW(PlaylistItem::fromJSON(wrong), platform::foundation::JsonError);
    }
    // For the optional keys null means the same as absent, but a value of the wrong type still
    // throws. This is stricter than the queue's own optional keys, which fall back to defaults.
    Json nullOptionals = good;
    nullOptionals["checksum"] = nullptr;
    nullOptionals["duration"] = nullptr;
    EXPECT_EQ(PlaylistItem::fromJSON(nullOptionals), item("w1"));
    Json badChecksum = good;
    badChecksum["checksum"] = 5;
    EXPECT_THROW(PlaylistItem::fromJSON(badChecksum), platform::foundation::JsonError);
    Json badDuration = good;
    badDuration["duration"] = "long";
    EXPECT_THROW(PlaylistItem::fromJSON(badDuration), platform::foundation::JsonError);

    PlaylistItem infinite = item("w1");
    // The division yields a floating-point infinity, which JSON can't represent, so writing must
    // throw and not store a value that can't be read back.
    infinite.duration = 1.0 / 0.0;
    EXPECT_THROW(infinite.toJSON(), platform::foundation::JsonError);
}

TEST(PlaylistTests, GoldenFormAndTolerance) {
    Playlist playlist;
    playlist.id = P1;
    playlist.name = "Evening";
    playlist.items = {item("w1")};
    // The quarter second is exact in binary, so the date prints as the same digits in the text
    // below and shows that fractions are kept.
    playlist.createdAt = platform::foundation::Date(700000000.25);
    EXPECT_EQ(text(playlist.toJSON()),
              R"({"createdAt":700000000.25,"id":"11111111-2222-4333-8444-555555555555","isFavorite":false,)"
              R"("items":[)" +
                  text(item("w1").toJSON()) + R"(],"name":"Evening"})");

    // Without "isFavorite" the playlist reads as not the favourites and writes the key back.
    Json noFavorite = playlist.toJSON();
    noFavorite.erase("isFavorite");
    Playlist read = Playlist::fromJSON(noFavorite);
    EXPECT_EQ(read, playlist);
    EXPECT_EQ(read.toJSON().at("isFavorite"), false);

    Playlist withArtwork = playlist;
    withArtwork.artworkURL = "file:///art.png";
    withArtwork.isFavorite = true;
    EXPECT_EQ(withArtwork.toJSON().at("artworkURL"), "file:///art.png");
    EXPECT_EQ(Playlist::fromJSON(withArtwork.toJSON()), withArtwork);

    // Lower-case identifiers are accepted; one broken item fails the whole playlist.
    Json lower = playlist.toJSON();
    lower["id"] = "aaaaaaaa-0000-4000-8000-000000000001";
    EXPECT_EQ(Playlist::fromJSON(lower).id, A);
    Json brokenItem = playlist.toJSON();
    brokenItem["items"].push_back(Json{{"title", "no id"}});
    EXPECT_THROW(Playlist::fromJSON(brokenItem), platform::foundation::JsonError);
    // A missing isFavorite is accepted, but one that is present must be a boolean; artworkURL
    // likewise may be absent but must not be a number.
    Json badFavorite = playlist.toJSON();
    badFavorite["isFavorite"] = "yes";
    EXPECT_THROW(Playlist::fromJSON(badFavorite), platform::foundation::JsonError);
    Json badArtwork = playlist.toJSON();
    badArtwork["artworkURL"] = 1;
    EXPECT_THROW(Playlist::fromJSON(badArtwork), platform::foundation::JsonError);
}

// Equal names and items still give different ids, so two playlists made from the same input never
// compare as one.
TEST(PlaylistTests, MakeGivesAFreshIdentityEachTime) {
    Playlist first = Playlist::make("One", {item("w1")});
    Playlist second = Playlist::make("One", {item("w1")});
    EXPECT_NE(first.id, second.id);
    EXPECT_FALSE(first.isFavorite);
    EXPECT_FALSE(first.artworkURL);
    // The bound shows that make fills in a creation time, since a date left at zero would fail. It
    // relies on the machine's clock being roughly right.
    EXPECT_GT(first.createdAt.timeIntervalSinceReferenceDate(), 700000000.0);
}

// Only an unrecognised type name falls back to one loop, and its value is then ignored: "shuffle"
// with "x" reads as loops(1). A known type needs a valid value, whole for loops and any number for
// duration. A missing or non-string type throws.
TEST(PlaybackModeTests, ReadingTable) {
    struct Case {
        const char* json;
        std::optional<PlaybackMode> expected; // none: the read fails
    };
    const Case cases[] = {
        {R"({"type":"loops","value":2})", PlaybackMode::loops(2)},
        {R"({"type":"duration","value":45})", PlaybackMode::duration(45)},
        {R"({"type":"duration","value":12.5})", PlaybackMode::duration(12.5)},
        {R"({"type":"shuffle","value":"x"})", PlaybackMode::loops(1)},
        {R"({"type":"forever"})", PlaybackMode::loops(1)},
        {R"({"type":"loops"})", std::nullopt},
        {R"({"type":"loops","value":2.5})", std::nullopt},
        {R"({"type":"duration","value":"30"})", std::nullopt},
        {R"({"value":2})", std::nullopt},
        {R"({"type":3,"value":2})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.expected)
            EXPECT_EQ(PlaybackMode::fromJSON(parse(c.json)), *c.expected);
        else
            EXPECT_THROW(PlaybackMode::fromJSON(parse(c.json)), platform::foundation::JsonError);
    }
    // Loop counts are written as integers and durations as floating-point numbers, hence 1 against
    // 30.0. The type is part of equality, so 30 loops differ from 30 seconds.
    EXPECT_EQ(text(PlaybackMode::loops(1).toJSON()), R"({"type":"loops","value":1})");
    EXPECT_EQ(text(PlaybackMode::duration(30).toJSON()), R"({"type":"duration","value":30.0})");
    EXPECT_NE(PlaybackMode::loops(30), PlaybackMode::duration(30));
    // This division gives NaN, which has no JSON form either, so writing throws.
    EXPECT_THROW(PlaybackMode::duration(0.0 / 0.0).toJSON(), platform::foundation::JsonError);
}

TEST(PlaybackModeTests, LabelsShortLabelsAndSymbols) {
    // Durations are written in the words of the locale: English here, whatever the machine's.
    const icu::Locale previous = icu::Locale::getDefault();
    // ICU functions do nothing when handed a status that already holds a failure, so it must start
    // as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    // The default locale is shared by the whole process, so it must be put back for later tests.
    // Doing that in a destructor covers each way out of the test, including the early return of a
    // failed ASSERT_EQ below.
    struct Restore {
        icu::Locale locale;
        ~Restore() {
            UErrorCode ignored = U_ZERO_ERROR;
            icu::Locale::setDefault(locale, ignored);
        }
    } restore{previous};
    struct Case {
        PlaybackMode mode;
        const char* label;
        std::optional<std::string> shortLabel;
        const char* symbol;
    };
    // One loop has no short label, and zero loops is shown as a count like three. Durations use
    // the largest unit that divides them evenly: 3600 seconds is 1 hour, but 5400 is 90 minutes,
    // not an hour and a half. Only 30 and 60 seconds have numbered symbols; the other durations
    // here share "timer".
    const Case cases[] = {
        {PlaybackMode::loops(1), "Once", std::nullopt, "arrow.trianglehead.clockwise"},
        {PlaybackMode::loops(2), "Twice", "2×", "repeat.1.circle"},
        {PlaybackMode::loops(0), "0×", "0×", "repeat"},
        {PlaybackMode::loops(3), "3×", "3×", "repeat"},
        {PlaybackMode::duration(30), "30 seconds", "30s", "30.arrow.trianglehead.clockwise"},
        {PlaybackMode::duration(60), "1 minute", "1m", "60.arrow.trianglehead.clockwise"},
        {PlaybackMode::duration(45), "45 seconds", "45s", "timer"},
        {PlaybackMode::duration(59), "59 seconds", "59s", "timer"},
        {PlaybackMode::duration(3600), "1 hour", "1h", "timer"},
        {PlaybackMode::duration(7200), "2 hours", "2h", "timer"},
        {PlaybackMode::duration(5400), "90 minutes", "90m", "timer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.mode.label(), c.label);
        EXPECT_EQ(c.mode.shortLabel(), c.shortLabel);
        EXPECT_EQ(c.mode.symbolName(), c.symbol);
    }
    const auto& presets = PlaybackMode::presets();
    // ASSERT_EQ ends the test on a mismatch, so the indexing below can't run past a shorter list.
    ASSERT_EQ(presets.size(), 8u);
    EXPECT_EQ(presets.front(), PlaybackMode::loops(1));
    EXPECT_EQ(presets[2], PlaybackMode::duration(30));
    EXPECT_EQ(presets.back(), PlaybackMode::duration(3600));
}

// Only recognised keys are counted. With "mirrored" beside "other" and "more" the count is one and
// the read succeeds, whatever the extra keys hold. The object under the recognised key may have
// content, which is ignored, but a value such as true is refused.
TEST(DisplayModeTests, ExactlyOneRecognisedKeyHoldingAnObject) {
    EXPECT_EQ(text(toJSON(DisplayMode::mirrored)), R"({"mirrored":{}})");
    EXPECT_EQ(text(toJSON(DisplayMode::individual)), R"({"individual":{}})");
    EXPECT_EQ(displayModeFromJSON(parse(R"({"mirrored":{"x":1},"other":true,"more":[]})")),
              DisplayMode::mirrored);
    EXPECT_EQ(displayModeFromJSON(parse(R"({"individual":{}})")), DisplayMode::individual);
    // No recognised key and two recognised keys are the same error, with the same message.
    for (const char* bad : {R"({})", R"({"individual":{},"mirrored":{}})"}) {
        SCOPED_TRACE(bad);
        try {
            displayModeFromJSON(parse(bad));
            // Without this line a read that wrongly succeeded would pass unnoticed, because the
            // only other check sits in the catch block.
            ADD_FAILURE() << "read succeeded";
        } catch (const platform::foundation::JsonError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    EXPECT_THROW(displayModeFromJSON(parse(R"({"mirrored":true})")), platform::foundation::JsonError);
}

TEST(ScalingAndPlaybackStateTests, StringFormsAreStrict) {
    EXPECT_EQ(scalingModeFromJSON(Json("fit")), ScalingMode::fit);
    // Matching is case-sensitive, and an unknown scaling mode throws without falling back to a
    // default.
    EXPECT_THROW(scalingModeFromJSON(Json("Fill")), platform::foundation::JsonError);
    EXPECT_EQ(label(ScalingMode::fill), "Fill Screen");
    EXPECT_EQ(label(DisplayMode::individual), "Per Display");
    for (auto state : {PlaybackState::playing, PlaybackState::paused, PlaybackState::stopped})
        EXPECT_EQ(playbackStateFromJSON(Json(toString(state))), state);
    // The plain string reader reports an unknown name through a result that tests false, not
    // through an exception.
    EXPECT_FALSE(playbackStateFromString("running"));
}

TEST(PlayerStateTests, RecordsRoundTripAndRequireTheirKeys) {
    PlaybackStates states;
    EXPECT_TRUE(states.displays.empty());
    EXPECT_EQ(states.mirrored, PlaybackState::playing);
    // Indexing inserts the entry for A, so the round trip covers a display with its own state as
    // well as the mirrored one.
    states.displays[A] = PlaybackState::paused;
    EXPECT_EQ(PlaybackStates::fromJSON(states.toJSON()), states);
    // A new record has no displays, but the key is still required when reading: leaving it out
    // throws and isn't taken as empty.
    EXPECT_THROW(PlaybackStates::fromJSON(parse(R"({"mirrored":"playing"})")),
                 platform::foundation::JsonError);

    // With no current item the key is omitted from the text, and the state alone is written.
    PlayerState state{PlaybackState::playing, std::nullopt};
    EXPECT_EQ(text(state.toJSON()), R"({"playbackState":"playing"})");
    state.currentItem = item("w1");
    EXPECT_EQ(PlayerState::fromJSON(state.toJSON()), state);
}

} // namespace
} // namespace marivolt::testing
