// marivolt-catalog: a small command-line front end over the catalog services, on the same cloud
// container and Discover feed as the application (the local engine, seeded with the default
// catalog, unless a record server is named).
//
//   marivolt-catalog discover [--interests a,b]   the Discover plan: hero and shelves
//   marivolt-catalog browse [--category C] [--limit N]
//   marivolt-catalog search PREFIX                 keyword suggestions and matching wallpapers
//   marivolt-catalog trending
//   marivolt-catalog fetch-video WALLPAPER OUTPUT  copies the wallpaper's video out of the store
//   marivolt-catalog first-wallpaper               the record name of the hero's first wallpaper

#include "MarivoltKit/Catalog/CatalogService.hpp"
#include "MarivoltKit/Catalog/CatalogTrendingService.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalog.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogContent.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Loader.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverFeedPlan.hpp"
#include "MarivoltKit/Records/AssetRecord.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltKit/Records/SearchIndexRecord.hpp"
#include "Platform/cloud/AsyncDatabase.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;
namespace core = platform::core;
namespace cloud = platform::cloud;
using namespace marivolt;
using namespace std::chrono_literals;

namespace {

// Goes to standard error, so output that another program reads stays free of it. The status 2
// means a command line that cannot be used; a failure while a command runs gives 1.
int usage() {
    std::cerr << "usage: marivolt-catalog discover [--interests a,b] | browse [--category C] [--limit N] |\n"
                 "       search PREFIX | trending | first-wallpaper | fetch-video WALLPAPER OUTPUT\n";
    return 2;
}

// Runs a task on the main executor until it ends; its failure is thrown here.
template <class T> T run(std::function<core::Task<T>()> body) {
    // The wrapper holds its own copy of body, and the task it starts ends with the value or the
    // failure of the inner one.
    auto handle = core::spawnOnMain([body]() -> core::Task<T> { co_return co_await body(); });
    // This thread drives the main executor itself while it waits: a plain blocking wait here would
    // keep work queued on that executor from ever running. The 120 seconds are for one call of
    // run, so a command that calls it twice, such as search, can take longer in all.
    if (!core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 120s))
        throw std::runtime_error("the catalog did not answer in time");
    return handle.result();
}

// Splits at commas and drops empty parts: "a,,b" gives a and b, and an empty text gives an empty
// list. Blanks are kept, so "a, b" gives "a" and " b".
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ','))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

const char* resolutionName(const DiscoverCatalogV3Loader::Resolution& resolution) {
    switch (resolution.kind) {
    case DiscoverCatalogV3Loader::Resolution::Kind::remote:
        // The outcome is read without a test, so a resolution of the remote kind must carry one.
        return resolution.outcome->kind == DiscoverCatalogV3Loader::Outcome::Kind::updated ? "updated"
                                                                                           : "not modified";
    case DiscoverCatalogV3Loader::Resolution::Kind::cache:
        return "last good copy";
    case DiscoverCatalogV3Loader::Resolution::Kind::unavailable:
        return "unavailable";
    }
    // Reached for a kind that matches none of the cases; the function still has a text to return.
    return "unknown";
}

// Loads the Discover catalog and builds the plan from it. Gives nothing when the resolution holds
// no catalog at all; an old copy still gives a plan. With print set, a status line is written even
// when there is no catalog, so the reason is shown before the caller gives up.
std::optional<DiscoverFeedPlan> discoverPlan(const std::unordered_set<std::string>& interests, bool print) {
    auto loader = DefaultCatalog::feedLoader(DefaultCatalog::feedStoreFolder());
    auto resolution = run<DiscoverCatalogV3Loader::Resolution>([loader] { return loader->resolve(); });
    // The catalog of a load outcome comes first, then the one the resolution holds itself, else
    // null. The pointer leads into resolution, which therefore has to live until the plan is made.
    const DiscoverCatalogV3::Catalog* catalog = resolution.outcome   ? &resolution.outcome->catalog
                                                : resolution.catalog ? &*resolution.catalog
                                                                     : nullptr;
    if (print) {
        std::cout << "Discover feed: " << resolutionName(resolution);
        // At most twelve characters of the revision; a shorter one is shown whole, since substr
        // stops at the end of the text.
        if (catalog)
            std::cout << " (revision " << catalog->revision.substr(0, 12) << ")";
        // A failure can come together with a catalog, so it is tested on its own and not as the
        // other branch of the test above.
        if (resolution.failure)
            std::cout << " [" << resolution.failure->description() << "]";
        std::cout << "\n";
    }
    if (!catalog)
        return std::nullopt;
    // The wallpapers' records come from the default container, seeded on its first use as the
    // application's is.
    auto& database = CloudKitManager::shared().database();
    // A wallpaper whose record the database refuses becomes an empty result, so one missing record
    // does not stop the whole plan. Just cloud::Error is absorbed; other exceptions pass through
    // to main.
    auto lookup = [&database](const MarivoltCatalogItem& item) -> std::optional<MarivoltRecord> {
        try {
            return MarivoltRecord::make(database.record(cloud::RecordID(item.marivoltId)));
        } catch (const cloud::Error&) {
            return std::nullopt;
        }
    };
    return DiscoverFeedPlan::make(DiscoverCatalogContent::fromCatalog(*catalog), interests, {}, lookup);
}

// Prints the status line, then the hero, the shelves and the collections. Without a catalog it
// ends with 1 after the status line; a plan with nothing in it still counts as success.
int discover(const std::unordered_set<std::string>& interests) {
    auto plan = discoverPlan(interests, true);
    if (!plan)
        return 1;
    if (!plan->heroItems.empty()) {
        std::cout << "Hero: " << plan->heroTitle.value_or("") << "\n";
        for (const auto& item : plan->heroItems)
            std::cout << "  " << item.title << "\n";
    }
    for (const auto& shelf : plan->displayedShelves) {
        std::cout << "Shelf: " << shelf.title << "\n";
        for (const auto& item : shelf.items)
            std::cout << "  " << item.title << "\n";
    }
    // An entry can hold one of several types. get_if gives null for those that are not
    // collections, and they are passed over here.
    for (const auto& entry : plan->entries)
        if (const auto* collection = std::get_if<DiscoverFeedPlan::CollectionEntry>(&entry)) {
            std::cout << "Collections: " << collection->title << "\n";
            for (const auto& summary : collection->payload.collections)
                std::cout << "  " << summary.title << " (" << summary.marivoltIDs.size() << " wallpapers)\n";
        }
    return 0;
}

// The record name stands in for a missing title and is also shown in brackets: an untitled record
// w1 appears as "w1 (w1)". The bracketed name is what fetch-video takes.
void printRecords(const std::vector<MarivoltRecord>& records) {
    for (const auto& record : records)
        std::cout << "  " << record.title().value_or(record.recordID().recordName) << " ("
                  << record.recordID().recordName << ")\n";
}

int browse(const std::optional<std::string>& category, int limit) {
    // Left unset when no category is asked for, which is different from an empty set.
    std::optional<std::unordered_set<MarivoltCategory>> categories;
    if (category) {
        // The category is checked before the service is made, so a misspelt one ends with the
        // usage status 2 and no request.
        auto parsed = MarivoltCategory::fromRawValue(*category);
        if (!parsed) {
            std::cerr << "marivolt-catalog: unknown category " << *category << "\n";
            return 2;
        }
        categories = std::unordered_set<MarivoltCategory>{*parsed};
    }
    CatalogService service;
    // The service is captured by reference and must outlive the task; run returns its page while
    // the service is still in scope.
    auto page = run<BrowsePage>([&service, categories, limit] {
        return service.fetchBrowsePage(std::nullopt, limit, std::nullopt, categories);
    });
    std::cout << "Browse" << (category ? " " + *category : std::string()) << ", newest first:\n";
    printRecords(page.records);
    return 0;
}

int search(const std::string& prefix) {
    CatalogService service;
    auto& database = CloudKitManager::shared().database();
    std::string lowered;
    // The cast matters: tolower is undefined for a negative char, which bytes of UTF-8 text above
    // 127 are where char is signed.
    for (char c : prefix)
        lowered.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // One token that starts with the text is enough: "sun" finds a record with the token "sunset".
    cloud::Query query(
        SearchIndexRecord::recordType,
        cloud::Predicate::fromFormat("ANY tokens BEGINSWITH %@", {cloud::FieldValue(lowered)}));
    // The highest count comes first, so the ten records asked for below are those with the largest
    // counts.
    query.sortDescriptors = {cloud::SortDescriptor{"count", false}};
    auto suggestions =
        run<std::vector<cloud::RecordPtr>>([&database, query]() -> core::Task<std::vector<cloud::RecordPtr>> {
            auto response = co_await records(database, query, std::nullopt, std::nullopt, 10,
                                             CloudKitRequestPolicy::interactive);
            std::vector<cloud::RecordPtr> found;
            // A match can come back without its record; it is skipped, so fewer than ten
            // suggestions may be printed.
            for (auto& [id, result] : response.matchResults)
                if (result.record)
                    found.push_back(result.record);
            co_return found;
        });
    std::cout << "Suggestions for \"" << prefix << "\":";
    for (const auto& record : suggestions)
        std::cout << " " << SearchIndexRecord(record).keyword();
    std::cout << "\nWallpapers:\n";
    // The wallpapers are looked up with the prefix as typed; the lowered text serves the
    // suggestions alone.
    printRecords(
        run<std::vector<MarivoltRecord>>([&service, prefix] { return service.fetchMarivolts(prefix); }));
    return 0;
}

int trending() {
    CatalogTrendingService service;
    auto names = run<std::vector<std::string>>(
        [&service] { return service.trendingMarivoltIDs(std::nullopt, std::nullopt); });
    auto& database = CloudKitManager::shared().database();
    std::cout << "Trending:\n";
    for (const auto& name : names) {
        // Starts as the record name, so the line below the lookup has something to print whether
        // the record is absent or has no title. The order of the ranking is kept.
        std::string title = name;
        try {
            title = MarivoltRecord(database.record(cloud::RecordID(name))).title().value_or(name);
        } catch (const cloud::Error&) {
            // a ranked name without a record is shown by its name
        }
        std::cout << "  " << title << " (" << name << ")\n";
    }
    return 0;
}

// Asks for the plan without its status line, so standard output holds the record name and nothing
// else. With no plan or an empty hero it prints nothing there and gives 1.
int firstWallpaper() {
    auto plan = discoverPlan({}, false);
    if (!plan || plan->heroItems.empty())
        return 1;
    std::cout << plan->heroItems.front().marivoltId << "\n";
    return 0;
}

int fetchVideo(const std::string& name, const fs::path& output) {
    auto& database = CloudKitManager::shared().database();
    // A name the database does not know throws here and is reported by main. The message below is
    // for a record that is not accepted as a wallpaper or has no asset.
    auto wallpaper = MarivoltRecord::make(database.record(cloud::RecordID(name)));
    if (!wallpaper || !wallpaper->asset()) {
        std::cerr << "marivolt-catalog: no wallpaper " << name << "\n";
        return 1;
    }
    auto resource = AssetRecord(database.record(wallpaper->asset()->recordID)).resource();
    if (!resource) {
        std::cerr << "marivolt-catalog: the wallpaper " << name << " has no video\n";
        return 1;
    }
    // A copy of the caller's own (the stored files are read-only).
    std::error_code error;
    // Removed first because copy_file fails on an existing file. A missing output is no error, and
    // a file that could not be removed makes the copy throw. All lookups are done by now, so a
    // wallpaper without a video leaves an earlier output untouched.
    fs::remove(output, error);
    fs::copy_file(resource->fileURL, output);
    // The copy can take over the read-only mode of the stored file; 0644 lets its owner change or
    // replace the contents.
    fs::permissions(output, fs::perms(0644), fs::perm_options::replace);
    std::cout << output.string() << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty())
        return usage();
    const std::string command = arguments.front();
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // An option takes the argument after it as its value, wherever it stands: in "browse
        // --limit 5" the 5 is stored under --limit and never becomes positional. A repeated option
        // keeps its last value.
        if (arguments[i].starts_with("--")) {
            // An option at the very end has no value to take.
            if (i + 1 >= arguments.size())
                return usage();
            options[arguments[i]] = arguments[i + 1];
            ++i;
        } else {
            positional.push_back(arguments[i]);
        }
    }
    try {
        // The commands also test the number of positional arguments, so a known command with a
        // word too many falls through to the usage text.
        if (command == "discover" && positional.empty()) {
            std::unordered_set<std::string> interests;
            if (options.contains("--interests"))
                for (const auto& interest : split(options["--interests"]))
                    interests.insert(interest);
            return discover(interests);
        }
        if (command == "browse" && positional.empty()) {
            std::optional<std::string> category;
            if (options.contains("--category"))
                category = options["--category"];
            // stoi throws for text that does not start with a number, and the handler below turns
            // that into a message and the status 1.
            return browse(category, options.contains("--limit") ? std::stoi(options["--limit"]) : 20);
        }
        if (command == "search" && positional.size() == 1)
            return search(positional.front());
        if (command == "trending" && positional.empty())
            return trending();
        if (command == "first-wallpaper" && positional.empty())
            return firstWallpaper();
        if (command == "fetch-video" && positional.size() == 2)
            return fetchVideo(positional[0], positional[1]);
    } catch (const std::exception& error) {
        std::cerr << "marivolt-catalog: " << error.what() << "\n";
        return 1;
    }
    return usage();
}
