// The archive's own reader against the property-list library's: the archives the engine writes
// are read without the library and give the same records; anything else is left to the library,
// so every outcome (record, no record, the error's text) stays what it was. Its writer of the
// wire's text from the same bytes writes what the wire writes of the record it reads.
#include "Platform/cloud/CompactPage.hpp"
#include "Platform/cloud/RecordArchive.hpp"
#include "Platform/cloud/RecordArchiveReader.hpp"
#include "Platform/cloud/Wire.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonTextWriter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace platform::cloud;
namespace foundation = platform::foundation;

namespace {

void expectSameRecord(const Record& a, const Record& b) {
    EXPECT_EQ(a.recordType(), b.recordType());
    EXPECT_EQ(a.recordID(), b.recordID());
    EXPECT_EQ(a.creationDate(), b.creationDate());
    EXPECT_EQ(a.modificationDate(), b.modificationDate());
    EXPECT_EQ(a.creatorUserRecordID(), b.creatorUserRecordID());
    EXPECT_EQ(a.lastModifiedUserRecordID(), b.lastModifiedUserRecordID());
    EXPECT_EQ(a.recordChangeTag(), b.recordChangeTag());
    EXPECT_EQ(a.fields(), b.fields());
    EXPECT_EQ(a.changedKeys(), b.changedKeys());
}

// What a reader made of some bytes: a record, no record, or an error's text.
struct Outcome {
    RecordPtr record;
    std::string error;
};

Outcome outcome(const std::function<RecordPtr()>& read) {
    try {
        return {read(), ""};
    } catch (const RecordArchiveError& error) {
        return {nullptr, error.what()};
    }
}

// Records of every value kind and system field, with text in and beyond the basic plane.
std::vector<RecordPtr> sampleRecords() {
    std::vector<RecordPtr> records;
    auto plain = Record::make("Marivolt", RecordID("wallpaper-000001"));
    plain->storeFetchedValue("title", FieldValue(std::string("Wallpaper 1")));
    plain->storeFetchedValue("categoryIdentifier", FieldValue(std::string("anime")));
    plain->storeFetchedValue("popularityScore", FieldValue(499LL));
    plain->storeFetchedValue("keywords", FieldValue(FieldValue::List{FieldValue(std::string("sunset")),
                                                                     FieldValue(std::string("k3"))}));
    records.push_back(plain);

    auto every = Record::make("Kinds", RecordID("every-kind", ZoneID{"Zone \u00e9", "owner-\U0001F600"}));
    every->storeFetchedValue("text", FieldValue(std::string("h\u00e9llo \u65e5\u672c \U0001F30A \"q\"")));
    every->storeFetchedValue("empty", FieldValue(std::string()));
    every->storeFetchedValue("zero", FieldValue(0LL));
    every->storeFetchedValue("small", FieldValue(200LL));
    every->storeFetchedValue("wide", FieldValue(70000LL));
    every->storeFetchedValue("large", FieldValue(std::numeric_limits<long long>::max()));
    every->storeFetchedValue("negative", FieldValue(-9007199254740993LL));
    every->storeFetchedValue("least", FieldValue(std::numeric_limits<long long>::min()));
    every->storeFetchedValue("real", FieldValue(-2.5e-300));
    every->storeFetchedValue("bytes", FieldValue(Data{0, 1, 2, 255}));
    every->storeFetchedValue("noBytes", FieldValue(Data()));
    every->storeFetchedValue("date", FieldValue(Date(123456.75)));
    every->storeFetchedValue("asset", FieldValue(Asset("/tmp/assets/caf\u00e9.mov")));
    every->storeFetchedValue("reference",
                             FieldValue(Reference(RecordID("other"), ReferenceAction::deleteSelf)));
    every->storeFetchedValue(
        "references", FieldValue(FieldValue::List{FieldValue(Reference(RecordID("x", ZoneID{"z", "o"}))),
                                                  FieldValue(Reference(RecordID("y")))}));
    every->storeFetchedValue("dates",
                             FieldValue(FieldValue::List{FieldValue(Date(1)), FieldValue(Date(-2))}));
    every->storeFetchedValue("noList", FieldValue(FieldValue::List{}));
    Record::SystemFields system;
    system.creationDate = Date(1000.5);
    system.modificationDate = Date(2000.25);
    system.creatorUserRecordID = RecordID("_creator");
    system.lastModifiedUserRecordID = RecordID("_modifier", ZoneID{"users", "_system"});
    system.recordChangeTag = "tag-7";
    every->setSystemFields(system);
    every->setChangedKeys({"text", "date"});
    records.push_back(every);

    // Many fields and a long list: counts past one byte, references past one byte wide.
    auto many = Record::make("Many", RecordID(std::string(255, 'n')));
    for (int i = 0; i < 300; ++i)
        many->storeFetchedValue("field" + std::to_string(i), FieldValue(std::string(i % 40, 'v')));
    many->storeFetchedValue("numbers", FieldValue(FieldValue::List(3000, FieldValue(-7LL))));
    records.push_back(many);
    return records;
}

} // namespace

TEST(RecordArchiveReaderTests, ReadsTheEngineArchivesAsTheLibraryDoes) {
    for (const auto& record : sampleRecords()) {
        SCOPED_TRACE(record->recordType());
        const Data bytes = RecordArchive::archive(*record);
        const RecordPtr fast = RecordArchiveReader::read(bytes.bytes());
        const RecordPtr full = RecordArchive::unarchiveInFull(bytes);
        ASSERT_TRUE(fast) << "the archive's own reader stepped aside";
        ASSERT_TRUE(full);
        expectSameRecord(*fast, *full);
        expectSameRecord(*fast, *record);
    }
}

// Edits of real archives that keep them readable by the library but put them outside the shape
// the archive's writer makes: the library's reading stands.
TEST(RecordArchiveReaderTests, LeavesOtherShapesToTheLibrary) {
    auto record = Record::make("Marivolt", RecordID("r"));
    record->storeFetchedValue("aa", FieldValue(std::string("first")));
    record->storeFetchedValue("bb", FieldValue(std::string("second")));
    record->storeFetchedValue("count", FieldValue(-5LL));
    record->storeFetchedValue("accent", FieldValue(std::string("\u00e9")));
    const Data good = RecordArchive::archive(*record);
    auto edited = [&](std::string_view from, std::string_view to) {
        Data bytes = good;
        const auto at = bytes.view().find(from);
        EXPECT_NE(at, std::string_view::npos) << from;
        for (std::size_t i = 0; i < to.size(); ++i)
            bytes.bytes()[at + i] = static_cast<std::uint8_t>(to[i]);
        return bytes;
    };
    const std::vector<std::pair<const char*, Data>> cases = {
        {"a field key twice", edited("bb", "aa")},
        {"a root key of another name", edited("recordType", "recordTypf")},
        {"another archive format", edited("platform.cloud.record", "platform.cloud.recorc")},
        {"a negative integer's text with a sign", edited("-5", "+5")},
        {"a record name beside a key of another name", edited("owner", "ownex")},
        // The one-unit UTF-16 string made empty: the library reads no property list at all.
        {"an empty UTF-16 string", edited(std::string_view("\x61\x00\xe9", 3), "\x60")},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(RecordArchiveReader::read(bytes.bytes()));
        const Outcome mine = outcome([&] { return RecordArchive::unarchive(bytes); });
        const Outcome library = outcome([&] { return RecordArchive::unarchiveInFull(bytes); });
        EXPECT_EQ(mine.error, library.error);
        ASSERT_EQ(mine.record != nullptr, library.record != nullptr);
        if (mine.record)
            expectSameRecord(*mine.record, *library.record);
    }
}

// A text is taken as it stands only when every byte is ASCII and none is NUL, whatever its length
// and wherever the first other byte stands (the check goes eight bytes at a time).
TEST(RecordArchiveReaderTests, TextsAreTakenOnlyWhenEveryByteIsAsciiWithoutNul) {
    for (std::size_t length = 1; length <= 27; ++length) {
        auto record = Record::make("Marivolt", RecordID("r"));
        record->storeFetchedValue("title", FieldValue(std::string(length, 'Q')));
        const Data good = RecordArchive::archive(*record);
        // The text's object: its marker (an ASCII string and its length) and its bytes.
        std::string marker = length < 15 ? std::string(1, static_cast<char>(0x50 + length))
                                         : std::string{'\x5F', '\x10', static_cast<char>(length)};
        const auto found = good.view().find(marker + std::string(length, 'Q'));
        ASSERT_NE(found, std::string_view::npos);
        const auto start = found + marker.size();
        for (std::size_t at = 0; at < length; ++at)
            for (const std::uint8_t byte : {0x00, 0x01, 0x7F, 0x80, 0xC3, 0xFF}) {
                SCOPED_TRACE(testing::Message() << "length " << length << ", byte " << int(byte) << " at " << at);
                Data bytes = good;
                bytes.bytes()[start + at] = byte;
                const RecordPtr fast = RecordArchiveReader::read(bytes.bytes());
                if (byte == 0x00 || byte > 0x7F) {
                    EXPECT_FALSE(fast);
                    continue;
                }
                ASSERT_TRUE(fast);
                std::string expected(length, 'Q');
                expected[at] = static_cast<char>(byte);
                ASSERT_TRUE(fast->valueForKey("title") && fast->valueForKey("title")->string());
                EXPECT_EQ(*fast->valueForKey("title")->string(), expected);
                const RecordPtr full = RecordArchive::unarchiveInFull(bytes);
                ASSERT_TRUE(full);
                expectSameRecord(*fast, *full);
            }
    }
}

// Random edits of the sample archives: whatever the archive's own reader takes, the library reads
// as the same record, and unarchive's outcome is the library's for every input.
TEST(RecordArchiveReaderTests, MutatedArchivesReadAsTheLibraryReadsThem) {
    std::mt19937 random(7);
    int takenFast = 0, leftToLibrary = 0;
    for (const auto& record : sampleRecords()) {
        const Data good = RecordArchive::archive(*record);
        for (int round = 0; round < 1500; ++round) {
            Data bytes = good;
            const int edits = 1 + static_cast<int>(random() % 3);
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = random() % bytes.size();
                switch (random() % 4) {
                case 0:
                    bytes.bytes()[at] = static_cast<std::uint8_t>(random());
                    break;
                case 1:
                    bytes.bytes()[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                    break;
                case 2:
                    bytes.bytes().erase(bytes.bytes().begin() + static_cast<std::ptrdiff_t>(at));
                    break;
                default:
                    bytes.bytes().insert(bytes.bytes().begin() + static_cast<std::ptrdiff_t>(at),
                                         static_cast<std::uint8_t>(random()));
                    break;
                }
            }
            const RecordPtr fast = RecordArchiveReader::read(bytes.bytes());
            const Outcome library = outcome([&] { return RecordArchive::unarchiveInFull(bytes); });
            if (fast) {
                ++takenFast;
                ASSERT_TRUE(library.record) << "taken here, refused by the library: " << library.error;
                expectSameRecord(*fast, *library.record);
            } else {
                ++leftToLibrary;
            }
            const Outcome mine = outcome([&] { return RecordArchive::unarchive(bytes); });
            ASSERT_EQ(mine.error, library.error);
            ASSERT_EQ(mine.record != nullptr, library.record != nullptr);
        }
    }
    // Both paths were exercised: some edits keep the shape (a changed letter), most break it.
    EXPECT_GT(takenFast, 0);
    EXPECT_GT(leftToLibrary, 0);
}

namespace {

// Assets as the record server names them on the wire.
wire::AssetCoding namingCoding() {
    wire::AssetCoding coding;
    coding.encode = [](const Asset& asset) {
        return wire::Json{{"sha256", asset.fileURL.filename().string()}, {"size", 1}};
    };
    return coding;
}

// The record the engines hand out for some desired keys: a new record with the stored one's
// system fields and the desired values.
RecordPtr trimmed(const RecordPtr& record, const DesiredKeys& desiredKeys) {
    if (!desiredKeys)
        return record;
    auto out = Record::make(record->recordType(), record->recordID());
    out->setSystemFields(record->systemFields());
    for (const auto& key : *desiredKeys)
        if (const auto* value = record->valueForKey(key))
            out->storeFetchedValue(key, *value);
    return out;
}

// What write() puts after a member already written, or nullopt when it declined (having written
// nothing).
std::optional<std::string> writtenFromBytes(const Data& bytes, const DesiredKeys& desiredKeys, bool escapeSlashes,
                                            const wire::AssetCoding* coding) {
    foundation::JsonTextWriter out(escapeSlashes);
    out.beginArray();
    out.string("before");
    const std::string before = out.text();
    if (!RecordArchiveReader::write(bytes.bytes(), desiredKeys, out, coding)) {
        EXPECT_EQ(out.text(), before) << "declined after writing";
        return std::nullopt;
    }
    out.endArray();
    return out.text();
}

std::string writtenFromRecord(const Record& record, bool escapeSlashes, const wire::AssetCoding* coding) {
    foundation::JsonTextWriter out(escapeSlashes);
    out.beginArray();
    out.string("before");
    wire::writeRecord(out, record, coding);
    out.endArray();
    return out.text();
}

// The same for a compact page: what writeCompact appends after a record already on the page (the
// whole page, finished), or nullopt when it declined (having appended nothing).
std::optional<std::string> compactFromBytes(const Data& bytes, const DesiredKeys& desiredKeys,
                                            const wire::AssetCoding* coding) {
    std::string page;
    wire::CompactPageWriter out(page);
    out.record(Record(std::string("Before"), RecordID("before")), nullptr);
    const std::string before = page;
    if (!RecordArchiveReader::writeCompact(bytes.bytes(), desiredKeys, out, coding)) {
        EXPECT_EQ(page, before) << "declined after appending";
        return std::nullopt;
    }
    out.finish(std::nullopt);
    return page;
}

std::string compactFromRecord(const Record& record, const wire::AssetCoding* coding) {
    std::string page;
    wire::CompactPageWriter out(page);
    out.record(Record(std::string("Before"), RecordID("before")), nullptr);
    out.record(record, coding);
    out.finish(std::nullopt);
    return page;
}

} // namespace

// The record server writes query pages straight from the stored archives: the text is the
// wire's text of the record the engine would have handed out, for every value kind, identifier,
// system field, desired-key trim and slash escape.
TEST(RecordArchiveReaderTests, WritesTheWiresTextOfTheRecordItReads) {
    const auto coding = namingCoding();
    const std::vector<DesiredKeys> trims = {
        std::nullopt, std::vector<std::string>{},
        std::vector<std::string>{"title", "date", "missing", "references", "asset", "title", "field7"}};
    for (const auto& record : sampleRecords()) {
        SCOPED_TRACE(record->recordType());
        const Data bytes = RecordArchive::archive(*record);
        const RecordPtr read = RecordArchiveReader::read(bytes.bytes());
        ASSERT_TRUE(read);
        for (std::size_t t = 0; t < trims.size(); ++t) {
            SCOPED_TRACE(t);
            for (bool escapeSlashes : {false, true}) {
                auto direct = writtenFromBytes(bytes, trims[t], escapeSlashes, &coding);
                ASSERT_TRUE(direct) << "declined an archive the engine wrote";
                EXPECT_EQ(*direct, writtenFromRecord(*trimmed(read, trims[t]), escapeSlashes, &coding));
            }
            // And the compact page's bytes are those of the same record.
            auto compact = compactFromBytes(bytes, trims[t], &coding);
            ASSERT_TRUE(compact) << "declined an archive the engine wrote";
            EXPECT_EQ(*compact, compactFromRecord(*trimmed(read, trims[t]), &coding));
        }
    }
    // An asset with no coding to name it is the record path's to refuse.
    const Data withAsset = RecordArchive::archive(*sampleRecords()[1]);
    EXPECT_FALSE(writtenFromBytes(withAsset, std::nullopt, false, nullptr));
    EXPECT_TRUE(writtenFromBytes(withAsset, std::vector<std::string>{"text"}, false, nullptr));
    EXPECT_FALSE(compactFromBytes(withAsset, std::nullopt, nullptr));
    EXPECT_TRUE(compactFromBytes(withAsset, std::vector<std::string>{"text"}, nullptr));
}

// Random edits of the sample archives: the text (and the compact page) is written exactly when the
// archive's own reader takes the bytes, and is then the wire's form of what it read.
TEST(RecordArchiveReaderTests, MutatedArchivesAreWrittenExactlyWhenTheyAreRead) {
    const auto coding = namingCoding();
    std::mt19937 random(11);
    int written = 0, declined = 0;
    for (const auto& record : sampleRecords()) {
        const Data good = RecordArchive::archive(*record);
        for (int round = 0; round < 600; ++round) {
            Data bytes = good;
            const std::size_t at = random() % bytes.size();
            if (random() % 2)
                bytes.bytes()[at] = static_cast<std::uint8_t>(random());
            else
                bytes.bytes()[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            const RecordPtr read = RecordArchiveReader::read(bytes.bytes());
            const auto direct = writtenFromBytes(bytes, std::nullopt, false, &coding);
            ASSERT_EQ(direct.has_value(), read != nullptr) << "round " << round;
            if (!read) {
                EXPECT_FALSE(compactFromBytes(bytes, std::nullopt, &coding)) << "round " << round;
                ++declined;
                continue;
            }
            ++written;
            ASSERT_EQ(*direct, writtenFromRecord(*read, false, &coding)) << "round " << round;
            const auto compact = compactFromBytes(bytes, std::nullopt, &coding);
            ASSERT_TRUE(compact) << "round " << round;
            ASSERT_EQ(*compact, compactFromRecord(*read, &coding)) << "round " << round;
        }
    }
    EXPECT_GT(written, 0);
    EXPECT_GT(declined, 0);
}

// The keys of a page's records are judged once for each place they hold: a key that differs from
// the valid one judged at its place before, in any single byte, at any length, is judged again
// and declined when it is no field key, however many records held the valid one there.
TEST(RecordArchiveReaderTests, AKeyUnlikeTheOneJudgedAtItsPlaceBeforeIsJudgedAgain) {
    struct Case {
        std::string valid, invalid;
    };
    const std::vector<Case> cases = {
        {"ab", "a-"},
        {"abc", "a-c"},
        {"abcdefg", "abc-efg"},
        {"abcdefgh", "abcdefg-"},
        {"abcdefghij", "abcde-ghij"},
        {"abcdefghijklmnop", "abcdefgh-jklmnop"},
        {"categoryIdentifier", "categoryIdent-fier"},
        {"recordIDs", "recordID"},          // reserved
        {"creationDates", "creationDate"},  // reserved, the valid one longer
        {"k" + std::string(40, 'x'), "k" + std::string(20, 'x') + "." + std::string(19, 'x')},
        {"title", "9itle"},
        {"x", ""},
    };
    const auto archiveWith = [](const std::string& key) {
        auto record = Record::make("Marivolt", RecordID("wallpaper-000001"));
        record->storeFetchedValue(key, FieldValue(std::string("value")));
        record->storeFetchedValue("zzLast", FieldValue(1LL));
        return RecordArchive::archive(*record);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.valid + " then " + c.invalid);
        const Data valid = archiveWith(c.valid);
        const Data invalid = archiveWith(c.invalid);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(compactFromBytes(valid, std::nullopt, nullptr));
        EXPECT_FALSE(compactFromBytes(invalid, std::nullopt, nullptr));
        EXPECT_FALSE(writtenFromBytes(invalid, std::nullopt, false, nullptr));
        EXPECT_FALSE(RecordArchiveReader::read(invalid.bytes()));
        // And the valid key is taken again after the refusal.
        EXPECT_TRUE(compactFromBytes(valid, std::nullopt, nullptr));
    }
}
