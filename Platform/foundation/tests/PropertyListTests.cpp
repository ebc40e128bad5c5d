#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include "ExternalTool.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

using namespace platform::foundation;
using foundation_tests::runPython;

namespace {

// Python's plistlib, with values tagged by type so that booleans, integers and reals stay apart.
constexpr const char* kPlistTool = R"(
import base64, datetime, json, plistlib, sys
REF = datetime.datetime(2001, 1, 1)
def tag(v):
    if isinstance(v, bool): return {"bool": v}
    if isinstance(v, int): return {"int": v}
    if isinstance(v, float): return {"real": v}
    if isinstance(v, str): return {"string": v}
    if isinstance(v, bytes): return {"data": base64.b64encode(v).decode()}
    if isinstance(v, datetime.datetime): return {"date": (v - REF) / datetime.timedelta(seconds=1)}
    if isinstance(v, list): return {"array": [tag(x) for x in v]}
    if isinstance(v, dict): return {"dict": {k: tag(x) for k, x in v.items()}}
    raise TypeError(type(v))
def untag(t):
    (k, v), = t.items()
    if k == "data": return base64.b64decode(v)
    if k == "date": return REF + datetime.timedelta(seconds=v)
    if k == "array": return [untag(x) for x in v]
    if k == "dict": return {n: untag(x) for n, x in v.items()}
    return v
if sys.argv[1] == "read":
    with open(sys.argv[2], "rb") as f:
        print(json.dumps(tag(plistlib.load(f))))
else:
    fmt = plistlib.FMT_BINARY if sys.argv[2] == "binary" else plistlib.FMT_XML
    with open(sys.argv[3]) as f, open(sys.argv[4], "wb") as out:
        plistlib.dump(untag(json.load(f)), out, fmt=fmt)
)";

Json tag(const PropertyList& v) {
    switch (v.type()) {
    case PropertyList::Type::Dictionary: {
        Json d = Json::object();
        for (const auto& [k, m] : *v.dictionary())
            d[k] = tag(m);
        return {{"dict", d}};
    }
    case PropertyList::Type::Array: {
        Json a = Json::array();
        for (const auto& e : *v.array())
            a.push_back(tag(e));
        return {{"array", a}};
    }
    case PropertyList::Type::String:
        return {{"string", *v.string()}};
    case PropertyList::Type::Integer:
        return {{"int", *v.integer()}};
    case PropertyList::Type::Real:
        return {{"real", *v.real()}};
    case PropertyList::Type::Boolean:
        return {{"bool", *v.boolean()}};
    case PropertyList::Type::Data:
        return {{"data", v.data()->base64EncodedString()}};
    case PropertyList::Type::Date:
        return {{"date", v.date()->timeIntervalSinceReferenceDate()}};
    }
    return nullptr;
}

Data allBytes() {
    Data d;
    for (int i = 0; i < 256; ++i) {
        const auto b = static_cast<std::uint8_t>(i);
        d.append(&b, 1);
    }
    return d;
}

PropertyList fixture() {
    using D = PropertyList::Dictionary;
    using A = PropertyList::Array;
    return D{
        {"string", "caf\xC3\xA9 \xE2\x98\x95 <&> \"q\" a/b"},
        {"empty", ""},
        {"int", 42},
        {"negative", -5},
        {"big", std::int64_t{1} << 62},
        {"min", std::numeric_limits<std::int64_t>::min()},
        {"zero", 0},
        {"one", 1},
        {"real", 0.1},
        {"wholeReal", 2.0},
        {"tiny", -1e-300},
        {"true", true},
        {"false", false},
        {"data", allBytes()},
        {"emptyData", Data()},
        {"date", Date(-31536000)},
        {"later", Date(700000000)},
        {"k\xC3\xABy with space", A{}},
        {"nested", D{{"array", A{1, "two", A{3.5, D{{"deep", true}}}, D{}}}, {"emptyDict", D{}}}},
    };
}

class PropertyListPython : public ::testing::TestWithParam<PropertyListFormat> {
protected:
    void SetUp() override { SKIP_WITHOUT_TOOL(foundation_tests::kPython); }
    TemporaryDirectory dir{"plist-test"};

    static void writeFile(const std::filesystem::path& p, std::string_view bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static Data readFile(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return Data::fromString(s.str());
    }
    std::string formatName() const { return GetParam() == PropertyListFormat::Binary ? "binary" : "xml"; }

    Json readWithPython(const PropertyList& value) {
        const auto file = dir / "ours.plist";
        writeFile(file, writePropertyList(value, GetParam()).view());
        const auto result = runPython(kPlistTool, {"read", file.string()});
        EXPECT_EQ(result.status, 0);
        return parseJson(result.output);
    }
    PropertyList writeWithPython(const PropertyList& value) {
        writeFile(dir / "tagged.json", writeJson(tag(value)));
        const auto out = dir / "python.plist";
        const auto result = runPython(kPlistTool, {"write", formatName(), (dir / "tagged.json").string(), out.string()});
        EXPECT_EQ(result.status, 0);
        PropertyListFormat detected{};
        PropertyList read = readPropertyList(readFile(out), &detected);
        EXPECT_EQ(detected, GetParam());
        return read;
    }
};

} // namespace

TEST_P(PropertyListPython, RoundTripsBothWays) {
    const PropertyList value = fixture();
    EXPECT_EQ(readWithPython(value), tag(value));
    EXPECT_EQ(writeWithPython(value), value);
    // A top-level array or scalar is a property list too.
    const PropertyList array = PropertyList::Array{true, 1, 1.0};
    EXPECT_EQ(readWithPython(array), tag(array));
    EXPECT_EQ(writeWithPython(array), array);
}

TEST_P(PropertyListPython, DatePrecision) {
    const PropertyList value = PropertyList::Dictionary{{"d", Date(123456789.25)}};
    const Json seen = readWithPython(value);
    if (GetParam() == PropertyListFormat::Binary) {
        EXPECT_EQ(seen, tag(value));
        EXPECT_EQ(writeWithPython(value), value);
    } else {
        // XML dates hold whole seconds.
        EXPECT_EQ(seen["dict"]["d"]["date"], 123456789.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PropertyListPython,
                         ::testing::Values(PropertyListFormat::Binary, PropertyListFormat::XML),
                         [](const auto& info) { return info.param == PropertyListFormat::Binary ? "Binary" : "XML"; });

TEST(PropertyList, DeepEquality) {
    using D = PropertyList::Dictionary;
    using A = PropertyList::Array;
    EXPECT_NE(PropertyList(1), PropertyList(1.0));
    EXPECT_NE(PropertyList(1), PropertyList(true));
    EXPECT_NE(PropertyList(0), PropertyList(false));
    EXPECT_NE(PropertyList("1"), PropertyList(1));
    EXPECT_NE(PropertyList(Data::fromString("a")), PropertyList("a"));
    EXPECT_NE(PropertyList(Date(1)), PropertyList(1.0));
    EXPECT_EQ(PropertyList(D{{"a", 1}, {"b", A{D{{"c", "x"}}}}}), PropertyList(D{{"b", A{D{{"c", "x"}}}}, {"a", 1}}));
    EXPECT_NE(PropertyList(D{{"b", A{D{{"c", "x"}}}}}), PropertyList(D{{"b", A{D{{"c", "y"}}}}}));
    EXPECT_NE(PropertyList(A{1, 2}), PropertyList(A{2, 1}));
    EXPECT_NE(PropertyList(D{}), PropertyList(A{}));

    const PropertyList v = fixture();
    ASSERT_NE(v.find("nested"), nullptr);
    EXPECT_EQ(v.find("int")->integer(), 42);
    EXPECT_EQ(v.find("int")->real(), std::nullopt);
    EXPECT_EQ(v.find("missing"), nullptr);
    EXPECT_EQ(PropertyList(3).find("x"), nullptr);
}

TEST(PropertyList, OwnRoundTripInBothFormats) {
    for (auto format : {PropertyListFormat::Binary, PropertyListFormat::XML}) {
        const Data bytes = writePropertyList(fixture(), format);
        PropertyListFormat detected{};
        EXPECT_EQ(readPropertyList(bytes, &detected), fixture());
        EXPECT_EQ(detected, format);
    }
}

TEST(PropertyList, MalformedInputIsRefused) {
    const Data good = writePropertyList(fixture(), PropertyListFormat::Binary);
    std::vector<std::pair<std::string, Data>> cases = {
        {"empty", Data()},
        {"text", Data::fromString("hello")},
        {"binary header only", Data::fromString("bplist00")},
        {"truncated binary", Data(good.data(), good.size() / 2)},
        {"broken XML", Data::fromString("<?xml version=\"1.0\"?><plist><dict><key>a</key>")},
        {"XML of another kind", Data::fromString("<html><body>x</body></html>")},
    };
    // Binary with its trailer's offsets pointing outside the data.
    Data badOffsets = good;
    for (std::size_t i = badOffsets.size() - 8; i < badOffsets.size(); ++i)
        badOffsets.bytes()[i] = 0xFF;
    cases.emplace_back("offsets out of range", badOffsets);
    for (const auto& [name, bytes] : cases)
        EXPECT_THROW(readPropertyList(bytes), PropertyListError) << name;
}

TEST(PropertyList, DeepNestingIsRefusedWithoutCrashing) {
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    const int depth = 5000;
    for (int i = 0; i < depth; ++i)
        xml += "<array>";
    for (int i = 0; i < depth; ++i)
        xml += "</array>";
    xml += "</plist>";
    EXPECT_THROW(readPropertyList(Data::fromString(xml)), PropertyListError);

    PropertyList deep = PropertyList::Array{};
    for (int i = 0; i < 600; ++i)
        deep = PropertyList::Array{deep};
    EXPECT_THROW(writePropertyList(deep, PropertyListFormat::Binary), PropertyListError);
}

TEST(PropertyList, WhatTheFormatsCannotHoldIsRefused) {
    using D = PropertyList::Dictionary;
    EXPECT_THROW(writePropertyList(PropertyList(std::string("a\0b", 3)), PropertyListFormat::XML), PropertyListError);
    EXPECT_THROW(writePropertyList(D{{std::string("k\0", 2), 1}}, PropertyListFormat::Binary), PropertyListError);
    EXPECT_THROW(writePropertyList(PropertyList(Date::distantFuture()), PropertyListFormat::Binary),
                 PropertyListError);
    EXPECT_THROW(writePropertyList(PropertyList(std::numeric_limits<double>::quiet_NaN()), PropertyListFormat::XML),
                 PropertyListError);
}

TEST(PropertyList, JsonBridge) {
    const Json j = parseJson(R"({"b":true,"i":1,"r":1.0,"n":-2,"s":"x","a":[false,0,0.0],"o":{}})");
    const PropertyList p = jsonToPropertyList(j);
    EXPECT_EQ(p.find("b")->boolean(), true);
    EXPECT_EQ(p.find("i")->integer(), 1);
    EXPECT_EQ(p.find("r")->real(), 1.0);
    EXPECT_EQ(p.find("n")->integer(), -2);
    EXPECT_EQ((*p.find("a")->array())[0].type(), PropertyList::Type::Boolean);
    EXPECT_EQ((*p.find("a")->array())[1].type(), PropertyList::Type::Integer);
    EXPECT_EQ((*p.find("a")->array())[2].type(), PropertyList::Type::Real);
    const Json back = propertyListToJson(p);
    EXPECT_EQ(writeJson(back, {.sortedKeys = true}), writeJson(j, {.sortedKeys = true}));
    // Kinds survive a trip through a written property list too.
    EXPECT_EQ(propertyListToJson(readPropertyList(writePropertyList(p, PropertyListFormat::XML))), back);

    // Dates and data take their JSON coding forms.
    const PropertyList other = PropertyList::Dictionary{{"d", Date(1.5)}, {"x", Data::fromString("hi")}};
    EXPECT_EQ(writeJson(propertyListToJson(other)), R"({"d":1.5,"x":"aGk="})");

    for (const char* bad : {"null", "[1,null]", "18446744073709551615"})
        EXPECT_THROW(jsonToPropertyList(parseJson(bad)), PropertyListError) << bad;
    EXPECT_THROW(propertyListToJson(PropertyList(std::numeric_limits<double>::infinity())), PropertyListError);
}
