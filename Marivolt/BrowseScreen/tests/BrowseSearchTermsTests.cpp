// The browse search rules: what a typed text becomes, the words a wallpaper is searched by, the
// token match and the relevance scores.

#include "Marivolt/BrowseScreen/BrowseSearchTerms.hpp"

#include "Platform/cloud/Record.hpp"

#include <gtest/gtest.h>

#include <unicode/locid.h>

using namespace marivolt;

namespace {

// The cases fill this by position, as title, category, tags, keywords, so reordering the members
// would change what they test.
struct RecordFields {
    std::optional<std::string> title;
    std::optional<std::string> category;
    std::vector<std::string> tags;
    std::vector<std::string> keywords;
};

MarivoltRecord wallpaper(const RecordFields& fields) {
    // Every record gets the same name, since the rules tested here look at the text fields alone.
    MarivoltRecord record(
        platform::cloud::Record::make(MarivoltRecord::recordType, platform::cloud::RecordID("w")));
    record.setTitle(fields.title);
    record.setCategoryIdentifier(fields.category);
    record.setTags(fields.tags);
    record.setKeywords(fields.keywords);
    return record;
}

// Sets ICU's default locale for a scope. That default belongs to the whole process, so the
// destructor puts the earlier one back even when a failed assertion leaves the test early.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* id) : saved_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(id), status);
    }
    ~ScopedLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }

private:
    icu::Locale saved_;
};

} // namespace

TEST(BrowseSearchTerms, QueriesBecomeAPhraseAndTokens) {
    struct Case {
        std::optional<std::string> query;
        std::optional<SearchTerms> expected;
    };
    // The phrase keeps every word and its repeats, while the tokens drop short words, stop words
    // and duplicates: "The Cat" gives the phrase "the cat" and the token cat. In "the a of" the
    // "a" goes for its length, and as only stop words remain, "the" and "of" are kept. With no
    // token left there are no terms at all.
    const std::vector<Case> cases{
        {"The Cat", SearchTerms{"the cat", {"cat"}}},
        // Only stop words are left once short words go: they stand.
        {"the a of", SearchTerms{"the a of", {"the", "of"}}},
        {"a b", std::nullopt},
        {"", std::nullopt},
        {"  \n\t ", std::nullopt},
        {"!?…—", std::nullopt},
        {std::nullopt, std::nullopt},
        {"Café—Night!", SearchTerms{"cafe night", {"cafe", "night"}}},
        {"night night sky", SearchTerms{"night night sky", {"night", "sky"}}},
        {"  Ocean\n\tWAVES  ", SearchTerms{"ocean waves", {"ocean", "waves"}}},
        {"sci-fi/city_lights", SearchTerms{"sci fi city lights", {"sci", "fi", "city", "lights"}}},
        // Symbols are not punctuation; a no-break space is white space.
        {"$5 a+b", SearchTerms{"$5 a+b", {"$5", "a+b"}}},
        {"sea\u00a0side", SearchTerms{"sea side", {"sea", "side"}}},
        // One character counts once, however many bytes it takes.
        {"é ü", std::nullopt},
        {"Ñandú", SearchTerms{"nandu", {"nandu"}}},
        {"한국 풍경", SearchTerms{"한국 풍경", {"한국", "풍경"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(searchTerms(c.query), c.expected) << c.query.value_or("<none>");
}

// ASCII text takes a path of its own; it must agree with the general one, which a non-ASCII
// character forces.
TEST(BrowseSearchTerms, TheAsciiPathAgreesWithTheGeneralOne) {
    for (int c = 1; c < 0x80; ++c) {
        // Letters on both sides keep the tested character inside the text, where a separator shows
        // up as a space instead of being trimmed away. For "-" the two sides are "e" + "ab cd" and
        // the result for "éAb-Cd", both "eab cd", because é loses its accent.
        const std::string inner = std::string("Ab") + static_cast<char>(c) + "Cd";
        EXPECT_EQ("e" + normalizedSearchText(inner), normalizedSearchText("é" + inner)) << "character " << c;
    }
}

TEST(BrowseSearchTerms, LowerCasingFollowsTheCurrentLocale) {
    {
        ScopedLocale turkish("tr_TR");
        EXPECT_EQ(normalizedSearchText("ISTANBUL"), "ıstanbul");
    }
    ScopedLocale english("en_US");
    EXPECT_EQ(normalizedSearchText("ISTANBUL"), "istanbul");
}

TEST(BrowseSearchTerms, WordsAndDuplicates) {
    // Runs of white space yield no empty words, and the em space U+2003 separates like a tab or a
    // line feed.
    EXPECT_EQ(searchWords(" a\tb\n\nc\u2003d "), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_TRUE(searchWords(" \n ").empty());
    // The first occurrence keeps its place, so b, a, b, c, a becomes b, a, c.
    EXPECT_EQ(removingDuplicateWords({"b", "a", "b", "c", "a"}), (std::vector<std::string>{"b", "a", "c"}));
}

TEST(BrowseSearchTerms, ARecordIsSearchedByTitleCategoryTagsAndKeywords) {
    // "neon" is in the title and a tag, and "city" in the title and a keyword. Each is listed
    // once, where it first occurs, in the order title, category, tags, keywords.
    const auto record =
        wallpaper({"Neon City", "movies-tv", {"Night Life", "neon"}, {"city-lights", "Ünder"}});
    EXPECT_EQ(searchableWords(record),
              (std::vector<std::string>{"neon", "city", "movies", "tv", "night", "life", "lights", "under"}));

    // The category alone: its hyphen is punctuation, so "movies" begins a word.
    const auto categoryOnly = wallpaper({std::nullopt, "movies-tv", {}, {}});
    struct Case {
        std::vector<std::string> tokens;
        bool matches;
    };
    // A token matches when it begins a word, so "mov" finds "movies" and "ovies" doesn't. All the
    // tokens must match, and an empty list therefore matches any record.
    for (const auto& c : std::vector<Case>{{{"movies"}, true},
                                           {{"mov", "tv"}, true},
                                           {{"movies", "film"}, false},
                                           {{"ovies"}, false},
                                           {{}, true}}) {
        EXPECT_EQ(matchesAllTokens(categoryOnly, c.tokens), c.matches) << ::testing::PrintToString(c.tokens);
    }
    EXPECT_FALSE(matchesAllTokens(wallpaper({}), {"x"}));
}

TEST(BrowseSearchTerms, RelevanceScores) {
    struct Case {
        const char* what;
        RecordFields fields;
        std::string query;
        int score;
    };
    // A phrase scores 300 in the title, 250 in a tag and 200 in a keyword. Failing that, tokens
    // that all begin title words score 150, and tokens that all begin tag words score 100. Tokens
    // spread over title and tags score 0, as do separate keywords, and a single token scores 0
    // even when the title holds it.
    const std::vector<Case> cases{
        {"title holds the phrase", {"Neon City Night", "other", {}, {}}, "city night", 300},
        {"title holds the phrase across punctuation",
         {"Neon City—Night", "other", {}, {}},
         "City Night",
         300},
        {"tokens begin title words", {"Neon City Night", "other", {}, {}}, "ci ni", 150},
        {"a tag holds the phrase", {"Quiet", "other", {"Deep Ocean Blue"}, {}}, "ocean blue", 250},
        {"a keyword holds the phrase", {"Quiet", "other", {"calm"}, {"deep-ocean"}}, "deep ocean", 200},
        {"tokens begin tag words", {"Quiet", "other", {"Ocean", "Blue Hour"}, {}}, "blu oce", 100},
        {"tokens split over title and tags", {"Ocean", "other", {"Blue"}, {}}, "ocean blue", 0},
        {"no tag words", {"Quiet", "other", {}, {"ocean", "blue"}}, "blue ocean", 0},
        {"no title at all", {std::nullopt, "other", {"x"}, {}}, "ab cd", 0},
        {"a single token", {"Neon City Night", "other", {}, {}}, "neon", 0},
    };
    for (const auto& c : cases) {
        const auto terms = searchTerms(c.query);
        // The terms are dereferenced below, so a query without any has to stop the test here.
        ASSERT_TRUE(terms) << c.what;
        EXPECT_EQ(relevanceScore(wallpaper(c.fields), terms->phrase, terms->tokens), c.score) << c.what;
    }
}
