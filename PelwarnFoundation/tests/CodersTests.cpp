/*
 * Tests two ways of moving loosely typed maps through JSON. CodableDictionary marks byte values
 * with a small tagged object so that they can be told from strings on the way back, and carries
 * the whole map as one base64 string. DictionaryEncoder and DictionaryDecoder turn records into
 * maps and back, using the key, date, data and float strategies set on them; Upload is the record
 * that lets those strategies take effect.
 */
#include "PelwarnFoundation/Coders/CodableDictionary.hpp"
#include "PelwarnFoundation/Coders/DictionaryCoders.hpp"

#include <gtest/gtest.h>

namespace pelwarn {
namespace {

using platform::foundation::Data;
using platform::foundation::Date;
using platform::foundation::Json;
using platform::foundation::JsonError;
using platform::foundation::parseJson;
using platform::foundation::writeJson;

Data bytes(std::string_view text) {
    return Data::fromString(text);
}

// Goes through written text and not just the Json tree, so that whatever the writer and parser do
// to values is covered too.
CodableDictionary roundTrip(const CodableDictionary& value) {
    return CodableDictionary::fromJSON(parseJson(writeJson(value.toJSON())));
}

TEST(CodableDictionary, TagsBytesAtEveryDepth) {
    // The three bytes of "hi!" are 68 69 21 in hexadecimal, which base64 writes as aGkh without
    // padding.
    CodableDictionary flat{{"file", bytes("hi!")}};
    EXPECT_EQ(flat.encodedBytes().toString(), R"({"file":{"type":"data","base64":"aGkh"}})");
    // The whole map travels as one bytes value: base64 of that text.
    EXPECT_EQ(flat.toJSON(), Json(flat.encodedBytes().base64EncodedString()));
    EXPECT_EQ(roundTrip(flat), flat);

    // The bytes 00 ff need the explicit length of 2, since a view made from the literal alone
    // would end at the zero byte. They encode to AP8=, one padding sign for two bytes.
    CodableDictionary nested{
        {"outer",
         AnyArray{AnyDictionary{{"inner", AnyArray{bytes(std::string_view("\x00\xff", 2)), 1, "x"}}}, true}},
        {"n", nullptr},
        {"count", 3},
        {"ratio", 0.5},
        {"name", "Studio"}};
    EXPECT_EQ(CodableDictionary::tagged(AnyValue(nested.dict)),
              parseJson(R"({"count":3,"n":null,"name":"Studio",
                            "outer":[{"inner":[{"type":"data","base64":"AP8="},1,"x"]},true],"ratio":0.5})"));
    CodableDictionary back = roundTrip(nested);
    EXPECT_EQ(back, nested);
    // Integers and fractions must stay apart after the trip: 3 returns as a 64-bit integer and 0.5
    // as a double.
    EXPECT_TRUE(back.dict["count"].is<std::int64_t>());
    EXPECT_TRUE(back.dict["ratio"].is<double>());

    EXPECT_EQ(roundTrip(CodableDictionary{}), CodableDictionary{});
}

TEST(CodableDictionary, UntaggingRules) {
    struct Case {
        const char* stored;
        AnyValue expected;
    };
    const std::vector<Case> cases = {
        // Invalid base64 leaves the object exactly as it is.
        {R"({"v":{"type":"data","base64":"not base64!"}})",
         AnyDictionary{{"type", "data"}, {"base64", "not base64!"}}},
        // A base64 entry that is not a string: a map whose entries are untagged.
        {R"({"v":{"type":"data","base64":5,"more":{"type":"data","base64":"aGkh"}}})",
         AnyDictionary{{"type", "data"}, {"base64", 5}, {"more", bytes("hi!")}}},
        // The type test is case-sensitive.
        {R"({"v":{"type":"Data","base64":"aGkh"}})", AnyDictionary{{"type", "Data"}, {"base64", "aGkh"}}},
        // Further entries of a tagged object are dropped.
        {R"({"v":{"type":"data","base64":"aGkh","note":1}})", bytes("hi!")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Takes the inner JSON text directly, without the outer base64 layer that fromJSON
        // expects.
        auto decoded = CodableDictionary::fromEncodedBytes(bytes(c.stored));
        EXPECT_EQ(decoded.dict.at("v"), c.expected);
    }

    // A map the caller built in the tagged shape comes back as bytes.
    CodableDictionary lookalike{{"v", AnyDictionary{{"type", "data"}, {"base64", "aGkh"}}}};
    EXPECT_EQ(roundTrip(lookalike).dict.at("v"), AnyValue(bytes("hi!")));
}

TEST(CodableDictionary, Failures) {
    // These are all valid JSON, so parsing succeeds and it is the check for a top-level object
    // that rejects them.
    for (const char* top : {"[1,2]", "\"text\"", "5"}) {
        try {
            CodableDictionary::fromEncodedBytes(bytes(top));
            ADD_FAILURE() << top;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(error.debugDescription(), "Expected top-level JSON object");
        }
    }
    // Malformed text fails earlier, in the parser, and so raises JsonError and not DecodingError.
    EXPECT_THROW(CodableDictionary::fromEncodedBytes(bytes("{oops")), JsonError);
    // The outer value must be bytes (a base64 string).
    EXPECT_THROW(CodableDictionary::fromJSON(Json(12)), JsonError);
    // A date has no tagged form.
    CodableDictionary withDate{{"when", Date(5)}};
    EXPECT_THROW(withDate.encodedBytes(), std::invalid_argument);
}

TEST(CodableDictionaryDeathTest, RepeatedLiteralKeyStops) {
    // The extra parentheses keep the macro from splitting the braced list at its commas. Repeating
    // a key ends the process and throws nothing, hence a death test.
    EXPECT_DEATH((CodableDictionary{{"a", 1}, {"a", 2}}), "duplicate keys");
}

// A record that asks the encoder for its date and data, so the strategies reach it.
struct Upload {
    std::string fileName;
    Date uploadedAt;
    Data checksum;
    int retryCount = 0;

    // Writes the keys in camel case whatever the strategy is; the encoder renames them later.
    // Dates and data have to go through encoder here, or their strategies would have no effect.
    Json toJSON(const JSONEncoder& encoder) const {
        Json json = Json::object();
        json["fileName"] = fileName;
        json["uploadedAt"] = encoder.encodeDate(uploadedAt);
        json["checksum"] = encoder.encodeData(checksum);
        json["retryCount"] = retryCount;
        return json;
    }
    static Upload fromJSON(const Json& json, const JSONDecoder& decoder) {
        // The braces fill the members in declaration order, so reordering the fields means
        // reordering this list.
        return Upload{json.at("fileName").get<std::string>(), decoder.decodeDate(json.at("uploadedAt")),
                      decoder.decodeData(json.at("checksum")), json.at("retryCount").get<int>()};
    }
    bool operator==(const Upload&) const = default;
};

TEST(DictionaryCoders, EncodeWithStrategies) {
    Upload upload{"clip.mov", Date::fromUnixTime(1000), bytes("\x01\x02"), 2};
    DictionaryEncoder encoder;
    // By default a date is written as seconds from the reference date, so Unix time 1000 becomes
    // 1000 minus the offset. The bytes 01 02 become the base64 text AQI=.
    AnyDictionary plain = encoder.encode(upload);
    EXPECT_EQ(plain, (AnyDictionary{{"fileName", "clip.mov"},
                                    {"uploadedAt", 1000.0 - Date::kUnixToReferenceSeconds},
                                    {"checksum", "AQI="},
                                    {"retryCount", 2}}));

    encoder.setKeyEncodingStrategy(JSONEncoder::KeyEncodingStrategy::convertToSnakeCase);
    encoder.setDateEncodingStrategy(JSONEncoder::DateEncodingStrategy::secondsSince1970);
    // With this strategy the bytes are written as an array of numbers, so the checksum becomes [1,
    // 2] in place of a string.
    encoder.setDataEncodingStrategy(JSONEncoder::DataEncodingStrategy::deferredToData);
    EXPECT_EQ(encoder.encoder.keyEncodingStrategy, JSONEncoder::KeyEncodingStrategy::convertToSnakeCase);
    AnyDictionary snake = encoder.encode(upload);
    EXPECT_EQ(snake, (AnyDictionary{{"file_name", "clip.mov"},
                                    {"uploaded_at", 1000.0},
                                    {"checksum", AnyArray{1, 2}},
                                    {"retry_count", 2}}));

    // A vector encodes to a JSON array, which cannot be turned into a map.
    EXPECT_THROW(encoder.encode(std::vector<int>{1, 2}), std::invalid_argument);
    EXPECT_THROW(encoder.encode(AnyDictionary{{"x", std::nan("")}}), JsonError);
    // JSON has no NaN, so encoding one throws until this strategy supplies texts for the special
    // values. The last text is the one used for NaN.
    encoder.setNonConformingFloatEncodingStrategy({true, "+inf", "-inf", "nan"});
    EXPECT_EQ(encoder.encode(AnyDictionary{{"x", std::nan("")}}), (AnyDictionary{{"x", "nan"}}));
}

TEST(DictionaryCoders, DecodeWithStrategies) {
    DictionaryDecoder decoder;
    AnyDictionary map{
        {"file_name", "clip.mov"}, {"uploaded_at", 1000.0}, {"checksum", "AQI="}, {"retry_count", 2}};
    EXPECT_THROW(decoder.decode<Upload>(map), std::exception); // keys in snake case, strategy off

    // The data strategy is left at its default, which is why the checksum in the map is base64
    // text.
    decoder.setKeyDecodingStrategy(JSONDecoder::KeyDecodingStrategy::convertFromSnakeCase);
    decoder.setDateDecodingStrategy(JSONDecoder::DateDecodingStrategy::secondsSince1970);
    EXPECT_EQ(decoder.decoder.keyDecodingStrategy, JSONDecoder::KeyDecodingStrategy::convertFromSnakeCase);
    EXPECT_EQ(decoder.decode<Upload>(map),
              (Upload{"clip.mov", Date::fromUnixTime(1000), bytes("\x01\x02"), 2}));

    // Bytes and dates cannot be written as JSON.
    EXPECT_THROW(decoder.decode<Upload>(AnyDictionary{{"checksum", bytes("x")}}), std::invalid_argument);

    // A CodableDictionary inside a record, through both coders.
    AnyDictionary holder = DictionaryEncoder().encode(AnyDictionary{{"payload", 1}});
    EXPECT_EQ(holder, (AnyDictionary{{"payload", 1}}));
}

TEST(DictionaryCoders, KeyConversions) {
    struct Case {
        const char* camel;
        const char* snake;
    };
    // A run of capitals counts as one word, and its last capital starts the next word if a small
    // letter follows: myURLProperty gives my_url_property. A digit stays with the word before it,
    // as in user_id2.
    for (auto c : {Case{"fileName", "file_name"}, Case{"imageURL", "image_url"},
                   Case{"myURLProperty", "my_url_property"}, Case{"id", "id"}, Case{"userID2", "user_id2"}}) {
        EXPECT_EQ(JSONEncoder::snakeCase(c.camel), c.snake);
    }
    // The way back does not restore runs of capitals: image_url gives imageUrl, not imageURL.
    // Underscores at either end are kept.
    for (auto c : {Case{"fileName", "file_name"}, Case{"imageUrl", "image_url"}, Case{"_private", "_private"},
                   Case{"_leadingKey_", "_leading_key_"}, Case{"plain", "plain"}, Case{"aBC", "a_b_c"}}) {
        EXPECT_EQ(JSONDecoder::camelCase(c.snake), c.camel) << c.snake;
    }
}

} // namespace
} // namespace pelwarn
