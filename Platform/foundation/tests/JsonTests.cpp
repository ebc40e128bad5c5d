#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonDocument.hpp"
#include "Platform/foundation/JsonReaderKernel.hpp"
#include "Platform/foundation/JsonStream.hpp"
#include "Platform/foundation/JsonTextWriter.hpp"
#include "Platform/foundation/tests/JsonStreamValue.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace platform::foundation;

namespace {

// A small record in the shape other modules write: required, optional and map fields.
struct Sample {
    int version = 1;
    UUID identifier{UUID::Bytes{}};
    std::optional<std::string> title;
    Date created;
    std::map<UUID, double> speeds;
    std::set<UUID> excluded;

    Json toJSON() const {
        Json out = Json::object();
        json::set(out, "version", version);
        json::set(out, "identifier", identifier);
        json::setOptional(out, "title", title);
        json::set(out, "created", created);
        json::set(out, "speeds", speeds);
        json::set(out, "excluded", excluded);
        return out;
    }
    static Sample fromJSON(const Json& j) {
        Sample s;
        s.version = json::require<int>(j, "version");
        s.identifier = json::require<UUID>(j, "identifier");
        s.title = json::optional<std::string>(j, "title");
        s.created = json::require<Date>(j, "created");
        s.speeds = json::valueOr(j, "speeds", std::map<UUID, double>{});
        s.excluded = json::valueOr(j, "excluded", std::set<UUID>{});
        return s;
    }
    bool operator==(const Sample&) const = default;
};

const UUID kLower = *UUID::fromString("00000000-0000-4000-8000-00000000000A");
const UUID kUpper = *UUID::fromString("F0000000-0000-4000-8000-000000000001");

} // namespace

TEST(Json, EncodingConventions) {
    struct Case {
        const char* name;
        Json value;
        const char* expected;
    };
    const Case cases[] = {
        {"date as seconds since 2001", json::encode(Date::fromUnixTime(978307200.0 + 90.5)), "90.5"},
        {"whole-second date stays a real", json::encode(Date(0)), "0.0"},
        {"UUID upper case", json::encode(*UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")),
         "\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\""},
        {"integer", json::encode(42), "42"},
        {"negative integer", json::encode(std::int64_t{-7}), "-7"},
        {"largest unsigned", json::encode(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {"real", json::encode(2.0), "2.0"},
        {"large real", json::encode(1e21), "1e+21"},
        {"data as base64", json::encode(Data::fromString("hi!?")), "\"aGkhPw==\""},
        {"slash escaped by default", json::encode(std::string("a/b")), "\"a\\/b\""},
        {"control characters", json::encode(std::string("\t\n\x01\"\\")), "\"\\t\\n\\u0001\\\"\\\\\""},
        {"non-ASCII kept as UTF-8", json::encode(std::string("\xC3\xA9")), "\"\xC3\xA9\""},
        {"optional in array is null", json::encode(std::vector<std::optional<int>>{1, std::nullopt}),
         "[1,null]"},
        {"set in ascending order", json::encode(std::set<UUID>{kUpper, kLower}),
         "[\"00000000-0000-4000-8000-00000000000A\",\"F0000000-0000-4000-8000-000000000001\"]"},
        {"map keyed by UUID strings", json::encode(std::map<UUID, int>{{kLower, 1}}),
         "{\"00000000-0000-4000-8000-00000000000A\":1}"},
        {"map keyed by integers", json::encode(std::map<int, bool>{{-3, true}}), "{\"-3\":true}"},
        {"empty containers", json::encode(std::vector<Json>{Json::object(), Json::array()}), "[{},[]]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(writeJson(c.value), c.expected) << c.name;
}

TEST(Json, OptionalFieldsAreLeftOutAndMembersKeepTheirOrder) {
    Sample s;
    s.identifier = kLower;
    s.created = Date(10);
    EXPECT_EQ(writeJson(s.toJSON()), "{\"version\":1,\"identifier\":\"00000000-0000-4000-8000-00000000000A\","
                                     "\"created\":10.0,\"speeds\":{},\"excluded\":[]}");
    s.title = "x";
    EXPECT_EQ(writeJson(s.toJSON(), {.sortedKeys = true}),
              "{\"created\":10.0,\"excluded\":[],\"identifier\":\"00000000-0000-4000-8000-00000000000A\","
              "\"speeds\":{},\"title\":\"x\",\"version\":1}");

    Json j = s.toJSON();
    json::setOptional<std::string>(j, "title", std::nullopt);
    EXPECT_EQ(json::find(j, "title"), nullptr);
}

TEST(Json, WriterOptions) {
    const Json value = parseJson(R"({"z":"a/b","a":[1,{"y":true,"b":null}]})");
    EXPECT_EQ(writeJson(value), R"({"z":"a\/b","a":[1,{"y":true,"b":null}]})");
    EXPECT_EQ(writeJson(value, {.sortedKeys = true, .escapeSlashes = false}),
              R"({"a":[1,{"b":null,"y":true}],"z":"a/b"})");
    EXPECT_EQ(writeJson(value, {.escapeSlashes = false, .prettyPrinted = true}),
              "{\n  \"z\" : \"a/b\",\n  \"a\" : [\n    1,\n    {\n      \"y\" : true,\n      \"b\" : null\n  "
              "  }\n  ]\n}");
    // Sorting is by bytes: upper case before lower case, shorter prefix first.
    EXPECT_EQ(writeJson(parseJson(R"({"b":1,"B":2,"ba":3,"a":4})"), {.sortedKeys = true}),
              R"({"B":2,"a":4,"b":1,"ba":3})");
}

// A plain key goes in as it stands; any other is escaped (or refused) exactly as key() writes it,
// so a caller that is wrong about a key never writes broken text.
TEST(Json, PlainKeysWriteWhatKeysWrite) {
    const std::string keys[] = {"type", "recordName", "k_9", "", "a\"b", "a/b", "tab\t", "\xC3\xA9", "x y"};
    for (const auto& name : keys) {
        SCOPED_TRACE(name);
        for (bool escapeSlashes : {false, true}) {
            JsonTextWriter plain(escapeSlashes), general(escapeSlashes);
            for (JsonTextWriter* out : {&plain, &general}) {
                out->beginObject();
                out->member("first", std::int64_t{1});
            }
            plain.plainKey(name);
            general.key(name);
            for (JsonTextWriter* out : {&plain, &general}) {
                out->integer(2);
                out->endObject();
            }
            EXPECT_EQ(plain.text(), general.text());
            EXPECT_NO_THROW(parseJson(plain.text()));
        }
    }
    JsonTextWriter out;
    EXPECT_THROW(out.plainKey("\xC3"), JsonError);
}

// Plain runs of a string are copied eight bytes at a time: a byte that needs escaping (or starts
// a multi-byte or invalid sequence) is found at any place of a word, at a word's end and in the
// bytes after the last whole word.
TEST(Json, StringEscapesAtEveryPlaceOfAWord) {
    struct Case {
        std::string byte;
        const char* written; // nullptr: refused
    };
    const Case cases[] = {
        {"\"", "\\\""},    {"\\", "\\\\"},      {"/", "\\/"},
        {"\n", "\\n"},     {"\x1F", "\\u001f"}, {std::string(1, '\0'), "\\u0000"},
        {"\x7F", "\x7F"},  {" ", " "},          {"\xC3\xA9", "\xC3\xA9"},
        {"\xC3", nullptr},
    };
    for (const auto& c : cases) {
        for (std::size_t before = 0; before < 20; ++before) {
            const std::string head(before, 'a');
            const std::string tail(19 - before, 'z');
            const Json value(head + c.byte + tail);
            if (!c.written) {
                EXPECT_THROW(writeJson(value), JsonError) << before;
                continue;
            }
            EXPECT_EQ(writeJson(value), "\"" + head + c.written + tail + "\"") << before << " " << c.written;
        }
    }
}

TEST(Json, NonFiniteNumbersAndBadTextAreRefusedWhenEncoding) {
    for (double d : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(json::encode(d), JsonError);
        EXPECT_THROW(json::encode(Date(d)), JsonError);
        // A value built around the coders is refused by the writer too.
        EXPECT_THROW(writeJson(Json::array({1, d})), JsonError);
    }
    EXPECT_THROW(writeJson(Json(std::string("\xC3"))), JsonError);         // truncated sequence
    EXPECT_THROW(writeJson(Json(std::string("\xC0\xAF"))), JsonError);     // overlong "/"
    EXPECT_THROW(writeJson(Json(std::string("\xED\xA0\x80"))), JsonError); // surrogate
}

TEST(Json, StrictScalarDecoding) {
    struct Case {
        const char* text;
        bool asInt, asDouble, asBool, asString;
    };
    const Case cases[] = {
        {"3", true, true, false, false},
        {"-3", true, true, false, false},
        {"3.0", false, true, false, false},
        {"3e0", false, true, false, false},
        {"true", false, false, true, false},
        {"\"3\"", false, false, false, true},
        {"null", false, false, false, false},
        {"[3]", false, false, false, false},
        // Beyond 64 bits the parser can only hold a real.
        {"18446744073709551616", false, true, false, false},
    };
    for (const auto& c : cases) {
        const Json v = parseJson(c.text);
        EXPECT_EQ(json::tryDecode<std::int64_t>(v).has_value(), c.asInt) << c.text;
        EXPECT_EQ(json::tryDecode<double>(v).has_value(), c.asDouble) << c.text;
        EXPECT_EQ(json::tryDecode<bool>(v).has_value(), c.asBool) << c.text;
        EXPECT_EQ(json::tryDecode<std::string>(v).has_value(), c.asString) << c.text;
    }
    // Range is checked against the target type.
    EXPECT_FALSE(json::tryDecode<std::int8_t>(parseJson("128")));
    EXPECT_EQ(json::tryDecode<std::int8_t>(parseJson("-128")), std::int8_t{-128});
    EXPECT_FALSE(json::tryDecode<std::uint32_t>(parseJson("-1")));
    EXPECT_FALSE(json::tryDecode<std::int64_t>(parseJson("9223372036854775808")));
    EXPECT_EQ(json::tryDecode<std::uint64_t>(parseJson("18446744073709551615")),
              std::numeric_limits<std::uint64_t>::max());
}

TEST(Json, ValueTypeDecoding) {
    EXPECT_EQ(json::decode<UUID>(Json("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")).uuidString(),
              "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_THROW(json::decode<UUID>(Json("E621E1F8C36C495A93FC0C247A3E6E5F")), JsonError);
    EXPECT_EQ(json::decode<Date>(Json(5)), Date(5)); // an integer where a real is expected
    EXPECT_EQ(json::decode<Date>(Json(-1.25)), Date(-1.25));
    EXPECT_THROW(json::decode<Date>(Json("2001-01-01T00:00:00Z")), JsonError);
    EXPECT_EQ(json::decode<Data>(Json("AAEC")), (Data{0, 1, 2}));
    EXPECT_THROW(json::decode<Data>(Json("AAE")), JsonError);
}

TEST(Json, RecordRoundTripAndMemberErrors) {
    Sample s;
    s.identifier = kUpper;
    s.title = "T\xC3\xAEtle / \"quoted\"";
    s.created = Date(-12.5);
    s.speeds = {{kLower, 1.5}, {kUpper, 2}};
    s.excluded = {kLower};
    EXPECT_EQ(json::decode<Sample>(parseJson(writeJson(json::encode(s)))), s);

    Json j = s.toJSON();
    j.erase("version");
    try {
        json::decode<Sample>(j);
        FAIL() << "missing version accepted";
    } catch (const JsonError& e) {
        EXPECT_NE(std::string(e.what()).find("version"), std::string::npos) << e.what();
    }
    j = s.toJSON();
    j["version"] = 1.0; // a real where an integer is expected
    EXPECT_THROW(json::decode<Sample>(j), JsonError);
    j = s.toJSON();
    j["title"] = 3; // present optional of the wrong type fails
    EXPECT_THROW(json::decode<Sample>(j), JsonError);
    j = s.toJSON();
    j["title"] = nullptr; // null optional is absent
    EXPECT_EQ(json::decode<Sample>(j).title, std::nullopt);
    j["speeds"] = "broken"; // tolerant member takes its default
    EXPECT_TRUE(json::decode<Sample>(j).speeds.empty());
    EXPECT_THROW(json::decode<Sample>(Json::array()), JsonError);
}

TEST(Json, MapDecodingPolicies) {
    const Json j = parseJson(R"({"00000000-0000-4000-8000-00000000000a":1,"not-a-uuid":2,
                                 "F0000000-0000-4000-8000-000000000001":"x"})");
    using M = std::map<UUID, int>;
    EXPECT_THROW(json::decodeMap<M>(j, MapDecoding::Strict), JsonError);
    EXPECT_THROW(json::decodeMap<M>(j, MapDecoding::DropBadKeys), JsonError); // bad value remains
    EXPECT_EQ(json::decodeMap<M>(j, MapDecoding::DropBadEntries), (M{{kLower, 1}}));

    const Json keysOnly = parseJson(R"({"00000000-0000-4000-8000-00000000000A":1,"nope":2})");
    EXPECT_EQ(json::decodeMap<M>(keysOnly, MapDecoding::DropBadKeys), (M{{kLower, 1}}));

    EXPECT_EQ((json::decode<std::map<int, int>>(parseJson(R"({"-4":1})"))), (std::map<int, int>{{-4, 1}}));
    for (const char* bad : {R"({"4x":1})", R"({"":1})", R"({" 4":1})", R"({"300":1})"})
        EXPECT_FALSE((json::tryDecode<std::map<std::int8_t, int>>(parseJson(bad)))) << bad;

    EXPECT_EQ(json::decodeArrayDroppingBadElements<int>(parseJson(R"([1,"2",3.5,4])")),
              (std::vector<int>{1, 4}));
}

TEST(Json, Parsing) {
    EXPECT_EQ(parseJson(" {\"a\" : [1, 2.5, \"\\u00e9\\/\"]} ")["a"][2], "\xC3\xA9/");
    EXPECT_EQ(parseJson("\"fragment\""), "fragment");
    for (const char* bad : {"", "{", "{\"a\":1} x", "[1,]", "// c\n1", "NaN", "{'a':1}", "\"\xFF\""})
        EXPECT_THROW(parseJson(bad), JsonError) << bad;
    EXPECT_FALSE(tryParseJson("[1"));
    // Nesting: 512 levels are fine, deeper input is refused (brackets inside strings do not count).
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(parseJson(nested(512)));
    EXPECT_THROW(parseJson(nested(513)), JsonError);
    EXPECT_THROW(parseJson(nested(1000000)), JsonError);
    EXPECT_FALSE(tryParseJson(nested(100000)));
    EXPECT_EQ(parseJson("[\"" + std::string(2000, '[') + "\\\"\"]")[0].get<std::string>().size(), 2001u);
    // Member order is the document's, so a rewrite keeps it.
    EXPECT_EQ(writeJson(parseJson(R"({"b":1,"a":2})")), R"({"b":1,"a":2})");
}

// What the reader takes and refuses at the edges of the format, and the text of each refusal.
// A case with `written` is read and written back compactly; one with `error` is refused with
// "the data is not valid JSON: <error>".
TEST(Json, ReaderStrictness) {
    const auto nested = [](int depth, const char* open, const char* close) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        text += "1";
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    struct Case {
        std::string text;
        const char* written;
        const char* error;
        // The stream reader stops at a repeated key (the other readers keep its last value).
        bool repeatsAKey = false;
    };
    const Case cases[] = {
        // A key given twice keeps its first place and its last value (also when escaped).
        {R"({"a":1,"b":2,"a":[3]})", R"({"a":[3],"b":2})", nullptr, true},
        {R"({"a":{"x":1},"\u0061":2})", R"({"a":2})", nullptr, true},
        // A repeated key counts after an error before it: the error stands.
        {R"({"a":01,"a":2})", nullptr, "the number \"01\" is malformed"},
        // Surrogate escapes must pair up.
        {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\"", nullptr},
        {R"("\ud800")", nullptr, "a string holds an invalid escape or a lone surrogate"},
        {R"(["\udc00x"])", nullptr, "a string holds an invalid escape or a lone surrogate"},
        {R"({"\ud800\u0041":1})", nullptr, "a string holds an invalid escape or a lone surrogate"},
        {R"("\u00")", nullptr, "a string holds an invalid escape or a lone surrogate"},
        // UTF-8: overlong forms, encoded surrogates, cut sequences, stray bytes.
        {"\"\xC0\xAF\"", nullptr, "the text is not valid UTF-8"},
        {"[\"\xE0\x80\xAF\"]", nullptr, "the text is not valid UTF-8"},
        {"\"\xED\xA0\x80\"", nullptr, "the text is not valid UTF-8"},
        {"{\"a\xC3\":1}", nullptr, "the text is not valid UTF-8"},
        {"\"\xFF\"", nullptr, "the text is not valid UTF-8"},
        {"\"a\tb\"", nullptr, "a string holds a control character that is not escaped"},
        // Nesting: 512 arrays or objects, not 513.
        {nested(512, "[", "]"), nullptr, nullptr},
        {nested(513, "[", "]"), nullptr, "it is nested too deeply"},
        {nested(513, "{\"a\":", "}"), nullptr, "it is nested too deeply"},
        // Numbers: 64-bit integers stay integers, longer ones become reals, reals beyond the
        // double range are refused, underflow reads as zero, long mantissas round to nearest.
        {"[18446744073709551615,-9223372036854775808]", "[18446744073709551615,-9223372036854775808]",
         nullptr},
        {"18446744073709551616", "18446744073709551616.0", nullptr},
        {"-9223372036854775809", "-9223372036854775808.0", nullptr},
        {"[0.16518446744073709551616]", "[0.1651844674407371]", nullptr},
        {"[1e-400,-0,4.9e-324]", "[0.0,0,5e-324]", nullptr},
        {"[1e-99999999999999999999,2]", "[0.0,2]", nullptr},
        {"1e400", nullptr, "the number \"1e400\" is out of range"},
        {"[-1.5e309]", nullptr, "the number \"-1.5e309\" is out of range"},
        {"[01]", nullptr, "the number \"01\" is malformed"},
        {"[1.]", nullptr, "the number \"1.\" is malformed"},
        {"[1.5e]", nullptr, "the number \"1.5e\" is malformed"},
        // Trailing bytes and broken structure.
        {"{\"a\":1} x", nullptr, "a bracket or brace is not closed, or text follows the value"},
        {"[1,2", nullptr, "a bracket or brace is not closed, or text follows the value"},
        {"1 2", nullptr, "there is text after the value"},
        {"\"x\":[1]", nullptr, "there is text after the value"},
        {"[1]]", nullptr, "there is text after the value"},
        // A NUL byte does not end the text (nlohmann's parser stopped there and took the rest).
        {std::string("{}\0{\"x\":1}", 10), nullptr, "there is text after the value"},
        {std::string("-1\n\0", 4), nullptr, "there is text after the value"},
        {"[[1]", nullptr, "the text is not well formed (a missing or extra comma, colon, bracket or value)"},
        {" \r\n\t[1] \n", "[1]", nullptr},
        {"", nullptr, "there is no value"},
        {" ", nullptr, "there is no value"},
        {"[\"a\":1]", nullptr,
         "the text is not well formed (a missing or extra comma, colon, bracket or value)"},
        {"{\"a\":1,}", nullptr,
         "the text is not well formed (a missing or extra comma, colon, bracket or value)"},
        {"[nul]", nullptr, "the text is not well formed (a missing or extra comma, colon, bracket or value)"},
        {"truex", nullptr, "the text is not well formed (a missing or extra comma, colon, bracket or value)"},
        // A byte-order mark before the text is passed over.
        {"\xEF\xBB\xBF{}", "{}", nullptr},
    };
    // The flat document and the stream read by the same rules: the same refusals, the same
    // values. One document and one stream reader read every case, so a refused text leaves
    // nothing behind for the next.
    JsonDocument document;
    JsonStreamReader stream;
    for (const auto& c : cases) {
        const std::string shown = c.text.substr(0, 60);
        if (c.error) {
            const std::string expected = std::string("the data is not valid JSON: ") + c.error;
            try {
                parseJson(c.text);
                ADD_FAILURE() << "read: " << shown;
            } catch (const JsonError& e) {
                EXPECT_EQ(std::string(e.what()), expected) << shown;
            }
            EXPECT_FALSE(tryParseJson(c.text)) << shown;
            try {
                document.read(c.text);
                ADD_FAILURE() << "document read: " << shown;
            } catch (const JsonError& e) {
                EXPECT_EQ(std::string(e.what()), expected) << shown;
            }
            EXPECT_EQ(document.tryRead(c.text), nullptr) << shown;
            try {
                jsontest::JsonStreamValue events;
                stream.read(c.text, events);
                ADD_FAILURE() << "stream read: " << shown;
            } catch (const JsonError& e) {
                EXPECT_EQ(std::string(e.what()), expected) << shown;
            }
        } else {
            ASSERT_TRUE(tryParseJson(c.text)) << shown;
            if (c.written) {
                EXPECT_EQ(writeJson(parseJson(c.text)), c.written) << shown;
            }
            const JsonNode* node = document.tryRead(c.text);
            ASSERT_NE(node, nullptr) << shown;
            EXPECT_EQ(writeJson(toJson(*node)), writeJson(parseJson(c.text))) << shown;
            // The stream hands out the same value, or declines a repeated key.
            jsontest::JsonStreamValue events;
            const bool whole = stream.read(c.text, events);
            EXPECT_EQ(whole, !c.repeatsAKey) << shown;
            if (whole) {
                EXPECT_EQ(writeJson(events.value), writeJson(parseJson(c.text))) << shown;
            }
        }
    }
}

// The reader runs the walk built for this processor: the AVX2 build where the processor has it
// (unless the environment forces the library's portable kernel, as the suite's second run of
// these tests does), else the portable one. Both builds read every case above the same.
TEST(Json, ReaderWalkFollowsTheProcessor) {
    using namespace json_reading;
    const char* forced = std::getenv("SIMDJSON_FORCE_IMPLEMENTATION");
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    if (forced && std::strcmp(forced, "fallback") == 0)
        EXPECT_STREQ(kernel().name, "fallback");
    else if (avx2 && avx2Kernel())
        EXPECT_STREQ(kernel().name, "haswell");
    else
        EXPECT_EQ(&kernel(), &portableKernel());
    EXPECT_STREQ(portableKernel().name, avx2Kernel() ? "fallback" : portableKernel().name);
    // Whichever runs, the document and the value reader agree on a record-shaped text.
    const std::string text = R"({"recordName":"w-1","fields":{"name":{"type":"string","value":"caf\u00e9"},)"
                             R"("size":{"type":"int64","value":-12},"rate":{"type":"real","value":2.5e-3}}})";
    JsonDocument document;
    EXPECT_EQ(writeJson(toJson(document.read(text))), writeJson(parseJson(text)));
    EXPECT_EQ(parseJson(text)["fields"]["name"]["value"], "caf\xC3\xA9");
}

// Objects large enough to be indexed by key find duplicates the same way, and keep their order.
TEST(Json, ReaderLargeObjects) {
    std::string text = "{";
    for (int i = 0; i < 100; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k3\":\"again\",\"k99\":null}";
    const Json value = parseJson(text);
    ASSERT_EQ(value.size(), 100u);
    EXPECT_EQ(value.begin().key(), "k0");
    EXPECT_EQ(value["k3"], "again");
    EXPECT_TRUE(value["k99"].is_null());
    EXPECT_EQ(std::prev(value.end()).key(), "k99");

    // The stream finds a repeated key past the length where it indexes the keys seen, and hands
    // out an object of as many distinct keys whole.
    JsonStreamReader stream;
    jsontest::JsonStreamValue events;
    EXPECT_FALSE(stream.read(text, events));
    std::string distinct = text.substr(0, text.find("\"k3\":\"again\"")) + "\"k100\":\"last\"}";
    jsontest::JsonStreamValue whole;
    ASSERT_TRUE(stream.read(distinct, whole));
    EXPECT_EQ(writeJson(whole.value), writeJson(parseJson(distinct)));
    EXPECT_EQ(whole.value.size(), 101u);
}

// A document's nodes: kinds and numbers as `Json` has them, members by key (a repeated key, in an
// object small or large enough to be indexed, is one member with its last value at its first
// place), keys and texts with escapes, and a second read replacing the first.
TEST(Json, DocumentNodes) {
    JsonDocument document;
    std::string large = "{";
    for (int i = 0; i < 100; ++i)
        large += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    large += "\"k3\":\"again\"}";
    const std::string text = R"({"a":[1,-2,3.5,18446744073709551615,true,null,"x\u00e9"],"b":{"c":{}},)"
                             R"("\u0061":{"d":[],"e":2},"large":)" +
                             large + "}";
    const JsonNode& root = document.read(text);
    EXPECT_EQ(writeJson(toJson(root)), writeJson(parseJson(text)));
    ASSERT_TRUE(root.is_object());
    EXPECT_EQ(root.size(), 3u);
    EXPECT_EQ(root.front().key(), "a");

    const JsonNode* a = json::find(root, "a");
    ASSERT_TRUE(a && a->is_object()) << "the repeated key holds its last value";
    EXPECT_EQ(json::find(*a, "e")->get<double>(), 2.0);
    EXPECT_TRUE(json::find(*a, "d")->is_array() && json::find(*a, "d")->empty());
    EXPECT_EQ(json::find(*a, "zz"), nullptr);
    EXPECT_EQ(json::find(*json::find(*a, "e"), "e"), nullptr) << "a number has no members";

    const JsonNode* b = json::find(root, "b");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(json::find(*b, "c")->is_object() && json::find(*b, "c")->empty());

    const JsonNode& indexed = *json::find(root, "large");
    ASSERT_EQ(indexed.size(), 100u);
    EXPECT_EQ(indexed[3].key(), "k3");
    EXPECT_EQ(indexed[3].text(), "again");
    EXPECT_EQ(indexed[99].get<int>(), 99);

    const JsonNode& numbers = document.read("[1,-2,3.5,18446744073709551615,true,null,\"x\\u00e9\"]");
    ASSERT_EQ(numbers.size(), 7u);
    EXPECT_TRUE(numbers[0].is_number_unsigned() && numbers[0].is_number_integer());
    EXPECT_TRUE(numbers[1].is_number_integer() && !numbers[1].is_number_unsigned());
    EXPECT_EQ(numbers[1].get<std::int64_t>(), -2);
    EXPECT_TRUE(numbers[2].is_number_float());
    EXPECT_EQ(numbers[2].get<std::int64_t>(), 3) << "a real converts as Json converts it";
    EXPECT_EQ(numbers[3].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(numbers[4].get<bool>());
    EXPECT_TRUE(numbers[5].is_null() && numbers[5].empty());
    EXPECT_EQ(numbers[6].get<std::string>(), "x\xC3\xA9");
    EXPECT_EQ(numbers[0].size(), 1u) << "a scalar counts as one, as in Json";
    EXPECT_THROW(numbers[6].get<double>(), JsonError);
    EXPECT_THROW(numbers[0].get<std::string>(), JsonError);
    EXPECT_EQ(jsonTypeName(numbers[2]), "real");

    // A scalar at the top, and a refused text after a good one.
    EXPECT_EQ(document.read(" \"top\" ").text(), "top");
    EXPECT_EQ(document.tryRead("[1,"), nullptr);
    EXPECT_EQ(document.read("[[[]]]").front().front().size(), 0u);
}

// A reader keeps its buffer from document to document; what a longer document left in it past the
// end of the next must not change how that one reads (it once changed which refusal it got).
TEST(Json, AnEarlierDocumentDoesNotChangeTheNextRead) {
    const std::string earlier = R"([{"id": 0, "name": "item 0", "score": 0.0}, {"id": 1, "name": "item 1", )"
                                R"("score": 0.14285714285714285}, {"id": )";
    const std::string text = R"({"a!: 1, "b": [true, false, null],nu\/"}})";
    const std::string expected =
        "the data is not valid JSON: the text is not well formed (a missing or extra "
        "comma, colon, bracket or value)";
    const auto refusal = [](auto&& read) -> std::string {
        try {
            read();
        } catch (const JsonError& e) {
            return e.what();
        }
        return "read";
    };
    JsonDocument document;
    EXPECT_NE(refusal([&] { document.read(earlier); }), "read");
    EXPECT_EQ(refusal([&] { document.read(text); }), expected);
    EXPECT_NE(refusal([&] { parseJson(earlier); }), "read");
    EXPECT_EQ(refusal([&] { parseJson(text); }), expected);
}
