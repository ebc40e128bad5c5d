// Predicate format texts (queries built from user text and catalog requests): any text with a few
// arguments parses or is refused with PredicateSyntaxError; a parsed predicate describes itself
// and compiles to SQL whose placeholders match its bindings (as a set of matches, per record, and
// as the creation-order walks and counts of a query sorted by creation date).
#include "Platform/cloud/Predicate.hpp"
#include "Platform/cloud/CreationOrderWalk.hpp"
#include "Platform/cloud/SqlPredicate.hpp"
#include "fuzz/FuzzSupport.hpp"

#include <algorithm>

using namespace platform::cloud;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view format = fuzz::text(bytes, size);
    // Arguments for the specifiers the text may hold: text (also a %K key), numbers, a list.
    static const std::vector<FieldValue> pool = {FieldValue("title"), FieldValue(7), FieldValue(2.5),
                                                 FieldValue(std::vector<std::string>{"a", "b"}),
                                                 FieldValue(Reference(RecordID("other")))};
    const auto specifiers = static_cast<std::size_t>(std::count(format.begin(), format.end(), '%'));
    std::vector<FieldValue> arguments;
    for (std::size_t i = 0; i < std::min<std::size_t>(specifiers, 16); ++i)
        arguments.push_back(pool[i % pool.size()]);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            const Predicate predicate = Predicate::fromFormat(format, arguments);
            (void)predicate.predicateFormat();
            auto placeholdersMatch = [](const SqlFragment& sql) {
                fuzz::check(static_cast<std::size_t>(std::count(sql.sql.begin(), sql.sql.end(), '?')) ==
                                sql.bindings.size(),
                            "every binding has its placeholder");
            };
            placeholdersMatch(compilePredicate(predicate));
            placeholdersMatch(compilePerRecord(predicate, SqlDialect::postgres));
            const Query query("T", predicate, {{"creationDate", attempt == 0}});
            if (auto walk = CreationOrderWalk::plan(query)) {
                const CreationOrderWalk::Scope scope{SqlDialect::sqlite, "zone", std::nullopt};
                for (std::size_t value = 0; value < std::max<std::size_t>(1, walk->values.size()); ++value)
                    placeholdersMatch(walk->statement(query, scope, value, nullptr, 10, false));
                for (std::size_t bound = 0; bound < walk->bounds.size(); ++bound)
                    placeholdersMatch(walk->countStatement(bound, SqlDialect::sqlite));
            }
            (void)Predicate::negation(predicate).predicateFormat();
        } catch (const PredicateSyntaxError&) {
        }
        // "%%" and the like take no argument: try once more without any.
        arguments.clear();
    }
    return 0;
}
