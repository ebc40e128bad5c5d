/*
 * Builds a fixed set of records, writes it through a database with a clock the caller controls,
 * and turns the results of a fixed list of queries into text. Nothing in the data is random, so
 * two stores written this way can be compared by comparing strings. The clock passed to
 * `writeCatalog` must be the one `catalogSettings` was given, since creation dates come from it
 * and not from the records. Changing a record, a batch size or the order of the queries changes
 * the text for every engine alike.
 */
#pragma once

// A store shaped like the catalog's, and the catalog's queries over it: wallpapers with
// categories, tiers, aspect ratios, colours, motion levels, keywords and popularity; scenes with
// runtimes; period statistics; uploads looked up by checksum and author; search tokens. The
// records are saved in batches under one clock reading each, so creation dates tie across page
// boundaries. `answers` pages every query in pages of 7 and writes the record names it was handed,
// one line per query: a store written by one engine and read by another must give the same text.

#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Predicate.hpp"

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace cloudtest::catalog {

using namespace platform::cloud;

inline constexpr const char* kContainer = "iCloud.com.pelwarn.Marivolt";

struct CatalogQuery {
    // Only labels the query's line in the text; it plays no part in the search.
    std::string name;
    std::string recordType;
    std::string format;
    // Fills the %@ marks of `format` from left to right, so there must be one value for each mark.
    std::vector<FieldValue> arguments;
    // May be empty; the text then also depends on the order the engine uses when none is asked
    // for.
    std::vector<SortDescriptor> sorts;
};

inline std::vector<CatalogQuery> catalogQueries() {
    using Texts = std::vector<std::string>;
    using Numbers = std::vector<std::int64_t>;
    // The second member is the direction: false puts the latest date first. Records of one batch
    // share a date, so the order among equals shows in the text as well.
    const SortDescriptor newest{"creationDate", false};
    const SortDescriptor oldest{"creationDate", true};
    const SortDescriptor popular{"popularityScore", false};
    // Uploads cycle through five authors, so this one has 8 of the 40, one more than fits on a
    // page.
    const Reference author(RecordID("uploader-3"));
    return {
        {"browse-all", "Marivolt", "TRUEPREDICATE", {}, {newest}},
        {"browse-all-oldest", "Marivolt", "TRUEPREDICATE", {}, {oldest}},
        {"browse-category", "Marivolt", "categoryIdentifier IN %@", {FieldValue(Texts{"anime"})}, {newest}},
        {"browse-category-oldest",
         "Marivolt",
         "categoryIdentifier IN %@",
         {FieldValue(Texts{"anime"})},
         {oldest}},
        {"browse-categories",
         "Marivolt",
         "categoryIdentifier IN %@",
         {FieldValue(Texts{"anime", "gaming", "music"})},
         {newest}},
        {"browse-filters",
         "Marivolt",
         "categoryIdentifier IN %@ AND resolutionTier IN %@ AND aspectRatio >= %@",
         {FieldValue(Texts{"anime", "sci-fi"}), FieldValue(Texts{"4K"}), FieldValue(2.0)},
         {newest}},
        {"browse-standard-format",
         "Marivolt",
         "aspectRatio < %@ AND motionLevel IN %@",
         {FieldValue(2.0), FieldValue(Texts{"calm"})},
         {newest}},
        {"browse-colors",
         "Marivolt",
         "categoryIdentifier IN %@ AND ANY colors IN %@ AND motionLevel IN %@",
         {FieldValue(Texts{"landscape"}), FieldValue(Texts{"red", "teal"}), FieldValue(Texts{"calm"})},
         {newest}},
        {"browse-popular", "Marivolt", "TRUEPREDICATE", {}, {popular}},
        {"browse-popular-category",
         "Marivolt",
         "categoryIdentifier IN %@",
         {FieldValue(Texts{"anime"})},
         {popular}},
        {"browse-popular-tier",
         "Marivolt",
         "resolutionTier IN %@ AND aspectRatio < %@",
         {FieldValue(Texts{"QHD", "HD"}), FieldValue(2.0)},
         {popular}},
        {"browse-either",
         "Marivolt",
         "categoryIdentifier == %@ OR motionLevel == %@",
         {FieldValue("gaming"), FieldValue("lively")},
         {newest}},
        {"browse-not",
         "Marivolt",
         "NOT (categoryIdentifier IN %@)",
         {FieldValue(Texts{"anime", "other"})},
         {newest}},
        {"browse-uncategorised", "Marivolt", "categoryIdentifier == nil", {}, {newest}},
        {"browse-other-kind", "Marivolt", "categoryIdentifier == %@", {FieldValue(7)}, {newest}},
        {"keyword", "Marivolt", "ANY keywords BEGINSWITH %@", {FieldValue("su")}, {newest}},
        {"keyword-rare", "Marivolt", "ANY keywords BEGINSWITH %@", {FieldValue("k1")}, {newest}},
        {"keyword-category",
         "Marivolt",
         "categoryIdentifier IN %@ AND ANY keywords BEGINSWITH %@",
         {FieldValue(Texts{"gaming"}), FieldValue("k2")},
         {newest}},
        {"keyword-popular", "Marivolt", "ANY keywords BEGINSWITH %@", {FieldValue("sun")}, {popular}},
        {"stream-scenes",
         "MarivoltScene",
         "type == %@ AND runtimeABI IN %@",
         {FieldValue("web"), FieldValue(Numbers{1, 2})},
         {newest}},
        {"stream-scenes-keyword",
         "MarivoltScene",
         "type == %@ AND runtimeABI IN %@ AND ANY keywords BEGINSWITH %@",
         {FieldValue("shader"), FieldValue(Numbers{1, 3}), FieldValue("sun")},
         {popular}},
        {"trending-periods", "PeriodStats", "TRUEPREDICATE", {}, {}},
        {"resolutions", "Resolution", "TRUEPREDICATE", {}, {{"displayOrder", true}}},
        {"lookup-checksum", "Upload", "checksum == %@", {FieldValue("sum-12")}, {}},
        {"lookup-source", "Upload", "sourceChecksum == %@", {FieldValue("source-4")}, {newest}},
        {"lookup-author", "Upload", "author == %@", {FieldValue(author)}, {newest}},
        {"curated", "CuratedList", "identifier != %@", {FieldValue(std::string())}, {}},
        {"search-tokens", "SearchToken", "ANY tokens BEGINSWITH %@", {FieldValue("ab")}, {{"count", false}}},
        {"by-name",
         "Marivolt",
         "recordID IN %@",
         {FieldValue(std::vector<Reference>{Reference(RecordID("wallpaper-0007")),
                                            Reference(RecordID("wallpaper-0300"))})},
         {newest}},
        {"created-range",
         "Marivolt",
         "creationDate >= %@ AND categoryIdentifier == %@",
         {FieldValue(Date(1005)), FieldValue("music")},
         {newest}},
    };
}

// Pads to four digits, so 7 becomes "0007" and names sort as text in number order. A longer number
// is kept whole; the size check matters because the unsigned subtraction would wrap round for it.
inline std::string padded(int number) {
    std::string text = std::to_string(number);
    return std::string(text.size() < 4 ? 4 - text.size() : 0, '0') + text;
}

// The records, in the batches they are saved in (each under one clock reading).
inline std::vector<std::vector<RecordPtr>> catalogBatches() {
    static const std::vector<std::string> categories = {"anime",     "gaming", "music",
                                                        "landscape", "sci-fi", "other"};
    static const std::vector<std::string> tiers = {"4K", "QHD", "HD"};
    static const std::vector<std::string> colors = {"red", "blue", "teal", "gray"};
    std::vector<std::vector<RecordPtr>> batches;
    std::vector<RecordPtr> batch;
    // Skips an empty batch, which would otherwise use up a clock reading and shift the dates of
    // all later batches. The clear() is needed because a vector that was moved from has no
    // specified content.
    auto flush = [&] {
        if (!batch.empty())
            batches.push_back(std::move(batch));
        batch.clear();
    };
    // 480 wallpapers make exactly 12 batches of 40, dated 1000 to 1011. As 40 is not a multiple of
    // 7, pages sorted by date end in the middle of a group of equal dates.
    for (int i = 0; i < 480; ++i) {
        auto record = Record::make("Marivolt", RecordID("wallpaper-" + padded(i)));
        // Tested first, so it wins where both conditions hold: number 413 gets no category instead
        // of the integer. In all, 28 wallpapers have none.
        if (i % 17 == 5) {
            // no category
        } else if (i % 41 == 3) {
            record->setValue("categoryIdentifier", FieldValue(7)); // another kind of value
        } else {
            // The index moves on by one per record and by one more after every five: 1 gives 7 % 6
            // = 1, "gaming", and 7 gives (49 + 1) % 6 = 2, "music".
            record->setValue("categoryIdentifier",
                             FieldValue(categories[(i * 7 + i / 5) % categories.size()]));
        }
        record->setValue("resolutionTier", FieldValue(tiers[i % tiers.size()]));
        // The browse filters compare with the real 2.0, so this integer sits exactly on their
        // limit: `>=` should take it and `<` should not.
        if (i % 13 == 0)
            record->setValue("aspectRatio", FieldValue(2)); // an integer among reals
        else
            record->setValue("aspectRatio", FieldValue(i % 4 ? 1.78 : 2.39));
        // Both places can hold the same colour: 0 gives red twice, 6 gives teal and blue. A record
        // with a repeated match must still be listed once.
        record->setValue("colors", FieldValue(std::vector<std::string>{colors[i % 4], colors[(i / 4) % 4]}));
        // Follows the same i % 3 as the tiers, so the "lively" wallpapers are exactly the "4K"
        // ones.
        record->setValue("motionLevel", FieldValue(i % 3 ? "calm" : "lively"));
        // Both words begin with "su" but only the odd records match "sun". The second keyword
        // makes prefixes matter: "k1" matches k1 and k10 to k19.
        record->setValue("keywords", FieldValue(std::vector<std::string>{i % 2 ? "sunset" : "summer",
                                                                         "k" + std::to_string(i % 37)}));
        // Numbers 4, 15, 26 and so on have no score, so sorting by popularity must also place
        // records without the field. The others share the values 0 to 22, which leaves many ties.
        if (i % 11 != 4)
            record->setValue("popularityScore", FieldValue(static_cast<long long>((i * 31) % 23)));
        record->setValue("title", FieldValue("Wallpaper " + std::to_string(i)));
        batch.push_back(record);
        if (batch.size() == 40)
            flush();
    }
    for (int i = 0; i < 60; ++i) {
        auto record = Record::make("MarivoltScene", RecordID("scene-" + padded(i)));
        // Shader scenes with an odd number have runtimeABI 1 or 3 and the keyword "sunrise", so 10
        // scenes match the shader query before `writeCatalog` deletes one of them.
        record->setValue("type", FieldValue(i % 3 ? "web" : "shader"));
        record->setValue("runtimeABI", FieldValue(static_cast<long long>(i % 4)));
        record->setValue("keywords", FieldValue(std::vector<std::string>{i % 2 ? "sunrise" : "night"}));
        record->setValue("popularityScore", FieldValue(static_cast<long long>(i % 5)));
        batch.push_back(record);
        if (batch.size() == 25)
            flush();
    }
    // Saves the last 10 scenes on their own, so that the types below do not share their date.
    flush();
    for (int i = 0; i < 12; ++i) {
        auto record = Record::make("PeriodStats", RecordID("period-2026-" + padded(i)));
        record->setValue("views", FieldValue(static_cast<long long>(i * 100)));
        batch.push_back(record);
    }
    for (int i = 0; i < 5; ++i) {
        auto record = Record::make("Resolution", RecordID("resolution-" + std::to_string(i)));
        // Gives 0, 3, 1, 4, 2, so sorting by this field yields resolutions 0, 2, 4, 1, 3, an order
        // that differs from the one they were saved in.
        record->setValue("displayOrder", FieldValue(static_cast<long long>((i * 3) % 5)));
        batch.push_back(record);
    }
    for (int i = 0; i < 9; ++i) {
        auto record = Record::make("CuratedList", RecordID("curated-" + std::to_string(i)));
        record->setValue("identifier", FieldValue(i % 4 ? "list-" + std::to_string(i) : std::string()));
        batch.push_back(record);
    }
    // The 26 records of the three small types go in as one batch and share one date.
    flush();
    for (int i = 0; i < 40; ++i) {
        auto record = Record::make("Upload", RecordID("upload-" + padded(i)));
        // Each checksum belongs to two uploads: "sum-12" to numbers 12 and 32.
        record->setValue("checksum", FieldValue("sum-" + std::to_string(i % 20)));
        record->setValue("sourceChecksum", FieldValue("source-" + std::to_string(i % 6)));
        record->setValue("author", FieldValue(Reference(RecordID("uploader-" + std::to_string(i % 5)))));
        batch.push_back(record);
    }
    flush();
    for (int i = 0; i < 80; ++i) {
        auto record = Record::make("SearchToken", RecordID("token-" + padded(i)));
        static const std::vector<std::string> stems = {"ab", "abc", "abyss", "b", "aa"};
        // Gives "ab0", "abc1", "abyss2", "b3", "aa4" and so on. The prefix "ab" matches the first
        // three stems, 48 of the 80 records, and must leave out the other two.
        record->setValue("tokens", FieldValue(std::vector<std::string>{stems[i % 5] + std::to_string(i)}));
        record->setValue("count", FieldValue(static_cast<long long>(i % 9)));
        batch.push_back(record);
    }
    flush();
    return batches;
}

// Settings of a local-engine container on `folder` whose clock reads `*clock`.
inline ContainerSettings catalogSettings(const std::filesystem::path& folder, const double* clock) {
    ContainerSettings settings;
    settings.folder = folder;
    // Keeps the pointer and reads through it on each call, so a later change of the clock takes
    // effect at once. The number must outlive the container.
    settings.now = [clock] { return Date(*clock); };
    settings.sleep = [](double) {};
    settings.tokenFile = folder / "no-token.json";
    return settings;
}

// Saves every batch, batch n at the time 1000 + n; then deletes two records and edits one, so
// the store has gaps in its rows and a record modified after it was made.
inline void writeCatalog(Database& database, double& clock) {
    auto batches = catalogBatches();
    for (std::size_t n = 0; n < batches.size(); ++n) {
        // Set before the save, which takes its date from it. The 18 batches end at 1017; the date
        // query starting at 1005 therefore begins with batch 5, whose first record is
        // wallpaper-0200.
        clock = 1000.0 + static_cast<double>(n);
        database.modifyRecords(batches[n], {});
    }
    clock = 2000;
    // Each deleted record comes from the middle of a batch, so the gap lies among records of equal
    // date.
    database.modifyRecords({}, {RecordID("wallpaper-0010"), RecordID("scene-0003")});
    auto edited = database.record(RecordID("wallpaper-0020"));
    edited->setValue("categoryIdentifier", FieldValue("anime"));
    // Scores made above stop at 22, so this record stands alone at the top of the popularity
    // order.
    edited->setValue("popularityScore", FieldValue(99LL));
    database.save(*edited);
}

// Every query paged to its end in pages of 7: "<name>:" then the record names, "|" between pages.
inline std::string answers(Database& database) {
    std::ostringstream out;
    for (const auto& query : catalogQueries()) {
        Query made(query.recordType, Predicate::fromFormat(query.format, query.arguments), query.sorts);
        out << query.name << ":";
        // Only the first page is asked for with the query; later pages go by the cursor of the
        // page before.
        auto response = database.records(made, std::nullopt, std::nullopt, 7);
        for (;;) {
            // Writes the name even where a result carries an error, since only identity and order
            // are compared.
            for (const auto& [id, result] : response.matchResults)
                out << " " << id.recordName;
            // Checked after the page is written, so the last page is included and no "|" follows
            // it. The two names of the "by-name" query fit on one page: "by-name: wallpaper-0300
            // wallpaper-0007", newest first.
            if (!response.cursor)
                break;
            out << " |";
            response = database.records(*response.cursor, std::nullopt, 7);
        }
        out << "\n";
    }
    return out.str();
}

} // namespace cloudtest::catalog
