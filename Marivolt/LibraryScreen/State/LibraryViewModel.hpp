#pragma once

#include "Marivolt/Library/FetchController.hpp"
#include "Marivolt/Library/Marivolt.hpp"
#include "Marivolt/LibraryScreen/LibrarySection.hpp"
#include "Marivolt/LibraryScreen/State/LibraryItem.hpp"
#include "MarivoltKit/Records/SceneCapabilities.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/LocalizedText.hpp"
#include "Platform/reactive/Cancellable.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

class AppPreferences;
class ProfileManager;

// A sort of the library screen: its title and whether the first item comes before the second.
struct LibrarySortOption {
    std::string title;
    std::function<bool(const LibraryItem&, const LibraryItem&)> comparator;
    // Where the order is that of a key (the title's collation key), the key: sorting by keys made
    // once per item gives the comparator's order at a fraction of its cost.
    std::function<std::string(const LibraryItem&)> sortKey{};
    // Where the comparator compares one number of each item (the date a wallpaper was added), that
    // number, read once per item: items with one in ascending order, an item without one equal to
    // every other, as the comparator has it. The comparator reads the store at every comparison.
    std::function<std::optional<double>(const LibraryItem&)> orderNumber{};
    bool operator==(const LibrarySortOption& other) const { return title == other.title; }
};

// The state behind the library screen: the items of the selected section (every wallpaper of the
// local store, or the user's favourites: the local ones, then those fetched from the public
// database), their scene capabilities, the search and the sort options.
//
// Main executor only. Made with make(); the screen calls loadLibrary() (or sets the section).
class LibraryViewModel : public platform::reactive::ObservableObject,
                         public std::enable_shared_from_this<LibraryViewModel> {
public:
    using Capabilities = std::map<std::string, SceneCapabilities>;

    // What the model reads. Null or empty members take the application's own: the services
    // container's data store context and profile manager, the shared cloud manager's public
    // database, the application's preferences, the library's installed scene capabilities.
    struct Environment {
        std::shared_ptr<platform::store::ManagedObjectContext> context;
        std::shared_ptr<ProfileManager> profileManager;
        platform::cloud::Database* database = nullptr;
        AppPreferences* preferences = nullptr;
        std::function<Capabilities()> installedSceneCapabilities;
    };

    static std::shared_ptr<LibraryViewModel> make(Environment environment);
    static std::shared_ptr<LibraryViewModel> make();
    ~LibraryViewModel();
    LibraryViewModel(const LibraryViewModel&) = delete;
    LibraryViewModel& operator=(const LibraryViewModel&) = delete;

    std::vector<LibraryItem> items() const { return items_.get(); }
    platform::reactive::AnyPublisher<std::vector<LibraryItem>> itemsPublisher() const {
        return items_.publisher();
    }
    LibrarySortOption selectedSort() const { return selectedSort_.get(); }
    void setSelectedSort(LibrarySortOption sort) { selectedSort_ = sort; }
    LibrarySection selectedSection() const { return selectedSection_.get(); }
    // Every assignment, also of the section already shown, stores it and reloads.
    void setSelectedSection(LibrarySection section);
    bool isLoading() const { return isLoading_.get(); }
    platform::reactive::AnyPublisher<bool> isLoadingPublisher() const { return isLoading_.publisher(); }
    Capabilities capabilities() const { return capabilities_.get(); }
    // Moves on with every assignment of the items or the capabilities (a copy of the same items
    // too): a result derived from both and stamped with it is current while it is the same.
    std::uint64_t contentGeneration() const { return contentGeneration_; }
    platform::reactive::AnyPublisher<Capabilities> capabilitiesPublisher() const {
        return capabilities_.publisher();
    }
    const std::shared_ptr<FetchController<Marivolt>>& fetchController() const { return fetchController_; }
    const platform::core::TaskHandle<void>* favoritesLoadTask() const {
        return favoritesLoadTask_ ? &*favoritesLoadTask_ : nullptr;
    }

    // The request the controller is made with: every Marivolt entity, newest first.
    static platform::store::TypedFetchRequest<Marivolt> libraryFetchRequest();
    void resetFetchRequest();
    // Starts a fetch (in a task on the main executor) and returns at once.
    void loadLibrary();
    // The grid's refresh action: loadLibrary() without waiting.
    platform::core::Task<void> refresh();
    // Turns the results of a fetch into the selected section's items.
    void filterMarivolts(const std::vector<std::shared_ptr<Marivolt>>& results);
    platform::core::Task<void> loadFavoritesFromCloudKit();
    // The items whose title, else description, contains the query (ICU's string search with a
    // primary-strength collator of the current locale: case and accents ignored). A query of
    // blanks returns every item.
    std::vector<LibraryItem> items(const std::string& matching) const;
    // The same matches as their positions in items() (every position for a query of blanks).
    std::vector<std::size_t> matchingPositions(const std::string& matching) const;
    // The items without a copy (shared and immutable: a later assignment replaces them).
    std::shared_ptr<const std::vector<LibraryItem>> sharedItems() const { return items_.shared(); }
    // The id of items()[position], and the sort's `orderNumber` of it: kept beside the item's
    // search texts, read from the store once while neither the items nor any stored value changed.
    const std::string& idAt(std::size_t position) const;
    std::optional<double> orderNumberAt(std::size_t position, const LibrarySortOption& option) const;
    // idAt() of each of `positions`, the kept values looked up once for all of them.
    std::vector<std::string> idsAt(const std::vector<std::size_t>& positions) const;
    // sortedOrder() of the items at `positions`, an `orderNumber` sort reading the kept numbers.
    // Where the positions ascend and the numbers order every item strictly (each item has one, none
    // is NaN), the order is that of all items sorted once and kept beside the numbers, restricted
    // to `positions`: the stable sort of a subset by such an order is the whole order's restriction.
    std::vector<std::size_t> sortedOrderAt(const std::vector<std::size_t>& positions,
                                           const LibrarySortOption& option) const;
    // MARIVOLT_LIBRARY_DERIVATION_AS_BEFORE=1: each derivation sorts its matches anew and reads
    // their ids one by one, and the screen copies its results as before.
    static bool derivesAsBefore();
    // Whether idAt() and orderNumberAt() keep what they read (MARIVOLT_NO_KEPT_IDS=1: they read
    // the store each time, and the screen derives its items as before).
    static bool keepsIds();
    // The containment test of the search for one text (`allowFolding` false: ICU's string search
    // alone, without the folded comparison that stands in for it where it is exact).
    static bool textContains(const std::string& text, const std::string& query, bool allowFolding = true);
    static std::vector<LibrarySortOption> librarySortOptions();
    // A stable sort by the option (by its keys when it has them).
    static std::vector<LibraryItem> sorted(std::vector<LibraryItem> items, const LibrarySortOption& option);
    // The same sort as the positions of the items in their sorted order, for callers that keep
    // values beside the items (their ids).
    static std::vector<std::size_t> sortedOrder(const std::vector<LibraryItem>& items,
                                                const LibrarySortOption& option);
    void updateCapabilities(const std::vector<LibraryItem>& items);

private:
    explicit LibraryViewModel(Environment environment);
    void observeChanges();
    void startFavoritesLoad();
    ProfileManager& profileManager() const;
    platform::cloud::Database& database() const;
    AppPreferences& preferences() const;
    void setItems(std::vector<LibraryItem> items);

    Environment environment_;
    platform::reactive::Published<std::vector<LibraryItem>> items_{*this, {}};
    platform::reactive::Published<LibrarySortOption> selectedSort_;
    platform::reactive::Published<LibrarySection> selectedSection_;
    platform::reactive::Published<bool> isLoading_{*this, false};
    platform::reactive::Published<Capabilities> capabilities_{*this, {}};
    std::shared_ptr<FetchController<Marivolt>> fetchController_;
    platform::reactive::Cancellables cancellables_;
    std::optional<platform::core::TaskHandle<void>> favoritesLoadTask_;
    std::uint64_t contentGeneration_ = 0;
    // Each item's title and description as the search compares them (folded once), in the
    // items' order, filled as the search first reads them; kept while neither the items nor any
    // stored value changed, so a search typed key by key reads the store once a text.
    struct SearchTexts {
        std::uint64_t contentGeneration = 0;
        std::uint64_t valueGeneration = 0;
        std::vector<std::optional<platform::foundation::FoldedText>> titles;
        std::vector<std::optional<platform::foundation::FoldedText>> details;
        std::vector<std::optional<std::string>> ids;
        std::string orderTitle; // the sort whose numbers `numbers` keeps
        std::vector<std::optional<std::optional<double>>> numbers;
        // Every item's position in the order of `orderTitle`'s numbers, made once those are all
        // read; empty with `wholeOrderMade` where the numbers do not order the items strictly.
        bool wholeOrderMade = false;
        std::vector<std::size_t> wholeOrder;
    };
    mutable std::optional<SearchTexts> searchTexts_;
    // The kept values for `all` (the current items), emptied first when they are not current.
    SearchTexts& keptValues(const std::vector<LibraryItem>& all) const;
    // The kept whole order for `option` (made on first use), or null where it does not apply.
    const std::vector<std::size_t>* wholeOrder(const LibrarySortOption& option) const;
};

} // namespace marivolt
