// The compact page form each record keeps beside its archive: trimmed to a request's desired keys
// it is, byte for byte, what the transcoder writes of the archive; bytes that are not one whole
// record append nothing; and a record server's pages made from the stored forms equal those made
// by transcoding every archive, on a store written afresh and on one migrated from the schema
// before the forms, also after saves, changes and a writer that does not know the column.
#include "Platform/cloud/CompactPage.hpp"
#include "Platform/cloud/LocalEngine.hpp"
#include "Platform/cloud/RecordArchive.hpp"
#include "Platform/cloud/RecordArchiveReader.hpp"
#include "Platform/cloud/SqliteStatement.hpp"
#include "Platform/cloud/tests/CatalogStore.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace platform::cloud;
namespace fs = std::filesystem;

namespace {

// Records of every value kind an archive holds without an asset, every system field, changed
// keys, and identifiers in the default zone and in zones of their own.
std::vector<RecordPtr> records() {
    std::vector<RecordPtr> out;
    out.push_back(Record::make("Marivolt", RecordID("plain")));

    auto every = Record::make("Kinds", RecordID("every/kind", ZoneID{"zone/1", "owner \u00e9"}));
    every->storeFetchedValue("bytes", FieldValue(Data{0, 1, 254, 255, 0}));
    every->storeFetchedValue("date", FieldValue(Date(-1.5)));
    every->storeFetchedValue("empty", FieldValue(FieldValue::List{}));
    every->storeFetchedValue("integer", FieldValue(std::numeric_limits<long long>::min()));
    every->storeFetchedValue("list", FieldValue(FieldValue::List{FieldValue(Reference(RecordID("x"))),
                                                                 FieldValue(Reference(RecordID("y")))}));
    every->storeFetchedValue("long", FieldValue(std::string(300, 'l'))); // a length of two bytes
    every->storeFetchedValue("real", FieldValue(0.1));
    every->storeFetchedValue(
        "reference", FieldValue(Reference(RecordID("t", ZoneID{"z", "o"}), ReferenceAction::deleteSelf)));
    every->storeFetchedValue("text", FieldValue(std::string("h\u00e9llo \u65e5 \U0001F30A")));
    every->storeFetchedValue("texts", FieldValue(FieldValue::List{FieldValue("a"), FieldValue(""), FieldValue("c")}));
    every->storeFetchedValue("zero", FieldValue(std::string()));
    Record::SystemFields system;
    system.creationDate = Date(1000.25);
    system.modificationDate = Date(2000);
    system.creatorUserRecordID = RecordID("_c");
    system.lastModifiedUserRecordID = RecordID("_m", ZoneID{"u", "_s"});
    system.recordChangeTag = "7";
    every->setSystemFields(system);
    out.push_back(every);

    auto changed = Record::make("Marivolt", RecordID("changed", ZoneID{"_defaultZone", "someone"}));
    changed->storeFetchedValue("text", FieldValue("T"));
    changed->storeFetchedValue("title", FieldValue("U"));
    changed->setChangedKeys({"title", "gone"});
    Record::SystemFields tagOnly;
    tagOnly.recordChangeTag = "";
    changed->setSystemFields(tagOnly);
    out.push_back(changed);
    return out;
}

const std::vector<DesiredKeys> kDesiredKeys = {
    std::nullopt,
    std::vector<std::string>{},
    std::vector<std::string>{"text"},
    std::vector<std::string>{"title", "list", "missing", "text", "text"},
    std::vector<std::string>{"bytes", "date", "empty", "integer", "list", "long", "real", "reference", "text",
                             "texts", "title", "zero"},
    std::vector<std::string>{"unknown"},
};

std::string describe(const DesiredKeys& keys) {
    if (!keys)
        return "every key";
    std::string text = "keys:";
    for (const auto& key : *keys)
        text += " " + key;
    return text;
}

// What the transcoder appends of an archive to a page, without the page's header.
std::string transcoded(const Data& archive, const DesiredKeys& desiredKeys) {
    std::string page;
    wire::CompactPageWriter writer(page);
    const std::size_t header = page.size();
    EXPECT_TRUE(RecordArchiveReader::writeCompact(archive.bytes(), desiredKeys, writer, nullptr));
    return page.substr(header);
}

TEST(StoredCompactFormTests, TrimmedStoredFormsAreTheTranscodersBytes) {
    for (const auto& record : records()) {
        const Data archive = RecordArchive::archive(*record);
        const std::string stored = transcoded(archive, std::nullopt);
        for (const auto& desired : kDesiredKeys) {
            SCOPED_TRACE(record->recordID().recordName + ", " + describe(desired));
            std::string page;
            wire::CompactPageWriter writer(page);
            const std::size_t header = page.size();
            ASSERT_TRUE(wire::appendStoredRecord(writer, stored, desired));
            EXPECT_EQ(page.substr(header), transcoded(archive, desired));
            // Counted as a record of the page.
            writer.finish(std::nullopt);
            wire::StreamedPage read;
            wire::readCompactPage(page, read);
            EXPECT_EQ(read.records.size(), 1u);
        }
    }
}

TEST(StoredCompactFormTests, BytesThatAreNotOneWholeRecordAppendNothing) {
    const Data archive = RecordArchive::archive(*records()[1]);
    const std::string stored = transcoded(archive, std::nullopt);
    std::vector<std::string> broken;
    for (std::size_t length = 0; length < stored.size(); ++length)
        broken.push_back(stored.substr(0, length));
    broken.push_back(stored + '\0');
    std::string unknownPresence = stored;
    // After the type text (5 "Kinds") and the identifier (named zone): the presence byte.
    const std::size_t presenceAt = 1 + 5 + 1 + 10 + 1 + 1 + 6 + 1 + 8;
    ASSERT_EQ(static_cast<std::uint8_t>(stored[presenceAt]), 31); // every system field, no changed keys
    unknownPresence[presenceAt] = static_cast<char>(31 | 64);
    broken.push_back(unknownPresence);
    for (const auto& desired : kDesiredKeys) {
        SCOPED_TRACE(describe(desired));
        for (const auto& bytes : broken) {
            std::string page;
            wire::CompactPageWriter writer(page);
            const std::string before = page;
            EXPECT_FALSE(wire::appendStoredRecord(writer, bytes, desired)) << bytes.size() << " bytes";
            EXPECT_EQ(page, before);
            writer.finish(std::nullopt);
            wire::StreamedPage read;
            wire::readCompactPage(page, read);
            EXPECT_TRUE(read.records.empty());
        }
    }
}

const fs::path kCompactData = fs::path(MARIVOLT_SOURCE_DIR) / "Platform/cloud/tests/data";
const std::string kCompactFile = std::string(cloudtest::catalog::kContainer) + ".sqlite";

// A record server's store (assets sent by digest), its pages written as compact pages.
class StoredCompactPageTests : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const std::string source = GetParam();
        if (source == "fresh") {
            double clock = 1000;
            auto container = cloudtest::catalog::Container::make(
                cloudtest::catalog::kContainer, cloudtest::catalog::catalogSettings(folder.path(), &clock));
            cloudtest::catalog::writeCatalog(container->publicCloudDatabase(), clock);
        } else {
            fs::copy_file(kCompactData / source / kCompactFile, folder / kCompactFile);
        }
        engine = std::make_unique<LocalEngine>(folder / kCompactFile, folder / "assets", [this] { return Date(clock); });
        engine->setHandsOutAssets(false);
        engine->setCreatorOnlyWrites(false);
        engine->observeStatements([this](const std::string& sql) { statements.push_back(sql); });
        coding.encode = [](const Asset& asset) {
            wire::Json named = wire::Json::object();
            named["sha256"] = asset.fileURL.filename().string();
            named["size"] = static_cast<std::uint64_t>(fs::file_size(asset.fileURL));
            return named;
        };
    }

    // Every page of the query (pages of 7) as compact pages, the cursor's presence after each.
    std::string pages(const Query& query, const DesiredKeys& desired) {
        std::string all;
        std::string body;
        wire::CompactPageWriter first(body);
        auto page = engine->writePage(query, ZoneID(), desired, 7, first, coding);
        for (;;) {
            all += body + (page.cursor ? "+" : ".");
            if (!page.cursor)
                return all;
            const auto cursor = *page.cursor;
            wire::CompactPageWriter next(body);
            page = engine->writePageAfter(cursor.state(), desired, 7, next, coding);
        }
    }

    // Every query's pages under every desired keys, in one text.
    std::string everyPage() {
        const auto anime = FieldValue(std::vector<std::string>{"anime"});
        const std::vector<Query> queries = {
            Query("Marivolt", Predicate::fromFormat("categoryIdentifier IN %@", {anime}),
                  {SortDescriptor{"creationDate", false}}),
            Query("Marivolt", Predicate::fromFormat("categoryIdentifier IN %@", {anime}),
                  {SortDescriptor{"popularityScore", false}}),
            // A query that selects its matches and sorts them, reading each page's rows after.
            Query("Marivolt",
                  Predicate::fromFormat("NOT (NOT (categoryIdentifier IN %@))", {anime}),
                  {SortDescriptor{"title", true}}),
        };
        std::string text;
        for (const auto& query : queries)
            for (const auto& desired : {kDesiredKeys[0], kDesiredKeys[1], kDesiredKeys[3],
                                        DesiredKeys(std::vector<std::string>{"categoryIdentifier", "title",
                                                                             "popularityScore", "thumbnail"}),
                                        kDesiredKeys[5]})
                text += pages(query, desired) + "\n";
        return text;
    }

    std::int64_t scalar(const std::string& sql) {
        SqliteConnection connection((folder / kCompactFile).string());
        SqliteStatement statement(connection, sql);
        statement.step();
        return statement.columnInt(0);
    }

    void withoutStoredForms() {
        SqliteConnection connection((folder / kCompactFile).string());
        connection.execute("UPDATE records SET compact = NULL");
    }

    platform::foundation::TemporaryDirectory folder{"cloud-stored-forms"};
    double clock = 5000;
    std::unique_ptr<LocalEngine> engine;
    wire::AssetCoding coding;
    std::vector<std::string> statements;
};

TEST_P(StoredCompactPageTests, PagesFromStoredFormsEqualTranscodedPages) {
    // Records saved now, into the category the pages walk: every value kind, changed keys, one
    // holding an asset (which keeps no form: its form names the asset's size when handed out).
    std::ofstream(folder / "asset.bin") << "asset bytes";
    const RecordID user("_publisher");
    int added = 0;
    for (const auto& record : records()) {
        auto saved = Record::make("Marivolt", RecordID("added-" + std::to_string(added++)));
        for (const auto& [key, value] : record->fields())
            saved->setValue(key, value);
        saved->setValue("categoryIdentifier", FieldValue("anime"));
        saved->setValue("popularityScore", FieldValue(std::int64_t{50 + added}));
        engine->save(*saved, SavePolicy::allKeys, user);
    }
    auto withAsset = Record::make("Marivolt", RecordID("added-asset"));
    withAsset->setValue("categoryIdentifier", FieldValue("anime"));
    withAsset->setValue("thumbnail", FieldValue(Asset(folder / "asset.bin")));
    engine->save(*withAsset, SavePolicy::allKeys, user);
    // A record of the store before changed now: its form follows its archive.
    const std::string moved =
        GetParam() == std::string("fresh") ? "wallpaper-0004" : "wallpaper-0005";
    auto changed = engine->fetch(RecordID(moved));
    ASSERT_TRUE(changed);
    changed->setValue("categoryIdentifier", FieldValue("anime"));
    changed->setValue("title", FieldValue("Changed after"));
    engine->save(*changed, SavePolicy::allKeys, user);
    clock += 10;

    EXPECT_EQ(scalar("PRAGMA user_version"), 5);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM records WHERE name = 'added-asset' AND compact IS NULL"), 1);
    EXPECT_GT(scalar("SELECT COUNT(*) FROM records WHERE category = 'anime' AND compact IS NOT NULL"), 80);

    // A writer that does not know the column (an engine of the schema before) replaces an archive:
    // the form it leaves would be the old record's, so it is cleared.
    {
        SqliteConnection connection((folder / kCompactFile).string());
        SqliteStatement select(connection, "SELECT id, archive FROM records WHERE name = ?");
        select.bind(1, SqlValue(std::string("added-2")));
        ASSERT_TRUE(select.step());
        auto record = RecordArchive::unarchive(Data(select.columnBlob(1)));
        ASSERT_TRUE(record);
        record->setValue("title", FieldValue("Written by an older engine"));
        SqliteStatement update(connection, "UPDATE records SET archive = ? WHERE id = ?");
        update.bindAll({SqlValue(RecordArchive::archive(*record).bytes()), SqlValue(select.columnInt(0))});
        update.step();
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM records WHERE name = 'added-2' AND compact IS NULL"), 1);

    statements.clear();
    const std::string stored = everyPage();
    // The walks of one category read the forms from their own indexes, without a record's row
    // or a sort.
    int walked = 0;
    {
        SqliteConnection connection((folder / kCompactFile).string());
        for (const auto& sql : statements) {
            if (sql.find("INDEXED BY records_compact_by_") == std::string::npos)
                continue;
            ++walked;
            SqliteStatement explain(connection, "EXPLAIN QUERY PLAN " + sql);
            std::string plan;
            while (explain.step())
                plan += explain.columnText(3) + "\n";
            EXPECT_NE(plan.find("COVERING INDEX records_compact_by_"), std::string::npos) << plan;
            EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
        }
    }
    EXPECT_GT(walked, 20);
    EXPECT_NE(stored.find("Written by an older engine"), std::string::npos);
    EXPECT_NE(stored.find("Changed after"), std::string::npos);

    withoutStoredForms();
    EXPECT_EQ(stored, everyPage());
}

INSTANTIATE_TEST_SUITE_P(Stores, StoredCompactPageTests, ::testing::Values("fresh", "fourth-schema"),
                         [](const auto& info) {
                             return std::string(info.param == std::string("fresh") ? "WrittenAfresh"
                                                                                     : "MigratedFromTheFourthSchema");
                         });

} // namespace
