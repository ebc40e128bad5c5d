/*
 * Runs queries against each engine and compares the names handed back with an expected list,
 * either written out or worked out in the test by filtering and sorting the same data in memory.
 * The paging tests follow response.cursor until it is empty and join the pages, so a record
 * repeated, skipped or out of place shows up as a difference. Records with equal sort values are
 * expected in save order, whichever way the sort runs, and the in-memory sorts rely on that. Other
 * tests cover how predicates are parsed, refused, nested and matched, and which fields a query
 * hands back.
 */
#include "CloudTestSupport.hpp"

#include "Platform/cloud/Predicate.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

using namespace cloudtest;

namespace {

class QueryEngineTests : public CloudFixture {
protected:
    // Sorts by record name, so expected lists must be in name order, not save order. It reads a
    // single page of up to 1000 results and ignores a cursor, so it suits tests with few records.
    std::vector<std::string> matching(const std::string& format, std::vector<FieldValue> arguments,
                                      const std::string& type = "Marivolt") {
        Query query(type, Predicate::fromFormat(format, std::move(arguments)), {{"recordName", true}});
        auto response = database().records(query, std::nullopt, std::nullopt, 1000);
        return names(response);
    }
};
CLOUD_ENGINES(QueryEngineTests);

TEST_P(QueryEngineTests, PagingWithCursorsReturnsEveryRecordOnceInSortOrder) {
    // 1,050 records with many equal sort values, so ties must be broken stably across pages; every
    // tenth record has no title (a missing value sorts first).
    std::vector<RecordPtr> batch;
    // The in-memory copy of what is saved. The number is both the save order and the end of the
    // record's name, so it breaks ties and later gives the expected name.
    std::vector<std::tuple<std::int64_t, std::optional<std::string>, int>>
        reference; // score, title, save order
    for (int i = 0; i < 1050; ++i) {
        auto record = Record::make("Marivolt", RecordID("wallpaper-" + std::to_string(i)));
        record->setValue("popularityScore", FieldValue(static_cast<long long>(i % 7)));
        std::optional<std::string> title;
        if (i % 10 != 0)
            title = "t" + std::to_string(i % 13);
        record->setOptionalValue("title", title ? std::optional<FieldValue>(*title) : std::nullopt);
        reference.emplace_back(i % 7, title, i);
        batch.push_back(record);
        // Saves only full batches: 1050 is three times 350, so nothing is left over after the
        // loop. A count that 350 does not divide would leave the last records unsaved while
        // reference still lists them.
        if (batch.size() == 350) {
            database().modifyRecords(batch, {});
            batch.clear();
        }
    }
    // Pairs the sort sent to the engine with a comparison that must put the reference rows in the
    // same order; change one and the other has to follow.
    struct Case {
        std::vector<SortDescriptor> sorts;
        std::function<bool(const std::tuple<std::int64_t, std::optional<std::string>, int>&,
                           const std::tuple<std::int64_t, std::optional<std::string>, int>&)>
            before;
    };
    using Row = std::tuple<std::int64_t, std::optional<std::string>, int>;
    const Case cases[] = {
        {{{"popularityScore", false}, {"title", true}},
         [](const Row& a, const Row& b) {
             // The score sorts downwards here while the title within a score sorts upwards, so a
             // cursor has to carry on correctly through keys of opposite direction.
             if (std::get<0>(a) != std::get<0>(b))
                 return std::get<0>(a) > std::get<0>(b);
             // An empty optional compares less than any string, which puts rows without a title
             // first. Titles compare as text, so "t10" comes before "t2".
             if (std::get<1>(a) != std::get<1>(b))
                 return std::get<1>(a) < std::get<1>(b);
             return std::get<2>(a) < std::get<2>(b);
         }},
        {{{"title", false}},
         [](const Row& a, const Row& b) {
             if (std::get<1>(a) != std::get<1>(b))
                 return std::get<1>(a) > std::get<1>(b);
             // The number still rises under a descending title: ties follow save order and are not
             // turned round with the sort.
             return std::get<2>(a) < std::get<2>(b);
         }},
        {{{"title", true}},
         [](const Row& a, const Row& b) {
             if (std::get<1>(a) != std::get<1>(b))
                 return std::get<1>(a) < std::get<1>(b);
             return std::get<2>(a) < std::get<2>(b);
         }},
        {{}, [](const Row& a, const Row& b) { return std::get<2>(a) < std::get<2>(b); }},
    };
    for (const auto& c : cases) {
        auto expected = reference;
        std::stable_sort(expected.begin(), expected.end(), c.before);
        Query query("Marivolt", Predicate(), c.sorts);
        std::vector<std::string> seen;
        auto response = database().records(query, std::nullopt, std::nullopt, 100);
        int pages = 1;
        // Reads response by reference, so each call collects the page assigned last. It has to run
        // once per page, before the next request replaces that page.
        auto collect = [&] {
            for (const auto& [id, result] : response.matchResults)
                seen.push_back(id.recordName);
        };
        collect();
        while (response.cursor) {
            response = database().records(*response.cursor, std::nullopt, 100);
            collect();
            ++pages;
        }
        // 1050 records at 100 a page make ten full pages and one of 50. The short page must come
        // without a cursor, or an extra request would be counted.
        EXPECT_EQ(pages, 11);
        // Stops here on a different length, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(seen.size(), expected.size());
        for (std::size_t i = 0; i < seen.size(); ++i)
            ASSERT_EQ(seen[i], "wallpaper-" + std::to_string(std::get<2>(expected[i]))) << "position " << i;
    }
}

// A cursor has to mark a place after a record, not a number of rows to skip. Once "early" has
// arrived, skipping four rows would pass k0, early, k1 and k2 and hand out k3 a second time.
TEST_P(QueryEngineTests, CursorContinuesAfterItsRecordWhenRecordsChangeBetweenPages) {
    for (int i = 0; i < 10; ++i)
        saved("SearchIndex", "k" + std::to_string(i), {{"count", FieldValue(i * 10)}});
    Query query("SearchIndex", Predicate(), {{"count", true}});
    auto first = database().records(query, std::nullopt, std::nullopt, 4);
    EXPECT_EQ(names(first), (std::vector<std::string>{"k0", "k1", "k2", "k3"}));
    ASSERT_TRUE(first.cursor);
    // A record sorting before the cursor and one after it arrive; one not yet handed out goes.
    saved("SearchIndex", "early", {{"count", FieldValue(5)}});
    // 45 falls between k4 with 40 and k5 with 50, so this record belongs on the next page although
    // it was saved after the cursor was made.
    saved("SearchIndex", "late", {{"count", FieldValue(45)}});
    database().deleteRecord(RecordID("k5"));
    std::vector<std::string> rest;
    auto response = database().records(*first.cursor, std::nullopt, 4);
    while (true) {
        auto page = names(response);
        rest.insert(rest.end(), page.begin(), page.end());
        if (!response.cursor)
            break;
        response = database().records(*response.cursor, std::nullopt, 4);
    }
    // "early" with 5 lies before the cursor, which stands after k3 with 30, so it is not handed
    // out. k5 was deleted, and "late" takes its place between k4 and k6.
    EXPECT_EQ(rest, (std::vector<std::string>{"k4", "late", "k6", "k7", "k8", "k9"}));
    // The same cursor gives the same page again.
    EXPECT_EQ(names(database().records(*first.cursor, std::nullopt, 2)),
              (std::vector<std::string>{"k4", "late"}));
}

TEST_P(QueryEngineTests, CreationOrderedPagesOfRequiredValuesMatchAFullSortAcrossChanges) {
    // 90 records in three requests; every seventh has no category, every eleventh a number
    // where the others have text, and the authors are references in two zones.
    const ZoneID otherZone("other", "_defaultOwner");
    std::vector<RecordPtr> batch;
    for (int i = 0; i < 90; ++i) {
        auto record = Record::make("Marivolt", RecordID("w" + std::to_string(i)));
        // The number wins over the missing value when both conditions hold: 58 leaves 3 when
        // divided by 11 and 2 when divided by 7, and gets the number 1. The category lambda below
        // has to mirror these rules.
        if (i % 11 == 3)
            record->setValue("categoryIdentifier", FieldValue(1));
        else if (i % 7 != 2)
            record->setValue("categoryIdentifier", FieldValue(i % 3 == 0 ? "a" : i % 3 == 1 ? "b" : "c"));
        record->setValue("tier", FieldValue(i % 2 ? "4K" : "HD"));
        // Both references name "u" and differ only in the zone, so a comparison that looked at the
        // name alone would match all 90 records.
        record->setValue("author", FieldValue(Reference(RecordID("u", i % 4 ? ZoneID() : otherZone))));
        batch.push_back(record);
        if (batch.size() == 30) {
            database().modifyRecords(batch, {});
            batch.clear();
        }
    }
    struct Case {
        const char* format;
        std::vector<FieldValue> arguments;
        bool ascending;
        std::function<bool(int)> matches; // by the record's number
    };
    // Gives "" both for a missing category and for one holding a number. Neither equals a text
    // category, and both are expected to satisfy NOT (categoryIdentifier == "b").
    const auto category = [](int i) -> std::string {
        if (i % 11 == 3 || i % 7 == 2)
            return "";
        return i % 3 == 0 ? "a" : i % 3 == 1 ? "b" : "c";
    };
    // Each case needs more than six matches, so that a cursor remains after the first page. The
    // list with "c" twice must still hand out each record once.
    const Case cases[] = {
        {"categoryIdentifier == %@", {FieldValue("a")}, false, [&](int i) { return category(i) == "a"; }},
        {"categoryIdentifier IN %@",
         {FieldValue(std::vector<std::string>{"c", "a", "c"})},
         false,
         [&](int i) { return category(i) == "a" || category(i) == "c"; }},
        {"categoryIdentifier IN %@ AND tier == %@",
         {FieldValue(std::vector<std::string>{"a", "b"}), FieldValue("4K")},
         true,
         [&](int i) { return (category(i) == "a" || category(i) == "b") && i % 2; }},
        {"author == %@ AND NOT (categoryIdentifier == %@)",
         {FieldValue(Reference(RecordID("u", otherZone))), FieldValue("b")},
         false,
         [&](int i) { return i % 4 == 0 && category(i) != "b"; }},
        {"TRUEPREDICATE", {}, false, [](int) { return true; }},
        {"TRUEPREDICATE", {}, true, [](int) { return true; }},
    };
    // Numbers the late records across the cases, so each case saves a name not used before.
    int added = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // The full sort: creation date, then save order (which the names' numbers follow).
        std::vector<std::pair<Date, int>> expected;
        for (int i = 0; i < 90; ++i) {
            // The dates are read again for each case, because the case before deleted one of the
            // 90 records and saved it anew.
            auto record = database().record(RecordID("w" + std::to_string(i)));
            if (c.matches(i))
                expected.emplace_back(*record->creationDate(), i);
        }
        // The rows go in by number and the sort is stable, so records with equal dates stay in
        // number order in both directions.
        std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
            return c.ascending ? a.first < b.first : a.first > b.first;
        });
        Query query("Marivolt", Predicate::fromFormat(c.format, c.arguments),
                    {{"creationDate", c.ascending}});
        auto response = database().records(query, std::nullopt, std::nullopt, 6);
        std::vector<std::string> seen = names(response);
        // Without a cursor the changes below would not fall between two pages, and the case would
        // prove nothing.
        ASSERT_TRUE(response.cursor);
        // Between pages a record that every case matches arrives (after the cursor only when
        // ascending) and the last one not yet handed out goes; it comes back for the next case.
        auto late = Record::make("Marivolt", RecordID("late" + std::to_string(added++)));
        late->setValue("categoryIdentifier", FieldValue("a"));
        late->setValue("tier", FieldValue("4K"));
        late->setValue("author", FieldValue(Reference(RecordID("u", otherZone))));
        database().save(*late);
        // Fetched in full before it is deleted, since its values are needed to save it again at
        // the end of the case.
        auto gone = database().record(RecordID("w" + std::to_string(expected.back().second)));
        database().deleteRecord(gone->recordID());
        while (response.cursor) {
            response = database().records(*response.cursor, std::nullopt, 6);
            auto page = names(response);
            seen.insert(seen.end(), page.begin(), page.end());
        }
        std::vector<std::string> want;
        // Leaves out the last expected record, which was deleted before its page was reached.
        // Writing i + 1 < size() avoids taking 1 from an unsigned size.
        for (std::size_t i = 0; i + 1 < expected.size(); ++i)
            want.push_back("w" + std::to_string(expected[i].second));
        // The late record is the newest: ascending it comes after everything else, descending it
        // belongs before the cursor and must not appear.
        if (c.ascending)
            want.push_back(late->recordID().recordName);
        EXPECT_EQ(seen, want);
        // Cleans up so that the next case again starts from exactly the 90 numbered records its
        // matches function knows.
        database().deleteRecord(late->recordID());
        auto back = Record::make("Marivolt", gone->recordID());
        for (const auto& key : gone->allKeys())
            back->setValue(key, *gone->valueForKey(key));
        database().save(*back);
    }
}

TEST_P(QueryEngineTests, BroadAndNarrowFiltersPageInCreationAndPopularityOrder) {
    // 2,100 records: the prefix "su", "aspectRatio < 2" (2,016) and the category "a" (2,030)
    // match more rows than a walk of the sort order needs to be the cheaper plan, "k1" (420) and
    // "aspectRatio >= 2" (84) fewer.
    // Every seventeenth record has no popularity (a missing value sorts first).
    std::vector<RecordPtr> batch;
    for (int i = 0; i < 2100; ++i) {
        auto record = Record::make("Marivolt", RecordID("w" + std::to_string(i)));
        // Odd numbers get "sunset" and even ones "summer", so the prefix "su" matches every record
        // and "sunset" half of them. The second keyword runs from k0 to k4, so the prefix "k1"
        // matches one record in five.
        record->setValue("keywords", FieldValue(std::vector<std::string>{i % 2 ? "sunset" : "summer",
                                                                         "k" + std::to_string(i % 5)}));
        record->setValue("aspectRatio", FieldValue(i % 25 ? 1.78 : 2.39));
        record->setValue("categoryIdentifier", FieldValue(i % 30 ? "a" : "b"));
        if (i % 17)
            record->setValue("popularityScore", FieldValue(static_cast<long long>((i * 7) % 13)));
        batch.push_back(record);
        // 2100 is six times 350, so the last batch is saved inside the loop as well.
        if (batch.size() == 350) {
            database().modifyRecords(batch, {});
            batch.clear();
        }
    }
    // Indexed by record number, which holds only because results are expected in the order of the
    // requested IDs, with none missing.
    std::vector<Date> created;
    for (int first = 0; first < 2100; first += 400) {
        std::vector<RecordID> ids;
        // Fetches 400 at a time; the last round starts at 2000 and is cut to 100 records.
        for (int i = first; i < std::min(first + 400, 2100); ++i)
            ids.emplace_back("w" + std::to_string(i));
        for (const auto& [id, result] : database().records(ids))
            created.push_back(*result.record->creationDate());
    }
    // Real scores run from 0 to 12, so -1 stands for a missing one and sorts below them all.
    // Record 2 has 14 % 13 = 1, and record 17 has none.
    const auto popularity = [](int i) { return i % 17 ? (i * 7) % 13 : -1; };
    struct Case {
        const char* format;
        std::vector<FieldValue> arguments;
        SortDescriptor sort;
        std::function<bool(int)> matches;
    };
    // Each matches function restates its predicate by record number. For the small category, 70
    // records match, and the five whose number 510 divides (0, 510, 1020, 1530 and 2040) have no
    // popularity, so they close the descending order.
    const Case cases[] = {
        {"ANY keywords BEGINSWITH %@", {FieldValue("su")}, {"creationDate", false}, [](int) { return true; }},
        {"ANY keywords BEGINSWITH %@",
         {FieldValue("k1")},
         {"creationDate", false},
         [](int i) { return i % 5 == 1; }},
        {"aspectRatio < %@ AND ANY keywords BEGINSWITH %@",
         {FieldValue(2.0), FieldValue("su")},
         {"creationDate", true},
         [](int i) { return i % 25 != 0; }},
        {"aspectRatio < %@ AND ANY keywords BEGINSWITH %@",
         {FieldValue(2.0), FieldValue("sunset")},
         {"creationDate", true},
         [](int i) { return i % 25 != 0 && i % 2 == 1; }},
        {"aspectRatio >= %@", {FieldValue(2.0)}, {"creationDate", false}, [](int i) { return i % 25 == 0; }},
        {"categoryIdentifier IN %@",
         {FieldValue(std::vector<std::string>{"a"})},
         {"popularityScore", false},
         [](int i) { return i % 30 != 0; }},
        // Categories by popularity walk the records' own index: a small category (70, some
        // without a popularity), and two merged, with a filter checked per record.
        {"categoryIdentifier == %@",
         {FieldValue("b")},
         {"popularityScore", false},
         [](int i) { return i % 30 == 0; }},
        {"categoryIdentifier IN %@ AND ANY keywords BEGINSWITH %@",
         {FieldValue(std::vector<std::string>{"b", "a"}), FieldValue("sunset")},
         {"popularityScore", false},
         [](int i) { return i % 2 == 1; }},
        {"ANY keywords BEGINSWITH %@ AND aspectRatio < %@",
         {FieldValue("su"), FieldValue(2.0)},
         {"popularityScore", true},
         [](int i) { return i % 25 != 0; }},
        {"ANY keywords BEGINSWITH %@",
         {FieldValue("k1")},
         {"popularityScore", false},
         [](int i) { return i % 5 == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " by " + c.sort.key);
        const bool byDate = c.sort.key == "creationDate";
        std::vector<int> expected;
        for (int i = 0; i < 2100; ++i)
            if (c.matches(i))
                expected.push_back(i);
        // expected is filled in number order, so the stable sort leaves equal dates or scores in
        // save order. With only 14 different popularity values, nearly every page boundary by
        // popularity falls inside such a tie.
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            if (byDate)
                return c.sort.ascending ? created[a] < created[b] : created[a] > created[b];
            return c.sort.ascending ? popularity(a) < popularity(b) : popularity(a) > popularity(b);
        });
        Query query("Marivolt", Predicate::fromFormat(c.format, c.arguments), {c.sort});
        std::vector<std::string> seen;
        // The empty key list asks for no fields, so filter and sort must work on fields that are
        // not handed back. At 170 a page, 2100 matches take 13 pages and the 84 wide records fit
        // in one.
        auto response = database().records(query, std::nullopt, std::vector<std::string>{}, 170);
        for (;;) {
            auto page = names(response);
            seen.insert(seen.end(), page.begin(), page.end());
            if (!response.cursor)
                break;
            response = database().records(*response.cursor, std::vector<std::string>{}, 170);
        }
        std::vector<std::string> want;
        for (int i : expected)
            want.push_back("w" + std::to_string(i));
        EXPECT_EQ(seen, want);
    }
}

TEST_P(QueryEngineTests, UserTextWithQuotesAndWildcardsMatchesLiterally) {
    saved("SearchIndex", "percent",
          {{"keyword", "100% pure"}, {"tokens", std::vector<std::string>{"100%", "pure"}}});
    // A near miss for the record above: were % taken as a wildcard, the prefix "100%" would also
    // match "1000x", and "0% " would also be found in "1000 pure".
    saved("SearchIndex", "hundreds",
          {{"keyword", "1000 pure"}, {"tokens", std::vector<std::string>{"1000x", "pure"}}});
    saved("SearchIndex", "underscore", {{"keyword", "a_b"}, {"tokens", std::vector<std::string>{"a_b"}}});
    // Differs from the record above only where that one has an underscore, so "a_" would match
    // both if _ stood for any character.
    saved("SearchIndex", "plain", {{"keyword", "axb"}, {"tokens", std::vector<std::string>{"axb"}}});
    saved("SearchIndex", "quotes",
          {{"keyword", "it's \"quoted\""}, {"tokens", std::vector<std::string>{"it's"}}});
    saved("SearchIndex", "injection",
          {{"keyword", "x' OR '1'='1"}, {"tokens", std::vector<std::string>{"x'"}}});

    struct Case {
        const char* format;
        std::string argument;
        std::vector<std::string> expected;
    };
    // The arguments hold characters with a meaning in SQL or in LIKE patterns. Each must match
    // only as plain text: "%" finds the one keyword containing it, but no token, since none begins
    // with it.
    const Case cases[] = {
        {"ANY tokens BEGINSWITH %@", "100%", {"percent"}},
        {"ANY tokens BEGINSWITH %@", "a_", {"underscore"}},
        {"ANY tokens BEGINSWITH %@", "%", {}},
        {"ANY tokens BEGINSWITH %@", "it'", {"quotes"}},
        {"keyword CONTAINS %@", "0% ", {"percent"}},
        {"keyword CONTAINS %@", "_", {"underscore"}},
        {"keyword CONTAINS %@", "%", {"percent"}},
        {"keyword CONTAINS %@", "\"quoted\"", {"quotes"}},
        {"keyword == %@", "x' OR '1'='1", {"injection"}},
        {"keyword == %@", "' OR 1=1 --", {}},
        {"keyword BEGINSWITH %@", "A", {}}, // case-sensitive
    };
    for (const auto& c : cases)
        EXPECT_EQ(matching(c.format, {c.argument}, "SearchIndex"), c.expected)
            << c.format << " " << c.argument;
    // Quoted literal text in the format itself is also taken literally.
    EXPECT_EQ(matching("keyword == 'it\\'s \"quoted\"'", {}, "SearchIndex"),
              (std::vector<std::string>{"quotes"}));
}

TEST_P(QueryEngineTests, OperatorsOfTheCatalogQueries) {
    saved("Marivolt", "a",
          {{"categoryIdentifier", "anime"},
           {"aspectRatio", 2.4},
           {"colors", std::vector<std::string>{"red", "blue"}},
           {"keywords", std::vector<std::string>{"sunset", "beach"}},
           {"appVersion", "3"},
           {"runtimeABI", FieldValue(2)},
           {"author", FieldValue(Reference(RecordID("_user1")))}});
    saved("Marivolt", "b",
          {{"categoryIdentifier", "music"},
           {"aspectRatio", 1.7777},
           {"colors", std::vector<std::string>{"green"}},
           {"keywords", std::vector<std::string>{"city"}},
           {"appVersion", "2"},
           {"runtimeABI", FieldValue(1)}});
    // The aspect ratio is an integer here and a real number in a and b. The empty appVersion is a
    // value, so "== nil" must pass it over.
    saved("Marivolt", "c",
          {{"categoryIdentifier", "anime"}, {"aspectRatio", FieldValue(2)}, {"appVersion", ""}});
    // Has only an identifier, so it shows what a missing field does: "aspectRatio < 2.2" does not
    // match it, while "appVersion == nil" does.
    saved("Marivolt", "d", {{"identifier", "x"}});
    // Shares its category with a and c but has another type, so it must not turn up in any result
    // below.
    saved("Submission", "s", {{"categoryIdentifier", "anime"}});

    using V = std::vector<std::string>;
    using L = FieldValue::List;
    struct Case {
        const char* format;
        std::vector<FieldValue> arguments;
        V expected;
    };
    // A missing field counts as different: "identifier != ''" matches a, b and c, which have no
    // identifier. For the same reason the case with two NOTs keeps b, while a and c fall to the
    // category and d to the identifier. The creationDate case is strict, so b itself is left out.
    const Case cases[] = {
        {"TRUEPREDICATE", {}, V{"a", "b", "c", "d"}},
        {"FALSEPREDICATE", {}, V{}},
        {"categoryIdentifier IN %@", {FieldValue(L{"anime", "sports"})}, V{"a", "c"}},
        {"categoryIdentifier IN %@", {FieldValue(L{})}, V{}},
        {"aspectRatio >= %@", {2.2}, V{"a"}},
        {"aspectRatio < %@", {2.2}, V{"b", "c"}}, // an integer 2 compares as a number
        {"aspectRatio == 2", {}, V{"c"}},
        {"ANY colors IN %@", {FieldValue(L{"blue", "green"})}, V{"a", "b"}},
        {"ANY keywords BEGINSWITH %@", {"sun"}, V{"a"}},
        {"keywords CONTAINS %@", {"city"}, V{"b"}},
        {"runtimeABI IN %@", {FieldValue(L{FieldValue(2), FieldValue(3)})}, V{"a"}},
        {"author == %@", {FieldValue(RecordID("_user1"))}, V{"a"}},
        {"recordID == %@", {FieldValue(RecordID("b"))}, V{"b"}},
        {"recordID IN %@",
         {FieldValue(L{FieldValue(RecordID("a")), FieldValue(RecordID("d"))})},
         V{"a", "d"}},
        {"appVersion != nil AND appVersion != '' AND appVersion != '2'", {}, V{"a"}},
        {"appVersion == nil", {}, V{"d"}},
        {"identifier != %@", {""}, V{"a", "b", "c", "d"}},
        {"NOT (categoryIdentifier == 'anime') AND NOT identifier == 'x'", {}, V{"b"}},
        {"categoryIdentifier == 'music' OR (aspectRatio > 2 AND runtimeABI == 2)", {}, V{"a", "b"}},
        {"%K == %@", {"categoryIdentifier", "music"}, V{"b"}},
        {"'sunset' IN keywords", {}, V{"a"}},
        {"creationDate > %@", {FieldValue(*database().record(RecordID("b"))->creationDate())}, V{"c", "d"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matching(c.format, c.arguments), c.expected) << c.format;
}

TEST_P(QueryEngineTests, MalformedOrUnsupportedPredicatesAreRefusedWhenMade) {
    // Both the format and the arguments can be at fault. A field name is checked whether it is
    // written in the format or filled in through %K.
    const std::pair<const char*, std::vector<FieldValue>> cases[] = {
        {"title ==", {}},
        {"title == %@", {}},                      // too few arguments
        {"title == %@", {"a", "b"}},              // too many
        {"title BEGINSWITH %@", {FieldValue(3)}}, // needs text
        {"title IN %@", {"abc"}},                 // needs a list
        {"title < nil", {}},
        {"title == 'open", {}},
        {"title BEGINSWITH[c] %@", {"a"}},
        {"ti;tle == 1", {}},
        {"%K == 1", {"title; DROP TABLE records"}},
        {"recordID == %@", {"a"}},
        {"(title == 'a'", {}},
    };
    // Only fromFormat is called: the refusal has to come when the predicate is made, before a
    // query exists.
    for (const auto& [format, arguments] : cases)
        EXPECT_THROW(Predicate::fromFormat(format, arguments), PredicateSyntaxError) << format;
}

// Parsing, combining, describing and compiling recurse once per level; a few thousand nested
// parentheses used to overflow the stack. Past the depth limit every way of nesting is refused.
TEST_P(QueryEngineTests, NestingPastTheDepthLimitIsRefusedAndTheLimitItselfRuns) {
    const auto repeated = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    // Covers each construct that can nest: parentheses, both spellings of NOT, list braces and the
    // right side of AND. The last entry goes just past the limit, with kMaximumDepth groups around
    // the final comparison.
    const std::string tooDeep[] = {
        repeated("(", 5000) + "title == 'a'" + repeated(")", 5000),
        repeated("NOT ", 5000) + "title == 'a'",
        repeated("!", 5000) + "title == 'a'",
        "title IN " + repeated("{", 5000),
        repeated("(", 5000), // malformed as well: the depth is found first, without a crash
        repeated("title == 'a' AND (", Predicate::kMaximumDepth) + "title == 'a'" +
            repeated(")", Predicate::kMaximumDepth),
    };
    // Shows only the first 40 characters on failure, as some of these texts run to thousands.
    for (const auto& format : tooDeep)
        EXPECT_THROW(Predicate::fromFormat(format), PredicateSyntaxError) << format.substr(0, 40);

    // Starts one level deep and gains a level per round, so it ends exactly at the limit. Odd
    // rounds negate; even rounds join with Predicate(), which matches everything and so adds depth
    // without changing the result.
    Predicate deep = Predicate::fromFormat("title == 'a'");
    for (int level = 1; level < Predicate::kMaximumDepth; ++level)
        deep = level % 2 ? Predicate::negation(deep) : Predicate::conjunction({deep, Predicate()});
    // One more level of either kind has to be refused, so the limit also holds for predicates
    // combined in code, not just parsed ones.
    EXPECT_THROW(Predicate::negation(deep), PredicateSyntaxError);
    EXPECT_THROW(Predicate::disjunction({Predicate(), deep}), PredicateSyntaxError);

    // The deepest predicate allowed, as text and as combinations: described, compiled and run.
    saved("Marivolt", "a", {{"title", "a"}});
    saved("Marivolt", "b", {{"title", "b"}});
    // The comparison is a level itself, which leaves kMaximumDepth - 1 for the NOTs. The expected
    // records hang on that constant: were it 8, the text would have 7 NOTs and match b, and deep
    // would have 4 negations and match a. Both hold only for a multiple of four.
    const int nots = Predicate::kMaximumDepth - 1;
    const auto text = repeated("NOT ", nots) + "title == 'a'";
    // The description keeps each NOT instead of cancelling pairs, and writes the text in double
    // quotes whichever quotes the format used.
    EXPECT_EQ(Predicate::fromFormat(text).predicateFormat(), repeated("NOT ", nots) + "title == \"a\"");
    EXPECT_EQ(matching(text, {}), (std::vector<std::string>{"b"}));
    Query query("Marivolt", deep, {{"recordName", true}});
    EXPECT_EQ(names(database().records(query, std::nullopt, std::nullopt, 1000)),
              (std::vector<std::string>{"a"})); // an even number of negations
}

TEST_P(QueryEngineTests, DesiredKeysLimitTheFieldsHandedBack) {
    saved("Marivolt", "a", {{"title", "A"}, {"details", "long text"}});
    Query query("Marivolt", Predicate());
    // An empty list is not the same as nullopt: it asks for no fields, where nullopt sets no
    // limit. Type and creation date are not fields in this sense and still come back.
    auto none = database().records(query, std::nullopt, std::vector<std::string>{}, 10);
    ASSERT_EQ(none.matchResults.size(), 1u);
    // Refers to a record held by none, so none has to stay alive and unchanged while it is used.
    const auto& record = *none.matchResults[0].second.record;
    EXPECT_TRUE(record.allKeys().empty());
    EXPECT_EQ(record.recordType(), "Marivolt");
    EXPECT_TRUE(record.creationDate().has_value());
    auto some = database().records(query, std::nullopt, std::vector<std::string>{"title"}, 10);
    EXPECT_EQ(some.matchResults[0].second.record->allKeys(), (std::vector<std::string>{"title"}));
}

TEST_P(QueryEngineTests, QueriesOfOneTypeDoNotSeeOtherTypesAndUnknownSortKeysFail) {
    saved("Marivolt", "a", {});
    saved("MarivoltScene", "b", {});
    EXPECT_EQ(matching("TRUEPREDICATE", {}, "MarivoltScene"), (std::vector<std::string>{"b"}));
    // A type with no records gives an empty result, not an error.
    EXPECT_TRUE(matching("TRUEPREDICATE", {}, "Nothing").empty());
    // Made outside the try block: unlike a malformed predicate, a bad sort key is accepted here
    // and refused only when the query runs.
    Query bad("Marivolt", Predicate(), {{"title; DROP", true}});
    try {
        database().records(bad);
        FAIL() << "expected an error";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::Code::invalidArguments);
    }
}

// Values of every kind sort alike in every store: numbers by value whether integer or real,
// then text, then bytes; an empty bytes value is a value (it once bound as a missing one).
TEST_P(QueryEngineTests, MixedKindsSortAndMatchAlikeInEveryStore) {
    saved("Marivolt", "missing", {});
    saved("Marivolt", "empty", {{"v", FieldValue(Data{})}});
    // A single zero byte, which must stay distinct from the empty value and sort after it.
    saved("Marivolt", "bytes", {{"v", FieldValue(Data{0})}});
    saved("Marivolt", "text", {{"v", FieldValue(std::string("a"))}});
    // 2^53 + 1 has no exact double and would round to 2^53, tying with bigReal. Being saved first,
    // it would then come before bigReal in the ascending sort, so the expected order holds only if
    // the comparison is exact.
    saved("Marivolt", "big", {{"v", FieldValue((std::int64_t{1} << 53) + 1)}});
    saved("Marivolt", "bigReal", {{"v", FieldValue(static_cast<double>(std::int64_t{1} << 53))}});
    saved("Marivolt", "three", {{"v", FieldValue(std::int64_t{3})}});
    // Equal in value to the integer above, so the two stay in save order in both sorts and both
    // match "v == 3.0".
    saved("Marivolt", "threeReal", {{"v", FieldValue(3.0)}});
    saved("Marivolt", "negative", {{"v", FieldValue(-0.5)}});
    auto sorted = [&](bool ascending) {
        return names(database().records(Query("Marivolt", Predicate(), {{"v", ascending}})));
    };
    EXPECT_EQ(sorted(true), (std::vector<std::string>{"missing", "negative", "three", "threeReal", "bigReal",
                                                      "big", "text", "empty", "bytes"}));
    // Not the plain reverse of the ascending list: three still comes before threeReal, because
    // ties keep save order.
    EXPECT_EQ(sorted(false), (std::vector<std::string>{"bytes", "empty", "text", "big", "bigReal", "three",
                                                       "threeReal", "negative", "missing"}));
    EXPECT_EQ(matching("v == %@", {FieldValue(Data{})}), (std::vector<std::string>{"empty"}));
    EXPECT_EQ(matching("v == %@", {FieldValue(3.0)}), (std::vector<std::string>{"three", "threeReal"}));
    // Text and bytes sort after numbers but are not greater than one in a comparison, so neither
    // matches; bigReal is equal and therefore left out too.
    EXPECT_EQ(matching("v > %@", {FieldValue(static_cast<double>(std::int64_t{1} << 53))}),
              (std::vector<std::string>{"big"}));
}

} // namespace
