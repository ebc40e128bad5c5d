// Replacing a stored catalog of 40 pages and 1,200 shelves (one shelf in forty carries a payload
// of 600,000 bytes, the others a few kilobytes) on a background context, beside the sqlite3 tool
// inserting the same rows (catalog, pages, shelves with their payloads, page-shelf links) from an
// SQL script in one transaction. Both start from a store that holds the previous catalog.
#include "Marivolt/Catalog/CatalogReplacement.hpp"
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Entities.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

using namespace marivolt;
namespace cloud = platform::cloud;
using platform::foundation::Data;

constexpr int kPages = 40;
constexpr int kShelvesPerPage = 30;
constexpr std::size_t kLargePayload = 600'000;
constexpr std::size_t kSmallPayload = 4'000;

std::string payloadFor(int shelf) {
    // Shelves 0, 40, 80 and so on up to 1,160 get the large payload: 30 of the 1,200.
    const std::size_t size = shelf % 40 == 0 ? kLargePayload : kSmallPayload;
    std::string text = "[";
    // An entry takes 77 characters plus the digits of its number, at most 83 here, so the margin
    // of 120 keeps the text below `size`. The number is the length of the text before the entry,
    // which makes the ids unique within a payload: w1, then w79.
    while (text.size() + 120 < size)
        text += "{\"marivoltId\":\"w" + std::to_string(text.size()) +
                "\",\"thumbnailId\":\"t\",\"title\":\"A wallpaper title\",\"version\":1},";
    // The last entry's comma becomes the closing bracket, so the payload is a valid JSON array.
    text.back() = ']';
    return text;
}

// The catalog in the form replaceCatalog takes it. The root refers to pages and the pages to
// shelves by record id, and the two maps hold the records under those same ids.
struct Graph {
    CatalogRecord root{cloud::Record::make(CatalogRecord::recordType, cloud::RecordID("main_discover_v2"))};
    std::map<cloud::RecordID, CatalogPageRecord> pages;
    std::map<cloud::RecordID, ShelfSectionRecord> sections;

    Graph() {
        std::vector<cloud::Reference> pageRefs;
        for (int p = 0; p < kPages; ++p) {
            CatalogPageRecord page(cloud::Record::make(CatalogPageRecord::recordType,
                                                       cloud::RecordID("page-" + std::to_string(p))));
            page.setIdentifier("page-" + std::to_string(p));
            page.setTitle("Page");
            std::vector<cloud::Reference> shelfRefs;
            for (int s = 0; s < kShelvesPerPage; ++s) {
                // Numbered across all pages, so no shelf is shared: shelf 5 of page 2 is 2 * 30 +
                // 5 = 65. script() numbers its rows the same way.
                const int n = p * kShelvesPerPage + s;
                ShelfSectionRecord shelf(cloud::Record::make(ShelfSectionRecord::recordType,
                                                             cloud::RecordID("shelf-" + std::to_string(n))));
                shelf.setIdentifier("shelf-" + std::to_string(n));
                shelf.setTitle("Shelf");
                shelf.setStyle("wallpapers");
                shelf.setItems(Data::fromString(payloadFor(n)));
                shelfRefs.emplace_back(shelf.recordID());
                sections.emplace(shelf.recordID(), shelf);
            }
            page.setSections(shelfRefs);
            pageRefs.emplace_back(page.recordID());
            pages.emplace(page.recordID(), page);
        }
        root.setIdentifier("discover");
        root.setPages(pageRefs);
    }
};

const Graph& graph() {
    // Built by the first call, which the benchmark makes while filling the store, so building it
    // is not timed.
    static const Graph g;
    return g;
}

void BM_ReplaceCatalog(benchmark::State& state) {
    platform::foundation::TemporaryDirectory folder{"catalog-bench"};
    DataStore store(DataStore::StorageOption::custom(folder.path()), "Marivolt");
    auto context = store.container()->newBackgroundContext();
    const std::vector<std::string> replacing{"main_discover_v2", "main"};
    // Fills the store first, so that the first timed round replaces a catalog like the later ones.
    context->performAndWait(
        [&] { replaceCatalog(graph().root, graph().pages, graph().sections, *context, replacing); });
    for (auto _ : state) {
        context->performAndWait([&] {
            replaceCatalog(graph().root, graph().pages, graph().sections, *context, replacing);
            // Part of the timed work. Without it, objects of one round could stay in the context
            // and weigh on the next.
            context->reset();
        });
    }
}
BENCHMARK(BM_ReplaceCatalog)->Unit(benchmark::kMillisecond)->Iterations(5);

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned, so that a byte above 127 does not become a negative index. The byte 0x5B gives
    // "5B".
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The same rows as plain SQL: delete the previous catalog, insert the new one, in one transaction.
std::string script() {
    std::string sql = "BEGIN;\nDELETE FROM link; DELETE FROM shelf; DELETE FROM page; DELETE FROM catalog;\n"
                      "INSERT INTO catalog VALUES (1, 'main_discover_v2', 'discover');\n";
    // Runs on across pages: page 0 has links 0 to 29, page 1 has 30 to 59.
    int position = 0;
    for (int p = 0; p < kPages; ++p) {
        sql += "INSERT INTO page VALUES (" + std::to_string(p + 1) + ", 1, " + std::to_string(p) +
               ", 'page-" + std::to_string(p) + "', 'Page');\n";
        for (int s = 0; s < kShelvesPerPage; ++s) {
            const int n = p * kShelvesPerPage + s;
            // Row ids start at 1 and names at 0, so shelf-65 is row 66. Hex doubles a payload,
            // which makes the whole script about 45 MB.
            sql += "INSERT INTO shelf VALUES (" + std::to_string(n + 1) + ", 'shelf-" + std::to_string(n) +
                   "', 'Shelf', 'wallpapers', X'" + hex(payloadFor(n)) + "');\n";
            sql += "INSERT INTO link VALUES (" + std::to_string(p + 1) + ", " + std::to_string(n + 1) + ", " +
                   std::to_string(position++) + ");\n";
        }
    }
    return sql + "COMMIT;\n";
}

void BM_Sqlite3ToolInsertsTheSameRows(benchmark::State& state) {
    platform::foundation::TemporaryDirectory folder{"catalog-bench-sql"};
    const auto database = folder.path() / "plain.sqlite";
    const auto schema = folder.path() / "schema.sql";
    const auto rows = folder.path() / "rows.sql";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool reads it.
    std::ofstream(schema)
        << "PRAGMA journal_mode=WAL;\n"
           "CREATE TABLE catalog (id INTEGER PRIMARY KEY, recordID TEXT, identifier TEXT);\n"
           "CREATE TABLE page (id INTEGER PRIMARY KEY, catalog INTEGER, position INTEGER, "
           "recordID TEXT, title TEXT);\n"
           "CREATE TABLE shelf (id INTEGER PRIMARY KEY, recordID TEXT, title TEXT, style TEXT, "
           "items BLOB);\n"
           "CREATE TABLE link (page INTEGER, shelf INTEGER, position INTEGER);\n";
    std::ofstream(rows) << script();
    // Ends inside an open quote, which each command below closes after its script's path.
    const std::string run = "sqlite3 '" + database.string() + "' < '";
    if (std::system((run + schema.string() + "' > /dev/null").c_str()) != 0 ||
        std::system((run + rows.string() + "'").c_str()) != 0) {
        state.SkipWithError("sqlite3 failed (is it installed?)");
        return;
    }
    // A round includes starting the tool and having it parse the script, but not generating the
    // script.
    for (auto _ : state) {
        if (std::system((run + rows.string() + "'").c_str()) != 0) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
    }
}
BENCHMARK(BM_Sqlite3ToolInsertsTheSameRows)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
