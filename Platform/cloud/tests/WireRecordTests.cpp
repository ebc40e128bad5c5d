// A query page's records travel as text written straight from the records and are read from the
// nodes of one JsonDocument: the bytes, the records and the errors are those of the `Json` forms
// (encodeRecord and writeJson, parseJson and decodeRecord) that every other answer uses.
#include "Platform/cloud/CompactPage.hpp"
#include "Platform/cloud/Wire.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonDocument.hpp"
#include "Platform/foundation/JsonStream.hpp"
#include "Platform/foundation/JsonTextWriter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace platform::cloud;
namespace foundation = platform::foundation;

namespace {

// Gives a coding that touches no file: the digest is the same 64 letters for any asset, and the
// size is the length of its path. "/tmp/a/b.mov" has 12 characters, so it encodes with size 12 and
// decodes to "/store/aaaa/12". An asset therefore does not come back with its first path, and
// tests must compare two decodings with each other, not a decoding with the original.
wire::AssetCoding assetCoding() {
    wire::AssetCoding coding;
    coding.encode = [](const Asset& asset) {
        return wire::Json{{"sha256", std::string(64, 'a')}, {"size", asset.fileURL.string().size()}};
    };
    coding.decode = [](const std::string& digest, std::uint64_t size) {
        // substr stops at the end of a short text, so a digest such as "00" gives "/store/00/1"
        // here instead of throwing.
        return Asset("/store/" + digest.substr(0, 4) + "/" + std::to_string(size));
    };
    return coding;
}

// Builds new records on each call, so a test may alter what it gets. The order matters: the page
// test takes index 0 as the record without fields and index 1 as the one holding the many kinds of
// value.
std::vector<RecordPtr> wireRecords() {
    std::vector<RecordPtr> out;
    out.push_back(Record::make("Marivolt", RecordID("plain")));

    // The slashes in the record and zone names make the two slash settings of the writer give
    // different text, and the accented owner puts a character beyond ASCII in an identifier.
    auto every = Record::make("Kinds", RecordID("every/kind", ZoneID{"zone/1", "owner \u00e9"}));
    // Mixes characters of two, three and four UTF-8 bytes with a slash, quotes, a newline, a tab
    // and a bare control character, so one value goes through the different escaping cases.
    every->storeFetchedValue("text", FieldValue(std::string("h\u00e9llo/\"w\"\n\t\u65e5 \U0001F30A \x01")));
    // The lowest 64-bit integer has no positive counterpart in its type, which breaks a writer or
    // reader that handles the sign by negating.
    every->storeFetchedValue("integer", FieldValue(std::numeric_limits<long long>::min()));
    // This is 2^53 + 1, the first positive integer a double cannot hold; passing through a double
    // would turn it into 9007199254740992.
    every->storeFetchedValue("positive", FieldValue(9007199254740993LL));
    every->storeFetchedValue("real", FieldValue(0.1));
    // A real with no fraction: the field must stay a real and not turn into an integer because its
    // number is whole.
    every->storeFetchedValue("whole", FieldValue(2.0));
    // The negative double closest to zero. It is subnormal, so a reader or writer that flushes
    // such numbers to zero shows here.
    every->storeFetchedValue("tiny", FieldValue(-4.9e-324));
    every->storeFetchedValue("bytes", FieldValue(Data{0, 1, 254, 255}));
    every->storeFetchedValue("date", FieldValue(Date(-1.5)));
    every->storeFetchedValue("asset", FieldValue(Asset("/tmp/a/b.mov")));
    every->storeFetchedValue(
        "reference", FieldValue(Reference(RecordID("t", ZoneID{"z", "o"}), ReferenceAction::deleteSelf)));
    every->storeFetchedValue("list", FieldValue(FieldValue::List{FieldValue(Reference(RecordID("x"))),
                                                                 FieldValue(Reference(RecordID("y")))}));
    // An empty list has no element to tell its kind from, so it needs a case of its own.
    every->storeFetchedValue("empty", FieldValue(FieldValue::List{}));
    Record::SystemFields system;
    system.creationDate = Date(1000.25);
    system.modificationDate = Date(2000);
    system.creatorUserRecordID = RecordID("_c");
    // One user identifier is in the default zone and the other in a named one, so both forms of an
    // identifier appear in the system fields as well.
    system.lastModifiedUserRecordID = RecordID("_m", ZoneID{"u", "_s"});
    system.recordChangeTag = "7/8";
    every->setSystemFields(system);
    every->setChangedKeys({"text", "date"});
    out.push_back(every);
    return out;
}

// Writes a record to text with the stream writer alone, no Json value in between. The coding is
// taken by reference because it is always handed on; a test that needs none calls writeRecord
// itself.
std::string written(const Record& record, bool escapeSlashes, const wire::AssetCoding& coding) {
    foundation::JsonTextWriter out(escapeSlashes);
    wire::writeRecord(out, record, &coding);
    return out.take();
}

// The error text a decoding gives, or "" for a record.
template <class Read> std::string failure(Read&& read) {
    // Only Error is caught, so an exception of another type leaves this function and fails the
    // test. An Error whose text is empty would look like success, which is why callers also check
    // the text or the decoded pointer.
    try {
        read();
        return "";
    } catch (const Error& error) {
        return error.localizedDescription();
    }
}

} // namespace

TEST(WireRecordTests, WrittenTextIsWriteJsonsTextOfTheEncodedRecord) {
    const auto coding = assetCoding();
    for (const auto& record : wireRecords()) {
        SCOPED_TRACE(record->recordID().recordName);
        // Both settings are compared byte for byte, so member order, number format and escapes
        // must agree, not just the meaning of the JSON.
        for (bool escapeSlashes : {false, true})
            EXPECT_EQ(written(*record, escapeSlashes, coding),
                      foundation::writeJson(wire::encodeRecord(*record, &coding),
                                            {.escapeSlashes = escapeSlashes}));
    }
}

TEST(WireRecordTests, WritingRefusesWhatEncodingRefuses) {
    const auto coding = assetCoding();
    auto nonFinite = Record::make("Marivolt", RecordID("r"));
    nonFinite->storeFetchedValue("real", FieldValue(std::nan("")));
    auto lateDate = Record::make("Marivolt", RecordID("d"));
    lateDate->storeFetchedValue("date", FieldValue(Date(std::numeric_limits<double>::infinity())));
    auto asset = Record::make("Marivolt", RecordID("a"));
    asset->storeFetchedValue("asset", FieldValue(Asset("/tmp/x")));
    // The first two rows pass a coding, so their refusal can come only from the number. The last
    // row holds an ordinary asset and is refused because no coding is given for it.
    for (const auto& [record, assets] : std::vector<std::pair<RecordPtr, const wire::AssetCoding*>>{
             {nonFinite, &coding}, {lateDate, &coding}, {asset, nullptr}}) {
        SCOPED_TRACE(record->recordID().recordName);
        // The expected text is taken from encodeRecord rather than spelled out, so rewording an
        // error needs no change here as long as both ways share it.
        const std::string expected = failure([&] { wire::encodeRecord(*record, assets); });
        // Without this check, two calls that both succeeded would each give "" and pass as equal.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(failure([&] {
                      // The writer lives inside the lambda, so whatever was written before the
                      // throw goes away with it and cannot reach the next row.
                      foundation::JsonTextWriter out(false);
                      wire::writeRecord(out, *record, assets);
                  }),
                  expected);
    }
}

TEST(WireRecordTests, NodesDecodeToTheSameRecordsAndErrorsAsJsonValues) {
    const auto coding = assetCoding();
    std::vector<std::string> texts;
    for (const auto& record : wireRecords())
        texts.push_back(written(*record, false, coding));
    // The table states no outcome: a text passes when both readers do the same with it, whether
    // they refuse it or not. Each text is well-formed JSON, because failure() catches Error and
    // not a parser's own exception. The integer 9223372036854775808 is 2^63, one more than a
    // signed 64-bit value can hold.
    const char* broken[] = {
        R"({"recordID":{"recordName":"r"}})",
        R"({"recordType":"","recordID":{"recordName":"r"}})",
        R"({"recordType":"T","recordID":{"recordName":""}})",
        R"({"recordType":"T","recordID":{"recordName":"r","zone":{"zoneName":"z"}}})",
        R"({"recordType":"T","recordID":{"recordName":"r"},"created":"yesterday"})",
        R"({"recordType":"T","recordID":{"recordName":"r"},"fields":{"1st":{"type":"string","value":"x"}}})",
        R"({"recordType":"T","recordID":{"recordName":"r"},"fields":{"a":{"type":"list","value":[{"type":"list","value":[]}]}}})",
        R"({"recordType":"T","recordID":{"recordName":"r"},"fields":{"a":{"type":"list","value":[{"type":"int64","value":1},{"type":"string","value":"x"}]}}})",
        R"({"recordType":"T","recordID":{"recordName":"r"},"fields":{"a":{"type":"int64","value":9223372036854775808}}})",
        R"({"recordType":"T","recordID":{"recordName":"r"},"fields":{"a":{"type":"int64","value":1.5}}})",
        R"({"recordType":"T","recordID":{"recordName":"r"},"fields":{"a":{"type":"bytes","value":"*"}}})",
        R"({"recordType":"T","recordID":{"recordName":"r"},"fields":{"a":{"type":"asset","value":{"sha256":"00","size":1}}}})",
        R"({"recordType":"T","recordID":{"recordName":"r"},"fields":{"a":{"type":"reference","value":{"recordName":"t","action":"keep"}}}})",
        R"({"recordType":"T","recordID":{"recordName":"r"},"fields":{"a":{"type":"when","value":1}}})",
        R"({"recordType":"T","recordID":{"recordName":"r"},"changedKeys":["recordID"]})",
        // A repeated member counts with its last value in both.
        R"({"recordType":"T","recordID":{"recordName":"r"},"fields":{"a":{"type":"int64","value":1},"a":{"type":"real","value":2}}})",
    };
    for (const char* text : broken)
        texts.emplace_back(text);
    // One document reads all the texts in turn, so anything left over from an earlier text would
    // show as a difference in a later one.
    foundation::JsonDocument document;
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // Declared inside the loop so that both start as null; a decoding that throws leaves its
        // pointer null, and the checks below rely on that.
        RecordPtr fromJson, fromNode;
        const std::string jsonError =
            failure([&] { fromJson = wire::decodeRecord(foundation::parseJson(text), &coding); });
        // Reading and decoding happen in one step, so the record is finished before the next read
        // reuses the document.
        const std::string nodeError =
            failure([&] { fromNode = wire::decodeRecord(document.read(text), &coding); });
        EXPECT_EQ(nodeError, jsonError);
        // Stops the test when just one reader gave a record, since the comparisons below
        // dereference both pointers.
        ASSERT_EQ(fromNode != nullptr, fromJson != nullptr);
        if (!fromNode)
            continue;
        EXPECT_EQ(fromNode->recordType(), fromJson->recordType());
        EXPECT_EQ(fromNode->recordID(), fromJson->recordID());
        EXPECT_EQ(fromNode->systemFields().creationDate, fromJson->systemFields().creationDate);
        EXPECT_EQ(fromNode->creatorUserRecordID(), fromJson->creatorUserRecordID());
        EXPECT_EQ(fromNode->lastModifiedUserRecordID(), fromJson->lastModifiedUserRecordID());
        EXPECT_EQ(fromNode->recordChangeTag(), fromJson->recordChangeTag());
        EXPECT_EQ(fromNode->fields(), fromJson->fields());
        EXPECT_EQ(fromNode->changedKeys(), fromJson->changedKeys());
    }
}

// A record's fields are a sorted array rather than a tree: whatever order keys arrive in (the
// engines' ascending order, the reverse, repeats, removals), the record holds what a map would,
// in key order, and finds each key.
TEST(RecordFieldsTests, HoldWhatAMapHoldsInKeyOrderWhateverOrderTheKeysCameIn) {
    // Values can enter a record in two ways, as fetched or as set by the program; both must keep
    // the keys sorted and replace an earlier value.
    enum class Op { fetched, set, remove };
    struct Step {
        Op op;
        const char* key;
        int value;
    };
    // Case 3 sets b, a and b again, removes a and sets c, which leaves b = 3 and c = 4. Case 4
    // removes x before it exists and again after it is gone, and ends empty. In case 5 the order
    // is by bytes, not by number or without regard to case: Key, key1, key10, key2.
    const std::vector<std::vector<Step>> cases = {
        {{Op::fetched, "a", 1}, {Op::fetched, "b", 2}, {Op::fetched, "c", 3}},
        {{Op::fetched, "c", 3}, {Op::fetched, "b", 2}, {Op::fetched, "a", 1}},
        {{Op::fetched, "m", 1}, {Op::fetched, "a", 2}, {Op::fetched, "z", 3}, {Op::fetched, "m", 4}},
        {{Op::set, "b", 1}, {Op::set, "a", 2}, {Op::set, "b", 3}, {Op::remove, "a", 0}, {Op::set, "c", 4}},
        {{Op::remove, "x", 0}, {Op::fetched, "x", 1}, {Op::remove, "x", 0}, {Op::remove, "x", 0}},
        {{Op::fetched, "key10", 1}, {Op::fetched, "key2", 2}, {Op::fetched, "key1", 3}, {Op::set, "Key", 4}},
        {{Op::set, "a", 1}, {Op::set, "ab", 2}, {Op::set, "aa", 3}, {Op::remove, "ab", 0}, {Op::set, "a", 5}},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE("case " + std::to_string(index));
        Record record("T", RecordID("r"));
        std::map<std::string, FieldValue> model;
        // Keeps removed keys too, so the lookups below also ask for keys that must no longer be
        // found.
        std::set<std::string> touched;
        for (const Step& step : cases[index]) {
            touched.insert(step.key);
            switch (step.op) {
            case Op::fetched:
                record.storeFetchedValue(std::string(step.key), FieldValue(step.value));
                model[step.key] = FieldValue(step.value);
                break;
            case Op::set:
                record.setValue(step.key, FieldValue(step.value));
                model[step.key] = FieldValue(step.value);
                break;
            case Op::remove:
                record.removeValue(step.key);
                model.erase(step.key);
                break;
            }
        }
        // The sizes must match before the walk below, which moves the map's iterator along with
        // the record's fields and would otherwise run past its end.
        ASSERT_EQ(record.fields().size(), model.size());
        auto expected = model.begin();
        for (const auto& [key, value] : record.fields()) {
            // Comparing position by position checks the order as well as the content, which
            // lookups alone would not.
            EXPECT_EQ(key, expected->first);
            EXPECT_EQ(value, expected->second);
            ++expected;
        }
        for (const auto& key : touched) {
            const FieldValue* found = record.valueForKey(key);
            ASSERT_EQ(found != nullptr, model.count(key) == 1) << key;
            if (found) {
                EXPECT_EQ(*found, model.at(key)) << key;
            }
        }
        // The two lookups answer a missing key differently: valueForKey gives null, while at()
        // throws. This also runs on the case that ends with no fields.
        EXPECT_EQ(record.valueForKey("absent"), nullptr);
        EXPECT_THROW((void)record.fields().at("absent"), std::out_of_range);
        // A copy compares equal field by field.
        EXPECT_EQ(record.copy()->fields(), record.fields());
    }
}

namespace {

// A query answer as the client read it before the stream: its records decoded from the nodes of
// one document, the cursor checked as the client checks it. Empty records and "" on success.
struct TreePage {
    std::vector<RecordPtr> records;
    std::optional<std::string> cursor;
    // Decides how to read the other members: while it is not empty, the records and the cursor
    // hold nothing.
    std::string error;
};

TreePage treePage(const std::string& text, const wire::AssetCoding& coding) {
    TreePage page;
    foundation::JsonDocument document;
    try {
        // The node belongs to the local document, so whatever the page keeps has to be decoded or
        // copied before this function returns.
        const foundation::JsonNode& root = document.read(text);
        if (!root.is_object())
            throw Error(Error::Code::internalError, "not an object");
        const foundation::JsonNode* records = foundation::json::find(root, "records");
        if (!records || !records->is_array())
            throw Error(Error::Code::internalError, "no records");
        // One bad record throws out of the loop, so the whole page fails rather than coming back
        // without it.
        for (const auto& record : *records)
            page.records.push_back(wire::decodeRecord(record, &coding));
        // A null cursor counts as no cursor, the same as a missing one, while an empty text is an
        // error. That keeps "no further page" apart from a malformed answer.
        if (const auto* cursor = foundation::json::find(root, "cursor"); cursor && !cursor->is_null()) {
            if (!cursor->is_string() || cursor->text().empty())
                throw Error(Error::Code::internalError, "the cursor is not text");
            page.cursor = std::string(cursor->text());
        }
    } catch (const Error& error) {
        // Records decoded before the failure are dropped here; a bad cursor, for instance, is only
        // noticed once all the records are in the page.
        page = TreePage{};
        page.error = error.localizedDescription();
    } catch (const foundation::JsonError& error) {
        page = TreePage{};
        page.error = error.what();
    }
    return page;
}

// Uses EXPECT throughout, so one run reports all the properties that differ and not just the
// first.
void expectSameRecord(const Record& streamed, const Record& tree) {
    EXPECT_EQ(streamed.recordType(), tree.recordType());
    EXPECT_EQ(streamed.recordID(), tree.recordID());
    EXPECT_EQ(streamed.creationDate(), tree.creationDate());
    EXPECT_EQ(streamed.modificationDate(), tree.modificationDate());
    EXPECT_EQ(streamed.creatorUserRecordID(), tree.creatorUserRecordID());
    EXPECT_EQ(streamed.lastModifiedUserRecordID(), tree.lastModifiedUserRecordID());
    EXPECT_EQ(streamed.recordChangeTag(), tree.recordChangeTag());
    EXPECT_EQ(streamed.fields(), tree.fields());
    EXPECT_EQ(streamed.changedKeys(), tree.changedKeys());
}

} // namespace

// A query answer's records read straight from the text are the records the document's nodes
// decode to, with the same cursor; whatever the stream does not take (an error of any kind, an
// asset, a repeated key, a member order other than the writer's) it declines, and the document
// then gives the records or the error.
TEST(WirePageTests, StreamedRecordsAreTheDocumentsRecordsOrTheStreamDeclines) {
    const auto coding = assetCoding();
    // Every value kind but assets, as the server writes records.
    auto kinds = wireRecords()[1]->copy();
    // The stream declines assets, so this one would make it decline the whole page. The text is
    // written after the removal, so it and the record agree on the fields and the changed keys.
    kinds->removeValue("asset");
    auto plain = wireRecords()[0];
    const std::string kindsText = written(*kinds, false, coding);
    const std::string plainText = written(*plain, true, coding);
    // Lacks the record's opening brace, and its last brace closes recordID. That lets a row cut
    // off this last character to add a member inside recordID.
    const std::string head = R"("recordType":"T","recordID":{"recordName":"r"})";
    // The body begins with a comma and follows straight after the identifier: ,"changeTag":7
    // becomes a page of one record T/r whose last member is that tag.
    const auto one = [&](const std::string& body) { return R"({"records":[{)" + head + body + "}]}"; };
    struct Case {
        std::string text;
        // Tells only whether the stream takes the text. False covers both texts the document still
        // reads and texts it refuses.
        bool streams;
    };
    // The rows come in pairs around a limit where there is one: both ends of the 64-bit range
    // stream, while 9223372036854775808 is declined. The last rows break the page itself: a
    // missing closing brace, text after the end, and the bytes C0 AF, an overlong form of the
    // slash that is not valid UTF-8.
    const std::vector<Case> cases = {
        {"{\"records\":[" + kindsText + "," + plainText + "],\"cursor\":\"c/1\"}", true},
        {"{\"records\":[]}", true},
        {"{\"records\":[" + plainText + "],\"cursor\":null}", true},
        {"{\"cursor\":\"later\",\"records\":[" + kindsText + "]}", true},
        // Members neither reader knows, at every level, are passed over whatever they hold.
        {R"({"extra":{"a":[1,{"b":null}],"c":true},"records":[{"x":[[],{}],)" + head.substr(0, head.size() - 1) +
             R"(,"more":1},"fields":{"a":{"type":"reference","note":false,"value":{"recordName":"t","zone":{"zoneName":"z","ownerName":"o","y":2},"k":[1]}}}}]})",
         true},
        {one(R"(,"creator":{"recordName":"_c","zone":{"zoneName":"z","ownerName":"o"}},"lastModifier":null,"created":12,"modified":null,"changeTag":null)"),
         true},
        // Escaped keys and texts read as their characters.
        {R"({"records":[{"recordTyp\u0065":"T\"\u00e9","recordID":{"recordName":"r\/\n"},"fields":{"t\u0065xt":{"type":"string","value":"\ud83c\udf0a\\"}}}]})",
         true},
        {one(R"(,"fields":{"n":{"type":"int64","value":-9223372036854775808},"u":{"type":"int64","value":9223372036854775807},"d":{"type":"date","value":5},"r":{"type":"real","value":1e300}})"),
         true},
        {one(R"(,"changedKeys":["a","b"],"fields":{"l":{"type":"list","value":[{"type":"int64","value":1},{"type":"real","value":2.5}]},"e":{"type":"list","value":[]}})"),
         true},
        // Taken by the document, declined by the stream.
        {"{\"records\":[" + written(*wireRecords()[1], false, coding) + "]}", false}, // an asset
        {one(R"(,"fields":{"a":{"type":"int64","value":1},"a":{"type":"real","value":2}})"), false},
        {R"({"records":[{"fields":{},"recordType":"T","recordID":{"recordName":"r"}}]})", false},
        {one(R"(,"fields":{"a":{"value":"x","type":"string"}})"), false},
        // Refused by the document; the stream declines.
        {"[]", false},
        {"{\"cursor\":\"c\"}", false},
        {"{\"records\":{}}", false},
        {"{\"records\":[],\"cursor\":\"\"}", false},
        {"{\"records\":[],\"cursor\":3}", false},
        {"{\"records\":[1]}", false},
        {R"({"records":[{"recordID":{"recordName":"r"}}]})", false},
        {R"({"records":[{"recordType":"","recordID":{"recordName":"r"}}]})", false},
        {R"({"records":[{"recordType":"T","recordID":{"recordName":""}}]})", false},
        {R"({"records":[{"recordType":"T","recordID":{"recordName":"r","zone":{"zoneName":"z"}}}]})", false},
        {R"({"records":[{"recordType":"T","recordID":{"recordName":"r","zone":null}}]})", false},
        {one(R"(,"created":"yesterday")"), false},
        {one(R"(,"changeTag":7)"), false},
        {one(R"(,"changedKeys":["recordID"])"), false},
        {one(R"(,"fields":null)"), false},
        {one(R"(,"fields":{"1st":{"type":"string","value":"x"}})"), false},
        {one(R"(,"fields":{"a":{"type":"list","value":[{"type":"list","value":[]}]}})"), false},
        {one(R"(,"fields":{"a":{"type":"list","value":[{"type":"int64","value":1},{"type":"string","value":"x"}]}})"), false},
        {one(R"(,"fields":{"a":{"type":"int64","value":9223372036854775808}})"), false},
        {one(R"(,"fields":{"a":{"type":"int64","value":1.5}})"), false},
        {one(R"(,"fields":{"a":{"type":"bytes","value":"*"}})"), false},
        {one(R"(,"fields":{"a":{"type":"reference","value":{"recordName":"t","action":"keep"}}})"), false},
        {one(R"(,"fields":{"a":{"type":"when","value":1}})"), false},
        {one(R"(,"fields":{"a":{"type":"string"}})"), false},
        {one(R"(,"fields":{"a":{"type":"string","value":null}})"), false},
        {"{\"records\":[" + kindsText + "]", false},
        {"{\"records\":[" + kindsText + "]} x", false},
        {"{\"records\":[],\"cursor\":\"\xC0\xAF\"}", false},
    };
    foundation::JsonStreamReader stream;
    // The reader and the page are shared by all the rows, so a read must replace what the page
    // held: the first row leaves two records and the second expects none.
    wire::StreamedPage page;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 200));
        const TreePage tree = treePage(c.text, coding);
        const bool streamed = wire::readPage(c.text, stream, page);
        EXPECT_EQ(streamed, c.streams);
        if (!streamed) {
            // A declined read must leave nothing behind, neither records it had already taken nor
            // those of an earlier row, so that a caller can go on to the document with an empty
            // page.
            EXPECT_TRUE(page.records.empty());
            EXPECT_FALSE(page.cursor);
            continue;
        }
        // Checked before the records, because a failed tree page is empty and would otherwise show
        // up only as a confusing difference in size.
        ASSERT_EQ(tree.error, "");
        EXPECT_EQ(page.cursor, tree.cursor);
        ASSERT_EQ(page.records.size(), tree.records.size());
        for (std::size_t i = 0; i < page.records.size(); ++i)
            expectSameRecord(*page.records[i], *tree.records[i]);
    }
    // The written records read back as themselves.
    ASSERT_TRUE(wire::readPage("{\"records\":[" + kindsText + "]}", stream, page));
    ASSERT_EQ(page.records.size(), 1u);
    // Compares with the record the text was written from, not with the tree, so a mistake that
    // both readers share still shows.
    expectSameRecord(*page.records[0], *kinds);
}

// Zone names hold the default zone's two names as one shared copy each: whatever way a name
// arrives (a literal, a std::string read from a body, a copy), it reads, orders, compares and
// hashes exactly as its text does, and the default names come back shared.
TEST(ZoneTextTests, NamesOrderCompareAndHashAsTheirTextWhereverTheDefaultNamesCameFrom) {
    // Around the two default names stand near misses: one byte short, one byte long, and a
    // different last letter. The last text needs its length of 10 given, since a plain literal
    // would end at the zero byte after three characters.
    const std::vector<std::string> texts = {"",
                                            "_defaultZone",
                                            "__defaultOwner__",
                                            "__defaultOwner_",
                                            "__defaultOwner__x",
                                            "_defaultZonf",
                                            "z",
                                            "Zone",
                                            "z\u00f6ne",
                                            std::string(40, 'q'),
                                            std::string("nul\0inside", 10)};
    for (const auto& a : texts) {
        const ZoneText made(a), copied = made;
        EXPECT_EQ(made.str(), a);
        EXPECT_EQ(copied.str(), a);
        EXPECT_EQ(std::string_view(made), a);
        EXPECT_EQ(made.size(), a.size());
        EXPECT_EQ(made.empty(), a.empty());
        for (const auto& b : texts) {
            // Made from a view while the other name was made from a std::string, so equal texts
            // meet here having arrived in different ways.
            const ZoneText other{std::string_view(b)};
            EXPECT_EQ(made == other, a == b) << a << " / " << b;
            EXPECT_EQ(made == b, a == b) << a << " / " << b;
            // Together with the next check this pins down the sign of the ordering: for equal
            // texts both sides are false, so a result that is merely "not less" does not pass.
            EXPECT_EQ((made <=> other) < 0, a < b) << a << " / " << b;
            EXPECT_EQ((made <=> other) > 0, a > b) << a << " / " << b;
            const ZoneID left{a, b}, right{std::string(a), std::string(b)};
            EXPECT_EQ(left, right);
            EXPECT_EQ(std::hash<ZoneID>()(left), std::hash<ZoneID>()(right));
            // Both names must be the default ones, each in its own place; one alone, or the two
            // swapped, does not make the default zone.
            EXPECT_EQ(left.isDefault(), a == ZoneID::kDefaultZoneName && b == ZoneID::kDefaultOwnerName);
        }
    }
    // The default names, given as text from anywhere, are the shared copies.
    const std::string zone = ZoneID::kDefaultZoneName, owner = ZoneID::kDefaultOwnerName;
    // Compares addresses, not characters: a second copy with the same text would fail. The name is
    // given as a separate std::string so that its own storage cannot be what matches.
    EXPECT_EQ(ZoneText(zone).data(), ZoneText::defaultZoneName().data());
    EXPECT_EQ(ZoneText(owner).data(), ZoneID().ownerName.data());
    EXPECT_TRUE((ZoneID{zone, owner}.isDefault()));
    // The description puts the zone name before the record name, but leaves it out for the default
    // zone.
    EXPECT_EQ(RecordID("r", ZoneID{"z", "o"}).description(), "z/r");
    EXPECT_EQ(RecordID("r", ZoneID{zone, owner}).description(), "r");

    // Identifiers read back from a compact page: the default zone shared, a named zone its own.
    std::string body;
    wire::CompactPageWriter writer(body);
    auto inDefault = Record::make("T", RecordID("a"));
    // The default names in each other's place: a page format that marks a default name without
    // regard to its position would read this back as the default zone.
    auto inNamed = Record::make("T", RecordID("b", ZoneID{"__defaultOwner__", "_defaultZone"}));
    // Only the owner is a default name here, so the two names of a zone have to be restored
    // independently of each other.
    inNamed->setValue("link", FieldValue(Reference(RecordID("c", ZoneID{"zone", owner}))));
    // Neither record holds an asset, so no coding is needed.
    writer.record(*inDefault, nullptr);
    writer.record(*inNamed, nullptr);
    // The page is finished before its body is read, here without a cursor.
    writer.finish(std::nullopt);
    wire::StreamedPage page;
    wire::readCompactPage(body, page);
    ASSERT_EQ(page.records.size(), 2u);
    const ZoneID& first = page.records[0]->recordID().zoneID;
    EXPECT_TRUE(first.isDefault());
    EXPECT_EQ(first.ownerName.data(), ZoneText::defaultOwnerName().data());
    const ZoneID& second = page.records[1]->recordID().zoneID;
    EXPECT_FALSE(second.isDefault());
    EXPECT_EQ(second, (ZoneID{"__defaultOwner__", "_defaultZone"}));
    EXPECT_EQ(page.records[1]->valueForKey("link")->reference()->recordID,
              RecordID("c", ZoneID{"zone", "__defaultOwner__"}));
}

namespace {

// The rule for field keys written plainly: a letter, then letters, digits and underscores, at
// most 255 bytes, and none of the names the record's own properties go by.
bool plainFieldKeyRule(std::string_view key) {
    // The views point at string literals, which live as long as the program, so keeping them in a
    // static set is sound.
    static const std::set<std::string_view> reserved = {
        "recordID",  "recordType",          "creationDate",  "modificationDate",
        "creatorUserRecordID", "lastModifiedUserRecordID", "recordChangeTag", "recordName",
        "share",     "parent"};
    // Spells out the ASCII ranges instead of asking isalpha, whose answer depends on the locale.
    // Taking an unsigned char keeps bytes from 128 up from turning negative.
    auto letter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto other = [](unsigned char c) { return (c >= '0' && c <= '9') || c == '_'; };
    // The empty key is ruled out first, which front() relies on. A key of 255 bytes passes and one
    // of 256 does not; reserved names match exactly, so "share" is refused and "shares" is not.
    if (key.empty() || key.size() > 255 || !letter(static_cast<unsigned char>(key.front())) ||
        reserved.count(key))
        return false;
    for (char c : key)
        if (!letter(static_cast<unsigned char>(c)) && !other(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

TEST(RecordFieldKeyTests, EveryByteInEveryPlaceIsJudgedAsTheRuleJudgesIt) {
    // Each byte as the whole key, as the first of two, in the middle and at the end of a longer
    // key: a table that marks a wrong byte, or a check that skips the first or the last one,
    // shows here.
    for (int byte = 0; byte < 256; ++byte) {
        // Built with a count, so that byte 0 gives a key of one byte instead of an empty one.
        const std::string c(1, static_cast<char>(byte));
        // For the underscore, the first two keys "_" and "_a" are refused, while "a_b", "field_"
        // and "ab_9__" pass, so the rule for the first place is told apart from the rule for the
        // rest.
        for (const std::string& key : {c, c + "a", "a" + c + "b", "field" + c, "ab_9" + c + c})
            EXPECT_EQ(Record::isValidFieldKey(key), plainFieldKeyRule(key)) << "byte " << byte << " in \"" << key << '"';
    }
    // Reserved names, near misses of them and lengths about the limit.
    for (const std::string& key :
         {std::string("recordID"), std::string("recordIDs"), std::string("recordId"), std::string("share"),
          std::string("shares"), std::string("parent"), std::string("Parent"), std::string("recordName"),
          std::string("recordChangeTag"), std::string("lastModifiedUserRecordID"),
          std::string("creatorUserRecordID"), std::string("modificationDate"), std::string("creationDate"),
          std::string("recordType"), std::string(255, 'k'), std::string(256, 'k'), "k" + std::string(254, '_'),
          std::string("_k"), std::string("9k")})
        EXPECT_EQ(Record::isValidFieldKey(key), plainFieldKeyRule(key)) << key;
}
