/*
 * Checks that a settings file written as a binary property list reads back as the same value,
 * keeps its exact bytes, and comes out identical whether it is written in full or partly copied
 * from the previous file. The round-trip tests and the Python test start from a value, encode it
 * and compare what is read back; the digest test compares hashes instead. The copying tests encode
 * a base set of values, open those bytes as the previous file, edit the set, and compare a copying
 * write with a full write of the same set. Those writes need the previous file and the previous
 * values to belong together, so the chained loops replace both at the end of a round.
 */
#include "ExternalTool.hpp"

#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaultsDecoder.hpp"
#include "Platform/foundation/UserDefaultsEncoder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>

namespace platform::foundation {
namespace {

// One value with the main kinds in it, shared by the round-trip, digest and Python tests. Any
// change here, even to a single character, changes both digests expected further down.
PropertyList sample() {
    PropertyList::Dictionary item;
    // Mixes accented letters, a dash and an emoji. The emoji lies outside the 16-bit range, so in
    // UTF-16 it takes two units and the string's length in units differs from its count of
    // characters.
    item.emplace("title", "Évening über the lake 🌅 — take 1");
    item.emplace("id", "7C1F3A52-0B7D-4E8E-9D0A-000000000001");
    item.emplace("duration", 30.25);
    item.emplace("loops", 3);
    item.emplace("shuffled", false);
    item.emplace("checksum", Data::fromString(std::string(40, 'x')));
    // Whole seconds matter here: plistlib writes XML dates without fractions, so a fractional date
    // would not compare equal after the trip through Python. Fractions are covered by Date(0.5) in
    // the round-trip cases.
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
    // 300 is above 255, so the length itself needs a two-byte count after the marker.
    root.emplace("long ascii", std::string(300, 'a'));
    root.emplace("empty data", Data());
    return root;
}

TEST(UserDefaultsEncoderTest, ReadsBackAsTheSameValue) {
    // Values sit on both sides of the points where the binary form changes. Integers take 1, 2, 4
    // or 8 bytes, hence the pairs 255/256, 65535/65536 and 4294967295/4294967296. A marker holds
    // lengths up to 14 in its low four bits; 15 there means that a separate count follows, hence
    // strings of 14 and 15. The same limit is tried for a non-ASCII string, data and an array. The
    // true, 1 and 1.0 case has elements of the same number but different kinds.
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
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the case's name
    // tells which one failed.
    for (const auto& [what, value] : cases) {
        EXPECT_EQ(readPropertyList(encodeSuiteFile(value)), value) << what;
    }
    EXPECT_EQ(encodeSuiteFile(*sample().dictionary()), encodeSuiteFile(sample()))
        << "a bare dictionary encodes as the property list holding it";
}

TEST(UserDefaultsEncoderTest, WideReferencesForManyObjects) {
    // More than 65535 objects need four-byte references and wider offsets.
    PropertyList::Array many;
    // The number in each string keeps all 70000 distinct. Equal strings are kept once, so
    // repeating a few would leave the object count far below 65536 and the wide references
    // untried.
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
    // Mixes repeated strings with numbers. Of the 70000 entries, the 23334 at multiples of 3 are
    // strings, but i % 5000 leaves just 5000 different ones: i = 0 and i = 15000 both give "s0".
    // The digest therefore also depends on how repeats are merged in a large file.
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

// A write that copies the values unchanged since the previous file must give exactly the bytes of
// writing everything: the strings numbered before a copied value may have changed (gone, come,
// moved) and the references may have to grow.
TEST(UserDefaultsEncoderTest, CopiedValuesGiveTheSameBytesAsWritingEverything) {
    // Builds a whole top-level value, while items below returns a plain PropertyList so that it
    // can also be nested inside a dictionary. A key given twice keeps its last value.
    const auto dictionary = [](std::vector<std::pair<std::string, PropertyList>> members) {
        PropertyList::Dictionary out;
        for (auto& [key, value] : members) {
            out.insert_or_assign(key, std::move(value));
        }
        return UserDefaultsValue(PropertyList(std::move(out)));
    };
    // Makes lists whose strings overlap on purpose: ids repeat after seven items, "in a and b" is
    // in every item, and the titles do not depend on the prefix. With 12 items, "b-0" to "b-4"
    // occur twice. The scale changes the numbers without touching a string.
    const auto items = [](int count, const std::string& prefix, int scale = 1000) {
        PropertyList::Array out;
        for (int i = 0; i < count; ++i) {
            out.emplace_back(PropertyList::Dictionary{{"id", prefix + std::to_string(i % 7)},
                                                      {"shared", "in a and b"},
                                                      {"title", "Évening " + std::to_string(i) + " 🌅"},
                                                      {"length", 30.5},
                                                      {"count", i * scale},
                                                      {"on", i % 2 == 0},
                                                      {"bytes", Data::fromString("xyz")},
                                                      {"when", Date(789123456.0)},
                                                      {"empty", PropertyList::Array{}}});
        }
        return PropertyList(std::move(out));
    };
    // The values lean on each other's strings: "b" reuses "in a and b" from "a", while "c" and "d"
    // reuse "b-3", "Évening 4 🌅" and "b-5" from "b". Copying a later value is therefore right only
    // if its references still lead to the same strings.
    UserDefaultsValues base;
    base["a"] = dictionary({{"shared", "in a and b"}, {"only a", "Zürich"}, {"n", 1}});
    base["b"] = UserDefaultsValue(items(12, "b-"));
    base["c"] = dictionary({{"from b", "b-3"}, {"title", "Évening 4 🌅"}, {"list", items(2, "c-")}});
    base["d"] = UserDefaultsValue(PropertyList("b-5"));
    base["e"] = UserDefaultsValue(PropertyList(7));
    const auto file = [](const UserDefaultsValues& values) {
        return *SuiteFile::open(std::make_shared<const Data>(encodeSuiteFile(values)));
    };
    const SuiteFile before = file(base);

    const std::vector<std::pair<std::string, std::function<void(UserDefaultsValues&)>>> cases = {
        {"nothing changed", [](UserDefaultsValues&) {}},
        {"an earlier value no longer holds a string that a copied one refers to",
         [&](UserDefaultsValues& v) {
             // "b" now becomes the first holder of "in a and b" and has to number it itself. Its
             // old bytes refer to an object that "a" no longer writes.
             v["a"] = dictionary({{"only a", "Zürich"}, {"n", 1}});
         }},
        {"an earlier value now holds a string that a copied one numbered itself",
         [&](UserDefaultsValues& v) {
             // The reverse case: "b-2" was first met in "b" and now comes earlier, so "b" has to
             // refer back to it and not write its own.
             v["a"] = dictionary({{"shared", "in a and b"}, {"x", "b-2"}});
         }},
        {"an earlier value with more objects and the same strings",
         [&](UserDefaultsValues& v) {
             v["a"] =
                 dictionary({{"shared", "in a and b"}, {"only a", "Zürich"}, {"n", 1}, {"m", 2}, {"k", 3}});
         }},
        {"a key before the copied values",
         [&](UserDefaultsValues& v) { v["aa"] = UserDefaultsValue(items(3, "x")); }},
        {"the first key removed", [](UserDefaultsValues& v) { v.erase("a"); }},
        {"a copied value's own strings numbered by a new earlier key",
         [&](UserDefaultsValues& v) {
             v["aa"] = dictionary({{"title", "Évening 3 🌅"}});
         }},
        {"a value between copied ones changed",
         [&](UserDefaultsValues& v) { v["b"] = UserDefaultsValue(items(5, "q")); }},
        {"an equal value that is another object",
         [&](UserDefaultsValues& v) { v["b"] = UserDefaultsValue(items(12, "b-")); }},
        {"references grow past one byte",
         [&](UserDefaultsValues& v) { v["a"] = UserDefaultsValue(items(40, "wide-")); }},
        {"a later key",
         [&](UserDefaultsValues& v) {
             v["f"] = dictionary({{"id", "b-1"}, {"new", "text"}});
         }},
        // Edits of the first value alone, after which the rest of the previous file is taken whole
        // when the strings before it allow.
        {"an earlier number changed, its strings the same",
         [&](UserDefaultsValues& v) {
             // 2 takes as many bytes as 1, so neither the numbering nor the position of anything
             // after it moves.
             v["a"] = dictionary({{"shared", "in a and b"}, {"only a", "Zürich"}, {"n", 2}});
         }},
        {"an earlier number grown to take more bytes",
         [&](UserDefaultsValues& v) {
             // 1 fits in one byte and 1 << 20, which is 1048576, needs four. The numbering stays,
             // but the objects behind it move by three bytes, so their offsets must be adjusted.
             v["a"] = dictionary({{"shared", "in a and b"}, {"only a", "Zürich"}, {"n", 1 << 20}});
         }},
        {"the same strings numbered in another order",
         [&](UserDefaultsValues& v) {
             // The set of strings is unchanged but the two values trade places, so comparing sets
             // alone would not show that later references need renumbering.
             v["a"] = dictionary({{"shared", "Zürich"}, {"only a", "in a and b"}, {"n", 1}});
         }},
        {"an earlier string that nothing later holds replaced by one that nothing later holds",
         [&](UserDefaultsValues& v) {
             // The count of strings stays the same while their size does not: "Zürich" needs
             // UTF-16, 12 bytes for six units, and "Bern" is four ASCII bytes.
             v["a"] = dictionary({{"shared", "in a and b"}, {"only a", "Bern"}, {"n", 1}});
         }},
        {"an earlier string replaced by one that a later value numbered itself",
         [&](UserDefaultsValues& v) {
             // "a" holds as many strings as before, yet "b" must drop its own "b-4". Equal counts
             // are not enough to take the rest of the file as it was.
             v["a"] = dictionary({{"shared", "in a and b"}, {"only a", "b-4"}, {"n", 1}});
         }},
        {"an earlier string replaced by one written in UTF-16 that a later value numbered itself",
         [&](UserDefaultsValues& v) {
             v["a"] = dictionary({{"shared", "in a and b"}, {"only a", "Évening 2 🌅"}, {"n", 1}});
         }},
        {"a string that later values refer to dropped",
         [&](UserDefaultsValues& v) {
             v["a"] = dictionary({{"shared", "elsewhere"}, {"only a", "Zürich"}, {"n", 1}});
         }},
        {"the same strings with references grown past one byte",
         [&](UserDefaultsValues& v) {
             // The array adds 300 numbers and no string, so the references widen while the strings
             // keep their order. Every copied container then has to be rewritten with wider
             // references.
             v["a"] = dictionary({{"shared", "in a and b"},
                                  {"only a", "Zürich"},
                                  {"n", PropertyList::Array(300, PropertyList(5))}});
         }},
        {"a value whose strings later values refer to, its numbers changed",
         [&](UserDefaultsValues& v) { v["b"] = UserDefaultsValue(items(12, "b-", 999)); }},
    };
    for (const auto& [what, edit] : cases) {
        // Each case edits its own copy of the base, so cases do not affect each other. The file in
        // before was encoded from base and must be passed together with it.
        UserDefaultsValues after = base;
        edit(after);
        EXPECT_EQ(encodeSuiteFile(after, before, base), encodeSuiteFile(after)) << what;
    }

    // A chain of writes, each copying from the file before it, as a suite writes.
    UserDefaultsValues values = base;
    SuiteFile previous = before;
    // "a" and "c" change in turn, each time taking an id that "b" also holds, such as "b-0" in
    // round 0. The ASSERT stops at the first difference, since the next round would copy from the
    // wrong bytes.
    for (int round = 0; round < 4; ++round) {
        UserDefaultsValues next = values;
        next[round % 2 == 0 ? "a" : "c"] =
            dictionary({{"round", round}, {"id", "b-" + std::to_string(round)}});
        const Data copied = encodeSuiteFile(next, previous, values);
        ASSERT_EQ(copied, encodeSuiteFile(next)) << "round " << round;
        previous = *SuiteFile::open(std::make_shared<const Data>(copied));
        values = std::move(next);
    }
}

// A changed value that holds shared containers of the previous values: those are copied from the
// previous file, and the bytes are those of writing everything. Where the writer places the
// shared containers of the new file is where a full write places them.
TEST(UserDefaultsEncoderTest, SharedContainersInsideAChangedValueGiveTheSameBytes) {
    // Both the list and each of its items are made shared, so a list of six gives seven shared
    // containers. Titles are the same across lists while ids carry the prefix, so lists have some
    // strings in common and some of their own.
    const auto items = [](int count, const std::string& prefix) {
        PropertyList::Array out;
        for (int i = 0; i < count; ++i) {
            out.emplace_back(
                PropertyList::shared(PropertyList::Dictionary{{"id", prefix + std::to_string(i)},
                                                              {"shared", "in every queue"},
                                                              {"title", "Évening " + std::to_string(i)},
                                                              {"length", 30.5 + i}}));
        }
        return PropertyList::shared(std::move(out));
    };
    // Wraps a list in a new shared dictionary. Calling it again with the same list and another
    // index gives a changed queue around unchanged items.
    const auto queue = [](PropertyList list, int index) {
        return PropertyList::shared(PropertyList::Dictionary{{"items", std::move(list)}, {"index", index}});
    };
    const PropertyList first = items(6, "first-");
    const PropertyList second = items(5, "second-");
    const PropertyList third = items(4, "third-");
    const auto record = [](std::vector<std::pair<std::string, PropertyList>> queues) {
        PropertyList::Dictionary out;
        for (auto& [key, value] : queues) {
            out.insert_or_assign(key, std::move(value));
        }
        return UserDefaultsValue(PropertyList(std::move(out)));
    };
    UserDefaultsValues base;
    // "config" and "legacy" hold separate queues around the same first and second, and "other"
    // reuses third, so a list can occur at more than one place in the file.
    base["config"] = record({{"a", queue(first, 1)}, {"b", queue(second, 2)}, {"c", queue(third, 3)}});
    base["legacy"] = record({{"a", queue(first, 1)}, {"b", queue(second, 2)}});
    base["other"] = UserDefaultsValue(PropertyList(PropertyList::Dictionary{{"x", queue(third, 9)}}));
    SuiteFileSharedObjects baseShared;
    const Data baseBytes = encodeSuiteFile(base, &baseShared);
    // Asking for the places must not alter the bytes.
    ASSERT_EQ(baseBytes, encodeSuiteFile(base));
    const SuiteFile before = *SuiteFile::open(std::make_shared<const Data>(baseBytes));
    // Taken from the base so that a case can reuse the very same queue. Calling queue(first, 1)
    // again would give an equal dictionary in a new container, sharing the list alone.
    const PropertyList configA = *base["config"]->find("a");

    const std::vector<std::pair<std::string, std::function<void(UserDefaultsValues&)>>> cases = {
        {"one queue's index changed, its items shared",
         [&](UserDefaultsValues& v) {
             v["config"] = record({{"a", queue(first, 7)}, {"b", queue(second, 2)}, {"c", queue(third, 3)}});
         }},
        {"an unchanged queue shared whole",
         [&](UserDefaultsValues& v) {
             v["config"] = record({{"a", configA}, {"b", queue(second, 8)}, {"c", queue(third, 3)}});
         }},
        {"the queues in other places",
         [&](UserDefaultsValues& v) {
             v["config"] = record({{"a", queue(third, 1)}, {"b", queue(first, 2)}, {"c", queue(second, 3)}});
         }},
        {"one queue gone",
         [&](UserDefaultsValues& v) {
             v["config"] = record({{"b", queue(second, 2)}, {"c", queue(third, 3)}});
         }},
        {"a queue's strings numbered by a new value before it",
         [&](UserDefaultsValues& v) {
             // The new list brings in "second-0" and "second-1" ahead of second, whose items
             // numbered them before, so its copied bytes need other references.
             v["config"] =
                 record({{"a", items(2, "second-")}, {"b", queue(second, 2)}, {"c", queue(third, 3)}});
         }},
        {"a queue holding a new item before the shared ones",
         [&](UserDefaultsValues& v) {
             PropertyList::Array grown{PropertyList::Dictionary{{"id", "new"}, {"title", "Évening 2"}}};
             grown.push_back(second);
             v["config"] = record({{"a", queue(first, 1)}, {"b", PropertyList(std::move(grown))}});
         }},
        {"the same shared items twice",
         [&](UserDefaultsValues& v) {
             v["config"] = record({{"a", queue(first, 1)}, {"b", queue(first, 2)}, {"c", queue(third, 3)}});
         }},
        {"a changed value whose strings a shared container of a later value numbered",
         [&](UserDefaultsValues& v) {
             // Without "c", third is left in "other" alone, and "third-2" is now met first as a
             // plain string in "config".
             v["config"] = record({{"a", queue(first, 1)}, {"b", PropertyList("third-2")}});
         }},
        {"every value changed",
         [&](UserDefaultsValues& v) {
             // No top-level value is unchanged, so whatever is copied has to be found through the
             // shared containers inside. first also appears both within a queue and on its own.
             v["config"] = record({{"a", queue(second, 5)}});
             v["legacy"] = record({{"a", queue(third, 5)}, {"z", queue(first, 0)}});
             v["other"] = UserDefaultsValue(PropertyList(PropertyList::Array{queue(first, 4), first}));
         }},
    };
    for (const auto& [what, edit] : cases) {
        UserDefaultsValues after = base;
        edit(after);
        SuiteFileSharedObjects shared, fullShared;
        const Data full = encodeSuiteFile(after, &fullShared);
        EXPECT_EQ(encodeSuiteFile(after, before, base, &baseShared, &shared), full) << what;
        // Each shared container is placed where a full write places it (one written twice may be
        // placed at either of its places).
        const SuiteFile written = *SuiteFile::open(std::make_shared<const Data>(full));
        // Equal bytes say nothing about the recorded places, so those are matched as well: the
        // same number of containers, and each one found in the full write's map.
        EXPECT_EQ(shared.ranges.size(), fullShared.ranges.size()) << what;
        for (const auto& [identity, range] : shared.ranges) {
            const auto it = fullShared.ranges.find(identity);
            ASSERT_NE(it, fullShared.ranges.end()) << what;
            // Both places are decoded from the full write's file, which works for the copying
            // write's places because the bytes are the same. Comparing values, not object numbers,
            // allows for a container that was written twice.
            EXPECT_EQ(written.decode(range.first), written.decode(it->second.first)) << what;
        }
    }

    // A chain of writes, each from the file and the places before it, as a suite writes: a queue
    // changes in turn, the others stay shared.
    UserDefaultsValues values = base;
    SuiteFile previous = before;
    SuiteFileSharedObjects places = baseShared;
    for (int round = 0; round < 5; ++round) {
        UserDefaultsValues next = values;
        // Refers into values, so it must not be used after values is replaced at the end of the
        // round.
        const PropertyList& config = *values["config"];
        next["config"] = record({{"a", round % 2 == 0 ? queue(first, round) : *config.find("a")},
                                 {"b", round % 2 == 1 ? queue(second, round) : *config.find("b")},
                                 {"c", *config.find("c")}});
        // The new places go into a separate object because the old ones are still being read
        // during the same call. File, places and values then move on together.
        SuiteFileSharedObjects nextPlaces, fullPlaces;
        const Data copied = encodeSuiteFile(next, previous, values, &places, &nextPlaces);
        ASSERT_EQ(copied, encodeSuiteFile(next, &fullPlaces)) << "round " << round;
        EXPECT_EQ(nextPlaces.ranges.size(), fullPlaces.ranges.size()) << "round " << round;
        previous = *SuiteFile::open(std::make_shared<const Data>(copied));
        places = std::move(nextPlaces);
        values = std::move(next);
    }
}

TEST(UserDefaultsEncoderTest, RefusesWhatCannotComeBackTheSame) {
    // The explicit lengths keep the NUL characters, at which a plain literal would be cut off. In
    // the UTF-8 cases, 0xC3 is followed by a byte that cannot continue it, a three-byte sequence
    // stops after two, and the last one encodes U+D800, half of a surrogate pair. The dates lie
    // one second beyond the limits that the round-trip test accepts.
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
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Python opens it.
        std::ofstream(binary, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The script checks "is False" because 0 == False holds in Python, so a plain comparison would
    // accept an integer. A failed assert ends the script with a non-zero status, which is checked
    // next.
    const auto result = foundation_tests::runPython(
        "import plistlib, sys\n"
        "value = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "assert value['items'][0]['loops'] == 3 and value['items'][0]['shuffled'] is False\n"
        "plistlib.dump(value, open(sys.argv[2], 'wb'), fmt=plistlib.FMT_XML)\n",
        {binary.string(), xml.string()});
    ASSERT_EQ(result.status, 0) << result.output;
    std::ifstream in(xml, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(readPropertyList(Data::fromString(text)), value);
}

} // namespace
} // namespace platform::foundation
