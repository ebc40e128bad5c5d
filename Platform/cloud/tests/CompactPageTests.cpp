// The compact query page: what the server writes the client reads back as the same records the
// JSON answer gives, and a body that is not the writer's (cut short, of another version, a length
// or count past its end, a value no record holds) is refused with what is wrong.
#include "Platform/cloud/CompactPage.hpp"
#include "Platform/cloud/Wire.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonTextWriter.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace platform::cloud;
namespace foundation = platform::foundation;

namespace {

wire::AssetCoding assetCoding() {
    wire::AssetCoding coding;
    coding.encode = [](const Asset& asset) {
        return wire::Json{{"sha256", std::string(64, 'a')}, {"size", asset.fileURL.string().size()}};
    };
    coding.decode = [](const std::string& digest, std::uint64_t size) {
        return Asset("/store/" + digest.substr(0, 4) + "/" + std::to_string(size));
    };
    return coding;
}

// Records as a server hands them out: one bare, one with every value kind and system field, one
// in a zone of its own holding changed keys.
std::vector<RecordPtr> records() {
    std::vector<RecordPtr> out;
    out.push_back(Record::make("Marivolt", RecordID("plain")));

    auto every = Record::make("Kinds", RecordID("every/kind", ZoneID{"zone/1", "owner \u00e9"}));
    every->storeFetchedValue("asset", FieldValue(Asset("/tmp/a/b.mov")));
    every->storeFetchedValue("bytes", FieldValue(Data{0, 1, 254, 255, 0}));
    every->storeFetchedValue("date", FieldValue(Date(-1.5)));
    every->storeFetchedValue("empty", FieldValue(FieldValue::List{}));
    every->storeFetchedValue("integer", FieldValue(std::numeric_limits<long long>::min()));
    every->storeFetchedValue("list", FieldValue(FieldValue::List{FieldValue(Reference(RecordID("x"))),
                                                                 FieldValue(Reference(RecordID("y")))}));
    every->storeFetchedValue("positive", FieldValue(9007199254740993LL));
    every->storeFetchedValue("real", FieldValue(0.1));
    every->storeFetchedValue(
        "reference", FieldValue(Reference(RecordID("t", ZoneID{"z", "o"}), ReferenceAction::deleteSelf)));
    every->storeFetchedValue("text", FieldValue(std::string("h\u00e9llo/\"w\"\n\t\u65e5 \U0001F30A \x01")));
    every->storeFetchedValue("texts", FieldValue(FieldValue::List{FieldValue("a"), FieldValue(""), FieldValue("c")}));
    every->storeFetchedValue("tiny", FieldValue(-4.9e-324));
    every->storeFetchedValue("zero", FieldValue(std::string()));
    Record::SystemFields system;
    system.creationDate = Date(1000.25);
    system.modificationDate = Date(2000);
    system.creatorUserRecordID = RecordID("_c");
    system.lastModifiedUserRecordID = RecordID("_m", ZoneID{"u", "_s"});
    system.recordChangeTag = "7/8";
    every->setSystemFields(system);
    out.push_back(every);

    auto changed = Record::make("Marivolt", RecordID("changed", ZoneID{"_defaultZone", "someone"}));
    changed->storeFetchedValue("title", FieldValue("T"));
    changed->setChangedKeys({"title", "gone"});
    Record::SystemFields tagOnly;
    tagOnly.recordChangeTag = "";
    changed->setSystemFields(tagOnly);
    out.push_back(changed);
    return out;
}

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

std::string compact(const std::vector<RecordPtr>& page, const std::optional<std::string>& cursor) {
    const auto coding = assetCoding();
    std::string body;
    wire::CompactPageWriter writer(body);
    for (const auto& record : page)
        writer.record(*record, &coding);
    writer.finish(cursor);
    return body;
}

// The error text a body is refused with, or "" when it is read.
std::string refusal(std::string_view body) {
    const auto coding = assetCoding();
    wire::StreamedPage page;
    page.records.push_back(Record::make("Stale"));
    try {
        wire::readCompactPage(body, page, &coding);
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::Code::invalidArguments) << error.localizedDescription();
        EXPECT_TRUE(page.records.empty() && !page.cursor) << "a refused page is left empty";
        return error.localizedDescription();
    }
    return {};
}

// Bytes of a body built by hand, for the forms the writer never makes.
struct Bytes {
    std::string out;
    Bytes& raw(std::string_view bytes) {
        out.append(bytes);
        return *this;
    }
    Bytes& byte(std::uint8_t value) {
        out.push_back(static_cast<char>(value));
        return *this;
    }
    Bytes& number(std::uint64_t value) {
        do {
            std::uint8_t low = value & 0x7F;
            value >>= 7;
            byte(value ? low | 0x80 : low);
        } while (value);
        return *this;
    }
    Bytes& text(std::string_view value) {
        number(value.size());
        return raw(value);
    }
    Bytes& fixed(std::uint64_t value, int width = 8) {
        for (int i = 0; i < width; ++i)
            byte(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    // The page's head: the mark, the version and the record count.
    static Bytes head(std::uint32_t count, std::uint8_t version = 1) {
        Bytes b;
        b.raw("MVRP").byte(version).fixed(count, 4);
        return b;
    }
    // A record's opening: type "T", name "r" in the default zone, no system fields.
    Bytes& recordHead(std::uint8_t presence = 0) { return text("T").text("r").byte(0).byte(presence); }
    Bytes& noCursor() { return byte(0); }
};

// One record with one field of the given value bytes.
std::string oneField(std::string_view key, const std::function<void(Bytes&)>& value) {
    Bytes b = Bytes::head(1);
    b.recordHead().number(1).text(key);
    value(b);
    return b.noCursor().out;
}

// A page of records, each holding an int64 field under each of its keys, in the order given.
std::string keyed(const std::vector<std::vector<std::string_view>>& records) {
    Bytes b = Bytes::head(static_cast<std::uint32_t>(records.size()));
    for (const auto& keys : records) {
        b.recordHead().number(keys.size());
        for (const auto key : keys)
            b.text(key).byte(2).fixed(1);
    }
    return b.noCursor().out;
}

} // namespace

// Every value kind, zones and system fields read back as written, and the same records as the
// page's JSON gives: the server's record written both ways, the client's reading of each.
TEST(CompactPageTests, RecordsReadBackAsTheJsonAnswerGivesThem) {
    const auto coding = assetCoding();
    const auto page = records();
    for (const std::optional<std::string>& cursor : {std::optional<std::string>(), std::optional<std::string>("c/1")}) {
        wire::StreamedPage read;
        wire::readCompactPage(compact(page, cursor), read, &coding);
        ASSERT_EQ(read.records.size(), page.size());
        EXPECT_EQ(read.cursor, cursor);
        for (std::size_t i = 0; i < page.size(); ++i) {
            SCOPED_TRACE(page[i]->recordID().recordName);
            foundation::JsonTextWriter json(false);
            wire::writeRecord(json, *page[i], &coding);
            const auto fromJson = wire::decodeRecord(foundation::parseJson(json.take()), &coding);
            expectSameRecord(*read.records[i], *fromJson);
        }
    }
    wire::StreamedPage empty;
    wire::readCompactPage(compact({}, std::nullopt), empty, &coding);
    EXPECT_TRUE(empty.records.empty());
    EXPECT_FALSE(empty.cursor);
}

// What the JSON writer cannot send the compact writer refuses too, leaving the page as it was.
TEST(CompactPageTests, TheWriterRefusesWhatJsonCannotCarryAndLeavesNothingOfTheRecord) {
    const auto coding = assetCoding();
    auto infinite = Record::make("T", RecordID("r"));
    infinite->storeFetchedValue("real", FieldValue(std::numeric_limits<double>::infinity()));
    auto asset = Record::make("T", RecordID("a"));
    asset->storeFetchedValue("file", FieldValue(Asset("/x")));
    std::string body;
    wire::CompactPageWriter writer(body);
    writer.record(*records()[0], &coding);
    const std::string before = body;
    EXPECT_THROW(writer.record(*infinite, &coding), Error);
    EXPECT_THROW(writer.record(*asset, nullptr), Error);
    EXPECT_EQ(body, before);
    writer.finish(std::nullopt);
    wire::StreamedPage read;
    wire::readCompactPage(body, read, &coding);
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0]->recordID().recordName, "plain");
}

// Every prefix of a page is refused as cut short, and every byte more as trailing.
TEST(CompactPageTests, EveryTruncationAndTrailingByteIsRefused) {
    const std::string body = compact(records(), "cursor");
    for (std::size_t size = 0; size < body.size(); ++size) {
        const std::string text = refusal(std::string_view(body).substr(0, size));
        ASSERT_FALSE(text.empty()) << "a page cut to " << size << " bytes was read";
        EXPECT_TRUE(text.find("truncated") != std::string::npos || text.find("past its end") != std::string::npos)
            << size << ": " << text;
    }
    EXPECT_EQ(refusal(body), "");
    EXPECT_NE(refusal(body + '\0').find("1 bytes after its end"), std::string::npos);
}

// The cursor found by the lengths alone (to ask for the next page while this one is read) is the
// one the reader takes, and no cursor at all wherever the lengths do not lead to one.
TEST(CompactPageTests, TheCursorFoundAheadIsTheOneThePageIsReadWith) {
    const auto page = records(); // every value kind, lists, named zones, system fields, changed keys
    for (const auto& [records, cursor] :
         std::vector<std::pair<std::vector<RecordPtr>, std::optional<std::string>>>{
             {page, "c/1"}, {page, std::nullopt}, {{}, "only a cursor"}, {{}, std::nullopt}}) {
        const std::string body = compact(records, cursor);
        const auto found = wire::compactPageCursor(body);
        EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, cursor);
    }
    const std::string body = compact(page, "cursor");
    for (std::size_t size = 0; size < body.size(); ++size)
        ASSERT_FALSE(wire::compactPageCursor(std::string_view(body).substr(0, size))) << size;
    EXPECT_FALSE(wire::compactPageCursor(body + '\0'));
    std::string otherVersion = body;
    otherVersion[4] = 2;
    EXPECT_FALSE(wire::compactPageCursor(otherVersion));
    EXPECT_FALSE(wire::compactPageCursor("MVRP\x01\xff\xff\xff\xff\x01\x01c"));
}

TEST(CompactPageTests, MalformedBodiesAreRefusedWithWhatIsWrong) {
    struct Case {
        const char* name;
        std::string body;
        const char* expected;
    };
    const auto nan = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN());
    const std::vector<Case> cases = {
        {"empty", "", "truncated in its header"},
        {"another mark", "MVRQ\x01\0\0\0\0\0", "does not begin with its mark"},
        {"JSON", R"({"records":[]})", "does not begin with its mark"},
        {"another version", Bytes::head(0, 2).noCursor().out, "is of version 2, not 1"},
        {"version zero", Bytes::head(0, 0).noCursor().out, "is of version 0, not 1"},
        {"more records than bytes", Bytes::head(0xFFFFFFFF).noCursor().out, "record count of 4294967295"},
        {"a record missing", Bytes::head(2).recordHead().number(0).noCursor().out, "record count of 2 that runs past"},
        {"a type past the end", Bytes::head(1).number(1000).raw(std::string(20, 'T')).out, "record type of 1000 bytes"},
        {"a length past 64 bits", Bytes::head(1).raw(std::string(10, '\xFF')).byte(1).out, "past 64 bits"},
        {"an empty type", Bytes::head(1).text("").text("r").byte(0).byte(0).number(0).noCursor().out,
         "empty record type"},
        {"an empty name", Bytes::head(1).text("T").text("").byte(0).byte(0).number(0).noCursor().out,
         "empty record name"},
        {"an unknown zone form", Bytes::head(1).text("T").text("r").byte(2).byte(0).number(0).noCursor().out,
         "unknown zone form 2"},
        {"an empty zone owner",
         Bytes::head(1).text("T").text("r").byte(1).text("z").text("").byte(0).number(0).noCursor().out,
         "empty zone owner"},
        {"a type not UTF-8", Bytes::head(1).text("\xC0\xAF").text("r").byte(0).byte(0).number(0).noCursor().out,
         "record type that is not UTF-8"},
        {"unknown presence bits", Bytes::head(1).recordHead(64).number(0).noCursor().out, "unknown presence bits 64"},
        {"a non-finite date", Bytes::head(1).recordHead(1).fixed(nan).number(0).noCursor().out,
         "non-finite creation date"},
        {"more fields than bytes", Bytes::head(1).recordHead().number(1u << 20).noCursor().out,
         "field count of 1048576"},
        {"a reserved key", oneField("recordID", [](Bytes& b) { b.byte(2).fixed(1); }), "\"recordID\", which is not a field key"},
        {"a key with a space", oneField("a b", [](Bytes& b) { b.byte(2).fixed(1); }), "which is not a field key"},
        {"an empty key", oneField("", [](Bytes& b) { b.byte(2).fixed(1); }), "\"\", which is not a field key"},
        {"a bad key where the record before held a good one",
         [] {
             Bytes b = Bytes::head(2);
             b.recordHead().number(1).text("ab").byte(2).fixed(1);
             b.recordHead().number(1).text("a-").byte(2).fixed(1);
             return b.noCursor().out;
         }(),
         "\"a-\", which is not a field key"},
        {"an unknown kind", oneField("a", [](Bytes& b) { b.byte(9); }), "unknown value kind 9"},
        {"kind zero", oneField("a", [](Bytes& b) { b.byte(0); }), "unknown value kind 0"},
        {"a string not UTF-8", oneField("a", [](Bytes& b) { b.byte(1).text("\xED\xA0\x80"); }),
         "string value that is not UTF-8"},
        {"a non-finite real", oneField("a", [](Bytes& b) { b.byte(3).fixed(nan); }), "non-finite real value"},
        {"an int64 cut short", oneField("a", [](Bytes& b) { b.byte(2).fixed(1, 4); }), "truncated in its int64 value"},
        {"bytes past the end", oneField("a", [](Bytes& b) { b.byte(4).number(100).raw("xy"); }),
         "bytes value of 100 bytes"},
        {"a short digest", oneField("a", [](Bytes& b) { b.byte(6).text("abc").number(1); }),
         "asset digest that is not 64"},
        {"an upper-case digest", oneField("a", [](Bytes& b) { b.byte(6).text(std::string(64, 'A')).number(1); }),
         "asset digest that is not 64"},
        {"an asset size past 63 bits",
         oneField("a", [](Bytes& b) { b.byte(6).text(std::string(64, 'a')).number(std::uint64_t{1} << 63); }),
         "asset size past 63 bits"},
        {"an unknown reference action", oneField("a", [](Bytes& b) { b.byte(7).text("t").byte(0).byte(2); }),
         "unknown reference action 2"},
        {"a list in a list", oneField("a", [](Bytes& b) { b.byte(8).number(1).byte(8).number(0); }),
         "list inside a list"},
        {"a list longer than its bytes", oneField("a", [](Bytes& b) { b.byte(8).number(1000).byte(2); }),
         "list length of 1000"},
        {"a list of mixed kinds",
         oneField("a", [](Bytes& b) { b.byte(8).number(2).byte(2).fixed(1).byte(1).text("x"); }),
         "holds a value a record cannot"},
        {"keys out of order",
         Bytes::head(1).recordHead().number(2).text("b").byte(2).fixed(1).text("a").byte(2).fixed(2).noCursor().out,
         "the field \"a\" out of key order"},
        {"a repeated key",
         Bytes::head(1).recordHead().number(2).text("a").byte(2).fixed(1).text("a").byte(2).fixed(2).noCursor().out,
         "the field \"a\" out of key order"},
        // A key's order is judged again whenever the key at its place or the place before
        // differs from the record before's.
        {"keys out of order after a record whose first key differed", keyed({{"b", "c"}, {"d", "c"}}),
         "the field \"c\" out of key order"},
        {"keys out of order after a record whose second key differed", keyed({{"b", "c"}, {"b", "a"}}),
         "the field \"a\" out of key order"},
        {"a repeated key after a record whose keys were in order",
         keyed({{"a", "b", "c"}, {"a"}, {"a", "b", "b"}}), "the field \"b\" out of key order"},
        {"a changed key that is no key",
         Bytes::head(1).recordHead(32).number(1).text("9x").number(0).noCursor().out, "\"9x\", which is not a field key"},
        {"an unknown cursor flag", Bytes::head(0).byte(2).out, "unknown cursor flag 2"},
        {"an empty cursor", Bytes::head(0).byte(1).text("").out, "empty cursor"},
        {"a cursor past the end", Bytes::head(0).byte(1).number(50).raw("c").out, "cursor of 50 bytes"},
        {"an asset with no coding here", "", "an asset cannot be taken here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        if (std::string_view(c.name) == "an asset with no coding here") {
            const std::string body = oneField("a", [](Bytes& b) { b.byte(6).text(std::string(64, 'a')).number(1); });
            wire::StreamedPage page;
            try {
                wire::readCompactPage(body, page, nullptr);
            } catch (const Error& error) {
                text = error.localizedDescription();
            }
        } else {
            text = refusal(c.body);
        }
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
    // Records whose keys change place by place from one to the next, each in order, are read.
    EXPECT_EQ(refusal(keyed({{"a", "b"}, {"a", "b"}, {"a", "c"}, {"b", "c"}, {"b"}, {"b", "c", "d"}})), "");
    // A body over the reader's limit is refused before a byte of it is read.
    std::string huge = compact({}, std::nullopt);
    huge.resize(wire::kMaximumCompactPageBytes + 1);
    EXPECT_NE(refusal(huge).find("larger than 67108864 bytes"), std::string::npos);
}

// Texts are taken as UTF-8 wherever in them a byte past ASCII falls (the reader passes ASCII
// texts by whole words and their tail): a stray byte is refused at every length and place, a
// two-byte character is read back as it was written.
TEST(CompactPageTests, TextsAreJudgedAsUtf8WhereverTheirFirstByteBeyondAsciiFalls) {
    for (std::size_t length = 1; length <= 26; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            SCOPED_TRACE("length " + std::to_string(length) + ", at " + std::to_string(at));
            for (const char stray : {'\xFF', '\x80', '\xC3'}) {
                std::string text(length, 'a');
                text[at] = stray;
                EXPECT_NE(refusal(oneField("a", [&](Bytes& b) { b.byte(1).text(text); })).find("not UTF-8"),
                          std::string::npos);
                EXPECT_NE(refusal(Bytes::head(1).text("T").text(text).byte(0).byte(0).number(0).noCursor().out)
                              .find("record name that is not UTF-8"),
                          std::string::npos);
            }
            if (at + 1 < length) {
                std::string text(length, 'a');
                text[at] = '\xC3';
                text[at + 1] = '\xA9';
                const std::string body = oneField("a", [&](Bytes& b) { b.byte(1).text(text); });
                wire::StreamedPage page;
                wire::readCompactPage(body, page);
                ASSERT_EQ(page.records.size(), 1u);
                const auto* read = page.records[0]->valueForKey("a");
                ASSERT_TRUE(read && read->string());
                EXPECT_EQ(*read->string(), text);
            }
        }
    }
}

TEST(CompactPageTests, AcceptAndContentTypeAreMatchedAsMediaTypes) {
    const std::string type(wire::kCompactPageType);
    for (const std::string& accept :
         {type, type + ", application/json;q=0.5", "application/json, " + type, std::string(" APPLICATION/VND.marivolt.record-PAGE ;q=1"),
          "text/plain,\t" + type + "\t"})
        EXPECT_TRUE(wire::acceptsCompactPage(accept)) << accept;
    for (const std::string& accept : {std::string(), std::string("application/json"), std::string("*/*"),
                                      type + "s", "x" + type, std::string("application/vnd.marivolt")})
        EXPECT_FALSE(wire::acceptsCompactPage(accept)) << accept;
    EXPECT_TRUE(wire::isCompactPageType(type + "; charset=binary"));
    EXPECT_FALSE(wire::isCompactPageType("application/json"));
}
