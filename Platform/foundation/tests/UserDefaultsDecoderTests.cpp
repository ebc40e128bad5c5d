#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/UserDefaultsDecoder.hpp"
#include "Platform/foundation/UserDefaultsEncoder.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace platform::foundation {
namespace {

PropertyList sample() {
    PropertyList::Dictionary item;
    item.emplace("title", "Évening über the lake 🌅 — take 1");
    item.emplace("id", "7C1F3A52-0B7D-4E8E-9D0A-000000000001");
    item.emplace("duration", 30.25);
    item.emplace("loops", 3);
    item.emplace("negative", -70000);
    item.emplace("big", std::numeric_limits<std::int64_t>::max());
    item.emplace("shuffled", false);
    item.emplace("checksum", Data::fromString(std::string(40, 'x')));
    item.emplace("added", Date(789123456.5));
    PropertyList::Array items(20, PropertyList(item));
    items.emplace_back(PropertyList::Array{});
    items.emplace_back(PropertyList::Dictionary{});
    PropertyList::Dictionary root;
    root.emplace("items", std::move(items));
    root.emplace("long text", std::string(300, 'a') + "ü");
    root.emplace("", "empty key");
    return root;
}

// Both writers' files (ours and the library's) read back here exactly as the library reads them.
TEST(UserDefaultsDecoderTest, ReadsWhatEitherWriterWrites) {
    PropertyList::Array many;
    for (int i = 0; i < 70000; ++i) {
        many.emplace_back(i % 3 == 0 ? PropertyList(i)
                                     : PropertyList(std::string("s").append(std::to_string(i))));
    }
    const std::vector<std::pair<std::string, PropertyList>> cases = {
        {"sample", sample()},
        {"wide references", PropertyList::Dictionary{{"many", PropertyList(std::move(many))}}},
        {"a bare value", PropertyList(42)},
    };
    for (const auto& [what, value] : cases) {
        EXPECT_EQ(decodeSuiteFile(encodeSuiteFile(value)), value) << what << ", our writer";
        const Data library = writePropertyList(value, PropertyListFormat::Binary);
        EXPECT_EQ(decodeSuiteFile(library), readPropertyList(library)) << what << ", the library's writer";
    }
    // XML goes to the library's reader.
    EXPECT_EQ(decodeSuiteFile(writePropertyList(sample(), PropertyListFormat::XML)),
              readPropertyList(writePropertyList(sample(), PropertyListFormat::XML)));
}

// A file cut short anywhere, or with any byte changed, is refused or read as some value; it never
// reads outside the file or hangs (the sanitiser builds watch the first).
TEST(UserDefaultsDecoderTest, DamagedFilesAreRefusedNotMisread) {
    const Data good = encodeSuiteFile(sample());
    for (std::size_t length = 0; length < good.size(); ++length) {
        EXPECT_THROW(decodeSuiteFile(Data(good.data(), length)), PropertyListError) << "cut at " << length;
    }
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        Data damaged = good;
        const std::size_t at = random() % damaged.size();
        damaged.bytes()[at] = static_cast<std::uint8_t>(random());
        try {
            (void)decodeSuiteFile(damaged);
        } catch (const PropertyListError&) {
        }
    }
}

Data withTrailer(std::vector<std::uint8_t> objects, std::vector<std::uint8_t> offsets, std::uint8_t refSize,
                 std::uint64_t count, std::uint64_t top) {
    std::vector<std::uint8_t> bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    bytes.insert(bytes.end(), objects.begin(), objects.end());
    const std::uint64_t table = bytes.size();
    bytes.insert(bytes.end(), offsets.begin(), offsets.end());
    bytes.insert(bytes.end(), 6, 0);
    bytes.push_back(1);
    bytes.push_back(refSize);
    for (std::uint64_t value : {count, top, table}) {
        for (int i = 7; i >= 0; --i) {
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    return Data(std::move(bytes));
}

TEST(UserDefaultsDecoderTest, RefusesHostileStructures) {
    const std::vector<std::pair<std::string, Data>> cases = {
        // An array holding itself.
        {"cycle", withTrailer({0xa1, 0x00}, {8}, 1, 1, 0)},
        // 40 arrays, each holding the next twice: 2^40 values from a few bytes.
        {"shared containers",
         [] {
             std::vector<std::uint8_t> objects;
             std::vector<std::uint8_t> offsets;
             for (int i = 0; i < 40; ++i) {
                 offsets.push_back(static_cast<std::uint8_t>(8 + objects.size()));
                 objects.insert(objects.end(),
                                {0xa2, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)});
             }
             offsets.push_back(static_cast<std::uint8_t>(8 + objects.size()));
             objects.insert(objects.end(), {0x10, 0x01});
             return withTrailer(objects, offsets, 1, 41, 0);
         }()},
        {"reference past the objects", withTrailer({0xa1, 0x05}, {8}, 1, 1, 0)},
        {"length past the end", withTrailer({0x5f, 0x10, 0xff, 'a'}, {8}, 1, 1, 0)},
        {"top object missing", withTrailer({0x09}, {8}, 1, 1, 3)},
        {"offset outside", withTrailer({0x09}, {200}, 1, 1, 0)},
        {"bad reference size", withTrailer({0x09}, {8}, 9, 1, 0)},
        {"null", withTrailer({0x00}, {8}, 1, 1, 0)},
        {"UID", withTrailer({0x80, 0x01}, {8}, 1, 1, 0)},
        {"128-bit integer",
         withTrailer({0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {8}, 1, 1, 0)},
        {"key that is not a string", withTrailer({0xd1, 0x01, 0x01, 0x10, 0x05}, {8, 11}, 1, 2, 0)},
        {"NUL in ASCII", withTrailer({0x52, 'a', 0x00}, {8}, 1, 1, 0)},
        {"high byte in ASCII", withTrailer({0x51, 0xe9}, {8}, 1, 1, 0)},
        {"lone surrogate", withTrailer({0x61, 0xd8, 0x00}, {8}, 1, 1, 0)},
    };
    for (const auto& [what, bytes] : cases) {
        EXPECT_THROW(decodeSuiteFile(bytes), PropertyListError) << what;
    }
    EXPECT_EQ(decodeSuiteFile(withTrailer({0x62, 0x00, 'h', 0x00, 'i'}, {8}, 1, 1, 0)), PropertyList("hi"))
        << "the hand-made files are sound apart from the fault each shows";
}

} // namespace
} // namespace platform::foundation
