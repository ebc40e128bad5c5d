#pragma once

// Shared pieces of the collection-data tests: wallpaper records, collections, a loader that
// records its calls (and can be held on a manual clock), and running a task on the main executor.

#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionRecords.hpp"
#include "Marivolt/DiscoverCollections/DiscoverCollection.hpp"
#include "Platform/cloud/RecordArchive.hpp"
#include "Platform/core/Task.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace marivolt::collectiontest {

namespace cloud = platform::cloud;
namespace core = platform::core;
using Names = std::vector<std::string>;
using namespace std::chrono_literals;

inline MarivoltRecord wallpaper(const std::string& id, Names keywords = {}, const char* type = "Marivolt") {
    MarivoltRecord record(cloud::Record::make(type, cloud::RecordID(id)));
    record.setKeywords(std::move(keywords));
    record.setThumbnail(cloud::Reference(cloud::RecordID("thumb-" + id)));
    return record;
}

inline Names numbered(const std::string& prefix, int count) {
    Names out;
    for (int i = 1; i <= count; ++i)
        out.push_back(prefix + std::to_string(i));
    return out;
}

inline MarivoltCatalogItem itemWithRecord(const std::string& id, Names keywords = {}) {
    MarivoltCatalogItem item;
    item.marivoltId = id;
    item.thumbnailId = "thumb-" + id;
    item.title = id;
    item.recordData = cloud::RecordArchive::archive(*wallpaper(id, std::move(keywords)).record());
    return item;
}

inline DiscoverCollection collectionOf(Names ids, bool prepared = true) {
    DiscoverCollection c;
    c.id = "spring";
    c.recordID = "collection-spring";
    c.title = "Spring";
    c.marivoltIDs = std::move(ids);
    c.usesPreparedArtwork = prepared;
    if (prepared) {
        c.thumbnailID = "prepared-card";
        c.largeThumbnailID = "prepared-full";
        c.artworkSourceID = "source";
    }
    return c;
}

// A loader that answers from its records, writes down every call, and (when `hold` is set) waits
// for the clock to pass one second before answering.
struct RecordingLoader {
    std::vector<Names> calls;
    std::map<std::string, MarivoltRecord> known;
    std::set<std::string> omitted;
    core::Clock* hold = nullptr;
    bool fails = false;
    int cancelled = 0; // held calls whose wait a cancellation cut short

    static std::shared_ptr<RecordingLoader> make() { return std::make_shared<RecordingLoader>(); }
    void add(const Names& ids, Names keywords = {}) {
        for (const auto& id : ids)
            known.insert_or_assign(id, wallpaper(id, keywords));
    }
};

inline DiscoverRecordLoader loaderOf(std::shared_ptr<RecordingLoader> state) {
    return [state](Names names) -> core::Task<DiscoverRecordsByName> {
        state->calls.push_back(names);
        if (state->hold) {
            try {
                co_await core::sleepFor(1s, *state->hold);
            } catch (const core::CancellationError&) {
                ++state->cancelled;
                throw;
            }
        }
        if (state->fails)
            throw std::runtime_error("The loader failed.");
        DiscoverRecordsByName out;
        for (const auto& name : names)
            if (!state->omitted.contains(name))
                if (auto found = state->known.find(name); found != state->known.end())
                    out.insert_or_assign(name, found->second);
        co_return out;
    };
}

inline std::vector<std::size_t> sizes(const std::vector<Names>& calls) {
    std::vector<std::size_t> out;
    for (const auto& call : calls)
        out.push_back(call.size());
    return out;
}

// Runs `body()` as a main-executor task to its end.
template <class F> auto runOnMain(F body) {
    auto handle = core::spawnOnMain(std::move(body));
    EXPECT_TRUE(handle.wait(10s)) << "the task did not finish";
    return handle.result();
}

inline Names recordNames(const std::vector<MarivoltRecord>& records) {
    Names out;
    for (const auto& r : records)
        out.push_back(r.recordID().recordName);
    return out;
}

} // namespace marivolt::collectiontest
