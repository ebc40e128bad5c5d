// A query page's records travel as text written straight from the records and are read from the
// nodes of one JsonDocument: the bytes, the records and the errors are those of the `Json` forms
// (encodeRecord and writeJson, parseJson and decodeRecord) that every other answer uses.
#include "Platform/cloud/Wire.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonDocument.hpp"
#include "Platform/foundation/JsonTextWriter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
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

std::vector<RecordPtr> records() {
    std::vector<RecordPtr> out;
    out.push_back(Record::make("Marivolt", RecordID("plain")));

    auto every = Record::make("Kinds", RecordID("every/kind", ZoneID{"zone/1", "owner \u00e9"}));
    every->storeFetchedValue("text", FieldValue(std::string("h\u00e9llo/\"w\"\n\t\u65e5 \U0001F30A \x01")));
    every->storeFetchedValue("integer", FieldValue(std::numeric_limits<long long>::min()));
    every->storeFetchedValue("positive", FieldValue(9007199254740993LL));
    every->storeFetchedValue("real", FieldValue(0.1));
    every->storeFetchedValue("whole", FieldValue(2.0));
    every->storeFetchedValue("tiny", FieldValue(-4.9e-324));
    every->storeFetchedValue("bytes", FieldValue(Data{0, 1, 254, 255}));
    every->storeFetchedValue("date", FieldValue(Date(-1.5)));
    every->storeFetchedValue("asset", FieldValue(Asset("/tmp/a/b.mov")));
    every->storeFetchedValue(
        "reference", FieldValue(Reference(RecordID("t", ZoneID{"z", "o"}), ReferenceAction::deleteSelf)));
    every->storeFetchedValue("list", FieldValue(FieldValue::List{FieldValue(Reference(RecordID("x"))),
                                                                 FieldValue(Reference(RecordID("y")))}));
    every->storeFetchedValue("empty", FieldValue(FieldValue::List{}));
    Record::SystemFields system;
    system.creationDate = Date(1000.25);
    system.modificationDate = Date(2000);
    system.creatorUserRecordID = RecordID("_c");
    system.lastModifiedUserRecordID = RecordID("_m", ZoneID{"u", "_s"});
    system.recordChangeTag = "7/8";
    every->setSystemFields(system);
    every->setChangedKeys({"text", "date"});
    out.push_back(every);
    return out;
}

std::string written(const Record& record, bool escapeSlashes, const wire::AssetCoding& coding) {
    foundation::JsonTextWriter out(escapeSlashes);
    wire::writeRecord(out, record, &coding);
    return out.take();
}

// The error text a decoding gives, or "" for a record.
template <class Read> std::string failure(Read&& read) {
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
    for (const auto& record : records()) {
        SCOPED_TRACE(record->recordID().recordName);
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
    for (const auto& [record, assets] : std::vector<std::pair<RecordPtr, const wire::AssetCoding*>>{
             {nonFinite, &coding}, {lateDate, &coding}, {asset, nullptr}}) {
        SCOPED_TRACE(record->recordID().recordName);
        const std::string expected = failure([&] { wire::encodeRecord(*record, assets); });
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(failure([&] {
                      foundation::JsonTextWriter out(false);
                      wire::writeRecord(out, *record, assets);
                  }),
                  expected);
    }
}

TEST(WireRecordTests, NodesDecodeToTheSameRecordsAndErrorsAsJsonValues) {
    const auto coding = assetCoding();
    std::vector<std::string> texts;
    for (const auto& record : records())
        texts.push_back(written(*record, false, coding));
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
    foundation::JsonDocument document;
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        RecordPtr fromJson, fromNode;
        const std::string jsonError =
            failure([&] { fromJson = wire::decodeRecord(foundation::parseJson(text), &coding); });
        const std::string nodeError =
            failure([&] { fromNode = wire::decodeRecord(document.read(text), &coding); });
        EXPECT_EQ(nodeError, jsonError);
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
    enum class Op { fetched, set, remove };
    struct Step {
        Op op;
        const char* key;
        int value;
    };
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
        ASSERT_EQ(record.fields().size(), model.size());
        auto expected = model.begin();
        for (const auto& [key, value] : record.fields()) {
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
        EXPECT_EQ(record.valueForKey("absent"), nullptr);
        EXPECT_THROW((void)record.fields().at("absent"), std::out_of_range);
        // A copy compares equal field by field.
        EXPECT_EQ(record.copy()->fields(), record.fields());
    }
}
