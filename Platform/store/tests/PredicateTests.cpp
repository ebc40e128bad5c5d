/*
 * Checks that fetch predicates mean the same whether they are evaluated in memory or as SQL. A
 * fixture inserts eight books with awkward titles, a table of predicates runs before the save and
 * again after a save and reset, and both passes are held to one expected list. Further tests cover
 * rejected predicates and paging over a mix of saved and unsaved books.
 */
#include "StoreFixtures.hpp"

namespace platform::store::testing {
namespace {

using foundation::Date;

struct Case {
    // The format takes its arguments in order, %@ for a value and %K for a key name. In expected,
    // "-" stands for a book without a title, and such a book sorts first.
    const char* format;
    std::vector<PredicateArgument> arguments;
    std::vector<std::string> expected; // titles, sorted by title
};

// Every case runs twice: on unsaved objects (decided in memory) and on saved rows (decided by
// SQL); both must give the same answer.
class PredicateTest : public ObjectStoreTest {
protected:
    void insertBooks(ManagedObjectContext& context) {
        struct Row {
            std::optional<std::string> title;
            std::int64_t pages;
            bool isSigned;
            double published;
        };
        // The titles carry characters that mean something in SQL or LIKE patterns. An unescaped
        // "50%" prefix would be no stricter than "50", and an unescaped "_x" would match "abx" as
        // well as "a_x".
        const std::vector<Row> rows = {
            {"O'Brien \"quoted\"", 100, true, 10},
            {"50% off", 200, false, 20},
            {"500 items", 300, false, 30},
            {"a_x", 50, true, 40},
            {"abx", 0, false, 50},
            {"back\\slash", 10, false, 60},
            {"Case", 20, false, 70},
            {std::nullopt, 30, false, 80},
        };
        for (const auto& row : rows) {
            auto b = context.insertNewObject("Book");
            // The last row's title is left unset, not set to an empty string, so the nil
            // comparisons have something to find.
            if (row.title)
                b->setValue("title", *row.title);
            b->setValue("pages", row.pages);
            b->setValue("signed", row.isSigned);
            b->setValue("published", Date(row.published));
        }
    }

    // Every predicate is also counted, since a count can take a different path from a fetch and
    // must agree with it.
    static std::vector<std::string> run(ManagedObjectContext& context, const Case& c) {
        auto request = FetchRequest("Book").where(c.format, c.arguments).sortedBy("title");
        auto names = titles(context.fetch(request));
        EXPECT_EQ(context.count(request), names.size()) << c.format;
        return names;
    }
};

TEST_F(PredicateTest, InMemoryAndStoredAnswersAgree) {
    // Sorting is by character code, so "Case" comes before "a_x", and "a_x" before "abx". The
    // not-equal case must keep the untitled book: a bare SQL comparison with NULL is not true and
    // would drop it. An empty IN list matches nothing and is not an error.
    const std::vector<Case> cases = {
        {"title == %@", {"O'Brien \"quoted\""}, {"O'Brien \"quoted\""}},
        {"title == 'Case'", {}, {"Case"}},
        {"title == %@", {"case"}, {}}, // exact, case-sensitive
        {"title BEGINSWITH %@", {"50%"}, {"50% off"}},
        {"title BEGINSWITH %@", {"50"}, {"50% off", "500 items"}},
        {"title CONTAINS %@", {"_x"}, {"a_x"}},
        {"title CONTAINS %@", {"\\"}, {"back\\slash"}},
        {"title CONTAINS %@", {"%"}, {"50% off"}},
        {"title CONTAINS %@", {"ase"}, {"Case"}},
        {"title CONTAINS %@", {"ASE"}, {}},
        {"title == nil", {}, {"-"}},
        {"title != nil AND pages < %@", {std::int64_t{25}}, {"Case", "abx", "back\\slash"}},
        {"title != %@",
         {"abx"},
         {"-", "50% off", "500 items", "Case", "O'Brien \"quoted\"", "a_x", "back\\slash"}},
        {"title IN %@", {std::vector<std::string>{"a_x", "abx", "nope"}}, {"a_x", "abx"}},
        {"title IN %@", {std::vector<std::string>{}}, {}},
        {"signed == YES", {}, {"O'Brien \"quoted\"", "a_x"}},
        {"signed == %@", {false}, {"-", "50% off", "500 items", "Case", "abx", "back\\slash"}},
        {"pages >= 200 OR published <= %@", {Date(10)}, {"50% off", "500 items", "O'Brien \"quoted\""}},
        {"NOT (pages > 20) AND title != nil", {}, {"Case", "abx", "back\\slash"}},
        {"%K == %@", {"pages", std::int64_t{300}}, {"500 items"}},
        {"TRUEPREDICATE",
         {},
         {"-", "50% off", "500 items", "Case", "O'Brien \"quoted\"", "a_x", "abx", "back\\slash"}},
    };
    auto container = open();
    auto context = container->viewContext();
    insertBooks(*context);
    for (const auto& c : cases)
        EXPECT_EQ(run(*context, c), c.expected) << "unsaved: " << c.format;
    context->save();
    // Without the reset, the second pass could still be answered from objects held in memory.
    context->reset();
    for (const auto& c : cases)
        EXPECT_EQ(run(*context, c), c.expected) << "saved: " << c.format;
}

TEST_F(PredicateTest, BadKeysAndValuesAreErrorsNotSql) {
    auto container = open();
    auto context = container->viewContext();
    insertBooks(*context);
    context->save();
    // In turn: an unknown key, a number compared with a string attribute, a prefix test on a
    // number, and ANY on a plain attribute.
    const std::vector<Case> bad = {
        {"nope == 1", {}, {}},
        {"title == 3", {}, {}},
        {"pages BEGINSWITH '1'", {}, {}},
        {"ANY title == 'x'", {}, {}},
    };
    for (const auto& c : bad)
        EXPECT_THROW(context->fetch(FetchRequest("Book").where(c.format, c.arguments)), Error) << c.format;
    EXPECT_THROW(context->fetch(FetchRequest("Book").sortedBy("nope")), Error);
    // Broken syntax is refused while the request is being built, so no context or store is needed
    // to detect it.
    EXPECT_THROW(FetchRequest("Book").where("title ==", {}), PredicateSyntaxError);
    // A key argument is checked as a key name before it can reach the statement.
    EXPECT_THROW(FetchRequest("Book").where("%K == 'x'", {"title\" OR 1=1 --"}), PredicateSyntaxError);
}

TEST_F(PredicateTest, SortLimitAndOffsetCoverUnsavedObjects) {
    auto container = open();
    auto context = container->viewContext();
    insertBooks(*context);
    context->save();
    // This book stays unsaved, so the fetch has to place it among the stored rows before applying
    // limit and offset. By descending pages the order starts 300, 250, 200, 100, with the new book
    // second. A limit applied to the stored rows alone would choose the wrong three.
    auto extra = context->insertNewObject("Book");
    extra->setValue("title", std::string("Aa"));
    extra->setValue("pages", std::int64_t{250});
    auto request = FetchRequest("Book").sortedBy("pages", false);
    request.fetchLimit = 3;
    EXPECT_EQ(titles(context->fetch(request)), (std::vector<std::string>{"500 items", "Aa", "50% off"}));
    // Skipping the 300-page book moves the window to 250, 200 and 100.
    request.fetchOffset = 1;
    EXPECT_EQ(titles(context->fetch(request)),
              (std::vector<std::string>{"Aa", "50% off", "O'Brien \"quoted\""}));
    // The count honours both settings: nine books less one skipped leave eight, capped at three.
    EXPECT_EQ(context->count(request), 3u);
    // Once everything is stored, the same request must return the same page.
    context->save();
    EXPECT_EQ(titles(context->fetch(request)),
              (std::vector<std::string>{"Aa", "50% off", "O'Brien \"quoted\""}));
}

} // namespace
} // namespace platform::store::testing
