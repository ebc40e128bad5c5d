// The description's checks and the generator's refusal of a feed that its readers would not
// show, on the committed description changed one way at a time (no media is made: the feed needs
// only the files' facts).

#include "MarivoltKit/DefaultCatalog/DefaultCatalogBuilder.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalogDescription.hpp"
#include "Platform/foundation/FileIO.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace marivolt;
namespace fd = platform::foundation;
using fd::Json;

// Parses the file anew on each call, so a case that alters its copy leaves the next one untouched.
Json committed() {
    return fd::parseJson(fd::readFile(std::filesystem::path(MARIVOLT_SOURCE_DIR) /
                                      "MarivoltKit/DefaultCatalog/DefaultCatalog.json"));
}

// Facts of made files, distinct per wallpaper.
std::map<std::string, DefaultCatalogMedia> mediaFor(const DefaultCatalogDescription& description) {
    // Keyed by wallpaper id, with one entry for each wallpaper of the description, since the feed
    // needs the facts of all of them.
    std::map<std::string, DefaultCatalogMedia> media;
    int n = 0;
    for (const auto& w : description.wallpapers) {
        // Captures n by reference, so the four files of one wallpaper share a size and digest and
        // differ in their paths. The paths lead nowhere: anything that tried to open them would
        // fail.
        auto file = [&](const char* kind) {
            DefaultCatalogFile made;
            made.path = "/nonexistent/" + w.id + kind;
            made.size = 1000 + n;
            // 62 letters and a two-digit number make the 64 hex characters of a SHA-256. The
            // number runs from 10 (n = 0) to 89 (n = 79) and starts again at 10 for n = 80, so
            // digests stay distinct for up to 80 wallpapers.
            made.sha256 = std::string(62, 'a') + std::to_string(10 + n % 80);
            return made;
        };
        DefaultCatalogMedia m;
        m.video = file("-video");
        m.preview = file("-preview");
        m.thumbnail = file("-thumbnail");
        m.largeThumbnail = file("-large");
        m.duration = 3;
        // Taken from the description, so that the made media agrees with what the description says
        // of the wallpaper.
        m.width = w.width;
        m.height = w.height;
        m.bitrate = 1000000;
        m.thumbnailTimestamp = 1.5;
        media.emplace(w.id, m);
        ++n;
    }
    return media;
}

// The counterpart of the refusals below: the unchanged description has to pass both the reading
// and the feed's check, or the refusals would prove nothing about the changes.
TEST(DefaultCatalogDescriptionTests, TheCommittedDescriptionMakesAFeedItsPlanShowsWhole) {
    const auto description = DefaultCatalogDescription::fromJSON(committed());
    EXPECT_GE(description.wallpapers.size(), 25u);
    EXPECT_NO_THROW(DefaultCatalogBuilder::feed(description, mediaFor(description)));
    // Every wallpaper has its record and four media records; nothing is named twice.
    const auto records = DefaultCatalogBuilder::records(description, mediaFor(description));
    // insert() reports false in second for a name already present, so a duplicate among the record
    // names fails with that name in the message.
    std::set<std::string> names;
    for (const auto& record : records)
        EXPECT_TRUE(names.insert(record->recordID().recordName).second) << record->recordID().recordName;
    for (const auto& w : description.wallpapers)
        for (const auto& name : {w.id, DefaultCatalogBuilder::videoRecordName(w.id),
                                 DefaultCatalogBuilder::thumbnailRecordName(w.id)})
            EXPECT_TRUE(names.contains(name)) << name;
    // The default wallpaper is the movie the application carries, its stills where its own are.
    const auto* carried = description.wallpaper("3B2922AA-19BD-4D54-B43E-B45EE5DFA56E");
    // wallpaper() gives a null pointer for an unknown id, so the test stops here before the
    // pointer is used.
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->file, "3B2922AA-19BD-4D54-B43E-B45EE5DFA56E.mov");
    // A wallpaper has either a source or a carried file; having both or neither is refused, as the
    // cases below show.
    EXPECT_TRUE(carried->source.empty());
    EXPECT_EQ(carried->stillAt, 5.0);
}

// Each case breaks one rule of a fresh copy and states at which of two stages the refusal has to
// come: reading the description, or making the feed from a description that reads well.
TEST(DefaultCatalogDescriptionTests, ADescriptionItsReadersWouldNotShowFailsTheBuild) {
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        bool descriptionError; // refused when read, else when the feed is made
    };
    const std::vector<Case> cases{
        {"an unknown category", [](Json& j) { j["wallpapers"][0]["category"] = "cars"; }, true},
        {"an unknown motion level", [](Json& j) { j["wallpapers"][0]["motion"] = "fast"; }, true},
        {"a shelf naming no wallpaper of the list",
         [](Json& j) { j["shelves"][0]["items"].push_back("nope"); }, true},
        {"a wallpaper listed twice", [](Json& j) { j["wallpapers"].push_back(j["wallpapers"][0]); }, true},
        {"an id that cannot name a file", [](Json& j) { j["wallpapers"][0]["id"] = "../up"; }, true},
        {"a shelf that would keep fewer than ten wallpapers",
         [](Json& j) {
             auto& items = j["shelves"][1]["items"];
             // Keeps the items at index 0 to 8, which is nine, one short of the ten a shelf needs.
             // The shelf must have at least nine items for begin() + 9 to be valid.
             items.erase(items.begin() + 9, items.end());
         },
         false},
        {"a shelf repeating the hero's wallpapers",
         [](Json& j) { j["shelves"][0]["items"] = j["hero"]["items"]; }, false},
        {"a shelf's detail that is not an object", [](Json& j) { j["shelves"][0]["detail"] = "/browse"; }, true},
        {"a shelf's detail without a title",
         [](Json& j) { j["shelves"][0]["detail"] = Json{{"route", "/browse?sort=mostRecent"}}; }, true},
        {"a shelf's detail route that the feed's readers refuse",
         [](Json& j) { j["shelves"][0]["detail"] = Json{{"route", "/marivolts/newest"}, {"title", "See All"}}; },
         false},
        {"a wallpaper with neither a source nor a file", [](Json& j) { j["wallpapers"][0].erase("source"); }, true},
        {"a wallpaper with both a source and a file",
         [](Json& j) { j["wallpapers"][0]["file"] = "clip.mov"; }, true},
        {"a carried file named by a path",
         [](Json& j) {
             // The source goes first, because a wallpaper with both a source and a file is refused
             // for that reason alone and the file's name would go untested.
             j["wallpapers"][0].erase("source");
             j["wallpapers"][0]["file"] = "../../etc/clip.mov";
         },
         true},
        {"a carried file hidden or empty",
         [](Json& j) {
             // As above, the source is removed so that the leading dot of the name is the only
             // thing left to refuse.
             j["wallpapers"][0].erase("source");
             j["wallpapers"][0]["file"] = ".clip.mov";
         },
         true},
        {"a still taken before the clip", [](Json& j) { j["wallpapers"][0]["stillAt"] = -1; }, true},
        {"a still time that is not a number", [](Json& j) { j["wallpapers"][0]["stillAt"] = "5"; }, true},
        {"a collection id that is not canonical",
         [](Json& j) { j["collections"]["items"][0]["identifier"] = "Calm Colours"; }, false},
    };
    for (const auto& c : cases) {
        Json json = committed();
        c.change(json);
        if (c.descriptionError) {
            // The case's text is added to the message, as the line number is the same for the
            // whole table.
            EXPECT_THROW(DefaultCatalogDescription::fromJSON(json), DefaultCatalogDescriptionError) << c.what;
            continue;
        }
        // Stands outside EXPECT_THROW: if a case marked false were already refused on reading, the
        // exception would escape and fail the test, so the stage is checked and not just the
        // refusal.
        const auto description = DefaultCatalogDescription::fromJSON(json);
        EXPECT_THROW(DefaultCatalogBuilder::feed(description, mediaFor(description)),
                     DefaultCatalogBuildError)
            << c.what;
    }
}

} // namespace
