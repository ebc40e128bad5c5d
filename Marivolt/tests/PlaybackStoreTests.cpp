/*
 * Runs the playback store over a settings suite that the tests also read and write directly, so a
 * test can act as this build and as another writer in turn. A save puts a record under its current
 * key, its projection under a legacy key, and a fingerprint of the legacy value; a later read uses
 * that fingerprint to tell whether the legacy value was changed elsewhere and must be merged. The
 * list of written keys shows what a call really stored, so tests clear it just before the step
 * they measure. Linked desktops, reloads after edits and publishers build on the same rules.
 */
#include "Marivolt/Model/LinkedDesktops.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "ModelFixtures.hpp"
#include "StoreFixtures.hpp"

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Sha256.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace marivolt::testing {
namespace {

using platform::foundation::jsonToPropertyList;
using platform::foundation::PropertyList;
using platform::foundation::UUID;

// Stored values are property lists while records give JSON, so expectations pass through here to
// be compared in the stored form.
PropertyList object(const Json& json) {
    return jsonToPropertyList(json);
}

// The shader item stands beside two plain ones so that saves meet an item kind that an older build
// does not know.
PlayerConfiguration playingConfiguration() {
    PlayerConfiguration configuration;
    configuration.playbackState = PlaybackState::playing;
    configuration.mirrored = queueOf({"v1", "v2"});
    configuration.mirrored.items.push_back(shaderItem("s1"));
    return configuration;
}

// The store shares the base fixture's suite, so a value a test sets directly is what the store
// reads next, and both kinds of write land in the same list of written keys. The base part is
// constructed first, which is why the suite can be handed to the store in a member initializer.
class PlaybackStoreTest : public SuiteTest {
protected:
    PlaybackStore store{suite};
    const PlaybackStore::Section<PlaylistsStore>& playlists = PlaybackStore::playlistsSection();
    // Passed to load to read the configuration record by itself; configuration() also brings in
    // the surfaces, which have a key of their own.
    const PlaybackStore::Section<PlayerConfiguration>& configs = PlaybackStore::configurationSection();
};

TEST_F(PlaybackStoreTest, EmptySuiteReadsTheDefaultUpgradedAndWritesNothing) {
    const PlayerConfiguration configuration = store.configuration();
    PlayerConfiguration expected = PlaybackStore::defaultConfiguration();
    // The surfaces are upgraded against the configuration they belong to, so the expectation must
    // hold the default record before the migration is asked for.
    expected.surfaces = PlaybackStore::fallbackSurfaces().migrated(expected);
    EXPECT_EQ(configuration, expected);
    EXPECT_EQ(configuration.surfaces.version, 2);
    EXPECT_TRUE(store.playlists().empty());
    // A read that stored its defaults would make an untouched suite look like one with saved data.
    EXPECT_TRUE(written.empty());
}

TEST_F(PlaybackStoreTest, SavedRecordsAreDictionariesWithTheirLegacyFormAndFingerprint) {
    store.save(playingConfiguration());
    const auto current = stored("playerConfiguration2");
    const auto legacy = stored("playerConfiguration");
    ASSERT_TRUE(current && current->dictionary());
    ASSERT_TRUE(legacy && legacy->dictionary());
    ASSERT_TRUE(stored("playerSurfaces") && stored("playerSurfaces")->dictionary());
    EXPECT_EQ(*current, object(playingConfiguration().toJSON()));
    EXPECT_EQ(*legacy, object(playingConfiguration().legacyProjection().toJSON()));
    // The fingerprint is taken from the legacy value, not the current one: it answers whether the
    // legacy key still holds what this build last put there.
    EXPECT_EQ(stored("playerConfiguration2.legacyFingerprint"),
              PropertyList(PlaybackStore::fingerprint(legacy)));
    // Comparing whole vectors pins the order as well as the set of keys: the record, its legacy
    // form, the fingerprint of that form, then the surfaces.
    EXPECT_EQ(written,
              (std::vector<std::string>{"playerConfiguration2", "playerConfiguration",
                                        "playerConfiguration2.legacyFingerprint", "playerSurfaces"}));

    // Unlike the empty suite, no migration is applied to the expectation, because the save stored
    // the surfaces too and they read back as they were.
    PlayerConfiguration expected = playingConfiguration();
    EXPECT_EQ(store.configuration(), expected);

    written.clear();
    store.save(store.configuration());
    EXPECT_TRUE(written.empty()) << "saving what is stored writes no key";
}

TEST_F(PlaybackStoreTest, FingerprintIsTheHashOfSortedKeyJson) {
    // The keys are given in the order c, b, a, so a fingerprint that followed the input order
    // would hash a different text.
    const Json value = parse(R"({"c":[true,2.5],"b":1,"a":"x/y"})");
    // A literal digest holds the format still. The later checks compare with the JSON writer, so
    // they could not notice the writer and the fingerprint changing together.
    EXPECT_EQ(PlaybackStore::fingerprint(object(value)),
              "0503af9d20fb2ce41cb7a851f8ed488f5585dcbd8e4308b0ca55319b29c20765");
    // A missing value, a value that is not a dictionary, binary data and text that is not UTF-8
    // have no JSON text to hash here. They share the word none, which can never equal a
    // hexadecimal digest.
    EXPECT_EQ(PlaybackStore::fingerprint(std::nullopt), "none");
    EXPECT_EQ(PlaybackStore::fingerprint(PropertyList("text")), "none");
    PropertyList::Dictionary withData{{"blob", PropertyList(platform::foundation::Data())}};
    EXPECT_EQ(PlaybackStore::fingerprint(PropertyList(withData)), "none");
    // The bytes FF and FE never occur in valid UTF-8, so this string cannot be written as JSON
    // text.
    PropertyList::Dictionary badText{{"name", PropertyList(std::string("\xff\xfe"))}};
    EXPECT_EQ(PlaybackStore::fingerprint(PropertyList(badText)), "none");

    // The fingerprint is written straight from the property list; it must hash exactly the text
    // the JSON writer gives with sorted keys, whatever the keys, texts and numbers hold.
    const Json tricky =
        parse(R"({"z":[1,-0.0,2.0,0.1,1e21,-7,123456789012],"\u00e9t\u00e9":"caf\u00e9 \ud83d\ude00",
        "Z":{"b":"tab\there \"quoted\" back\\slash /path\u0001","a":[]},"":{},"y":[true,false,"\n\r\b\f"]})");
    const std::string expected = platform::foundation::Sha256::hex(
        std::string_view(platform::foundation::writeJson(tricky, {.sortedKeys = true})));
    EXPECT_EQ(PlaybackStore::fingerprint(object(tricky)), expected);

    // Texts longer than the writer's buffer and many members that fill it again and again.
    Json large = Json::object();
    // One text of 170,001 characters, with a slash between its two long runs, so that a character
    // of interest falls deep inside a long text and not near its start.
    large["long"] = std::string(100'000, 'q') + "/" + std::string(70'000, 'r');
    // The keys sort as text and not by number, so item 10 comes before item 2, and the members are
    // visited in another order than they are added here.
    for (int i = 0; i < 3'000; ++i)
        large["item " + std::to_string(i)] = {{"title", "Wallpaper " + std::to_string(i)}, {"n", i}};
    EXPECT_EQ(PlaybackStore::fingerprint(object(large)),
              platform::foundation::Sha256::hex(
                  std::string_view(platform::foundation::writeJson(large, {.sortedKeys = true}))));
}

// Fingerprints of values built from shared containers (as the saves build them, each from the one
// before) take the texts of the containers met before: they must be the hashes of the whole text
// all the same, whatever was taken from where, with the other record's fingerprints between.
TEST_F(PlaybackStoreTest, FingerprintsOfSharedContainersAreThoseOfTheWholeText) {
    // The reference converts the complete value to JSON and hashes it in one go, so it takes
    // nothing from texts met earlier and can judge a fingerprint that does.
    const auto expected = [](const PropertyList& value) {
        return platform::foundation::Sha256::hex(std::string_view(platform::foundation::writeJson(
            platform::foundation::propertyListToJson(value), {.sortedKeys = true})));
    };
    PlayerConfiguration configuration = playingConfiguration();
    configuration.individual[A] = queueOf({"a1", "a2", "a3"});
    configuration.individual[B] = queueOf({"b1", "b/2"});
    PlaylistsStore lists{
        {Playlist::make("One", {item("p1")}), Playlist::make("Two", {item("p2"), item("p3")})}};
    // A record and the object built from it are kept as a pair, because building the next object
    // takes both: the old record tells what is unchanged, the old object supplies the containers
    // to share.
    PlayerConfiguration previous = configuration;
    PropertyList previousObject = configuration.toPropertyList();
    PlaylistsStore previousLists = lists;
    PropertyList previousListsObject = lists.toPropertyList();
    // This first fingerprint meets the containers that the later objects share, so the edits below
    // start with texts already known.
    EXPECT_EQ(PlaybackStore::fingerprint(previousObject), expected(previousObject));
    // The edits add up: each works on the state the one before it left, so reordering them changes
    // what is covered. The first display's index, for example, goes up twice before that display
    // is erased.
    const std::vector<std::pair<std::string, std::function<void()>>> edits = {
        {"a queue's index", [&] { ++configuration.individual[A].index; }},
        {"a queue's items", [&] { configuration.individual[B].items.push_back(item("b3")); }},
        {"a playlist renamed", [&] { lists.playlists[1].name = "Two and a half"; }},
        // Its items were last taken inside the whole queue's text: their place there is known.
        {"the first queue's index again", [&] { ++configuration.individual[A].index; }},
        {"the mirrored queue's items", [&] { configuration.mirrored.items.pop_back(); }},
        {"a display gone", [&] { configuration.individual.erase(A); }},
        {"nothing", [] {}},
        {"a display back with an earlier queue",
         [&] {
             // Equal in content to the queue at the start but built anew, after the display was
             // gone for two rounds, so a text remembered for the old container must not be
             // mistaken or misplaced.
             configuration.individual[A] = queueOf({"a1", "a2", "a3"});
         }},
    };
    for (const auto& [what, edit] : edits) {
        edit();
        // Only what differs from the previous record needs new containers. The local name hides
        // the helper function of the same name inside this loop.
        const PropertyList object = configuration.toPropertyList(previous, previousObject);
        EXPECT_EQ(PlaybackStore::fingerprint(object), expected(object)) << what;
        // The playlists are fingerprinted between two configurations in each round, even when the
        // edit left them alone, so texts of two unrelated records alternate.
        const PropertyList listsObject = lists.toPropertyList(previousLists, previousListsObject);
        EXPECT_EQ(PlaybackStore::fingerprint(listsObject), expected(listsObject)) << what;
        // The same containers inside another value.
        const PropertyList wrapped(
            PropertyList::Array{*object.find("mirrored"), *listsObject.find("playlists"), PropertyList("/")});
        // Here the same containers sit in an array under no key and next to a bare text, so their
        // text is right only if it does not depend on where it was first met.
        EXPECT_EQ(PlaybackStore::fingerprint(wrapped), expected(wrapped)) << what;
        // Record and object move forward together; a record paired with an object of another state
        // would let stale containers be shared.
        previous = configuration;
        previousObject = object;
        previousLists = lists;
        previousListsObject = listsObject;
    }
}

TEST_F(PlaybackStoreTest, LegacyOnlySuiteIsMigratedOnceThenTakesTheShortcut) {
    // What an older build wrote: the projection of a configuration, under the legacy key only.
    const PlayerConfiguration old = playingConfiguration().legacyProjection();
    // Only the legacy key is set, so the current record and its fingerprint both have to come from
    // this one value.
    suite.set(object(old.toJSON()), "playerConfiguration");
    written.clear();

    // The first load migrates: it stores the decoded record under the current key and the
    // fingerprint of the legacy value beside it.
    EXPECT_EQ(store.load(configs), old);
    EXPECT_EQ(stored("playerConfiguration2"), object(old.toJSON()));
    EXPECT_EQ(stored("playerConfiguration2.legacyFingerprint"),
              PropertyList(PlaybackStore::fingerprint(stored("playerConfiguration"))));
    EXPECT_EQ(written,
              (std::vector<std::string>{"playerConfiguration2", "playerConfiguration2.legacyFingerprint"}))
        << "the legacy key already holds the projection";

    // With the list cleared, a second load must find the fingerprint matching and so have nothing
    // to store.
    written.clear();
    EXPECT_EQ(store.load(configs), old);
    EXPECT_TRUE(written.empty());
}

TEST_F(PlaybackStoreTest, UnreadableLegacyValueIsReplacedByTheDefault) {
    // A plain string where a dictionary is expected cannot be decoded, and there is no current
    // record to fall back on, so the read yields an empty list and both keys are rewritten with
    // it.
    suite.set(PropertyList("not a record"), "playlists");
    EXPECT_TRUE(store.playlists().empty());
    EXPECT_EQ(stored("playlists2"), object(PlaylistsStore{}.toJSON()));
    EXPECT_EQ(stored("playlists"), object(PlaylistsStore{}.toJSON()));
}

TEST_F(PlaybackStoreTest, DeletedLegacyKeyIsRecreated) {
    store.setPlaylists({Playlist::make("Evening", {item("v1"), shaderItem("s1")})});
    // Only the legacy value goes; the current record and the fingerprint stay, so the loss must
    // not be read as an older build having emptied the list.
    suite.removeObject("playlists");
    written.clear();
    EXPECT_EQ(store.playlists().size(), 1u);
    EXPECT_EQ(written, (std::vector<std::string>{"playlists"})) << "fingerprint unchanged, legacy key back";
    // The legacy value is rebuilt as the projection of the current list. That is the value the
    // fingerprint was taken from, so the fingerprint needs no new write.
    EXPECT_EQ(stored("playlists"), object(PlaylistsStore{store.playlists()}.legacyProjection().toJSON()));
}

TEST_F(PlaybackStoreTest, LegacyWriterChangesAreMergedBackAndTheFingerprintFollows) {
    // The shader item sits between two plain ones, so the merge has to choose a place for it once
    // a neighbour is gone.
    Playlist evening = Playlist::make("Evening", {item("v1"), shaderItem("s1"), item("v2")});
    store.setPlaylists({evening});

    // An older build renames the playlist and drops v2; it knows nothing of the scene item.
    Playlist renamed = evening;
    renamed.name = "Night";
    renamed.items = {item("v1")};
    // Setting the key directly leaves the old fingerprint in place, and the mismatch is what makes
    // the next read merge.
    suite.set(object(PlaylistsStore{{renamed}}.toJSON()), "playlists");

    // Worked through: the current list is v1, s1, v2 and the legacy one now holds v1 alone. The
    // dropped v2 goes, while s1, which the older build could not have removed knowingly, stays
    // behind v1, and the new name is taken over.
    const auto merged = store.playlists();
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].name, "Night");
    std::vector<std::string> ids;
    for (const auto& i : merged[0].items)
        ids.push_back(i.marivoltId);
    EXPECT_EQ(ids, (std::vector<std::string>{"v1", "s1"})) << "the scene item survives after v1";
    // Had the old fingerprint stayed, each later read would find the mismatch again and merge once
    // more.
    EXPECT_EQ(stored("playlists2.legacyFingerprint"),
              PropertyList(PlaybackStore::fingerprint(stored("playlists"))));

    written.clear();
    EXPECT_EQ(store.playlists(), merged);
    EXPECT_TRUE(written.empty()) << "the next read takes the fingerprint shortcut";
}

TEST_F(PlaybackStoreTest, MissingFingerprintMergesAReadableLegacyValue) {
    Playlist evening = Playlist::make("Evening", {item("v1")});
    store.setPlaylists({evening});
    // Without a fingerprint the store cannot tell whether the legacy value is its own, so it
    // merges. Both sides hold the same list here, so the outcome is unchanged and only the
    // fingerprint is restored.
    suite.removeObject("playlists2.legacyFingerprint");
    EXPECT_EQ(store.playlists(), std::vector<Playlist>{evening});
    EXPECT_TRUE(stored("playlists2.legacyFingerprint").has_value());
}

TEST_F(PlaybackStoreTest, CurrentValueOfANewerBuildIsNeverOverwritten) {
    // The version lies beyond what this build reads, and the list sits under another name, so
    // nothing in the record can be taken for playlists.
    const PropertyList future = object(parse(R"({"version": 9, "collections": []})"));
    suite.set(future, "playlists2");
    Playlist evening = Playlist::make("Evening", {item("v1"), shaderItem("s1")});
    // The legacy value is set whole, shader item included, so the equality below shows that it is
    // read as it stands.
    suite.set(object(PlaylistsStore{{evening}}.toJSON()), "playlists");
    written.clear();

    EXPECT_EQ(store.playlists(), std::vector<Playlist>{evening}) << "served from the legacy key";
    EXPECT_TRUE(written.empty());

    // A save in this state reaches the legacy key alone. Writing the current key would destroy
    // data this build cannot read, and a fingerprint would claim a pairing with a record it did
    // not write.
    store.setPlaylists({});
    EXPECT_EQ(written, (std::vector<std::string>{"playlists"}));
    EXPECT_EQ(stored("playlists2"), future);
    EXPECT_FALSE(stored("playlists2.legacyFingerprint").has_value());
}

// A save skips building and comparing a record only when the suite holds the very object this
// process stored for an equal record: another writer's object is compared, however equal the
// record it reads as.
TEST_F(PlaybackStoreTest, SavesTrustOnlyTheObjectsTheyStoredThemselves) {
    const PlayerConfiguration configuration = playingConfiguration();
    store.save(configuration);
    written.clear();
    store.save(configuration);
    EXPECT_TRUE(written.empty()) << "the same record again";

    // Another writer: the same record with a member this build does not know, and surfaces of
    // an older form that read as the same.
    auto current = *stored("playerConfiguration2")->dictionary();
    current.insert_or_assign("unknownField", 1);
    suite.set(PropertyList(current), "playerConfiguration2");
    auto legacy = *stored("playerConfiguration")->dictionary();
    legacy.insert_or_assign("unknownField", 1);
    suite.set(PropertyList(legacy), "playerConfiguration");
    auto surfaces = *stored("playerSurfaces")->dictionary();
    surfaces.insert_or_assign("unknownField", 1);
    suite.set(PropertyList(surfaces), "playerSurfaces");
    written.clear();
    store.save(configuration);
    // The fingerprint key is missing from this list for a reason: the legacy value returns to the
    // content it had after the first save, so its hash is the one already stored.
    EXPECT_EQ(written,
              (std::vector<std::string>{"playerConfiguration2", "playerConfiguration", "playerSurfaces"}));
    EXPECT_EQ(*stored("playerConfiguration2"), object(configuration.toJSON()));
    EXPECT_EQ(*stored("playerSurfaces"), object(configuration.surfaces.toJSON()));

    // A changed record after this process's own save is written whole.
    PlayerConfiguration changed = configuration;
    // One change falls in the queue record and one in the surfaces, since the two are stored and
    // skipped separately.
    changed.mirrored.index = 1;
    changed.surfaces.adoptsNewDisplays = true;
    written.clear();
    store.save(changed);
    EXPECT_EQ(*stored("playerConfiguration2"), object(changed.toJSON()));
    EXPECT_EQ(*stored("playerConfiguration"), object(changed.legacyProjection().toJSON()));
    EXPECT_EQ(*stored("playerSurfaces"), object(changed.surfaces.toJSON()));
    EXPECT_EQ(stored("playerConfiguration2.legacyFingerprint"),
              PropertyList(PlaybackStore::fingerprint(stored("playerConfiguration"))));
}

TEST_F(PlaybackStoreTest, SavingCopiesTheChangedQueueOfALinkedGroup) {
    PlayerConfiguration configuration;
    configuration.mode = DisplayMode::individual;
    configuration.individual = {{A, queueOf({"a"})}, {B, queueOf({"a"})}, {C, queueOf({"a"})}};
    // The map goes from follower to source: B and C both follow A.
    configuration.surfaces.desktopSameAs = {{B, A}, {C, A}};
    configuration.surfaces.excludedDisplays = {C};
    store.save(configuration);

    // The changed queue belongs to a follower and not to the root. The save finds this out by
    // comparing with the record stored just before, hence the first save above.
    configuration.individual[B] = queueOf({"new1", "new2"}, 1);
    store.save(configuration);
    const auto saved = store.configuration();
    EXPECT_EQ(saved.individual.at(A), queueOf({"new1", "new2"}, 1));
    EXPECT_EQ(saved.individual.at(B), queueOf({"new1", "new2"}, 1));
    // C takes the items and the index like the others, but it is excluded, so its copy is
    // disabled.
    EXPECT_EQ(saved.individual.at(C), disabled(queueOf({"new1", "new2"}, 1)));
}

// The configuration without its surfaces (stored apart), as the stored object reads.
PlayerConfiguration storedPart(PlayerConfiguration configuration) {
    configuration.surfaces = SurfaceSettings();
    return configuration;
}

// A reload takes the queues that are the very containers it read before from the record it
// decoded then; each load must read as a whole decode of what is stored, whichever queues moved,
// changed, came, went or were the same container twice, in the saving process and in another one
// that reads the replaced file.
TEST_F(PlaybackStoreTest, LoadsAfterChangesReadAsAWholeDecodeOfWhatIsStored) {
    // The argument must be a single digit: it completes the twelve digits of the last group. Fixed
    // identifiers also let the end of the test find a display's entry by its text.
    const auto display = [](int n) {
        return *UUID::fromString("00000000-0000-4000-8000-00000000000" + std::to_string(n));
    };
    const auto queue = [](const std::string& prefix, std::int64_t index) {
        return queueOf({prefix + "a", prefix + "b", prefix + "c", prefix + "d"}, index);
    };
    PlayerConfiguration configuration;
    configuration.mode = DisplayMode::individual;
    configuration.mirrored = queue("m", 0);
    for (int n = 1; n <= 3; ++n)
        configuration.individual[display(n)] = queue("d" + std::to_string(n), 0);

    const auto otherFile = folder.path() / "other.stores.plist";
    // A second store over its own file plays the other process: it shares no objects with the
    // first and sees changes only when the file is replaced.
    PlaybackStore other{platform::foundation::UserDefaults("other.stores", otherFile)};
    // Compares three reads with a full decode of the stored object: one after the change, one with
    // nothing changed since, and one by the other store from the copied file.
    const auto check = [&](const std::string& step) {
        const auto object = suite.sharedObject("playerConfiguration2");
        ASSERT_TRUE(object) << step;
        // Decoding straight from the stored object goes around the store, so no queue kept from an
        // earlier load can slip into the reference.
        const PlayerConfiguration whole = PlayerConfiguration::fromJSON(coding::Value(*object));
        EXPECT_EQ(storedPart(store.configuration()), whole) << step;
        EXPECT_EQ(storedPart(store.configuration()), whole) << step << " (read again)";
        platform::foundation::writeFileAtomically(otherFile, platform::foundation::readFile(suite.file()));
        EXPECT_EQ(storedPart(other.configuration()), whole) << step << " (other process)";
    };
    // Each edit works on the result of the one before. After the swap, display 3 holds what
    // display 2 had, and display 4 then becomes equal to it, so equal queues turn up at places
    // where they were not read before.
    const std::vector<std::pair<std::string, std::function<void(PlayerConfiguration&)>>> edits{
        {"first", [](PlayerConfiguration&) {}},
        {"mirrored position", [](PlayerConfiguration& c) { c.mirrored.index = 2; }},
        {"one display's items",
         [&](PlayerConfiguration& c) { c.individual[display(2)].items[1].title = "x"; }},
        {"display added", [&](PlayerConfiguration& c) { c.individual[display(4)] = queue("d4", 1); }},
        {"display removed", [&](PlayerConfiguration& c) { c.individual.erase(display(1)); }},
        {"queues swapped",
         [&](PlayerConfiguration& c) { std::swap(c.individual[display(2)], c.individual[display(3)]); }},
        {"two equal queues",
         [&](PlayerConfiguration& c) { c.individual[display(4)] = c.individual[display(3)]; }},
        {"mirrored takes a display's queue",
         [&](PlayerConfiguration& c) { c.mirrored = c.individual[display(2)]; }},
        {"all queues empty",
         [&](PlayerConfiguration& c) {
             // With no queue left, nothing remembered from earlier loads may reappear, and the
             // next edit starts from an empty map.
             c.mirrored = PlayerQueue();
             c.individual.clear();
         }},
        {"queues back", [&](PlayerConfiguration& c) { c.individual[display(1)] = queue("d1", 3); }},
    };
    for (const auto& [step, edit] : edits) {
        edit(configuration);
        store.save(configuration);
        check(step);
        // The check compares reads with the stored object; this compares them with the record that
        // was saved, so a save that stored the wrong thing cannot pass either.
        EXPECT_EQ(storedPart(store.configuration()), storedPart(configuration)) << step;
    }

    // One stored container at two displays and as the mirrored queue (another writer may store a
    // value once and refer to it from each place): every place reads the whole queue.
    auto object = *suite.sharedObject("playerConfiguration2");
    // This entry exists because the last edit put display 1 back after all queues were cleared.
    const PropertyList shared = *object.find("individual")->find(display(1).uuidString());
    // Without an identity to share, the three places would hold unrelated values and the case
    // would prove nothing.
    ASSERT_TRUE(shared.sharedIdentity());
    auto individual = *object.find("individual");
    individual.dictionary()->insert_or_assign(display(2).uuidString(), shared);
    // The inner dictionary was edited as a copy, so it has to be put back under its key before the
    // whole object is set.
    object.dictionary()->insert_or_assign("individual", individual);
    object.dictionary()->insert_or_assign("mirrored", shared);
    suite.set(object, "playerConfiguration2");
    check("one container at three places");
    const PlayerConfiguration loaded = store.configuration();
    EXPECT_EQ(loaded.individual.at(display(2)), configuration.individual.at(display(1)));
    EXPECT_EQ(loaded.mirrored, configuration.individual.at(display(1)));
}

// Calls the propagation directly with a record before and after an edit, with no suite between, so
// the outcome depends on those two records alone.
TEST(LinkedDesktopsTest, PropagationTable) {
    // B and C follow A, but C has no queue yet and B is excluded; D stands outside the group and
    // must come through untouched in each case.
    auto linked = [](DisplayMode mode) {
        PlayerConfiguration c;
        c.mode = mode;
        c.individual = {{A, queueOf({"root"})}, {B, queueOf({"b"})}, {D, queueOf({"d"})}};
        c.surfaces.desktopSameAs = {{B, A}, {C, A}};
        c.surfaces.excludedDisplays = {B};
        return c;
    };
    struct Case {
        const char* label;
        DisplayMode mode;
        std::function<void(PlayerConfiguration&)> edit;
        std::map<UUID, PlayerQueue> expected;
    } cases[] = {
        {"nothing changed: the root's queue reaches every follower",
         DisplayMode::individual,
         [](PlayerConfiguration&) {},
         {{A, queueOf({"root"})},
          {B, disabled(queueOf({"root"}))},
          {C, queueOf({"root"})},
          {D, queueOf({"d"})}}},
        {"a follower that gained a queue leads its group",
         DisplayMode::individual,
         [](PlayerConfiguration& c) { c.individual[C] = queueOf({"c"}); },
         {{A, queueOf({"c"})}, {B, disabled(queueOf({"c"}))}, {C, queueOf({"c"})}, {D, queueOf({"d"})}}},
        {"the changed member keeps its own disabled flag",
         DisplayMode::individual,
         [](PlayerConfiguration& c) { c.individual[B] = queueOf({"x"}); },
         {{A, queueOf({"x"})}, {B, queueOf({"x"})}, {C, queueOf({"x"})}, {D, queueOf({"d"})}}},
        {"a removed queue leaves the group alone",
         DisplayMode::individual,
         [](PlayerConfiguration& c) { c.individual.erase(A); },
         {{B, queueOf({"b"})}, {D, queueOf({"d"})}}},
        {"mirrored mode changes nothing",
         DisplayMode::mirrored,
         [](PlayerConfiguration& c) { c.individual[C] = queueOf({"c"}); },
         {{A, queueOf({"root"})}, {B, queueOf({"b"})}, {C, queueOf({"c"})}, {D, queueOf({"d"})}}},
    };
    // The previous record is taken before the edit, as the difference decides who leads. If C
    // gains a queue, A and B receive it, B's copy disabled. If B itself changes, its new queue
    // keeps its enabled flag although B is excluded.
    for (const auto& c : cases) {
        const PlayerConfiguration previous = linked(c.mode);
        PlayerConfiguration configuration = previous;
        c.edit(configuration);
        propagateLinkedDesktops(configuration, previous);
        // Whole maps are compared, so an entry created for C after the root's queue was removed
        // would fail as surely as a wrong queue.
        EXPECT_EQ(configuration.individual, c.expected) << c.label;
    }
}

TEST_F(PlaybackStoreTest, PublisherEmitsOnRealChangesOnly) {
    // Declared before the subscription, so it is destroyed after it and the callback never
    // outlives the vector it fills.
    std::vector<PlayerConfiguration> seen;
    auto initial =
        store.configurationPublisher(true).sink([&](const PlayerConfiguration& c) { seen.push_back(c); });
    EXPECT_EQ(seen.size(), 1u) << "one value at subscription";

    std::vector<PlayerConfiguration> later;
    auto changes =
        store.configurationPublisher(false).sink([&](const PlayerConfiguration& c) { later.push_back(c); });
    EXPECT_TRUE(later.empty());

    store.save(playingConfiguration());
    // The number of emissions is left open, since one save writes several keys; what matters is
    // that the last value is the complete state. There is no wait, so delivery must happen within
    // the save.
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later.back(), store.configuration());
    const auto afterSave = later.size();

    store.save(store.configuration());
    EXPECT_EQ(later.size(), afterSave) << "a save that changes nothing wakes nobody";

    // Surfaces written alone (by the other process, say) still reach the observers.
    SurfaceSettings surfaces = store.configuration().surfaces;
    surfaces.adoptsNewDisplays = true;
    // Goes past the store and writes the surfaces key alone, which must still yield exactly one
    // new combined configuration.
    suite.set(object(surfaces.toJSON()), "playerSurfaces");
    ASSERT_EQ(later.size(), afterSave + 1);
    EXPECT_TRUE(later.back().surfaces.adoptsNewDisplays);
}

TEST_F(PlaybackStoreTest, PlaylistsPublisherDeliversTheList) {
    std::vector<std::vector<Playlist>> seen;
    auto subscription =
        store.playlistsPublisher(true).sink([&](const std::vector<Playlist>& p) { seen.push_back(p); });
    const Playlist evening = Playlist::make("Evening", {item("v1")});
    store.setPlaylists({evening});
    // One value comes at subscription, the empty list, and one for the change. The size is
    // asserted first because the next lines index into the vector.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].empty());
    EXPECT_EQ(seen[1], std::vector<Playlist>{evening});
}

} // namespace
} // namespace marivolt::testing
