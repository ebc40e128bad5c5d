#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/UserDefaultsDecoder.hpp"
#include "Platform/foundation/UserDefaultsEncoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

// A re-read keeps a value undecoded only when its objects are the same bytes as before: its own
// run of objects and the texts before it that it refers to (the keys its records share with an
// earlier value) alike. Edits are made to the bytes, so each changes exactly what it names.
TEST(UserDefaultsDecoderTest, SameAsHoldsOnlyForTheSameObjects) {
    auto queue = [](const std::string& prefix) {
        PropertyList::Array items;
        for (int i = 0; i < 30; ++i) {
            items.emplace_back(PropertyList::Dictionary{{"sharedkey", prefix + std::to_string(i)},
                                                        {"title", "title " + prefix}});
        }
        return PropertyList(std::move(items));
    };
    const PropertyList::Dictionary contents{{"a", queue("a")}, {"b", queue("b")}, {"c", true}};
    const Data original = encodeSuiteFile(PropertyList(contents));
    const auto before = SuiteFile::open(std::make_shared<const Data>(original));
    ASSERT_TRUE(before);

    // Replaces the first occurrence of `from` after the first occurrence of `after`.
    auto patched = [&](const std::string& after, const std::string& from, const std::string& to) {
        std::string bytes(reinterpret_cast<const char*>(original.data()), original.size());
        const auto start = bytes.find(after);
        const auto at = bytes.find(from, start == std::string::npos ? 0 : start);
        EXPECT_NE(at, std::string::npos) << from;
        bytes.replace(at, from.size(), to);
        return Data::fromString(bytes);
    };
    struct Case {
        std::string what;
        Data bytes;
        std::map<std::string, bool> same;
    };
    const std::vector<Case> cases = {
        {"the same bytes", original, {{"a", true}, {"b", true}, {"c", true}}},
        {"a text of the first value", patched("a1", "a1", "a7"), {{"a", false}, {"b", true}, {"c", true}}},
        {"a text of the second value", patched("b1", "b2", "b9"), {{"a", true}, {"b", false}, {"c", true}}},
        // The key text is numbered with the first value; the second refers back to it.
        {"a key both values refer to",
         patched("", "sharedkey", "sharedkez"),
         {{"a", false}, {"b", false}, {"c", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto after = SuiteFile::open(std::make_shared<const Data>(c.bytes));
        ASSERT_TRUE(after);
        ASSERT_EQ(after->members().size(), before->members().size());
        for (std::size_t i = 0; i < after->members().size(); ++i) {
            const auto& member = after->members()[i];
            const bool same = after->sameAs(member.value, *before, before->members()[i].value);
            EXPECT_EQ(same, c.same.at(member.key)) << member.key;
            if (same) {
                EXPECT_EQ(after->decode(member.value), PropertyList(contents.at(member.key))) << member.key;
            }
        }
    }
}

// A run found the same in one re-read is compared with less in the next (its offset entries as
// bytes): the next file must still be refused where only its offset table differs, two objects of
// a value trading places while every byte of the objects stays as it was.
TEST(UserDefaultsDecoderTest, SameAsAfterASameFileStillSeesEveryOffset) {
    PropertyList::Array items;
    for (int i = 0; i < 30; ++i) {
        items.emplace_back(PropertyList::Dictionary{{"id", "item" + std::to_string(i)}, {"n", i}});
    }
    const PropertyList::Dictionary contents{
        {"a", PropertyList(items)}, {"b", PropertyList(items)}, {"c", true}};
    const Data original = encodeSuiteFile(PropertyList(contents));
    const auto first = SuiteFile::open(std::make_shared<const Data>(original));
    const auto second = SuiteFile::open(std::make_shared<const Data>(original));
    ASSERT_TRUE(first && second);
    for (std::size_t i = 0; i < second->members().size(); ++i) {
        ASSERT_TRUE(second->sameAs(second->members()[i].value, *first, first->members()[i].value));
    }

    // The offset entries of the first two dictionaries of "a", swapped.
    std::string bytes(reinterpret_cast<const char*>(original.data()), original.size());
    const std::uint64_t a =
        std::find_if(second->members().begin(), second->members().end(), [](const auto& m) {
            return m.key == "a";
        })->value;
    std::vector<std::uint64_t> dictionaries;
    for (std::uint64_t n = a + 1; n < second->objectCount() && dictionaries.size() < 2; ++n) {
        SuiteFile::Object object;
        ASSERT_TRUE(second->object(n, object));
        if ((*object.start >> 4) == 0xd) {
            dictionaries.push_back(n);
        }
    }
    ASSERT_EQ(dictionaries.size(), 2U);
    const int offsetSize = static_cast<unsigned char>(bytes[bytes.size() - 26]);
    const auto entry = [&](std::uint64_t n) { return second->tableOffset() + n * offsetSize; };
    std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(entry(dictionaries[0])),
                     bytes.begin() + static_cast<std::ptrdiff_t>(entry(dictionaries[0]) + offsetSize),
                     bytes.begin() + static_cast<std::ptrdiff_t>(entry(dictionaries[1])));
    const auto swapped = SuiteFile::open(std::make_shared<const Data>(Data::fromString(bytes)));
    const auto same = SuiteFile::open(std::make_shared<const Data>(original));
    ASSERT_TRUE(swapped && same);
    for (std::size_t i = 0; i < swapped->members().size(); ++i) {
        const auto& member = swapped->members()[i];
        SCOPED_TRACE(member.key);
        const PropertyList decoded = swapped->decode(member.value);
        EXPECT_EQ(decoded == PropertyList(contents.at(member.key)), member.key != "a") << "the swap shows";
        EXPECT_EQ(swapped->sameAs(member.value, *second, second->members()[i].value), member.key != "a");
        EXPECT_TRUE(same->sameAs(member.value, *second, second->members()[i].value));
    }
}

// A changed value decoded against the old one: a large container whose objects are the same as at
// the same place of the old file is the old container itself, everything else is decoded, and the
// value reads as a full decode reads it. Two values share their texts (as a record and its legacy
// form do), so a container can be the same bytes while a text it refers to in the other value
// changed.
TEST(UserDefaultsDecoderTest, ADecodeAgainstTheOldValueTakesOnlyTheUnchangedContainers) {
    auto queue = [](const std::string& prefix, int index) {
        PropertyList::Array items;
        for (int i = 0; i < 60; ++i) { // enough objects to be shared without their texts
            items.emplace_back(PropertyList::Dictionary{{"id", prefix + std::to_string(i)},
                                                        {"title", "title " + prefix + std::to_string(i)}});
        }
        return PropertyList(PropertyList::Dictionary{{"index", index}, {"items", std::move(items)}});
    };
    const PropertyList record(PropertyList::Dictionary{{"q0", queue("a", 1)}, {"q1", queue("b", 1)}});
    const PropertyList::Dictionary original{{"current", record}, {"legacy", record}, {"flag", true}};
    auto at = [](const PropertyList& value, const std::vector<std::string>& path) {
        const PropertyList* node = &value;
        for (const auto& key : path) {
            node = &node->dictionary()->at(key);
        }
        return node;
    };
    auto renamed = [&](const PropertyList& value, const std::string& queueKey) {
        PropertyList copy = value;
        auto& items = *(*copy.dictionary())[queueKey].dictionary()->at("items").array();
        (*items[3].dictionary())["id"] = "renamed";
        return copy;
    };

    struct Case {
        std::string what;
        PropertyList::Dictionary contents;
        // The containers that must be the old ones, with what lies in them (no others).
        std::vector<std::vector<std::string>> taken;
    };
    PropertyList moved = record;
    (*(*moved.dictionary())["q0"].dictionary())["index"] = 2;
    PropertyList longer = record;
    (*(*longer.dictionary())["q0"].dictionary())["items"].array()->push_back(PropertyList("extra"));
    const std::vector<std::vector<std::string>> all = {{"current"},
                                                       {"current", "q0"},
                                                       {"current", "q0", "items"},
                                                       {"current", "q1"},
                                                       {"current", "q1", "items"},
                                                       {"legacy"},
                                                       {"legacy", "q0"},
                                                       {"legacy", "q0", "items"},
                                                       {"legacy", "q1"},
                                                       {"legacy", "q1", "items"}};
    const std::vector<Case> cases = {
        {"nothing changed", original, all},
        {"one queue's position",
         {{"current", moved}, {"legacy", moved}, {"flag", true}},
         {{"current", "q0", "items"}, {"current", "q1"}, {"legacy", "q0", "items"}, {"legacy", "q1"}}},
        // The legacy form's second queue has the same bytes but refers to the renamed text.
        {"a text both values hold",
         {{"current", renamed(record, "q1")}, {"legacy", renamed(record, "q1")}, {"flag", true}},
         {{"current", "q0"}, {"legacy", "q0"}}},
        // Objects after the added one are numbered one further: equal, but not taken.
        {"an item added", {{"current", longer}, {"legacy", record}, {"flag", true}}, {}},
    };

    const auto before =
        SuiteFile::open(std::make_shared<const Data>(encodeSuiteFile(PropertyList(original))));
    ASSERT_TRUE(before);
    std::map<std::string, PropertyList> decodedBefore;
    std::map<std::string, std::uint64_t> numberBefore;
    for (const auto& member : before->members()) {
        decodedBefore.emplace(member.key, before->decode(member.value));
        numberBefore.emplace(member.key, member.value);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto after =
            SuiteFile::open(std::make_shared<const Data>(encodeSuiteFile(PropertyList(c.contents))));
        ASSERT_TRUE(after);
        std::map<std::string, PropertyList> decoded;
        for (const auto& member : after->members()) {
            decoded.emplace(member.key, after->decode(member.value, *before, numberBefore.at(member.key),
                                                      decodedBefore.at(member.key)));
            EXPECT_EQ(decoded.at(member.key), PropertyList(c.contents.at(member.key))) << member.key;
        }
        for (const auto& path : all) {
            const std::vector<std::string> inner(path.begin() + 1, path.end());
            const PropertyList* now = at(decoded.at(path.front()), inner);
            const PropertyList* old = at(decodedBefore.at(path.front()), inner);
            ASSERT_NE(old->sharedIdentity(), nullptr) << testing::PrintToString(path);
            // What lies in a container taken is taken with it.
            const bool taken = std::any_of(c.taken.begin(), c.taken.end(), [&](const auto& outer) {
                return outer.size() <= path.size() && std::equal(outer.begin(), outer.end(), path.begin());
            });
            EXPECT_EQ(now->sharedIdentity() == old->sharedIdentity(), taken) << testing::PrintToString(path);
        }
    }
}

} // namespace
} // namespace platform::foundation
