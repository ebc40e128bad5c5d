// The catalog service browsing through the client engine to a real marivolt-cloudd: its paging
// from page to page takes the pages the engine reads ahead, and hands out exactly what the same
// browse hands out with read-ahead off.
#include "MarivoltKit/Catalog/CatalogService.hpp"

#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "Platform/cloud/ClientEngine.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/tests/ServerProcess.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

using namespace marivolt;
using namespace std::chrono_literals;
namespace cloud = platform::cloud;
namespace core = platform::core;

namespace {

constexpr int kAnime = 45;

struct Browsed {
    std::vector<std::vector<std::string>> pages; // the record names of each page
    std::vector<std::vector<cloud::FieldMap>> fields;
};

class CatalogServiceReadAheadTests : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<cloudtest::ServerProcess>(folder.path() / "server", "_localUser");
        // 45 anime videos among 15 of another category, saved five at a time: records saved together
        // share their creation date, so the name's tie-break orders them within it.
        auto writer = client(false);
        std::vector<cloud::RecordPtr> batch;
        for (int i = 0; i < kAnime + 15; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "video-%02d", i);
            auto record = cloud::Record::make(CatalogService::videoRecordType, cloud::RecordID(name));
            MarivoltRecord wallpaper(record);
            wallpaper.setCategoryIdentifier(i % 4 == 3 ? "gaming" : "anime");
            wallpaper.setPopularityScore(i % 6);
            wallpaper.setKeywords({"orbit", "rain " + std::to_string(i)});
            batch.push_back(record);
            if (batch.size() == 5) {
                writer->publicCloudDatabase().modifyRecords(batch, {});
                batch.clear();
            }
        }
    }

    std::shared_ptr<cloud::Container> client(bool readAhead) {
        cloud::ContainerSettings settings;
        settings.serverURL = server->url();
        settings.folder = folder.path() / ("client-" + std::to_string(clients++));
        settings.tokenFile = settings.folder / "no-token.json";
        settings.sleep = [](double) {};
        auto container = cloud::Container::make(kContainer, settings);
        engineOf(*container).setReadAhead(readAhead);
        return container;
    }

    static cloud::ClientEngine& engineOf(cloud::Container& container) {
        return dynamic_cast<cloud::ClientEngine&>(container.publicCloudDatabase().engine());
    }

    // Browses the anime category newest first to its end. With `settle`, each page read ahead is
    // answered before the service asks for it, so every request from the third page on finds it
    // begun (else one may find it not yet begun and send its own).
    static Browsed browse(cloud::Container& container, int limit, bool settle = false) {
        CatalogService service(container.publicCloudDatabase());
        const std::optional<std::unordered_set<MarivoltCategory>> anime{{MarivoltCategory::anime}};
        Browsed browsed;
        auto handle = core::spawnOnMain([&]() -> core::Task<void> {
            std::optional<MarivoltPaginationCursor> cursor;
            do {
                auto page = co_await service.fetchBrowsePage(cursor, limit, std::nullopt, anime);
                browsed.pages.emplace_back();
                browsed.fields.emplace_back();
                for (const auto& record : page.records) {
                    browsed.pages.back().push_back(record.recordID().recordName);
                    browsed.fields.back().push_back(record.record()->fields());
                }
                cursor = std::move(page.cursor);
                if (settle && cursor && browsed.pages.size() >= 2) {
                    auto& engine = engineOf(container);
                    EXPECT_TRUE(eventually([&] { return engine.readAheadsHeld(true) == 1; }));
                }
            } while (cursor);
        });
        EXPECT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 30s));
        handle.result();
        return browsed;
    }

    // Waits (a few seconds at most) until `done` holds.
    static bool eventually(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    static constexpr const char* kContainer = "iCloud.com.pelwarn.Marivolt";
    platform::foundation::TemporaryDirectory folder{"catalog-read-ahead"};
    std::unique_ptr<cloudtest::ServerProcess> server;
    int clients = 0;
};

TEST_F(CatalogServiceReadAheadTests, ABrowsePagedToItsEndClaimsEveryPageReadAheadAndIsTheBrowseWithoutIt) {
    struct Case {
        int limit;
        std::size_t pages; // pages the browse hands out, the last one with no cursor
    };
    // Pages that split the shared creation dates, a last page that is short, and a limit that is
    // the whole category (whose first page may or may not carry a cursor to an empty one).
    for (const Case c : {Case{7, 7}, Case{10, 5}, Case{2, 23}, Case{kAnime, 0}}) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        auto plain = client(false);
        auto ahead = client(true);
        const auto without = browse(*plain, c.limit);
        const auto with = browse(*ahead, c.limit, true);
        if (c.pages) {
            EXPECT_EQ(without.pages.size(), c.pages);
        }
        std::size_t seen = 0;
        for (const auto& page : without.pages)
            seen += page.size();
        EXPECT_EQ(seen, static_cast<std::size_t>(kAnime));
        EXPECT_EQ(with.pages, without.pages);
        EXPECT_EQ(with.fields, without.fields);

        // The first page is a new query and the second the first to carry a cursor: none is read
        // ahead for either. Every page after them is the one read ahead for it.
        const auto counts = engineOf(*ahead).readAheadCounts();
        const std::uint64_t pages = with.pages.size();
        EXPECT_EQ(counts.claimed, pages > 2 ? pages - 2 : 0);
        EXPECT_EQ(counts.notHeld, pages > 1 ? 1u : 0u);
        EXPECT_EQ(counts.otherRequest, 0u) << "the service asked for a page otherwise than it was read ahead";
        EXPECT_EQ(counts.notBegun, 0u);
        EXPECT_EQ(counts.written, 0u);
        EXPECT_EQ(engineOf(*plain).readAheadCounts(), cloud::ClientEngine::ReadAheadCounts{});
    }
}

TEST_F(CatalogServiceReadAheadTests, ABrowseAtItsOwnPaceTakesOnlyPagesAskedForAsItAsks) {
    // Without waiting for the pages read ahead, a request may find its page not yet begun and
    // send its own; none finds it asked for with other keys, limit or time-outs, and the browse
    // still hands out the pages it hands out without read-ahead.
    auto plain = client(false);
    auto ahead = client(true);
    const auto without = browse(*plain, 4);
    const auto with = browse(*ahead, 4);
    EXPECT_EQ(with.pages, without.pages);
    EXPECT_EQ(with.fields, without.fields);
    const auto counts = engineOf(*ahead).readAheadCounts();
    ASSERT_GT(with.pages.size(), 2u);
    EXPECT_EQ(counts.claimed + counts.notBegun, with.pages.size() - 2);
    EXPECT_EQ(counts.notHeld, 1u);
    EXPECT_EQ(counts.otherRequest, 0u);
    EXPECT_EQ(counts.written, 0u);
}

} // namespace
