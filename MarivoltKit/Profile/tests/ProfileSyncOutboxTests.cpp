/*
 * Drives the outbox of pending profile changes and compares the JSON text it leaves in a defaults
 * suite byte for byte. All changes sit in one map under a single key, with an entry per identity
 * scope, and a scope with nothing left in it is dropped. Enqueueing a library change gives a token
 * with which rollback restores the earlier intent, as long as nothing newer has replaced it.
 * Content that can't be read is copied to a second key by the next write. The last test compares
 * decode with a plain reading of the same documents.
 */
#include "MarivoltKit/Profile/ProfileSyncOutbox.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <fstream>
#include <gtest/gtest.h>

using namespace marivolt;
namespace foundation = platform::foundation;
using foundation::Data;
using foundation::Json;
using Intent = ProfileSyncOutbox::LibraryIntent;
using Token = ProfileSyncOutbox::LibraryIntentRollbackToken;

namespace {

// The second identity differs from the first in its environment alone and the third in its user
// alone, so a scope key that left out either part would mix their entries.
const UserProfileIdentity kAda{"iCloud.com.pelwarn.Marivolt", "production", "_ada"};
const UserProfileIdentity kAdaDevelopment{"iCloud.com.pelwarn.Marivolt", "development", "_ada"};
const UserProfileIdentity kBob{"iCloud.com.pelwarn.Marivolt", "production", "_bob"};
// Spelled out instead of being built from the identity, so that a change of the stored key format
// fails here. Data already stored under the old keys would no longer be found after such a change.
const std::string kAdaScope = "iCloud.com.pelwarn.Marivolt|production|_ada";
const std::string kAdaDevelopmentScope = "iCloud.com.pelwarn.Marivolt|development|_ada";
const std::string kBobScope = "iCloud.com.pelwarn.Marivolt|production|_bob";

// An outbox on a real defaults suite in a folder of the test.
class ProfileSyncOutboxTests : public ::testing::Test {
public:
    std::optional<std::string> stored(const std::string& key = ProfileSyncOutbox::kStorageKey) const {
        auto bytes = defaults.data(key);
        return bytes ? std::optional<std::string>(bytes->toString()) : std::nullopt;
    }
    // Goes past the outbox, so a test can start from text the outbox would not write itself, such
    // as broken JSON.
    void plant(const std::string& text) {
        defaults.set(foundation::PropertyList(Data::fromString(text)), ProfileSyncOutbox::kStorageKey);
    }
    // The stored text with a space after its opening brace: equal JSON, other bytes. A later write
    // (always compact) takes the space away; an operation that writes nothing leaves it.
    void markStored() {
        auto text = stored();
        // The first byte is cut off and put back with a space after it, so {} becomes { }. That
        // needs a stored text with at least its two braces.
        ASSERT_TRUE(text && text->size() >= 2);
        plant("{ " + text->substr(1));
    }

    // Members are built in this order and destroyed in reverse: the folder has to exist before the
    // defaults use its path, and the defaults before the outbox is given them.
    foundation::TemporaryDirectory folder{"kit-profile-outbox"};
    foundation::UserDefaults defaults{"com.pelwarn.marivolt.tests", folder.path() / "outbox.plist"};
    ProfileSyncOutbox outbox{defaults};
};

struct OutboxCase {
    const char* title;
    std::optional<std::string> initial; // stored text before the steps
    // Also gets the fixture, so a row can mark or inspect the stored text between two operations.
    std::function<void(ProfileSyncOutboxTests&, ProfileSyncOutbox&)> steps;
    std::optional<std::string> expected; // stored text after them; none: nothing stored
};

TEST_F(ProfileSyncOutboxTests, Operations) {
    // The start of an expected text whose first scope is kAda; a row adds the entry and the
    // closing brace of the map.
    const std::string a = "{\"" + kAdaScope + "\":";
    const std::vector<OutboxCase> cases = {
        {"an addition then a removal of one wallpaper leaves only the removal", std::nullopt,
         [](auto&, ProfileSyncOutbox& box) {
             auto first = box.enqueueLibraryAddition("w1", kAda);
             // The third member is the intent that was pending before, here none, and the fourth
             // is the new one. The token of the removal below carries the addition as its earlier
             // intent, which is what a rollback puts back.
             EXPECT_EQ(first, (Token{kAdaScope, "w1", std::nullopt, Intent::addition}));
             auto second = box.enqueueLibraryRemoval("w1", kAda);
             EXPECT_EQ(second, (Token{kAdaScope, "w1", Intent::addition, Intent::removal}));
         },
         a + R"({"libraryAdditions":[],"libraryRemovals":["w1"],"favoriteStates":{}}})"},
        {"rolling back a replaced intent changes nothing; rolling back the newer restores the older",
         std::nullopt,
         [](auto&, ProfileSyncOutbox& box) {
             auto added = box.enqueueLibraryAddition("w1", kAda);
             auto removed = box.enqueueLibraryRemoval("w1", kAda);
             // This token stands for an addition, but a removal is pending by now, so it must not
             // touch it. The second token matches what is pending and brings the addition back.
             box.rollback(added);
             EXPECT_EQ(box.pendingChanges(kAda).libraryRemovals, std::set<std::string>{"w1"});
             box.rollback(removed);
         },
         a + R"({"libraryAdditions":["w1"],"libraryRemovals":[],"favoriteStates":{}}})"},
        {"rolling back a completed addition writes nothing", std::nullopt,
         [](auto& test, ProfileSyncOutbox& box) {
             auto token = box.enqueueLibraryAddition("w1", kAda);
             box.enqueueLibraryAddition("w2", kAda);
             // After this the token's addition is no longer pending, so rolling it back must not
             // write. "w2" keeps the scope in the map, and the space still found in the expected
             // text proves that nothing was written.
             box.completeLibraryAddition("w1", kAda);
             test.markStored();
             box.rollback(token);
         },
         "{ \"" + kAdaScope + R"(":{"libraryAdditions":["w2"],"libraryRemovals":[],"favoriteStates":{}}})"},
        {"rolling back the only entry of a scope removes the scope", std::nullopt,
         [](auto&, ProfileSyncOutbox& box) {
             // An entry of another user keeps the map from being empty, so the result shows that
             // the whole scope of kAda is gone and not just its contents.
             box.enqueueLibraryAddition("w1", kBob);
             box.rollback(box.enqueueLibraryRemoval("w9", kAda));
         },
         "{\"" + kBobScope + R"(":{"libraryAdditions":["w1"],"libraryRemovals":[],"favoriteStates":{}}})"},
        {"completing an addition that is not pending still writes, and drops an empty scope",
         "{ \"" + kAdaScope + R"(":{"libraryRemovals":[]}})",
         [](auto&, ProfileSyncOutbox& box) { box.completeLibraryAddition("w1", kAda); }, "{}"},
        {"interests are stored sorted and completed only by the same list in the same order", std::nullopt,
         [](auto& test, ProfileSyncOutbox& box) {
             box.enqueueInterests({MarivoltInterest::nature, MarivoltInterest::anime}, kAda);
             EXPECT_EQ(box.pendingChanges(kAda).interests, (std::vector<std::string>{"anime", "nature"}));
             test.markStored();
             // The list is stored sorted, as anime, nature. The same two values in the other order
             // do not match, so this call leaves the entry alone; the sorted list further down
             // matches and empties the scope.
             box.completeInterests({"nature", "anime"}, kAda);
             EXPECT_EQ(test.stored()->substr(0, 2), "{ "); // nothing written
             box.completeInterests({"anime", "nature"}, kAda);
         },
         "{}"},
        {"an empty set of interests is stored and keeps the scope", std::nullopt,
         [](auto&, ProfileSyncOutbox& box) { box.enqueueInterests({}, kAda); },
         a + R"({"libraryAdditions":[],"libraryRemovals":[],"favoriteStates":{},"interests":[]}})"},
        {"a favourite state completed as the opposite stays pending", std::nullopt,
         [](auto& test, ProfileSyncOutbox& box) {
             box.enqueueFavoriteState(true, "w1", kAda);
             test.markStored();
             // The end of a write for "absent" says nothing about the pending wish for "present",
             // so "w1" stays. The pair for "w2" below agrees in its state, and its entry goes.
             box.completeFavoriteState(false, "w1", kAda);
             // Has to be checked before the next enqueue, which writes the map and takes the space
             // away.
             EXPECT_EQ(test.stored()->substr(0, 2), "{ ");
             box.enqueueFavoriteState(false, "w2", kAda);
             box.completeFavoriteState(false, "w2", kAda);
         },
         a + R"({"libraryAdditions":[],"libraryRemovals":[],"favoriteStates":{"w1":true}}})"},
        {"identities that differ only in their environment have separate scopes", std::nullopt,
         [](auto&, ProfileSyncOutbox& box) {
             box.enqueueLibraryAddition("w1", kAda);
             box.enqueueLibraryAddition("w2", kAdaDevelopment);
             EXPECT_EQ(box.pendingChanges(kAda).libraryAdditions, std::set<std::string>{"w1"});
         },
         a + R"({"libraryAdditions":["w1"],"libraryRemovals":[],"favoriteStates":{}},")" +
             kAdaDevelopmentScope +
             R"(":{"libraryAdditions":["w2"],"libraryRemovals":[],"favoriteStates":{}}})"},
        {"a string among the favourite states empties only that identity's entry",
         "{\"" + kAdaScope + R"(":{"favoriteStates":{"w1":"yes"}},")" + kBobScope +
             R"(":{"libraryAdditions":["w7"],"favoriteStates":{"w8":false}}})",
         [](auto&, ProfileSyncOutbox& box) {
             // "yes" is no Boolean, so the entry of kAda reads as empty. The next write leaves the
             // bad entry out and adds kAda anew behind kBob, which is why the scopes change places
             // in the expected text. The entry of kBob keeps its values, but its missing
             // libraryRemovals is now written out as an empty list.
             EXPECT_TRUE(box.pendingChanges(kAda).isEmpty());
             box.enqueueLibraryAddition("w2", kAda);
         },
         "{\"" + kBobScope +
             R"(":{"libraryAdditions":["w7"],"libraryRemovals":[],"favoriteStates":{"w8":false}},")" +
             kAdaScope + R"(":{"libraryAdditions":["w2"],"libraryRemovals":[],"favoriteStates":{}}})"},
        {"missing or null members read as empty collections and absent interests",
         a + R"({"libraryAdditions":["w1"],"favoriteStates":null}})",
         [](auto&, ProfileSyncOutbox& box) {
             // Reading must not tidy up what is stored: the expected text is the initial one, with
             // its null and its missing member.
             auto value = box.pendingChanges(kAda);
             EXPECT_TRUE(value.libraryRemovals.empty());
             EXPECT_TRUE(value.favoriteStates.empty());
             EXPECT_FALSE(value.interests.has_value());
             EXPECT_EQ(value.libraryAdditions, std::set<std::string>{"w1"});
         },
         a + R"({"libraryAdditions":["w1"],"favoriteStates":null}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The rows share one fixture, so both keys are cleared to keep a row from starting with
        // the text of the one before it.
        defaults.removeObject(ProfileSyncOutbox::kStorageKey);
        defaults.removeObject(outbox.unreadableKey());
        if (c.initial)
            plant(*c.initial);
        // Reading a bad entry prints a line. Here it is only kept out of the test output; its
        // wording is checked in a later test.
        testing::internal::CaptureStdout();
        c.steps(*this, outbox);
        testing::internal::GetCapturedStdout();
        // Compares optionals, so a missing value and an empty text would not count as equal.
        EXPECT_EQ(stored(), c.expected);
    }
}

TEST_F(ProfileSyncOutboxTests, TwoInstancesOverOneKeySeeEachOthersWrites) {
    // A separate object with the same suite name and path, so whatever the second outbox sees has
    // to come through the shared storage.
    foundation::UserDefaults sameFile{"com.pelwarn.marivolt.tests", folder.path() / "outbox.plist"};
    ProfileSyncOutbox other{sameFile};
    auto token = outbox.enqueueLibraryAddition("w1", kAda);
    other.enqueueFavoriteState(true, "w2", kAda);
    auto seen = outbox.pendingChanges(kAda);
    EXPECT_EQ(seen.libraryAdditions, std::set<std::string>{"w1"});
    EXPECT_EQ(seen.favoriteStates, (std::map<std::string, bool>{{"w2", true}}));
    // The token was made by the other instance. It works here because it holds the scope, the id
    // and both intents, and none of that is tied to the outbox that issued it. An outbox that
    // worked from a copy read earlier would fail these checks.
    other.rollback(token);
    EXPECT_TRUE(outbox.pendingChanges(kAda).libraryAdditions.empty());
}

TEST_F(ProfileSyncOutboxTests, ABadEntryIsDroppedAloneAndKeptUnderTheSecondKey) {
    // The number 1 is not taken for true. That makes the whole entry of kAda bad, so its readable
    // addition of "w1" is lost with it. The entry of kBob merely lacks some members, which is no
    // error.
    const std::string original = "{\"" + kAdaScope +
                                 R"(":{"libraryAdditions":["w1"],"favoriteStates":{"w2":1}},")" + kBobScope +
                                 R"(":{"libraryRemovals":["w3"],"interests":["anime"]}})";
    plant(original);
    testing::internal::CaptureStdout();
    auto ada = outbox.pendingChanges(kAda);
    auto output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ada.isEmpty());
    // The complete output is compared, so one bad entry gives exactly one line, naming the scope
    // and the member that could not be read.
    EXPECT_EQ(output, std::string(ProfileSyncOutbox::kDiscardedLine) + "entry \"" + kAdaScope +
                          "\": \"favoriteStates\".\"w2\" is not a Boolean\n");
    // Reading alone changes nothing.
    EXPECT_EQ(stored(), original);
    EXPECT_EQ(stored(outbox.unreadableKey()), std::nullopt);

    testing::internal::CaptureStdout();
    // A change for kBob is enough to move the text aside: writing puts the map back without the
    // bad entry of kAda, and the original would be lost otherwise.
    outbox.enqueueFavoriteState(true, "w4", kBob);
    testing::internal::GetCapturedStdout();
    auto bob = outbox.pendingChanges(kBob);
    EXPECT_EQ(bob.libraryRemovals, std::set<std::string>{"w3"});
    EXPECT_EQ(bob.interests, std::vector<std::string>{"anime"});
    EXPECT_EQ(bob.favoriteStates, (std::map<std::string, bool>{{"w4", true}}));
    // The copy is the full original text, with the good entry of kBob in it, and not just the part
    // that was dropped.
    EXPECT_EQ(stored(outbox.unreadableKey()), original);

    // Now everything reads whole: later writes leave the kept copy alone.
    testing::internal::CaptureStdout();
    // Since the write above left only readable entries, neither a line is printed nor a new copy
    // made. Copying on every write would replace the kept original with good text.
    outbox.completeFavoriteState(true, "w4", kBob);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(stored(outbox.unreadableKey()), original);

    // A second unreadable value replaces the kept copy.
    plant("not json");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(outbox.pendingChanges(kBob).isEmpty());
    outbox.enqueueLibraryAddition("w5", kAda);
    output = testing::internal::GetCapturedStdout();
    // Only looks for the line within the output, because the capture spans both a read and a write
    // of the bad text.
    EXPECT_NE(output.find(ProfileSyncOutbox::kDiscardedLine), std::string::npos);
    EXPECT_EQ(stored(outbox.unreadableKey()), "not json");
    EXPECT_EQ(outbox.pendingChanges(kAda).libraryAdditions, std::set<std::string>{"w5"});
}

TEST_F(ProfileSyncOutboxTests, AValueOfAnotherKindIsKeptBeforeItIsReplaced) {
    defaults.set(foundation::PropertyList(std::string("a text")), ProfileSyncOutbox::kStorageKey);
    testing::internal::CaptureStdout();
    outbox.enqueueLibraryAddition("w1", kAda);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(ProfileSyncOutbox::kDiscardedLine),
              std::string::npos);
    // The value was planted as a string and not as data, and it must come back as a string: the
    // copy keeps the kind as well as the contents.
    auto kept = defaults.string(outbox.unreadableKey());
    EXPECT_EQ(kept, "a text");
    EXPECT_EQ(outbox.pendingChanges(kAda).libraryAdditions, std::set<std::string>{"w1"});
}

TEST_F(ProfileSyncOutboxTests, AnIdentifierThatCannotBeEncodedWritesNothing) {
    outbox.enqueueLibraryAddition("w1", kAda);
    auto before = stored();
    // The byte 0xff occurs in no valid UTF-8, so no JSON text can be made from this id. The change
    // is dropped, and the earlier text with "w1" must stay whole rather than be replaced by a
    // partial one.
    outbox.enqueueLibraryAddition(std::string("w\xff"), kAda);
    EXPECT_EQ(stored(), before);
}

TEST_F(ProfileSyncOutboxTests, PythonReadsTheStoredJson) {
    // The slash checks that an id with a character JSON may write in two ways reads back the same.
    outbox.enqueueLibraryAddition("w/2", kAda);
    outbox.enqueueLibraryAddition("w1", kAda);
    outbox.enqueueLibraryRemoval("w3", kAda);
    outbox.enqueueFavoriteState(false, "w4", kAda);
    // Given out of order on purpose: the script expects anime, sci-fi, technology, sorted by the
    // bytes of the raw values.
    outbox.enqueueInterests({MarivoltInterest::technology, MarivoltInterest::scifi, MarivoltInterest::anime},
                            kAda);
    outbox.enqueueFavoriteState(true, "w5", kBob);
    auto file = folder.path() / "outbox.json";
    // The stream is a temporary and is closed at the end of the statement, so the file is complete
    // when Python opens it.
    std::ofstream(file, std::ios::binary) << *stored();

    // Reads the text with an independent JSON parser. The test for compact output looks for any
    // space byte, which works because no id or scope used here contains one. A failed assert ends
    // the script with an error, and the check below then prints its message. For kBob no interests
    // line is expected, since absent interests leave the member out instead of storing null.
    const char* script = R"(
import json, sys
with open(sys.argv[1], 'rb') as f:
    raw = f.read()
value = json.loads(raw.decode('utf-8'))
assert b' ' not in raw, 'not compact'
for scope, entry in value.items():
    print(scope, sorted(entry.keys()))
    for key in ('libraryAdditions', 'libraryRemovals'):
        assert isinstance(entry[key], list), key
    assert isinstance(entry['favoriteStates'], dict)
    if 'interests' in entry:
        assert entry['interests'] == sorted(entry['interests'], key=lambda t: t.encode()), 'unsorted'
        print('interests', entry['interests'])
    print('additions', sorted(entry['libraryAdditions']))
    print('favorites', json.dumps(entry['favoriteStates'], sort_keys=True))
)";
    foundation::Process::Configuration configuration;
    configuration.executable = "/usr/bin/python3";
    configuration.arguments = {"-c", script, file.string()};
    auto result = foundation::Process::run(configuration);
    ASSERT_TRUE(result.termination.succeeded()) << result.error;
    EXPECT_EQ(result.output, kAdaScope +
                                 " ['favoriteStates', 'interests', 'libraryAdditions', 'libraryRemovals']\n"
                                 "interests ['anime', 'sci-fi', 'technology']\n"
                                 "additions ['w/2', 'w1']\n"
                                 "favorites {\"w4\": false}\n" +
                                 kBobScope +
                                 " ['favoriteStates', 'libraryAdditions', 'libraryRemovals']\n"
                                 "additions []\n"
                                 "favorites {\"w5\": true}\n");
}

// The stored map read as a document, then entry by entry: what the one-pass reader must agree with.
ProfileSyncOutbox::Contents readAsDocument(const std::string& text) {
    ProfileSyncOutbox::Contents contents;
    auto document = foundation::tryParseJson(text);
    // A text that is no JSON or no map gives no entries and adds no discarded line; only readWhole
    // tells that something was lost.
    if (!document || !document->is_object()) {
        contents.readWhole = false;
        return contents;
    }
    for (const auto& [scope, entry] : document->items()) {
        // The try stands inside the loop so that a bad entry costs only itself and the entries
        // after it are still read.
        try {
            contents.entries.emplace_back(scope, ProfileSyncOutbox::PendingChanges::fromJSON(entry));
        } catch (const foundation::JsonError& error) {
            contents.readWhole = false;
            contents.discarded.push_back("entry \"" + scope + "\": " + error.what());
        }
    }
    return contents;
}

TEST(ProfileSyncOutboxDecoding, AgreesWithReadingTheDocumentEntryByEntry) {
    // With a scope named twice, the last value decides alone. If it is bad, the scope is dropped
    // although the first value was good; if it is good, the bad first value leaves no discarded
    // line. A reader that goes through the text once must therefore not settle an entry before the
    // map ends. The text with the NUL byte is given its length, 2 + 1 + 8 = 11, because a plain
    // literal would stop at that byte.
    const std::vector<std::string> documents = {
        R"({})",
        R"({"s":{"libraryAdditions":["b","a","a"],"libraryRemovals":null,"favoriteStates":{"x":true,"y":false},"interests":[]}})",
        // A scope named twice keeps its first place and its last value, good or bad.
        R"({"s":{"libraryAdditions":["a"]},"t":{},"s":{"libraryRemovals":["b"]}})",
        R"({"s":{"libraryAdditions":["a"]},"t":{},"s":{"libraryRemovals":[1]}})",
        R"({"s":{"libraryAdditions":[1]},"t":{},"s":{"libraryRemovals":["b"]}})",
        // A member or a favourite named twice: the last one counts.
        R"({"s":{"favoriteStates":{"x":"no"},"favoriteStates":{"x":true}}})",
        R"({"s":{"favoriteStates":{"x":"no","y":true,"x":false}}})",
        R"({"s":{"favoriteStates":{"x":true,"x":{"deep":[1]}}}})",
        R"({"s":{"interests":["a"],"interests":null}})",
        // Wrong kinds at every level, beside a good entry; unknown members are skipped whole.
        R"({"a":[],"b":1,"c":"x","d":null,"e":{"libraryAdditions":{}},"f":{"favoriteStates":[]},"g":{"interests":[["x"]]},"h":{"other":[{"libraryAdditions":1}]},"i":{"libraryRemovals":"x"}})",
        R"({"s":{"libraryAdditions":["a",{"b":[]},"c"]},"t":{"favoriteStates":{"x":[true]}}})",
        // Documents that are not a map, or no JSON.
        R"([])",
        R"("text")",
        R"(null)",
        R"({"s":{}} trailing)",
        R"({"s":{})",
        "{\"s\xff\":{}}",
        "",
        // A NUL byte ends no document: what follows it is not skipped.
        std::string("{}\0{\"s\":{}}", 11),
        std::string(600, '[') + std::string(600, ']'),
        "{\"s\":" + std::string(400, '[') + std::string(400, ']') + "}",
    };
    for (const auto& text : documents) {
        // Cut short because the deeply nested documents run to hundreds of brackets.
        SCOPED_TRACE(text.substr(0, 120));
        auto expected = readAsDocument(text);
        auto actual = ProfileSyncOutbox::decode(Data::fromString(text));
        EXPECT_EQ(actual.readWhole, expected.readWhole);
        // Entries are compared in order as well, so both readers must put the scopes in the same
        // places.
        EXPECT_EQ(actual.entries, expected.entries);
        // When the document as a whole can't be read, the plain reading has no lines to offer, and
        // whatever decode reports is left open. In the other cases the lines must agree word for
        // word.
        if (expected.readWhole || !expected.discarded.empty()) {
            EXPECT_EQ(actual.discarded, expected.discarded);
        }
    }
}

} // namespace
