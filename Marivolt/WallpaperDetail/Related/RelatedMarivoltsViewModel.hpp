#pragma once

#include "MarivoltKit/Catalog/MarivoltCatalogItem.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marivolt {

class Router;

// Finds and ranks the wallpapers shown below a wallpaper's detail page: the detail screen's own
// items and the catalog wallpapers whose keywords begin with one of the wallpaper's keywords,
// ranked by the keywords and title words they share with it, their popularity and their position
// in the list the screen came from. Main thread only.
//
// Loading starts once. Without usable keywords the screen's items are ranked at once; otherwise
// one task searches keyword by keyword, a page of 24 at a time, until 120 candidates are
// gathered. The task holds the model weakly, and releasing the model cancels it; a cancelled
// search publishes nothing.
class RelatedMarivoltsViewModel : public platform::reactive::ObservableObject,
                                  public std::enable_shared_from_this<RelatedMarivoltsViewModel> {
public:
    static constexpr std::size_t maximumInitialItems = 80;
    static constexpr std::size_t maximumKeywords = 5;
    static constexpr std::size_t minimumKeywordLength = 2;
    static constexpr std::size_t minimumTitleWordLength = 3;
    static constexpr int pageSize = 24;
    static constexpr std::size_t candidateCap = 120;
    static constexpr std::size_t maximumShown = 30;
    static constexpr const char* recordType = "Marivolt";

    // Where the searches and the navigation go; `shared()` is the application's.
    struct Services {
        platform::cloud::Database* database = nullptr;
        std::shared_ptr<Router> router;
        static Services shared();
    };

    struct RelatedCandidate {
        MarivoltCatalogItem item;
        std::optional<MarivoltRecord> record;   // none when the item carries no usable record
        std::optional<std::size_t> sourceIndex; // position among the initial items
    };

    static std::shared_ptr<RelatedMarivoltsViewModel>
    make(MarivoltRecord marivolt, std::vector<MarivoltCatalogItem> initialItems, Services services);
    static std::shared_ptr<RelatedMarivoltsViewModel> make(MarivoltRecord marivolt,
                                                           std::vector<MarivoltCatalogItem> initialItems) {
        return make(std::move(marivolt), std::move(initialItems), Services::shared());
    }
    ~RelatedMarivoltsViewModel();
    RelatedMarivoltsViewModel(const RelatedMarivoltsViewModel&) = delete;
    RelatedMarivoltsViewModel& operator=(const RelatedMarivoltsViewModel&) = delete;

    platform::reactive::Published<std::vector<MarivoltCatalogItem>> items{*this, {}};
    platform::reactive::Published<bool> hasFinishedLoading{*this, false};

    const MarivoltRecord& marivolt() const { return marivolt_; }
    const std::vector<MarivoltCatalogItem>& initialItems() const { return initialItems_; }
    bool hasLoaded() const { return hasLoaded_; }
    const std::optional<platform::core::TaskHandle<void>>& loadTask() const { return loadTask_; }

    // Starts loading the first time; later calls return at once.
    void loadIfNeeded();
    // The search of the load task.
    platform::core::Task<void> loadRelated(std::vector<std::string> keywords);
    // Opens the item's detail: the pager over the shown wallpapers when at least two of them carry
    // a record, else a plain detail page (the record fetched when the item carries none).
    void open(const MarivoltCatalogItem& item);

    // The pure steps of the ranking.
    static std::vector<std::string> searchKeywords(const MarivoltRecord& record);
    static std::vector<std::string> normalizedKeywords(const std::vector<std::string>& keywords);
    static std::set<std::string> titleWords(std::string_view title);
    double relevanceScore(const RelatedCandidate& candidate) const;
    std::vector<MarivoltCatalogItem> rankedItems(std::vector<RelatedCandidate> candidates) const;

    // The catalog item of a fetched record, the record archived into it.
    static MarivoltCatalogItem catalogItem(const MarivoltRecord& record);
    // One candidate per initial item, with its record and position.
    std::vector<RelatedCandidate> initialCandidates() const;

private:
    RelatedMarivoltsViewModel(MarivoltRecord marivolt, std::vector<MarivoltCatalogItem> initialItems,
                              Services services);
    static platform::core::Task<void> search(std::weak_ptr<RelatedMarivoltsViewModel> weak,
                                             std::vector<std::string> keywords);
    void publish(std::vector<RelatedCandidate> candidates);

    MarivoltRecord marivolt_;
    std::vector<MarivoltCatalogItem> initialItems_;
    Services services_;
    bool hasLoaded_ = false;
    std::optional<platform::core::TaskHandle<void>> loadTask_;
    // The wallpaper's own keyword set and title words, made once for the scores.
    std::set<std::string> keywordSet_;
    std::set<std::string> titleWords_;
};

} // namespace marivolt
