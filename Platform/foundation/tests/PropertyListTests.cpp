/*
 * Checks property lists in the binary and XML formats against Python's plistlib and against bytes
 * built by hand. For Python, values travel as JSON in which each one is tagged with its type:
 * tag() does this here and kPlistTool on the other side, so files can be compared in both
 * directions without mixing up kinds. binaryPlist() and arrayOf() assemble binary files object by
 * object, for loops, extreme nesting, huge expansion, bad text and exact dates. Further tests
 * cover equality, shared containers, the writer's limits and the bridge to JSON.
 */
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include "ExternalTool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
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
        // JSON has no type for bytes, so both sides use Base64 text.
        return {{"data", v.data()->base64EncodedString()}};
    case PropertyList::Type::Date:
        // Counted in seconds from 1 January 2001, the same reference date as REF in the script.
        return {{"date", v.date()->timeIntervalSinceReferenceDate()}};
    }
    return nullptr;
}

// Holds each byte value once, so code that treats data as text, stopping at 0 or changing bytes
// from 0x80 up, is noticed. The counter is an int because an 8-bit one would wrap to 0 and never
// reach 256.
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
    // Collects values that are easily damaged: text that XML must escape, the smallest 64-bit
    // integer, 0 and 1 beside false and true, a real without a fraction, empty containers and a
    // key outside ASCII. The first date lies 365 days before the reference date, on 2 January
    // 2000. Both dates are whole seconds, because XML keeps no fractions and the same fixture is
    // compared exactly in both formats.
    return D{
        {"string", "caf\xC3\xA9 \xE2\x98\x95 <&> \"q\" a/b"},
        {"empty", ""},
        {"lines", "a\tb\nc"},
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

// Each test runs once per format, with GetParam() naming the format, and gets a new temporary
// folder each time.
class PropertyListPython : public ::testing::TestWithParam<PropertyListFormat> {
protected:
    void SetUp() override { SKIP_WITHOUT_TOOL(foundation_tests::kPython); }
    TemporaryDirectory dir{"plist-test"};

    static void writeFile(const std::filesystem::path& p, std::string_view bytes) {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before Python opens it. Binary mode keeps them unchanged.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static Data readFile(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        // Copies the whole file, zero bytes included. A file that is empty or cannot be opened
        // gives an empty string.
        s << in.rdbuf();
        return Data::fromString(s.str());
    }
    // The script compares this with "binary" and takes anything else as XML.
    std::string formatName() const { return GetParam() == PropertyListFormat::Binary ? "binary" : "xml"; }

    // Our writer, Python's reader: the result is the tagged JSON that plistlib saw, to be compared
    // with tag(value).
    Json readWithPython(const PropertyList& value) {
        const auto file = dir / "ours.plist";
        writeFile(file, writePropertyList(value, GetParam()).view());
        const auto result = runPython(kPlistTool, {"read", file.string()});
        // ASSERT_EQ cannot be used in a function that returns a value, so after a failure the code
        // carries on to the parsing.
        EXPECT_EQ(result.status, 0);
        return parseJson(result.output);
    }
    // Python's writer, our reader: the value goes out as tagged JSON and comes back as a file made
    // by plistlib.
    PropertyList writeWithPython(const PropertyList& value) {
        writeFile(dir / "tagged.json", writeJson(tag(value)));
        const auto out = dir / "python.plist";
        const auto result =
            runPython(kPlistTool, {"write", formatName(), (dir / "tagged.json").string(), out.string()});
        EXPECT_EQ(result.status, 0);
        PropertyListFormat detected{};
        // The reader is not told the format; it has to recognise it from the bytes and report it.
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
    // In Python True, 1 and 1.0 compare equal, so only the type tags show whether the three kinds
    // stayed apart.
    EXPECT_EQ(readWithPython(array), tag(array));
    EXPECT_EQ(writeWithPython(array), array);
}

TEST_P(PropertyListPython, DatePrecision) {
    // A quarter of a second is exact in a double, so any difference in the binary format would be
    // a real loss and not rounding.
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
                         [](const auto& info) {
                             // Becomes the last part of the test's name, as in
                             // Formats/PropertyListPython.DatePrecision/XML. GoogleTest wants
                             // letters and digits here, and a different name for each parameter.
                             return info.param == PropertyListFormat::Binary ? "Binary" : "XML";
                         });

TEST(PropertyList, DeepEquality) {
    using D = PropertyList::Dictionary;
    using A = PropertyList::Array;
    // Values of different kinds are never equal, although plain C++ would call 1, 1.0 and true
    // equal after conversion.
    EXPECT_NE(PropertyList(1), PropertyList(1.0));
    EXPECT_NE(PropertyList(1), PropertyList(true));
    EXPECT_NE(PropertyList(0), PropertyList(false));
    EXPECT_NE(PropertyList("1"), PropertyList(1));
    EXPECT_NE(PropertyList(Data::fromString("a")), PropertyList("a"));
    EXPECT_NE(PropertyList(Date(1)), PropertyList(1.0));
    // The order in which members are listed does not matter in a dictionary; in an array, further
    // down, it does.
    EXPECT_EQ(PropertyList(D{{"a", 1}, {"b", A{D{{"c", "x"}}}}}),
              PropertyList(D{{"b", A{D{{"c", "x"}}}}, {"a", 1}}));
    EXPECT_NE(PropertyList(D{{"b", A{D{{"c", "x"}}}}}), PropertyList(D{{"b", A{D{{"c", "y"}}}}}));
    EXPECT_NE(PropertyList(A{1, 2}), PropertyList(A{2, 1}));
    EXPECT_NE(PropertyList(D{}), PropertyList(A{}));

    const PropertyList v = fixture();
    ASSERT_NE(v.find("nested"), nullptr);
    EXPECT_EQ(v.find("int")->integer(), 42);
    // The accessors do not convert: asking an integer for its real value gives nothing, not 42.0.
    EXPECT_EQ(v.find("int")->real(), std::nullopt);
    EXPECT_EQ(v.find("missing"), nullptr);
    // Looking up a key in something that is not a dictionary gives null, as a missing key does.
    EXPECT_EQ(PropertyList(3).find("x"), nullptr);
}

// A shared container reads, compares and writes as the plain one; a change through one copy
// leaves the others alone.
TEST(PropertyList, SharedContainersBehaveAsPlainOnes) {
    using D = PropertyList::Dictionary;
    using A = PropertyList::Array;
    const PropertyList plain(D{{"items", A{1, "two", D{{"x", 3.5}}}}, {"name", "queue"}});
    // Both the outer dictionary and the inner array are shared, so the change further down has to
    // separate two levels.
    const PropertyList shared = PropertyList::shared(
        D{{"items", PropertyList::shared(A{1, "two", D{{"x", 3.5}}})}, {"name", "queue"}});
    EXPECT_EQ(shared.type(), PropertyList::Type::Dictionary);
    EXPECT_EQ(shared.find("items")->type(), PropertyList::Type::Array);
    EXPECT_EQ(shared, plain);
    EXPECT_EQ(plain, shared);
    EXPECT_NE(shared, PropertyList(A{}));
    EXPECT_EQ(plain.sharedIdentity(), nullptr);
    for (auto format : {PropertyListFormat::Binary, PropertyListFormat::XML}) {
        // Sharing leaves no trace in a file: the bytes are the same as for the plain value.
        EXPECT_EQ(writePropertyList(shared, format), writePropertyList(plain, format));
    }

    PropertyList copy = shared;
    ASSERT_NE(shared.sharedIdentity(), nullptr);
    // A copy refers to the same members at first, so this has to be checked before the change.
    EXPECT_EQ(copy.sharedIdentity(), shared.sharedIdentity());
    // Access for changing gives the copy its own dictionary and then its own array. If either
    // level stayed shared, the 4 would also appear in the original.
    copy.dictionary()->find("items")->second.array()->push_back(4);
    EXPECT_EQ(copy.sharedIdentity(), nullptr); // it has members of its own now
    EXPECT_EQ(shared, plain);                  // the others keep theirs
    EXPECT_EQ(copy.find("items")->array()->size(), 4u);
    EXPECT_NE(copy, shared);
}

// Needs no Python, so both formats are still covered where the tests above are skipped.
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
    // The last eight bytes of a binary list give the position of its offset table. All ones make
    // that 2^64 - 1, so a bounds check that adds a size to it would wrap round to a small number.
    for (std::size_t i = badOffsets.size() - 8; i < badOffsets.size(); ++i)
        badOffsets.bytes()[i] = 0xFF;
    cases.emplace_back("offsets out of range", badOffsets);
    for (const auto& [name, bytes] : cases)
        EXPECT_THROW(readPropertyList(bytes), PropertyListError) << name;
}

TEST(PropertyList, DeepNestingIsRefusedWithoutCrashing) {
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    const int depth = 200000; // deep enough to overflow a recursive reader's stack
    // The elements are properly closed, so the depth alone is the reason for refusal.
    for (int i = 0; i < depth; ++i)
        xml += "<array>";
    for (int i = 0; i < depth; ++i)
        xml += "</array>";
    xml += "</plist>";
    EXPECT_THROW(readPropertyList(Data::fromString(xml)), PropertyListError);
    // Comments and self-closed elements do not count as nesting.
    std::string shallow = "<?xml version=\"1.0\"?><!DOCTYPE plist><plist version=\"1.0\"><array>";
    // Each round adds <true/> and <array/>, so 2000 rounds give 4000 elements, none nested deeper
    // than the second array. A reader that counted opening tags, or the one inside the comment,
    // would find thousands of levels.
    for (int i = 0; i < 2000; ++i)
        shallow += "<!-- <array> --><true/><array/>";
    shallow += "</array></plist>";
    const auto read = readPropertyList(Data::fromString(shallow));
    ASSERT_NE(read.array(), nullptr);
    EXPECT_EQ(read.array()->size(), 4000u);

    PropertyList deep = PropertyList::Array{};
    // Each round wraps the value in one more array, which gives 601 nested arrays. The writer has
    // a depth limit as well as the reader.
    for (int i = 0; i < 600; ++i)
        deep = PropertyList::Array{deep};
    EXPECT_THROW(writePropertyList(deep, PropertyListFormat::Binary), PropertyListError);
}

namespace {

// A binary property list made of the given objects (object 0 is the root), with 4-byte
// references and offsets, for structures no writer would make.
Data binaryPlist(const std::vector<std::vector<std::uint8_t>>& objects) {
    std::vector<std::uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint32_t> offsets;
    for (const auto& o : objects) {
        // Positions count from the start of the file and are taken before the object is added, so
        // object 0 is at 8, just after the header.
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), o.begin(), o.end());
    }
    // Appends the lowest n bytes of v, highest byte first, as the format requires: put(8, 4) adds
    // 00 00 00 08.
    const auto put = [&](std::uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const std::uint64_t table = out.size();
    for (auto o : offsets)
        put(o, 4);
    // The trailer is 32 bytes in a fixed order: six zeros, the size of an offset, the size of a
    // reference, then the number of objects, the root's index and the table's position in eight
    // bytes each.
    out.insert(out.end(), 6, 0);
    out.push_back(4);
    out.push_back(4);
    put(objects.size(), 8);
    put(0, 8);
    put(table, 8);
    return Data(std::move(out));
}

// Builds an array object: the low half of the first byte holds the count, then come the
// references. arrayOf({1, 1}) gives A2 00 00 00 01 00 00 00 01. It works for up to 14 references,
// because 15 in that place announces a separate count.
std::vector<std::uint8_t> arrayOf(std::initializer_list<std::uint32_t> refs) {
    std::vector<std::uint8_t> o = {static_cast<std::uint8_t>(0xA0 | refs.size())};
    for (auto r : refs)
        for (int i = 3; i >= 0; --i)
            o.push_back(static_cast<std::uint8_t>(r >> (8 * i)));
    return o;
}

} // namespace

TEST(PropertyList, HostileBinaryStructuresAreRefusedQuickly) {
    // Sanity: the builder makes lists the reader accepts.
    EXPECT_EQ(readPropertyList(binaryPlist({arrayOf({1, 1}), {0x09}})),
              PropertyList(PropertyList::Array{true, true}));

    EXPECT_THROW(readPropertyList(binaryPlist({arrayOf({0})})), PropertyListError); // contains itself
    EXPECT_THROW(readPropertyList(binaryPlist({arrayOf({1}), arrayOf({0})})), PropertyListError); // a loop
    EXPECT_THROW(readPropertyList(binaryPlist({arrayOf({7})})), PropertyListError); // reference out of range

    // Nesting far beyond the limit: refused before the library spends time on it.
    std::vector<std::vector<std::uint8_t>> chain;
    // Object i holds just a reference to object i + 1, and the last one is the false added after
    // the loop. Every reference is valid, so only the depth of 100,000 is wrong.
    for (std::uint32_t i = 0; i < 100000; ++i)
        chain.push_back(arrayOf({i + 1}));
    chain.push_back({0x08});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(readPropertyList(binaryPlist(chain)), PropertyListError);

    // Shared references that would expand to 2^40 values.
    std::vector<std::vector<std::uint8_t>> bomb;
    // Each array names the next one twice, so the count doubles per level: 41 small objects stand
    // for 2^40 values at the bottom. The depth is modest, so the values must be counted with their
    // repetitions, without visiting each of them.
    for (std::uint32_t i = 0; i < 40; ++i)
        bomb.push_back(arrayOf({i + 1, i + 1}));
    bomb.push_back({0x08});
    EXPECT_THROW(readPropertyList(binaryPlist(bomb)), PropertyListError);
    // A generous limit: it tells a refusal up front from an attempt to expand the list, even on a
    // slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The library aborts the whole process on a UTF-16 string holding U+0000, which any peer that
// sends a list could make; such text is refused before the library reads it, as is NUL in ASCII
// strings. Text that is not UTF-8 (a high byte in an ASCII string, a lone surrogate) is refused too.
TEST(PropertyList, TextWithNulOrBrokenEncodingIsRefusedOnReading) {
    // {"\u00e9\0": 1} as Python's plistlib writes it (binary), 53 bytes.
    const std::string hex = "62706c6973743030d101026200e900001001080b1000000000000001010000000000000003"
                            "00000000000000000000000000000012";
    std::vector<std::uint8_t> plistlib;
    // Two hex digits make one byte.
    for (std::size_t i = 0; i < hex.size(); i += 2)
        plistlib.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    // Guards the test data: a list of the wrong length could be refused for its length and not for
    // its text.
    ASSERT_EQ(plistlib.size(), 53u);

    // Makes a dictionary with one pair: D1 means one entry, followed by the references to the key
    // (object 1) and the value (object 2), four bytes each.
    const auto dictionary = [](std::vector<std::uint8_t> key, std::vector<std::uint8_t> value) {
        return binaryPlist({{0xD1, 0, 0, 0, 1, 0, 0, 0, 2}, std::move(key), std::move(value)});
    };
    // The integer 1, stored in one byte.
    const std::vector<std::uint8_t> one = {0x10, 0x01};
    const struct {
        const char* what;
        // In these objects 0x5n starts an ASCII string of n characters and 0x6n a UTF-16 string of
        // n units, so 0x62 is followed by four bytes, highest byte of each unit first.
        Data bytes;
    } refused[] = {
        {"plistlib's key", Data(plistlib)},
        {"UTF-16 key", dictionary({0x62, 0x00, 0xE9, 0x00, 0x00}, one)},
        {"UTF-16 value", dictionary({0x51, 'k'}, {0x62, 0x00, 0x00, 0x00, 0xE9})},
        {"ASCII key", dictionary({0x52, 'a', 0x00}, one)},
        {"ASCII value", binaryPlist({{0x53, 'a', 0x00, 'b'}})},
        {"high byte in ASCII", binaryPlist({{0x52, 'a', 0xFF}})},
        {"lone surrogate", binaryPlist({{0x62, 0xD8, 0x00, 0x00, 'a'}})},
        {"XML not UTF-8", Data::fromString("<plist version=\"1.0\"><string>a\xff</string></plist>")},
    };
    for (const auto& c : refused)
        EXPECT_THROW(readPropertyList(c.bytes), PropertyListError) << c.what;

    // The counterpart of the refusals: UTF-16 text without U+0000 is accepted, and so is a proper
    // surrogate pair, where D83D DE00 stands for U+1F600. The zero bytes inside the units must not
    // be taken for NUL.
    EXPECT_EQ(readPropertyList(dictionary({0x61, 0x00, 0xE9}, one)),
              PropertyList(PropertyList::Dictionary{{"\u00e9", 1}}));
    EXPECT_EQ(readPropertyList(binaryPlist({{0x62, 0xD8, 0x3D, 0xDE, 0x00}})), PropertyList("\U0001F600"));
}

// Dates before 2001 with a fraction used to come back with the wrong whole second or sign (the
// library hands out seconds cut toward zero and unsigned microseconds), and others a microsecond
// early, so a date read and written again drifted.
TEST(PropertyList, BinaryDatesReadAsStored) {
    for (double seconds : {-1.5, -0.5, -0.000001, -32400.25, 757382400.481018, 0.0}) {
        std::uint64_t bits = 0;
        // Copies the bits of the double into an integer so that they can be shifted out highest
        // byte first, after the 0x33 that marks a date.
        std::memcpy(&bits, &seconds, sizeof bits);
        std::vector<std::uint8_t> date = {0x33};
        for (int i = 7; i >= 0; --i)
            date.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        const auto read = readPropertyList(binaryPlist({date}));
        ASSERT_TRUE(read.date()) << seconds;
        // Compared exactly: reading must return the very number stored in the file.
        EXPECT_EQ(read.date()->timeIntervalSinceReferenceDate(), seconds);
        const auto again = readPropertyList(writePropertyList(read, PropertyListFormat::Binary));
        // Writing may move the date by up to a microsecond, hence the tolerance. A second trip
        // must then change nothing, or a list saved repeatedly would drift.
        EXPECT_NEAR(again.date()->timeIntervalSinceReferenceDate(), seconds, 1e-6);
        EXPECT_EQ(readPropertyList(writePropertyList(again, PropertyListFormat::Binary)), again) << seconds;
    }
}

// Shared references may expand a small list into a large tree; past 250,000 values (several
// times what the system's largest lists hold) the list is refused before the library copies any.
TEST(PropertyList, SharedReferencesPastTheValueLimitAreRefusedQuickly) {
    // `levels` arrays of 40 references each to the next, then a boolean: 40^levels values.
    const auto chain = [](std::uint32_t levels) {
        std::vector<std::vector<std::uint8_t>> objects;
        for (std::uint32_t level = 0; level < levels; ++level) {
            // 40 does not fit in the low half of the marker, so AF announces a count that follows
            // as an integer object: 0x10 and then 40 in one byte.
            std::vector<std::uint8_t> array = {0xAF, 0x10, 40};
            for (int i = 0; i < 40; ++i)
                for (int b = 3; b >= 0; --b)
                    array.push_back(static_cast<std::uint8_t>((level + 1) >> (8 * b)));
            objects.push_back(std::move(array));
        }
        objects.push_back({0x08});
        return binaryPlist(objects);
    };
    const auto start = std::chrono::steady_clock::now();
    // Five levels stand for 40^5 = 102,400,000 values. Three levels give 64,000 booleans and 1 +
    // 40 + 1600 = 1641 arrays, which is well below the limit, so sharing as such is still allowed.
    EXPECT_THROW(readPropertyList(chain(5)), PropertyListError); // 800 bytes of references
    const auto read = readPropertyList(chain(3));                // 64,000 values are fine
    ASSERT_NE(read.array(), nullptr);
    EXPECT_EQ(read.array()->size(), 40u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(PropertyList, WhatTheFormatsCannotHoldIsRefused) {
    using D = PropertyList::Dictionary;
    // The length is given because a string built from the literal alone would end at the zero byte
    // and hold just "a".
    EXPECT_THROW(writePropertyList(PropertyList(std::string("a\0b", 3)), PropertyListFormat::XML),
                 PropertyListError);
    // Keys are checked like values, and in the binary format too.
    EXPECT_THROW(writePropertyList(D{{std::string("k\0", 2), 1}}, PropertyListFormat::Binary),
                 PropertyListError);
    EXPECT_THROW(writePropertyList(PropertyList(Date::distantFuture()), PropertyListFormat::Binary),
                 PropertyListError);
    EXPECT_THROW(
        writePropertyList(PropertyList(std::numeric_limits<double>::quiet_NaN()), PropertyListFormat::XML),
        PropertyListError);
}

TEST(PropertyList, JsonBridge) {
    // Numbers with and without a decimal point, and booleans, must arrive as different kinds, also
    // inside an array.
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
    // Keys are sorted in both texts because the order of members may differ after the conversion.
    EXPECT_EQ(writeJson(back, {.sortedKeys = true}), writeJson(j, {.sortedKeys = true}));
    // Kinds survive a trip through a written property list too.
    EXPECT_EQ(propertyListToJson(readPropertyList(writePropertyList(p, PropertyListFormat::XML))), back);

    // Dates and data take their JSON coding forms.
    const PropertyList other = PropertyList::Dictionary{{"d", Date(1.5)}, {"x", Data::fromString("hi")}};
    // The date becomes its seconds since 2001 and the bytes become Base64, so the JSON no longer
    // tells them from an ordinary number and string.
    EXPECT_EQ(writeJson(propertyListToJson(other)), R"({"d":1.5,"x":"aGk="})");

    // A property list has no null, not even inside an array, and 2^64 - 1 is above the largest
    // signed 64-bit integer, so it is refused rather than wrapped to -1.
    for (const char* bad : {"null", "[1,null]", "18446744073709551615"})
        EXPECT_THROW(jsonToPropertyList(parseJson(bad)), PropertyListError) << bad;
    // JSON has no way to write infinity.
    EXPECT_THROW(propertyListToJson(PropertyList(std::numeric_limits<double>::infinity())),
                 PropertyListError);
}
