/*
 * Checks what a saved record looks like when it comes back, which saves are refused, and how the
 * archive decoder answers bad bytes. The RecordStoreTests cases go through database() and state
 * rules shared by the engines under test, while the LocalAssetTests case looks into the local
 * engine's asset folder. The RecordArchiveTests cases need no database: they decode real archives,
 * damaged copies and property lists built byte by byte. The decoder has three outcomes that the
 * cases keep apart: a record, null for a property list that holds none, and RecordArchiveError.
 */
#include "CloudTestSupport.hpp"

#include "Platform/cloud/Operations.hpp"
#include "Platform/cloud/RecordArchive.hpp"
#include "Platform/foundation/Sha256.hpp"

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>

using namespace cloudtest;

namespace {

class RecordStoreTests : public CloudFixture {};
CLOUD_ENGINES(RecordStoreTests);

// Rules of the local engine's asset folder.
class LocalAssetTests : public CloudFixture {};
CLOUD_LOCAL_ENGINE(LocalAssetTests);

TEST_P(RecordStoreTests, EveryValueKindSurvivesSaveFetchAndTheArchive) {
    auto record = Record::make("Marivolt", RecordID("all-kinds"));
    record->setValue("text", "héllo \"world\"");
    // The magnitude is 2^53 + 1, which a double cannot hold: on a way through floating point it
    // would come back as 9007199254740992.
    record->setValue("integer", FieldValue(-9007199254740993LL));
    record->setValue("real", 2.5);
    record->setValue("bytes", Data{0, 1, 2, 255});
    record->setValue("date", Date(123456.75));
    record->setValue("reference", Reference(RecordID("other"), ReferenceAction::deleteSelf));
    record->setValue("texts", std::vector<std::string>{"a", "", "c"});
    record->setValue("references",
                     std::vector<Reference>{Reference(RecordID("x")), Reference(RecordID("y"))});
    record->setValue("empty", FieldValue::List{});
    auto stored = database().save(*record);
    auto fetched = database().record(RecordID("all-kinds"));
    EXPECT_EQ(fetched->fields(), record->fields());
    EXPECT_EQ(fetched->recordType(), "Marivolt");
    EXPECT_EQ(fetched->creationDate(), stored->creationDate());
    EXPECT_EQ(fetched->creatorUserRecordID(), RecordID("_localUser"));
    EXPECT_TRUE(fetched->changedKeys().empty());

    // The archive has to carry more than the fields: without the change tag a restored copy could
    // not be saved over the stored record, as the conflict case shows.
    auto copy = RecordArchive::unarchive(RecordArchive::archive(*fetched));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->fields(), fetched->fields());
    EXPECT_EQ(copy->recordID(), fetched->recordID());
    EXPECT_EQ(copy->recordChangeTag(), fetched->recordChangeTag());
    EXPECT_EQ(copy->modificationDate(), fetched->modificationDate());
}

TEST(RecordArchiveTests, ArchiveDecodingRefusesBrokenBytesAndIgnoresOtherRoots) {
    auto record = Record::make("Marivolt", RecordID("r"));
    record->setValue("title", "x");
    Data good = RecordArchive::archive(*record);
    EXPECT_THROW(RecordArchive::unarchive(Data::fromString("not a property list at all")),
                 RecordArchiveError);
    // A binary property list ends with the trailer that locates its objects, so the first half has
    // lost what decoding starts from.
    Data truncated(good.data(), good.size() / 2);
    EXPECT_THROW(RecordArchive::unarchive(truncated), RecordArchiveError);
    Data flipped = good;
    // Begins after the eight bytes of the bplist00 header, so that the data still looks like a
    // binary property list and the damage lies inside it.
    for (std::size_t i = 8; i < flipped.size(); i += 7)
        flipped.bytes()[i] ^= 0x5a;
    try {
        RecordArchive::unarchive(flipped); // garbage may decode to "no record", never crash
    } catch (const RecordArchiveError&) {
    }
    // A property list that is not a record archive yields no record.
    // A property list that is not a record archive (an empty array) yields no record.
    Data otherRoot{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xa0, 0x08, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0,
                   0,   0,   0,   0,   1,   0,   0,   0,   0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    EXPECT_EQ(RecordArchive::unarchive(otherRoot), nullptr);
}

// A binary property list of nested one-element arrays: object i holds object i + 1 (or, with
// `cycle`, the last one holds the first again).
Data nestedArrays(int depth, bool cycle) {
    // The list is laid out as header, objects, offset table and trailer. For a depth of 4 without
    // a cycle the objects start at 8, 10, 12 and 14, and the table at 15. References take one
    // byte, so the depth must stay within 256; offsets take two, because 200 arrays already put
    // the table at 407.
    Data data = Data::fromString("bplist00");
    std::vector<std::uint16_t> offsets;
    for (int i = 0; i < depth; ++i) {
        offsets.push_back(static_cast<std::uint16_t>(data.size()));
        bool last = i == depth - 1;
        if (last && !cycle) {
            // The low half of the marker byte is the element count: 0xa0 is an empty array, 0xa1
            // an array of one, followed by the number of the object it holds.
            data.bytes().push_back(0xa0);
        } else {
            data.bytes().push_back(0xa1);
            data.bytes().push_back(static_cast<std::uint8_t>(last ? 0 : i + 1));
        }
    }
    std::uint64_t table = data.size();
    for (auto offset : offsets) {
        data.bytes().push_back(static_cast<std::uint8_t>(offset >> 8));
        data.bytes().push_back(static_cast<std::uint8_t>(offset));
    }
    // The 2 and the 1 are the byte widths of an offset and of a reference and must agree with the
    // pushes above. The loop fills in the object count and the table position, most significant
    // byte first; the number of the root object between them stays 0, the first array.
    std::uint8_t trailer[32] = {0, 0, 0, 0, 0, 0, 2, 1};
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(depth) >> (56 - 8 * i));
        trailer[24 + i] = static_cast<std::uint8_t>(table >> (56 - 8 * i));
    }
    data.append(trailer, sizeof trailer);
    return data;
}

TEST(RecordArchiveTests, ArchiveDecodingRefusesDeepNestingAndCyclesBeforeParsing) {
    EXPECT_EQ(RecordArchive::unarchive(nestedArrays(4, false)), nullptr); // shallow: just not a record
    EXPECT_THROW(RecordArchive::unarchive(nestedArrays(200, false)), RecordArchiveError);
    // Three arrays are fewer than the four accepted above, so this refusal is for the cycle 0, 1,
    // 2, 0 and not for depth.
    EXPECT_THROW(RecordArchive::unarchive(nestedArrays(3, true)), RecordArchiveError);
}

// `levels` arrays of `width` references each to the next array, then an empty array: a few
// hundred bytes that the library would expand to width^levels copies.
Data sharedReferenceChain(int levels, int width) {
    // With 5 levels of width 40 the objects end at 8 + 5 * 43 + 1 = 224, and offsets and trailer
    // bring the list to 224 + 12 + 32 = 268 bytes, against 40^5 = 102400000 copies when expanded.
    // The width, the references and the object count are written as single bytes, so none of them
    // may exceed 255.
    Data data = Data::fromString("bplist00");
    std::vector<std::uint16_t> offsets;
    for (int level = 0; level <= levels; ++level) {
        offsets.push_back(static_cast<std::uint16_t>(data.size()));
        if (level == levels) {
            data.bytes().push_back(0xa0);
            break;
        }
        // A count of 15 or more does not fit in the marker: 0xaf says that an integer object with
        // the count follows, and 0x10 introduces one of a single byte.
        data.bytes().insert(data.bytes().end(), {0xaf, 0x10, static_cast<std::uint8_t>(width)});
        data.bytes().insert(data.bytes().end(), static_cast<std::size_t>(width),
                            static_cast<std::uint8_t>(level + 1));
    }
    std::uint64_t table = data.size();
    for (auto offset : offsets) {
        data.bytes().push_back(static_cast<std::uint8_t>(offset >> 8));
        data.bytes().push_back(static_cast<std::uint8_t>(offset));
    }
    std::uint8_t trailer[32] = {0, 0, 0, 0, 0, 0, 2, 1};
    trailer[15] = static_cast<std::uint8_t>(offsets.size());
    for (int i = 0; i < 8; ++i)
        trailer[24 + i] = static_cast<std::uint8_t>(table >> (56 - 8 * i));
    data.append(trailer, sizeof trailer);
    return data;
}

TEST(RecordArchiveTests, ArchiveDecodingRefusesSharedReferencesThatExpandBeforeParsing) {
    // 40^5 arrays from a few hundred bytes: refused at once, not after gigabytes of copies.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(RecordArchive::unarchive(sharedReferenceChain(5, 40)), RecordArchiveError);
    EXPECT_THROW(RecordArchive::unarchive(sharedReferenceChain(2, 40)), RecordArchiveError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(RecordArchive::unarchive(sharedReferenceChain(1, 40)), nullptr); // small: not a record

    // Our writer shares equal scalars but no containers, so a record of many equal values is
    // within the limit.
    auto record = Record::make("Marivolt", RecordID("many"));
    // Both lists are longer than the 40 * 40 = 1600 copies refused above and still decode, so the
    // limit is not on the length of a list. The repeated references are written out one by one;
    // the equal numbers can share one object.
    record->setValue("references", std::vector<Reference>(3000, Reference(RecordID("same"))));
    record->setValue("numbers", std::vector<std::int64_t>(3000, -7));
    auto copy = RecordArchive::unarchive(RecordArchive::archive(*record));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->fields(), record->fields());
}

// Text in a record that is not UTF-8 (or not UTF-16) would be written back as other text or as
// an archive nobody can read; it is refused. Each case breaks one string of a real archive.
TEST(RecordArchiveTests, ArchiveDecodingRefusesTextThatIsNotUnicode) {
    // Each text ends in Q and is used once in the record, so a search of the bytes finds the
    // string that is meant.
    auto record = Record::make("TypeQ", RecordID("NameQ", ZoneID{"ZoneQ", "OwnerQ"}));
    record->setValue("title", "ValueQ");
    record->setValue("asset", Asset("/tmp/AssetQ"));
    record->setValue("texts", std::vector<std::string>{"ElementQ"});
    record->setValue("accented", "\u00e9Q");
    const Data good = RecordArchive::archive(*record);
    ASSERT_TRUE(RecordArchive::unarchive(good));

    // ASCII strings with a byte that is not UTF-8, or a NUL.
    for (const char* marker : {"TypeQ", "NameQ", "ZoneQ", "OwnerQ", "ValueQ", "AssetQ", "ElementQ"}) {
        for (std::uint8_t bad : {0xff, 0x00}) {
            Data broken = good;
            const auto at = broken.view().find(marker);
            ASSERT_NE(at, std::string_view::npos) << marker;
            // Overwrites the last letter in place: for TypeQ that is the byte at + 4. The length
            // stays the same, so offsets and counts remain right and the text is the one thing
            // wrong. 0xff occurs in no UTF-8 text; 0x00 is valid there but is refused as well.
            broken.bytes()[at + std::strlen(marker) - 1] = bad;
            EXPECT_THROW(RecordArchive::unarchive(broken), RecordArchiveError) << marker << " " << int(bad);
        }
    }
    // The UTF-16 string "\u00e9Q": a lone surrogate, and U+0000 (which made the library abort).
    const std::string utf16("\x00\xe9\x00Q", 4);
    // The first unit is replaced and Q stays behind it: 0xd800 then lacks its second half, and
    // 0xdc00 stands without a first.
    for (std::uint16_t unit : {0xd800, 0xdc00, 0x0000}) {
        Data broken = good;
        const auto at = broken.view().find(utf16);
        ASSERT_NE(at, std::string_view::npos);
        broken.bytes()[at] = static_cast<std::uint8_t>(unit >> 8);
        broken.bytes()[at + 1] = static_cast<std::uint8_t>(unit);
        EXPECT_THROW(RecordArchive::unarchive(broken), RecordArchiveError) << unit;
    }
}

TEST(RecordArchiveTests, MutatedArchivesDecodeOrFailCleanly) {
    auto record = Record::make("Marivolt", RecordID("r"));
    record->setValue("title", "x");
    record->setValue("colors", std::vector<std::string>{"red", "blue"});
    record->setValue("author", Reference(RecordID("_u")));
    record->setValue("count", FieldValue(-5));
    const Data good = RecordArchive::archive(*record);
    // The fixed seed gives the same mutations in each run, so a failure can be repeated.
    std::mt19937 random(42);
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        Data bytes = good;
        int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = random() % bytes.size();
            switch (random() % 3) {
            case 0:
                bytes.bytes()[at] = static_cast<std::uint8_t>(random());
                break;
            case 1:
                // Removing or adding a byte shifts what follows, so offsets in the table can point
                // beside their objects; overwriting leaves the layout in place and damages a
                // single value.
                bytes.bytes().erase(bytes.bytes().begin() + static_cast<std::ptrdiff_t>(at));
                break;
            default:
                bytes.bytes().insert(bytes.bytes().begin() + static_cast<std::ptrdiff_t>(at),
                                     static_cast<std::uint8_t>(random()));
                break;
            }
        }
        // A record, null and RecordArchiveError are the accepted results; another exception ends
        // the test as a failure. Whatever does decode to a record must have valid field keys.
        try {
            auto decoded = RecordArchive::unarchive(bytes);
            if (decoded) {
                for (const auto& [key, value] : decoded->fields())
                    EXPECT_TRUE(Record::isValidFieldKey(key));
            }
        } catch (const RecordArchiveError&) {
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}

// The archive a record is stored as holds names of at most 255 bytes: a save of a longer type,
// name or reference target is refused, and nothing unreadable is left behind.
TEST_P(RecordStoreTests, NamesLongerThanTheArchiveHoldsAreRefusedOnSave) {
    // One byte past the limit. The cases put it in the record's name, its type, a single reference
    // and a reference inside a list, so that nested values are seen to be checked too.
    const std::string longName(256, 'n');
    std::vector<std::pair<const char*, RecordPtr>> cases;
    cases.emplace_back("a long record name", Record::make("Marivolt", RecordID(longName)));
    cases.emplace_back("a long record type", Record::make(std::string(256, 'T'), RecordID("long-type")));
    auto reference = Record::make("Marivolt", RecordID("long-reference"));
    reference->setValue("author", Reference(RecordID(longName)));
    cases.emplace_back("a reference to a long name", reference);
    auto references = Record::make("Marivolt", RecordID("long-references"));
    references->setValue("authors",
                         std::vector<Reference>{Reference(RecordID("a")), Reference(RecordID(longName))});
    cases.emplace_back("a list holding a reference to a long name", references);
    for (const auto& [name, record] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(codeOf([&] { database().save(*record); }), Error::Code::invalidArguments);
    }
    // At the limit of 255 both the name and the reference target are accepted and come back whole.
    auto longest = Record::make("Marivolt", RecordID(std::string(255, 'n')));
    longest->setValue("author", Reference(RecordID(std::string(255, 'a'))));
    database().save(*longest);
    EXPECT_EQ(*database().record(RecordID(std::string(255, 'n')))->valueForKey("author"),
              FieldValue(Reference(RecordID(std::string(255, 'a')))));
    EXPECT_EQ(codeOf([&] { database().record(RecordID(longName)); }), Error::Code::unknownItem);
}

TEST_P(RecordStoreTests, FetchOfAMissingRecordFailsWithUnknownItem) {
    EXPECT_EQ(codeOf([&] { database().record(RecordID("nothing")); }), Error::Code::unknownItem);
    // The number is fixed as well as the name, since it appears in text such as "fetched none
    // error 11" in the operations case.
    EXPECT_EQ(static_cast<int>(Error::Code::unknownItem), 11);
    saved("Marivolt", "here", {});
    // The results follow the order of the request, and a name asked for twice is answered twice;
    // the missing one fails alone and the call does not throw.
    auto results = database().records({RecordID("here"), RecordID("gone"), RecordID("here")});
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].second.record);
    ASSERT_TRUE(results[1].second.error);
    EXPECT_EQ(results[1].second.error->code(), Error::Code::unknownItem);
    EXPECT_TRUE(results[2].second.record);
}

TEST_P(RecordStoreTests, ConflictsCarryTheServerRecordAndChangedKeysMerge) {
    auto first = saved("UserProfile", "profile-_localUser", {{"displayName", "A"}, {"bio", "b"}});
    auto secondCopy = database().record(RecordID("profile-_localUser"));
    // Another writer saves first.
    secondCopy->setValue("bio", "new bio");
    database().save(*secondCopy);
    // The stale copy is refused with the server's record attached.
    first->setValue("displayName", "B");
    try {
        database().save(*first);
        FAIL() << "expected a conflict";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::Code::serverRecordChanged);
        ASSERT_TRUE(error.serverRecord());
        EXPECT_EQ(*error.serverRecord()->valueForKey("bio")->string(), "new bio");
        // Re-applying the change to the server's record succeeds and keeps the other writer's field.
        auto retry = error.serverRecord();
        // The server's record carries the current change tag, so setting the wanted field on it
        // and saving it passes the check. The bio is not touched and keeps the other writer's
        // value.
        retry->setValue("displayName", "B");
        auto stored = database().save(*retry);
        EXPECT_EQ(*stored->valueForKey("bio")->string(), "new bio");
        EXPECT_EQ(*stored->valueForKey("displayName")->string(), "B");
    }
    // A record without a change tag cannot overwrite an existing one either.
    EXPECT_EQ(codeOf([&] { saved("UserProfile", "profile-_localUser", {}); }),
              Error::Code::serverRecordChanged);
    // A fetched record deleted meanwhile fails with unknownItem.
    auto fetched = database().record(RecordID("profile-_localUser"));
    // The fetched copy now has the change tag of a record that is gone; saving it reports this and
    // does not create the record again.
    database().deleteRecord(fetched->recordID());
    fetched->setValue("bio", "x");
    EXPECT_EQ(codeOf([&] { database().save(*fetched); }), Error::Code::unknownItem);
}

// Counts the files directly in the folder, without descending into subfolders.
std::size_t storedFiles(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// The local engine's own asset rules (the shared ones are AssetTests'): stored files are
// read-only, and a content goes when no record refers to it any more.
TEST_P(LocalAssetTests, StoredAssetsAreReadOnlyAndRemovedWithTheirLastRecord) {
    auto* engine = database().localEngine();
    auto source = folder / "thumb.jpg";
    // The temporary stream is closed at the end of the statement, so the bytes are written out
    // before the save needs them.
    std::ofstream(source) << "image bytes";
    auto record = Record::make("Thumbnail", RecordID("t1"));
    record->setValue("image", Asset(source));
    record->setValue("frames", FieldValue::List{FieldValue(Asset(source)), FieldValue(Asset(source))});
    auto fetched = database().save(*record);
    // A stored file is named after the SHA-256 of its content, in hexadecimal. Equal contents
    // therefore meet in one file, which is what lets three uses in one record and a second record
    // share it.
    const auto digest = platform::foundation::Sha256::hash(std::string_view("image bytes")).hexString();
    const auto storedFile = engine->assetFolder() / digest;
    ASSERT_TRUE(std::filesystem::exists(storedFile));
    EXPECT_EQ(std::filesystem::status(storedFile).permissions(), std::filesystem::perms::owner_read |
                                                                     std::filesystem::perms::group_read |
                                                                     std::filesystem::perms::others_read);
    EXPECT_EQ(storedFiles(engine->assetFolder()), 1u); // three uses, one copy

    // The same content saved by another record outlives one user of it.
    auto twin = Record::make("Thumbnail", RecordID("t2"));
    twin->setValue("image", Asset(source));
    database().save(*twin);
    auto replacement = folder / "other.jpg";
    std::ofstream(replacement) << "other";
    // Both fields of t1 have to let go of the old content: the image is replaced and the frames
    // are removed. From then on t2 is its last user, and deleting t2 removes the file.
    fetched->setValue("image", Asset(replacement));
    fetched->removeValue("frames");
    database().save(*fetched);
    EXPECT_TRUE(std::filesystem::exists(storedFile)); // t2 still refers to it
    database().deleteRecord(RecordID("t2"));
    EXPECT_FALSE(std::filesystem::exists(storedFile));
    database().deleteRecord(RecordID("t1"));
    EXPECT_EQ(storedFiles(engine->assetFolder()), 0u);
}

// A non-finite real has no JSON form, so the server cannot take one; the local engine refuses it
// alike, and so does a query that compares with one.
TEST_P(RecordStoreTests, NonFiniteRealsAreRefusedByEveryEngine) {
    const double infinity = std::numeric_limits<double>::infinity();
    // Besides the plain reals, an infinity is placed in a date and in a list behind a finite
    // element, so the check must look into both.
    const FieldValue values[] = {FieldValue(std::nan("")), FieldValue(infinity), FieldValue(Date(-infinity)),
                                 FieldValue(FieldValue::List{FieldValue(1.0), FieldValue(infinity)})};
    for (const auto& value : values) {
        auto record = Record::make("Marivolt", RecordID("nan"));
        record->setValue("ratio", value);
        EXPECT_EQ(codeOf([&] { database().save(*record); }), Error::Code::invalidArguments)
            << value.description();
    }
    EXPECT_EQ(codeOf([&] { database().record(RecordID("nan")); }), Error::Code::unknownItem);
    Query query("Marivolt", Predicate::fromFormat("ratio < %@", {FieldValue(infinity)}));
    EXPECT_EQ(codeOf([&] { database().records(query); }), Error::Code::invalidArguments);
}

TEST_P(RecordStoreTests, ModifyReportsPerItemFailuresAndRefusesOversizedRequests) {
    saved("Marivolt", "existing", {});
    auto fresh = Record::make("Marivolt", RecordID("fresh"));
    auto clash = Record::make("Marivolt", RecordID("existing"));
    try {
        // Without the atomic flag the items stand alone: fresh is written, while the clash with
        // the stored record and the deletion of nothing are the two entries in partialErrors,
        // keyed by record ID. Successes are not listed there.
        database().modifyRecords({fresh, clash}, {RecordID("nothing")});
        FAIL() << "expected a partial failure";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::Code::partialFailure);
        ASSERT_EQ(error.partialErrors().size(), 2u);
        EXPECT_EQ(error.partialErrors().at(RecordID("existing"))->code(), Error::Code::serverRecordChanged);
        EXPECT_EQ(error.partialErrors().at(RecordID("nothing"))->code(), Error::Code::unknownItem);
    }
    EXPECT_NO_THROW(database().record(RecordID("fresh")));
    // Atomically, one refusal writes nothing.
    auto another = Record::make("Marivolt", RecordID("another"));
    // The last argument makes the batch atomic. The record another has no fault of its own, so it
    // is given batchRequestFailed, which marks an item held back by a different one.
    auto response =
        database().modifyRecordResults({another, clash}, {}, SavePolicy::ifServerRecordUnchanged, true);
    EXPECT_EQ(response.saveResults[0].second.error->code(), Error::Code::batchRequestFailed);
    EXPECT_EQ(codeOf([&] { database().record(RecordID("another")); }), Error::Code::unknownItem);
    // Every kind of refusal keeps an atomic batch from writing: here a deletion of nothing, after
    // a save and a deletion that would have succeeded.
    response = database().modifyRecordResults({another}, {RecordID("fresh"), RecordID("nothing")},
                                              SavePolicy::ifServerRecordUnchanged, true);
    EXPECT_EQ(response.saveResults[0].second.error->code(), Error::Code::batchRequestFailed);
    EXPECT_EQ(response.deleteResults[0].second->code(), Error::Code::batchRequestFailed);
    EXPECT_EQ(response.deleteResults[1].second->code(), Error::Code::unknownItem);
    EXPECT_EQ(codeOf([&] { database().record(RecordID("another")); }), Error::Code::unknownItem);
    EXPECT_NO_THROW(database().record(RecordID("fresh")));

    std::vector<RecordPtr> many;
    for (int i = 0; i < 401; ++i)
        many.push_back(Record::make("Marivolt"));
    // Refused as a whole: the 401 saves give limitExceeded for the request, not a partialFailure
    // with an error for each record.
    EXPECT_EQ(codeOf([&] { database().modifyRecords(many, {}); }), Error::Code::limitExceeded);
}

TEST_P(RecordStoreTests, OperationsRunInOrderOnTheQueueAndReportThroughTheirCallbacks) {
    // The counts 0 to 4 fix the order of the query: descending with a limit of three gives k4, k3
    // and k2, and the cursor leads on to k1 and k0.
    for (int i = 0; i < 5; ++i)
        saved("SearchIndex", "k" + std::to_string(i), {{"count", FieldValue(i)}});
    std::vector<std::string> events;
    std::mutex mutex;
    auto log = [&](std::string event) {
        // The callbacks may run on another thread than the test, hence the lock. They also hold
        // references to local variables, so events and next may be read without it once
        // waitUntilIdle() has returned, and not before.
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    };
    auto query = std::make_shared<QueryOperation>(Query("SearchIndex", Predicate(), {{"count", false}}));
    query->resultsLimit = 3;
    std::optional<QueryCursor> next;
    query->recordMatchedBlock = [&](const RecordID& id, const RecordResult&) {
        log("match " + id.recordName);
    };
    query->queryResultBlock = [&](const std::optional<QueryCursor>& cursor, const ErrorPtr& error) {
        next = cursor;
        log(error ? "query failed" : "query done");
    };
    auto fetch =
        std::make_shared<FetchRecordsOperation>(std::vector<RecordID>{RecordID("k1"), RecordID("none")});
    fetch->perRecordResultBlock = [&](const RecordID& id, const RecordResult& result) {
        log("fetched " + id.recordName +
            (result.error ? " error " + std::to_string(result.error->codeValue()) : ""));
    };
    fetch->fetchRecordsResultBlock = [&](const ErrorPtr& error) {
        log(error ? "fetch " + Error::codeName(error->code()) : "fetch done");
    };
    auto cancelled = std::make_shared<ModifyRecordsOperation>(std::vector<RecordPtr>{Record::make("X")},
                                                              std::vector<RecordID>{});
    cancelled->modifyRecordsResultBlock = [&](const ErrorPtr& error) {
        log(error ? "modify " + Error::codeName(error->code()) : "modify done");
    };
    // Cancelled before it is added, the operation still takes its turn in the queue and reports
    // operationCancelled through its result block.
    cancelled->cancel();
    database().add(query);
    database().add(fetch);
    database().add(cancelled);
    database().waitUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"match k4", "match k3", "match k2", "query done",
                                                "fetched k1", "fetched none error 11", "fetch partialFailure",
                                                "modify operationCancelled"}));
    ASSERT_TRUE(next);
    EXPECT_EQ(names(database().records(*next)), (std::vector<std::string>{"k1", "k0"}));
}

} // namespace
