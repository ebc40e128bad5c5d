#include "ExternalTool.hpp"

#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaultsEncoder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

namespace platform::foundation {
namespace {

PropertyList sample() {
    PropertyList::Dictionary item;
    item.emplace("title", "Évening über the lake 🌅 — take 1");
    item.emplace("id", "7C1F3A52-0B7D-4E8E-9D0A-000000000001");
    item.emplace("duration", 30.25);
    item.emplace("loops", 3);
    item.emplace("shuffled", false);
    item.emplace("checksum", Data::fromString(std::string(40, 'x')));
    item.emplace("added", Date(789123456.0));
    PropertyList::Array items;
    for (int i = 0; i < 20; ++i) {
        items.emplace_back(item); // repeated strings are kept once
    }
    PropertyList::Dictionary root;
    root.emplace("items", std::move(items));
    root.emplace("empty array", PropertyList::Array{});
    root.emplace("empty dictionary", PropertyList::Dictionary{});
    root.emplace("", "empty key");
    root.emplace("long ascii", std::string(300, 'a'));
    root.emplace("empty data", Data());
    return root;
}

TEST(UserDefaultsEncoderTest, ReadsBackAsTheSameValue) {
    const std::vector<std::pair<std::string, PropertyList>> cases = {
        {"sample", sample()},
        {"integer limits",
         PropertyList::Array{PropertyList(0), PropertyList(255), PropertyList(256), PropertyList(65535),
                             PropertyList(65536), PropertyList(4294967295LL), PropertyList(4294967296LL),
                             PropertyList(-1), PropertyList(std::numeric_limits<std::int64_t>::min()),
                             PropertyList(std::numeric_limits<std::int64_t>::max())}},
        {"reals", PropertyList::Array{PropertyList(0.0), PropertyList(-0.5), PropertyList(1e300),
                                      PropertyList(std::numeric_limits<double>::min())}},
        {"booleans apart from integers",
         PropertyList::Array{PropertyList(true), PropertyList(1), PropertyList(1.0)}},
        {"date limits", PropertyList::Array{PropertyList(Date(-2147483648.0)),
                                            PropertyList(Date(2147483647.0)), PropertyList(Date(0.5))}},
        {"lengths around the marker limit",
         PropertyList::Array{PropertyList(std::string(14, 's')), PropertyList(std::string(15, 's')),
                             PropertyList(std::string(15, 'u') + "é"),
                             PropertyList(Data(std::vector<std::uint8_t>(15, 7))),
                             PropertyList(PropertyList::Array(15, PropertyList(1)))}},
        {"a bare string", PropertyList("top")},
    };
    for (const auto& [what, value] : cases) {
        EXPECT_EQ(readPropertyList(encodeSuiteFile(value)), value) << what;
    }
    EXPECT_EQ(encodeSuiteFile(*sample().dictionary()), encodeSuiteFile(sample()))
        << "a bare dictionary encodes as the property list holding it";
}

TEST(UserDefaultsEncoderTest, WideReferencesForManyObjects) {
    // More than 65535 objects need four-byte references and wider offsets.
    PropertyList::Array many;
    for (int i = 0; i < 70000; ++i) {
        many.emplace_back(std::string("s").append(std::to_string(i)));
    }
    PropertyList::Dictionary root;
    root.emplace("many", std::move(many));
    EXPECT_EQ(readPropertyList(encodeSuiteFile(root)), PropertyList(root));
}

// The bytes themselves are what other processes and older builds read: they stay as they are
// whatever the writer's inner workings (digests of the bytes this writer has always made).
TEST(UserDefaultsEncoderTest, WritesTheSameBytesAsBefore) {
    PropertyList::Array many;
    for (int i = 0; i < 70000; ++i) {
        many.emplace_back(i % 3 == 0 ? PropertyList("s" + std::to_string(i % 5000)) : PropertyList(i));
    }
    PropertyList::Dictionary wide;
    wide.emplace("many", std::move(many));
    wide.emplace("nested", sample());
    EXPECT_EQ(Sha256::hex(encodeSuiteFile(sample()).view()),
              "6e88dfdaea0a3f5c1fd747604811ce85d3f34ba9809bf33fd380f6b7fc141be6");
    EXPECT_EQ(Sha256::hex(encodeSuiteFile(wide).view()),
              "6dbdbb7acc5b19e28e9883733e29e3a014874cdb8a90d382717b6fa4ab6430f9");
}

TEST(UserDefaultsEncoderTest, RefusesWhatCannotComeBackTheSame) {
    const std::vector<std::pair<std::string, PropertyList>> cases = {
        {"NUL in a value", PropertyList(std::string("a\0b", 3))},
        {"NUL in a key", PropertyList::Dictionary{{std::string("k\0", 2), PropertyList(1)}}},
        {"invalid UTF-8", PropertyList(std::string("\xc3\x28"))},
        {"truncated UTF-8", PropertyList(std::string("ab\xe2\x82"))},
        {"encoded surrogate", PropertyList(std::string("\xed\xa0\x80"))},
        {"date before 1933", PropertyList(Date(-2147483649.0))},
        {"date after 2069", PropertyList(Date(2147483648.0))},
    };
    for (const auto& [what, value] : cases) {
        EXPECT_THROW(encodeSuiteFile(value), PropertyListError) << what;
    }
}

// Python's plistlib reads the file and writes it again as XML, which our reader compares.
TEST(UserDefaultsEncoderTest, OutsideReaderAgrees) {
    SKIP_WITHOUT_TOOL(foundation_tests::kPython);
    TemporaryDirectory folder("encoder");
    const auto binary = folder / "suite.plist";
    const auto xml = folder / "suite.xml";
    const PropertyList value = sample();
    {
        const Data bytes = encodeSuiteFile(value);
        std::ofstream(binary, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const auto result = foundation_tests::runPython(
        "import plistlib, sys\n"
        "value = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "assert value['items'][0]['loops'] == 3 and value['items'][0]['shuffled'] is False\n"
        "plistlib.dump(value, open(sys.argv[2], 'wb'), fmt=plistlib.FMT_XML)\n",
        {binary.string(), xml.string()});
    ASSERT_EQ(result.status, 0) << result.output;
    std::ifstream in(xml, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(readPropertyList(Data::fromString(text)), value);
}

} // namespace
} // namespace platform::foundation
