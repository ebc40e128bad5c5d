/*
 * Checks how the wallpaper store's choices are turned into comparable text and what is decided
 * from that text. A choice becomes an identifier made of its provider and a canonical form of its
 * configuration; identifiers are gathered into sets, and the sets are keyed by their location in
 * the store. The last tests use these to tell a user's selection from the program's own aerials.
 * Tests of pure functions work on values in memory, while those on the fixture write a store first
 * and read it through the manager.
 */
#include "SystemWallpaperStoreTestSupport.hpp"

using namespace store_support;
using marivolt::WallpaperManager;

namespace {

using IDs = std::set<std::string>;
using LocationMap = WallpaperManager::LocationMap;

// Wraps a value as a store holds a configuration: the value is serialised to a binary property
// list and the bytes become a data value.
PropertyList bplist(PropertyList value) {
    return PropertyList(
        platform::foundation::writePropertyList(value, platform::foundation::PropertyListFormat::Binary));
}

TEST(WallpaperStoreChoiceIdentifiers, OneChoice) {
    // An aerial with an assetID gives "aerial:" and that ID, whether its configuration is binary
    // or XML. Other choices give the provider, "#" and the decoded configuration in canonical
    // form; bytes that cannot be decoded appear as base64, and a missing, empty or non-data
    // configuration adds nothing. In the canonical form keys are sorted, data is base64 in angle
    // brackets, dates start with "@", and whole reals keep their ".0", so 3.0 does not read as 3.
    struct Case {
        const char* name;
        Dictionary choice;
        std::string identifier;
    } cases[] = {
        {"aerial", aerialChoiceD("A"), "aerial:A"},
        {"aerial in XML",
         choiceD(kAerials, PropertyList(platform::foundation::writePropertyList(
                               PropertyList(Dictionary{{"assetID", "A"}}),
                               platform::foundation::PropertyListFormat::XML))),
         "aerial:A"},
        {"default without configuration", {{"Provider", "default"}}, "default#"},
        {"default with empty data", choiceD("default", data("")), "default#"},
        {"aerial without assetID", choiceD(kAerials, bplist(Dictionary{{"other", "x"}})),
         std::string(kAerials) + "#{other=\"x\"}"},
        {"a string", choiceD("p", bplist("x")), "p#\"x\""},
        {"raw bytes", choiceD("p", data("not a plist")), "p#bm90IGEgcGxpc3Q="},
        {"configuration not data", choiceD("p", PropertyList(5)), "p#"},
        {"no provider", {{"Configuration", bplist(1)}}, "#1"},
        {"every kind of value",
         choiceD("p", bplist(Dictionary{{"b", PropertyList::Array{true, false, 7, -2, 1.5, 3.0}},
                                        {"a", data("hi")},
                                        {"c", platform::foundation::Date(10.5)},
                                        {"d", Dictionary{}}})),
         "p#{a=<aGk=>,b=[true,false,7,-2,1.5,3.0],c=@10.5,d={}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WallpaperManager::choiceIdentifier(c.choice), c.identifier);
    }
    // Key order does not matter: XML written in another order gives the same identifier.
    auto xml = [](const std::string& body) {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + body +
                           "</dict></plist>";
        return choiceD("p", data(text));
    };
    // The two documents hold the same pairs in opposite order. Without sorting, a store rewritten
    // with another key order would look like a new choice.
    EXPECT_EQ(WallpaperManager::choiceIdentifier(
                  xml("<key>b</key><string>2</string><key>a</key><integer>1</integer>")),
              WallpaperManager::choiceIdentifier(
                  xml("<key>a</key><integer>1</integer><key>b</key><string>2</string>")));
}

// Configurations that the bare canonical form gave one text; each pair now differs.
TEST(WallpaperStoreChoiceIdentifiers, DifferentConfigurationsNeverShareOne) {
    const Dictionary plain{{"a", "x"}, {"b", "y"}};
    // Without escapes each of the first two would read {a="x",b="y"}, the same as the plain
    // dictionary: one through quotes inside a string, the other through an equals sign and quotes
    // inside a key. Backslashes are doubled as well, so that one at the end of a string cannot be
    // taken for the escape of the closing quote.
    struct Case {
        const char* name;
        PropertyList other;
        std::string canonical;
    } cases[] = {
        {"a quote inside a string", Dictionary{{"a", "x\",b=\"y"}}, R"({a="x\",b=\"y"})"},
        {"a key holding the rest", Dictionary{{"a=\"x\",b", "y"}}, R"({a\="x",b="y"})"},
        {"a backslash before a quote", Dictionary{{"a", "x\\"}, {"b", "y"}}, R"({a="x\\",b="y"})"},
    };
    EXPECT_EQ(WallpaperManager::canonicalForm(plain), R"({a="x",b="y"})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WallpaperManager::canonicalForm(c.other), c.canonical);
        // The full identifier is compared too, which takes the configuration through serialising
        // and decoding first.
        EXPECT_NE(WallpaperManager::choiceIdentifier(choiceD("p", bplist(c.other))),
                  WallpaperManager::choiceIdentifier(choiceD("p", bplist(plain))));
    }
    // Numbers in keys, and an integer against the real and the boolean of the same value.
    EXPECT_NE(WallpaperManager::canonicalForm(Dictionary{{"a", 1}, {"b", 2}}),
              WallpaperManager::canonicalForm(Dictionary{{"a=1,b", 2}}));
    EXPECT_NE(WallpaperManager::canonicalForm(1), WallpaperManager::canonicalForm(1.0));
    EXPECT_NE(WallpaperManager::canonicalForm(1), WallpaperManager::canonicalForm(true));
}

TEST(WallpaperStoreChoiceIdentifiers, InAnyValue) {
    // "Choices" arrays are found at the top, inside arrays and inside nested dictionaries. An
    // element that is not a dictionary, such as "stray", is passed over without losing its
    // neighbours.
    const PropertyList value = Dictionary{
        {"Choices", PropertyList::Array{aerialChoiceD("A"), choiceD("default", data(""))}},
        {"Nested",
         PropertyList::Array{Dictionary{{"Choices", PropertyList::Array{aerialChoiceD("B"), "stray"}}},
                             Dictionary{{"Deeper", Dictionary{{"Choices", PropertyList::Array{choiceD(
                                                                              "p", bplist("x"))}}}}}}},
    };
    EXPECT_EQ(WallpaperManager::choiceIdentifiers(value), (IDs{"aerial:A", "default#", "p#\"x\""}));
    // The word counts only as a dictionary key, so a plain string with the same text yields an
    // empty set.
    EXPECT_EQ(WallpaperManager::choiceIdentifiers(PropertyList("Choices")), IDs{});
}

// Adds nothing to StoreTest; it gives the tests below a suite name of their own.
class WallpaperStoreChoiceTest : public StoreTest {};

TEST_F(WallpaperStoreChoiceTest, ByLocation) {
    // No result at all means that the store could not be read as a dictionary: absent, not a
    // property list, or a list at the root. An empty map would instead say that it was read and
    // held nothing relevant.
    EXPECT_EQ(manager_->choiceIdentifiersByLocation({"D1"}), std::nullopt);
    writeRaw("garbage");
    EXPECT_EQ(manager_->choiceIdentifiersByLocation({"D1"}), std::nullopt);
    writeData(platform::foundation::writePropertyList(PropertyList(PropertyList::Array{}),
                                                      platform::foundation::PropertyListFormat::Binary));
    EXPECT_EQ(manager_->choiceIdentifiersByLocation({"D1"}), std::nullopt);

    // The spaces cover different cases: S has entries for D1 and D2, T only for D2, U has no
    // per-display entries, and V is not a dictionary.
    writeStore({
        {"AllSpacesAndDisplays", individualD("A")},
        {"SystemDefault", "$null"},
        {"Displays", Dictionary{{"D1", individualD("B")}, {"D2", individualD("C")}, {"D3", "odd"}}},
        {"Spaces", Dictionary{{"S", Dictionary{{"Displays", Dictionary{{"D1", individualD("D")},
                                                                       {"D2", individualD("E")}}},
                                               {"Default", foreignD("p")},
                                               {"Name", "S"}}},
                              {"T", Dictionary{{"Displays", Dictionary{{"D2", individualD("F")}}},
                                               {"Default", individualD("F")}}},
                              {"U", Dictionary{{"Default", individualD("G")}}},
                              {"V", "not a space"}}},
    });
    // With D1 and D3 managed, D2 is left out wherever it appears. S counts because it has an entry
    // for D1, and then its Default and Name are listed too; T is dropped together with its
    // Default, as its only display is not managed. U applies whatever the displays are. Values
    // without choices, such as D3 and Name, keep their location with an empty set.
    EXPECT_EQ(manager_->choiceIdentifiersByLocation({"D1", "D3"}), (LocationMap{
                                                                       {"AllSpacesAndDisplays", {"aerial:A"}},
                                                                       {"Displays/D1", {"aerial:B"}},
                                                                       {"Displays/D3", {}},
                                                                       {"Spaces/S/Default", {"p#eA=="}},
                                                                       {"Spaces/S/Displays/D1", {"aerial:D"}},
                                                                       {"Spaces/S/Name", {}},
                                                                       {"Spaces/U/Default", {"aerial:G"}},
                                                                   }));
    // No managed displays: the top-level entries and the spaces without per-display entries.
    EXPECT_EQ(manager_->choiceIdentifiersByLocation({}),
              (LocationMap{{"AllSpacesAndDisplays", {"aerial:A"}}, {"Spaces/U/Default", {"aerial:G"}}}));
}

TEST_F(WallpaperStoreChoiceTest, HoldsUserSelection) {
    const Dictionary defaultEntry{{"Type", "desktop"},
                                  {"Desktop", configurationD({choiceD("default", data(""))})}};
    struct Case {
        const char* name;
        Dictionary root;
        bool holds;
    } cases[] = {
        {"nothing", {}, false},
        {"only default choices", {{"AllSpacesAndDisplays", defaultEntry}}, false},
        {"the user's aerial", {{"Displays", Dictionary{{"D1", individualD("U1")}}}}, true},
        {"the user's aerial and one of ours",
         {{"Displays", Dictionary{{"D1", individualD("U1")}, {"D2", individualD("OURS")}}}},
         false},
        {"a photo",
         {{"AllSpacesAndDisplays", foreignD("com.example.photos")}, {"SystemDefault", defaultEntry}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round replaces the store while the manager stays the same, so its answer has to
        // follow the new contents.
        writeStore(c.root);
        EXPECT_EQ(manager_->holdsUserSelection({"U1", "U2"}), c.holds);
    }
    writeRaw("garbage");
    // An unreadable store counts as holding no selection.
    EXPECT_FALSE(manager_->holdsUserSelection({"U1"}));
}

TEST(WallpaperStoreChoiceIdentifiers, GainedForeignChoice) {
    // The baseline is the earlier state, to which each row's map is compared. The second set lists
    // the aerials that are the program's own, the third those known to the manifest, which
    // includes the own ones.
    const LocationMap baseline{{"Displays/D1", {"aerial:OURS", "default#"}}};
    const IDs own{"OURS"};
    const IDs valid{"OURS", "SYS"};
    // Only additions matter, so a choice that has gone does not count. A new aerial counts if it
    // is in the valid set and not in the own one: "SYS" does, "OURS" and "GONE" do not. New
    // default choices are ignored even if their configuration differs. Other providers count, and
    // so does an aerial without an assetID, because its identifier begins with the provider's full
    // name and not with "aerial:".
    struct Case {
        const char* name;
        LocationMap current;
        bool gained;
    } cases[] = {
        {"unchanged", baseline, false},
        {"our choice gone", {{"Displays/D1", {}}}, false},
        {"the user's system aerial", {{"Displays/D1", {"aerial:SYS"}}}, true},
        {"a system aerial at a new place", {{"Spaces/S/Default", {"aerial:SYS"}}}, true},
        {"our aerial at a new place", {{"Spaces/S/Default", {"aerial:OURS"}}}, false},
        {"an aerial the manifest does not list", {{"Displays/D1", {"aerial:GONE"}}}, false},
        {"a new default choice", {{"Displays/D1", {"default#AAAA"}}}, false},
        {"a photo", {{"Displays/D1", {"aerial:OURS", "com.example.photos#<eA==>"}}}, true},
        {"an aerial without assetID", {{"AllSpacesAndDisplays", {std::string(kAerials) + "#{}"}}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WallpaperManager::gainedForeignChoice(baseline, c.current, own, valid), c.gained);
    }
}

} // namespace
