/*
 * Applies single ProfileMutation values to a Record in memory and reads the record back, with no
 * store or coroutine involved. The list cases build a record from two lists of names, apply one
 * mutation and check both lists, so a change that lands under the wrong key shows as well. The
 * result of apply is tested along with the contents: for list mutations it tells whether the list
 * changed, while the field setters tested here give true even for an equal value.
 */
#include "MarivoltKit/Profile/ProfileMutation.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
namespace cloud = platform::cloud;
using cloud::Record;
using cloud::RecordID;
using cloud::Reference;
using Names = std::vector<std::string>;

namespace {

// Builds a new record for each call, which the table needs because apply edits its record in
// place. Both keys are set even for empty names, so an empty list is present rather than the key
// being absent.
cloud::RecordPtr profileWith(const Names& favorites, const Names& library) {
    auto record = Record::make("UserProfile", RecordID("profile-_ada"));
    auto refs = [](const Names& names) {
        std::vector<Reference> result;
        for (const auto& name : names)
            result.emplace_back(RecordID(name));
        return result;
    };
    record->setValue("favorites", refs(favorites));
    record->setValue("library", refs(library));
    return record;
}

// Gives the names in stored order with duplicates kept. A missing key and a value that is not a
// list both give an empty result, so a test that must tell them apart has to look at the value
// itself. An element that is no reference fails the test and is left out.
Names namesUnder(const Record& record, const char* key) {
    Names names;
    const auto* value = record.valueForKey(key);
    if (!value || !value->list())
        return names;
    for (const auto& element : *value->list()) {
        EXPECT_TRUE(element.reference());
        if (element.reference()) {
            names.push_back(element.reference()->recordID.recordName);
            EXPECT_EQ(element.reference()->action, cloud::ReferenceAction::none);
            // The name "x" does not matter: the throwaway id only supplies the zone a RecordID
            // gets when it is built from a name alone.
            EXPECT_EQ(element.reference()->recordID.zoneID, RecordID("x").zoneID);
        }
    }
    return names;
}

// Rows are filled by position, and four of the members have the same type, so reordering members
// here would swap lists without a compile error.
struct ListCase {
    const char* title;
    ProfileMutation mutation;
    Names favorites;
    Names library;
    bool changed;
    Names favoritesAfter;
    Names libraryAfter;
};

} // namespace

TEST(ProfileMutation, ReferenceListsAsATable) {
    using M = ProfileMutation;
    // In the reorder rows the requested ids that are stored come first, then the stored ids nobody
    // asked for, in stored order: d, b over a, b, c, d gives d, b, a, c. A repeated id is taken
    // each time, so b, a, b over a, b makes the list longer. Scene ids are refused when added but
    // can still be removed, so entries already stored can go away.
    const std::vector<ListCase> cases = {
        {"add appends", M::addFavorite("w3"), {"w1", "w2"}, {}, true, {"w1", "w2", "w3"}, {}},
        {"add of a present id changes nothing", M::addFavorite("w1"), {"w1"}, {}, false, {"w1"}, {}},
        {"add of a scene is refused", M::addFavorite("scene-a"), {}, {}, false, {}, {}},
        {"remove takes every occurrence", M::removeFavorite("w1"), {"w1", "w2", "w1"}, {}, true, {"w2"}, {}},
        {"remove of an absent id changes nothing", M::removeFavorite("w9"), {"w1"}, {}, false, {"w1"}, {}},
        {"remove of a scene works", M::removeFavorite("scene-a"), {"scene-a", "w1"}, {}, true, {"w1"}, {}},
        {"set present appends", M::setFavorite("w2", true), {"w1"}, {}, true, {"w1", "w2"}, {}},
        {"set present for a present id", M::setFavorite("w1", true), {"w1"}, {}, false, {"w1"}, {}},
        {"set absent removes all", M::setFavorite("w1", false), {"w1", "w1"}, {}, true, {}, {}},
        {"set absent for an absent id", M::setFavorite("w1", false), {"w2"}, {}, false, {"w2"}, {}},
        {"set present of a scene", M::setFavorite("scene-b", true), {}, {}, false, {}, {}},
        {"set absent of a scene removes it", M::setFavorite("scene-b", false), {"scene-b"}, {}, true, {}, {}},
        {"library add", M::addLibraryItem("w1"), {"w1"}, {"w0"}, true, {"w1"}, {"w0", "w1"}},
        {"library add present", M::addLibraryItem("w0"), {}, {"w0"}, false, {}, {"w0"}},
        {"library add scene", M::addLibraryItem("scene-x"), {}, {}, false, {}, {}},
        {"library remove twice-named", M::removeLibraryItem("w0"), {}, {"w0", "w1", "w0"}, true, {}, {"w1"}},
        {"library remove absent", M::removeLibraryItem("w5"), {}, {"w0"}, false, {}, {"w0"}},
        {"reorder", M::reorderFavorites({"c", "a", "b"}), {"a", "b", "c"}, {}, true, {"c", "a", "b"}, {}},
        {"reorder omitting keeps the rest at the end in stored order",
         M::reorderFavorites({"d", "b"}),
         {"a", "b", "c", "d"},
         {},
         true,
         {"d", "b", "a", "c"},
         {}},
        {"reorder ignores unknown ids",
         M::reorderFavorites({"x", "b", "y", "a"}),
         {"a", "b"},
         {},
         true,
         {"b", "a"},
         {}},
        {"reorder takes a repeated id each time",
         M::reorderFavorites({"b", "a", "b"}),
         {"a", "b"},
         {},
         true,
         {"b", "a", "b"},
         {}},
        {"reorder equal to the stored order",
         M::reorderFavorites({"a", "b"}),
         {"a", "b"},
         {},
         false,
         {"a", "b"},
         {}},
        {"reorder of only unknown ids", M::reorderFavorites({"z"}), {"a", "b"}, {}, false, {"a", "b"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto record = profileWith(c.favorites, c.library);
        // Has to come before the two checks below, because it edits the record they read.
        EXPECT_EQ(c.mutation.apply(*record), c.changed);
        EXPECT_EQ(namesUnder(*record, "favorites"), c.favoritesAfter);
        EXPECT_EQ(namesUnder(*record, "library"), c.libraryAfter);
    }
}

TEST(ProfileMutation, ListsThatAreNoReferenceListsReadEmpty) {
    // A wrong kind under the key is replaced by the list written back.
    auto record = Record::make("UserProfile", RecordID("profile-_ada"));
    // A near miss: this is a list, but of plain texts. "w1" is no reference, so it does not count
    // as stored and "w2" ends up alone.
    record->setValue("favorites", std::vector<std::string>{"w1"});
    EXPECT_TRUE(ProfileMutation::addFavorite("w2").apply(*record));
    EXPECT_EQ(namesUnder(*record, "favorites"), Names{"w2"});
    // Here the wrong kind survives: a removal that finds nothing gives false and writes no list
    // back, so the text stays under the key.
    record->setValue("library", "text");
    EXPECT_FALSE(ProfileMutation::removeLibraryItem("w2").apply(*record));
    EXPECT_EQ(*record->valueForKey("library")->string(), "text");
}

TEST(ProfileMutation, FieldsAreSetAlwaysAndOptionalTextsRemoved) {
    auto record = profileWith({}, {});
    using M = ProfileMutation;
    EXPECT_TRUE(M::setDisplayName("Ada").apply(*record));
    // The same name a second time still gives true, since this setter does not report whether the
    // value differed.
    EXPECT_TRUE(M::setDisplayName("Ada").apply(*record));
    EXPECT_EQ(*record->valueForKey("displayName")->string(), "Ada");
    // One space is stored as it is; what removes the key is nullopt, as the next step shows.
    EXPECT_TRUE(M::setBio(std::string(" ")).apply(*record));
    EXPECT_EQ(*record->valueForKey("bio")->string(), " ");
    EXPECT_TRUE(M::setBio(std::nullopt).apply(*record));
    EXPECT_EQ(record->valueForKey("bio"), nullptr);
    EXPECT_TRUE(M::setWebsite(std::string("https://a.example")).apply(*record));
    EXPECT_TRUE(M::setWebsite(std::nullopt).apply(*record));
    EXPECT_EQ(record->valueForKey("website"), nullptr);
    EXPECT_TRUE(M::setPublic(false).apply(*record));
    // The flag is stored as an integer, so false is a present 0 and not a missing key.
    EXPECT_EQ(*record->valueForKey("public")->int64(), 0);
    EXPECT_TRUE(M::setInterests({"abstract", "anime"}).apply(*record));
    const auto* interests = record->valueForKey("interests")->list();
    // Ends the test here if there is no list, because the lines below dereference it and index its
    // second element.
    ASSERT_TRUE(interests);
    ASSERT_EQ(interests->size(), 2u);
    EXPECT_EQ(*(*interests)[1].string(), "anime");
    // Both paths have the same type, so different names are used to catch a swap of small and
    // large.
    EXPECT_TRUE(M::setAvatar("/tmp/s.jpg", "/tmp/l.jpg").apply(*record));
    EXPECT_EQ(record->valueForKey("avatarSmall")->asset()->fileURL, "/tmp/s.jpg");
    EXPECT_EQ(record->valueForKey("avatarLarge")->asset()->fileURL, "/tmp/l.jpg");
    EXPECT_TRUE(M::clearAvatar().apply(*record));
    EXPECT_EQ(record->valueForKey("avatarSmall"), nullptr);
    EXPECT_EQ(record->valueForKey("avatarLarge"), nullptr);
}
