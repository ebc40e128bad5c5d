#pragma once

// The library screen's own state and what its handlers do, apart from the views: the search text
// and the capability chips that narrow the section's items, the grid's column count and scroll
// target, the inspector's speed focus, and the wiring that keeps the view model, the inspector,
// the selection and quick look in step (a section switch clears the selection and the inspector;
// items that go leave the inspector; a remote item that got downloaded is shown as the local one;
// typing scrolls back to the first result). It also deletes a multi-selection after asking: one
// wallpaper after the other, each leaving the players only when its deletion succeeded.
//
// Made once per screen; the view reads it and calls its actions. Main thread only.

#include "Marivolt/BrowseScreen/SearchFieldModel.hpp"
#include "Marivolt/LibraryScreen/Screen/LibraryGridToolbarState.hpp"
#include "Marivolt/LibraryScreen/Screen/LibraryScreenRules.hpp"
#include "Marivolt/LibraryScreen/Screen/LibraryScreenServices.hpp"
#include "Marivolt/LibraryScreen/State/LibraryInspectorState.hpp"
#include "Marivolt/LibraryScreen/State/LibraryQuickLookState.hpp"
#include "Marivolt/LibraryScreen/State/LibrarySelectionState.hpp"
#include "Marivolt/LibraryScreen/State/LibraryViewModel.hpp"
#include "Platform/core/TaskHandle.hpp"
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

// One grid entry: the item under its identity.
struct LibraryGridEntry {
    std::string id;
    LibraryItem item;
    bool operator==(const LibraryGridEntry& other) const { return id == other.id && item == other.item; }
};

// What the grid's cells show of the screen's state (capabilities, selection, the quick-look
// dimming), read once for the whole grid: a cell looks its own id up in it.
struct LibraryCellInputs {
    std::map<std::string, SceneCapabilities> capabilities;
    LibrarySelectionState::Ids selectedIds;
    std::optional<std::string> quickLookId;

    SceneCapabilities capabilitiesOf(const std::string& id) const;
    bool isSelected(const std::string& id) const { return selectedIds.contains(id); }
    bool isInMultiSelection(const std::string& id) const { return selectedIds.size() >= 2 && isSelected(id); }
    double opacity(const std::string& id) const;
};

class LibraryScreenModel : public platform::reactive::ObservableObject,
                           public std::enable_shared_from_this<LibraryScreenModel> {
public:
    struct Parts {
        std::shared_ptr<LibraryViewModel> viewModel;
        std::shared_ptr<LibraryInspectorState> inspectorState;
        std::shared_ptr<LibrarySelectionState> selectionState;
        std::shared_ptr<LibraryQuickLookState> qlState;
    };
    // Null parts are made: the application's view model and inspector state, a new selection and
    // quick-look state.
    static std::shared_ptr<LibraryScreenModel> make(Parts parts, LibraryScreenServices services);
    ~LibraryScreenModel();
    LibraryScreenModel(const LibraryScreenModel&) = delete;
    LibraryScreenModel& operator=(const LibraryScreenModel&) = delete;

    static constexpr double inspectorWidth = 270;
    static constexpr double dimmedOpacity = 0.4;

    const std::shared_ptr<LibraryViewModel>& viewModel() const { return parts_.viewModel; }
    const std::shared_ptr<LibraryInspectorState>& inspectorState() const { return parts_.inspectorState; }
    const std::shared_ptr<LibrarySelectionState>& selectionState() const { return parts_.selectionState; }
    const std::shared_ptr<LibraryQuickLookState>& qlState() const { return parts_.qlState; }
    const std::shared_ptr<LibraryGridToolbarState>& gridLayout() const { return gridLayout_; }
    const LibraryScreenServices& services() const { return services_; }
    // The toolbar search field's state; its text and `searchText` follow each other.
    const std::shared_ptr<SearchFieldModel>& searchField() const { return searchField_; }

    platform::reactive::Published<std::string> searchText{*this, {}};
    platform::reactive::Published<SceneCapabilities> capabilityFilter{*this, {}};
    platform::reactive::Published<int> gridColumnCount{*this, 1};
    platform::reactive::Published<std::optional<std::string>> gridScrollTarget{*this, std::nullopt};
    platform::reactive::Published<bool> speedFocused{*this, false};
    // How many times the grid's scroll target was set (the same identifier again included): the
    // grid scrolls at each new count and the target stays set, so a key's scroll to its first
    // match writes nothing back to the screen once the grid scrolled.
    std::uint64_t gridScrollRequests() const { return gridScrollRequests_; }

    // Derived. The filtered and sorted items are kept with what they were derived from (the
    // search, the chips, the sort, the view model's content generation and the store's value
    // generation) and derived again when any of it moved on; MARIVOLT_NO_LIBRARY_FILTER_CACHE=1
    // derives them on every read.
    std::vector<LibraryItem> filteredItems() const;
    std::vector<LibraryItem> sortedItems() const;
    // The sorted items with their ids, each id as read once when the items were derived.
    // `willVisit` (when given) hears first how many items will be visited.
    void forEachSortedItem(const std::function<void(const std::string& id, const LibraryItem& item)>& visit,
                           const std::function<void(std::size_t count)>& willVisit = {}) const;
    // The same as the grid's entries, made once for each derivation: the grid's page shares the
    // list while the matches and their order stand.
    std::shared_ptr<const std::vector<LibraryGridEntry>> sortedEntries() const;
    bool hasActiveFilters() const;
    std::string sectionTitle() const;
    LibraryEmptyState emptyState() const;
    std::vector<LibraryCapabilityChip> capabilityChips() const;
    SceneCapabilities capabilities(const std::string& id) const;
    bool isSelected(const std::string& id) const;
    bool isInMultiSelection(const std::string& id) const;
    // 0.4 for every cell but the quick-look item's while quick look is open, else 1.
    double cellOpacity(const std::string& id) const;
    // The state behind the four above, for every cell at once.
    LibraryCellInputs cellInputs() const;

    // Actions.
    void toggleCapabilityFilter(SceneCapabilities capability);
    void emptyStateAction();
    // The grid's column count: logged and stored only when it changed.
    void reportColumnCount(int count);
    void tap(const LibraryItem& item, LibrarySelectionState::ClickModifier modifier);
    // The local entities of a multi-selection holding `id`, in the section's order; else none.
    std::vector<std::shared_ptr<Marivolt>> multiSelection(const std::string& id) const;
    // Asks "Delete %lld Marivolts?" for the selected local items and deletes them on "Delete".
    void confirmDeleteSelected();
    platform::core::Task<void> deleteMultiSelected(std::vector<std::string> ids,
                                                   std::optional<UserProfileAccountSession> session);
    // The task a confirmed deletion started, while it is kept.
    const std::optional<platform::core::TaskHandle<void>>& deletionTask() const { return deletionTask_; }
    void dismissQuickLook();
    // Asks the screen to inspect and show this item once the section holds it.
    void requestItem(std::string id);

    // The screen came on screen, or left it.
    void shown();
    void hidden();
    // Installs the arrow-key move over the current shown order.
    void configureQuickLookNavigation();

private:
    LibraryScreenModel(Parts parts, LibraryScreenServices services);
    static platform::core::Task<void> deleteOneAfterAnother(LibraryScreenServices services,
                                                            std::vector<std::string> ids,
                                                            std::optional<UserProfileAccountSession> session);
    void observe();
    void sectionOrSortMayHaveChanged();
    void itemsPublished(const std::vector<LibraryItem>& items);
    // Also hands out the first sorted item's id when asked (`firstIdOut`), filtered and sorted
    // once.
    void filteredItemsMayHaveChanged(std::optional<std::string>* firstIdOut = nullptr);
    // The arrow-key move over these items (the shown order).
    void configureQuickLookNavigation(std::vector<LibraryItem> sorted);
    void inspectorItemChanged(const std::optional<LibraryItem>& item);
    void applyRequestedItem();

    // The last filtered (and, once asked, sorted) items, their ids (read from the store once a
    // derivation), and what they were derived from.
    struct DerivedItems {
        std::uint64_t contentGeneration = 0;
        std::uint64_t valueGeneration = 0;
        std::string search;
        SceneCapabilities filter;
        std::string sortTitle;
        std::vector<LibraryItem> filtered;
        std::vector<std::string> filteredIds;
        std::vector<std::size_t> positions; // the filtered items' places in the view model's
        std::optional<std::vector<LibraryItem>> sorted;
        std::vector<std::string> sortedIds;
        mutable std::shared_ptr<const std::vector<LibraryGridEntry>> entries; // made when first asked for
    };
    // The kept items when they are current, else derived again (`withSorted`: sorted too).
    const DerivedItems& derivedItems(bool withSorted) const;

    Parts parts_;
    LibraryScreenServices services_;
    mutable std::optional<DerivedItems> derived_;
    // The derivations of the texts the current one extends, shortest first.
    mutable std::vector<DerivedItems> earlier_;
    std::shared_ptr<LibraryGridToolbarState> gridLayout_ = std::make_shared<LibraryGridToolbarState>();
    std::shared_ptr<SearchFieldModel> searchField_ = SearchFieldModel::make();
    platform::reactive::Cancellables cancellables_;
    LibrarySection lastSection_ = LibrarySection::all;
    std::string lastSortTitle_;
    std::optional<std::vector<std::string>> lastItemIds_;
    std::optional<std::vector<std::string>> lastFilteredIds_;
    std::optional<std::string> lastInspectedId_;
    bool checkQueued_ = false;
    std::uint64_t gridScrollRequests_ = 0;
    std::optional<std::string> requestedItem_;
    std::optional<platform::core::TaskHandle<void>> deletionTask_;
};

} // namespace marivolt
