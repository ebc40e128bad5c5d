/*
 * Derives what the library grid shows from the view model's items, the search text, the capability
 * chips and the sort, and keeps the selection, inspector, quick look and scroll target in step
 * with it. make() fills in absent parts and then calls observe(), whose subscriptions drive
 * everything after that. Reads of the filtered or sorted items go through derivedItems(), a cache
 * that checks its inputs at each call. Changes of items, capabilities, chips or search end in
 * filteredItemsMayHaveChanged(), while section and sort are looked at one turn of the main
 * executor later. Keyboard navigation works on a copied snapshot, so it is configured again
 * whenever its inputs change.
 */
#include "Marivolt/LibraryScreen/Screen/LibraryScreenModel.hpp"

#include "Marivolt/Shell/Router.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/store/ManagedObject.hpp"
#include "Platform/ui/Alert.hpp"

#include <algorithm>
#include <set>

namespace marivolt {

namespace core = platform::core;

namespace {

constexpr const char* logFile = "LibraryView";

// Keeps order and duplicates, so the id at an index belongs to the item at that index, and
// comparing two results notices a changed order as well as an added or removed item.
std::vector<std::string> idsOf(const std::vector<LibraryItem>& items) {
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const auto& item : items)
        ids.push_back(item.id());
    return ids;
}

// Rethrows the error to sort it by type. The LocalizedError handler stands first, so its text wins
// even for an error that is also a std::exception. The pointer must not be null, since rethrowing
// a null one is undefined.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const pelwarn::LocalizedError& failure) {
        return failure.localizedDescription();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

// Parts the caller leaves out are created here, which is why the rest of the class uses these four
// pointers without testing them. Parts the caller does pass in are shared with it and can outlive
// the model.
std::shared_ptr<LibraryScreenModel> LibraryScreenModel::make(Parts parts, LibraryScreenServices services) {
    if (!parts.viewModel)
        parts.viewModel = LibraryViewModel::make();
    if (!parts.inspectorState)
        parts.inspectorState = std::make_shared<LibraryInspectorState>();
    if (!parts.selectionState)
        parts.selectionState = std::make_shared<LibrarySelectionState>();
    if (!parts.qlState)
        parts.qlState = LibraryQuickLookState::make();
    auto model =
        std::shared_ptr<LibraryScreenModel>(new LibraryScreenModel(std::move(parts), std::move(services)));
    // Only now does a shared_ptr own the model. In the constructor weak_from_this() would still be
    // empty, and every subscription would hold a pointer that never locks.
    model->observe();
    return model;
}

// Takes the present section and sort as the baseline, so the first queued check does not mistake
// them for a change. The body reads parts_, because the parameter has been moved from by then.
LibraryScreenModel::LibraryScreenModel(Parts parts, LibraryScreenServices services)
    : parts_(std::move(parts)), services_(std::move(services)) {
    lastSection_ = parts_.viewModel->selectedSection();
    lastSortTitle_ = parts_.viewModel->selectedSort().title;
}

// The quick look state may live on with the caller. Its navigation closure holds the inspector and
// selection states strongly, so it is taken out here rather than left to act for a screen that is
// gone.
LibraryScreenModel::~LibraryScreenModel() {
    parts_.qlState->stopMonitoring();
    parts_.qlState->onNavigate = nullptr;
}

// ---- Derived values ----

namespace {

// The switch is read once, at the first call, and holds for the whole process; changing the
// environment afterwards has no effect.
bool filterCacheDisabled() {
    static const bool disabled = platform::foundation::environmentSwitch("MARIVOLT_NO_LIBRARY_FILTER_CACHE");
    return disabled;
}

// MARIVOLT_LIBRARY_NO_EARLIER_DERIVATIONS=1 derives a text taken back again, as before.
bool keepsEarlierDerivations() {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_LIBRARY_NO_EARLIER_DERIVATIONS");
    // Without the main cache there is nothing to keep earlier results for, so turning that off
    // turns this off too.
    return !off && !filterCacheDisabled();
}

} // namespace

// Returns the filtered items and, when asked, the sorted ones, deriving only what is not current.
// The reference points into the cache: a later call that finds other inputs replaces what it
// refers to, so a caller that sets off changes needs a copy of its own. With withSorted false,
// `sorted` may be empty.
const LibraryScreenModel::DerivedItems& LibraryScreenModel::derivedItems(bool withSorted) const {
    const auto& vm = *parts_.viewModel;
    const auto sort = vm.selectedSort();
    // The search's matching and the title sort read the items' values from the store (a fault
    // read on the way moves the store's number on), so the number is taken after deriving; any
    // later change of a value moves it again.
    const bool current = !filterCacheDisabled() && derived_ &&
                         derived_->contentGeneration == vm.contentGeneration() &&
                         derived_->valueGeneration == platform::store::valueGeneration() &&
                         derived_->search == searchText.get() && derived_->filter == capabilityFilter.get() &&
                         derived_->sortTitle == sort.title;
    if (!current && !keepsEarlierDerivations())
        derived_.reset();
    if (!current && keepsEarlierDerivations()) {
        // The derivations of the texts the new one extends are kept (those of "", "c" and "ca"
        // while "caf" is shown), so that a key taken back finds its matches, their order and the
        // grid's entries as they were: the same inputs give the same items. Any other, and any
        // derived from other items, values, chips or sort, is let go.
        const std::string& search = searchText.get();
        // The search text is left out on purpose: it is judged apart, since an earlier derivation
        // may differ in it and still be worth keeping.
        auto sameInputs = [&](const DerivedItems& d) {
            return d.contentGeneration == vm.contentGeneration() &&
                   d.valueGeneration == platform::store::valueGeneration() && d.filter == capabilityFilter.get() &&
                   d.sortTitle == sort.title;
        };
        if (derived_) {
            // The outgoing derivation joins the candidates first. Going from "ca" to "caf" this
            // keeps "ca" as a prefix; going back from "caf" to "ca" it lets "caf" go, as "ca" does
            // not start with it.
            earlier_.push_back(std::move(*derived_));
            derived_.reset();
        }
        std::vector<DerivedItems> extended;
        for (auto& d : earlier_) {
            if (!sameInputs(d))
                continue;
            // An exact match becomes current again together with its sorted items and grid
            // entries, if it had them, so neither the filter nor the sort runs.
            if (d.search == search)
                derived_ = std::move(d);
            else if (search.starts_with(d.search))
                extended.push_back(std::move(d));
        }
        // Shortest first; a long text typed key by key keeps the longest few.
        std::stable_sort(extended.begin(), extended.end(), [](const DerivedItems& a, const DerivedItems& b) {
            return a.search.size() < b.search.size();
        });
        constexpr std::size_t kept = 8;
        // A text of ten letters typed one by one has ten shorter texts, of length 0 to 9. Those of
        // length 2 to 9 remain, so deleting back to a single letter derives anew.
        if (extended.size() > kept)
            extended.erase(extended.begin(), extended.end() - kept);
        earlier_ = std::move(extended);
    }
    if (!derived_) {
        DerivedItems fresh;
        // Taken before deriving, unlike the value number below: should the content move on
        // meanwhile, this older number no longer matches and the next call derives again.
        fresh.contentGeneration = vm.contentGeneration();
        fresh.search = searchText.get();
        fresh.filter = capabilityFilter.get();
        fresh.sortTitle = sort.title;
        if (LibraryViewModel::keepsIds()) {
            // The matches' ids (and below, their dates) as the view model keeps them beside the
            // search texts: read from the store once, not at each keystroke.
            const auto all = vm.sharedItems();
            // Without chips the capabilities are not looked at, so they are not fetched either.
            const auto capabilities = fresh.filter.isEmpty() ? LibraryViewModel::Capabilities() : vm.capabilities();
            if (LibraryViewModel::derivesAsBefore()) {
                // `filtered`, `filteredIds` and `positions` grow together: one index means the
                // same item in all three, and the sort below relies on that.
                for (const auto position : vm.matchingPositions(fresh.search)) {
                    const std::string& id = vm.idAt(position);
                    if (!fresh.filter.isEmpty()) {
                        auto found = capabilities.find(id);
                        if (found == capabilities.end() || !found->second.contains(fresh.filter))
                            continue;
                    }
                    fresh.filtered.push_back((*all)[position]);
                    fresh.filteredIds.push_back(id);
                    fresh.positions.push_back(position);
                }
            } else {
                // The matches' ids in one pass over the kept values; without chips every match stays.
                auto positions = vm.matchingPositions(fresh.search);
                auto ids = vm.idsAt(positions);
                // Without chips the ids and positions can be taken over whole. They are moved only
                // after the loop has read the positions.
                if (fresh.filter.isEmpty()) {
                    fresh.filtered.reserve(positions.size());
                    for (const auto position : positions)
                        fresh.filtered.push_back((*all)[position]);
                    fresh.filteredIds = std::move(ids);
                    fresh.positions = std::move(positions);
                } else {
                    for (std::size_t i = 0; i < positions.size(); ++i) {
                        auto found = capabilities.find(ids[i]);
                        // With chips chosen, an item that has no entry among the capabilities is
                        // left out, just like one whose entry does not contain the filter.
                        if (found == capabilities.end() || !found->second.contains(fresh.filter))
                            continue;
                        fresh.filtered.push_back((*all)[positions[i]]);
                        // The lookup above has already read this id and no later pass returns to
                        // it, so it can be moved out.
                        fresh.filteredIds.push_back(std::move(ids[i]));
                        fresh.positions.push_back(positions[i]);
                    }
                }
            }
        } else {
            // This branch leaves `positions` empty; the sort below asks keepsIds() too and then
            // works from the filtered items instead.
            fresh.filtered =
                libraryItemsWithCapabilities(vm.items(fresh.search), vm.capabilities(), fresh.filter);
            fresh.filteredIds = idsOf(fresh.filtered);
        }
        fresh.valueGeneration = platform::store::valueGeneration();
        derived_ = std::move(fresh);
    }
    // A sort that read a fault moved the number on: the next read derives both again.
    if (withSorted && !derived_->sorted) {
        const auto order = LibraryViewModel::keepsIds() ? vm.sortedOrderAt(derived_->positions, sort)
                                                        : LibraryViewModel::sortedOrder(derived_->filtered, sort);
        std::vector<LibraryItem> sorted;
        sorted.reserve(order.size());
        derived_->sortedIds.clear();
        derived_->sortedIds.reserve(order.size());
        for (const auto index : order) {
            // `order` holds indexes into the filtered items: an order of 2, 0, 1 puts the third
            // match first. Taking the id by the same index keeps sortedIds parallel to the sorted
            // items.
            sorted.push_back(derived_->filtered[index]);
            derived_->sortedIds.push_back(derived_->filteredIds[index]);
        }
        derived_->sorted = std::move(sorted);
        // Grid entries are built from the sorted items, so any built earlier no longer belong to
        // them.
        derived_->entries.reset();
    }
    return *derived_;
}

// A copy, in the view model's order rather than the sorted one; it stays valid whatever the cache
// does next.
std::vector<LibraryItem> LibraryScreenModel::filteredItems() const {
    return derivedItems(false).filtered;
}

std::vector<LibraryItem> LibraryScreenModel::sortedItems() const {
    // derivedItems(true) has filled `sorted` by the time it returns, even if only with an empty
    // list, so the dereference needs no test.
    return *derivedItems(true).sorted;
}

// Walks the sorted items without copying them. willVisit hears the count first, also when it is
// zero, so a caller can reserve room. The visitor must not change the search, chips, sort or
// items, because the loop reads straight from the cache.
void LibraryScreenModel::forEachSortedItem(
    const std::function<void(const std::string& id, const LibraryItem& item)>& visit,
    const std::function<void(std::size_t count)>& willVisit) const {
    const auto& derived = derivedItems(true);
    if (willVisit)
        willVisit(derived.sortedIds.size());
    for (std::size_t i = 0; i < derived.sortedIds.size(); ++i)
        visit(derived.sortedIds[i], (*derived.sorted)[i]);
}

// Built at the first request and kept with the derivation, so callers share one list and get the
// same pointer while that derivation lasts. A later derivation makes a new list; whoever still
// holds the old one keeps it unchanged.
std::shared_ptr<const std::vector<LibraryGridEntry>> LibraryScreenModel::sortedEntries() const {
    const auto& derived = derivedItems(true);
    if (!derived.entries) {
        auto entries = std::make_shared<std::vector<LibraryGridEntry>>();
        entries->reserve(derived.sortedIds.size());
        for (std::size_t i = 0; i < derived.sortedIds.size(); ++i)
            entries->push_back({derived.sortedIds[i], (*derived.sorted)[i]});
        derived.entries = std::move(entries);
    }
    return derived.entries;
}

bool LibraryScreenModel::hasActiveFilters() const {
    return libraryHasActiveFilters(searchText.get(), capabilityFilter.get());
}

std::string LibraryScreenModel::sectionTitle() const {
    return librarySectionTitle(parts_.viewModel->selectedSection());
}

LibraryEmptyState LibraryScreenModel::emptyState() const {
    return libraryEmptyState(searchText.get(), capabilityFilter.get(), parts_.viewModel->selectedSection());
}

// Works from the view model's capabilities as a whole, not from those of the filtered items.
std::vector<LibraryCapabilityChip> LibraryScreenModel::capabilityChips() const {
    return libraryCapabilityChips(parts_.viewModel->capabilities(), capabilityFilter.get());
}

// An id without an entry gives the empty set, so a cell can be built before its capabilities are
// known.
SceneCapabilities LibraryCellInputs::capabilitiesOf(const std::string& id) const {
    auto found = capabilities.find(id);
    return found == capabilities.end() ? SceneCapabilities() : found->second;
}

// Cells are dimmed only while quick look shows an item: with "a" shown, "a" stays at 1.0 and "b"
// gets dimmedOpacity.
double LibraryCellInputs::opacity(const std::string& id) const {
    if (!quickLookId)
        return 1.0;
    return *quickLookId == id ? 1.0 : LibraryScreenModel::dimmedOpacity;
}

// Gathers what the cells depend on in one go, so a pass over the grid can answer for each cell
// without asking the parts again. It is a snapshot and does not follow later changes.
LibraryCellInputs LibraryScreenModel::cellInputs() const {
    LibraryCellInputs inputs;
    inputs.capabilities = parts_.viewModel->capabilities();
    inputs.selectedIds = parts_.selectionState->selectedIds();
    if (auto shown = parts_.qlState->item())
        inputs.quickLookId = shown->id();
    return inputs;
}

// This and the other questions about a single cell below fill only the field they need and ask
// LibraryCellInputs, so one cell and a whole grid pass follow the same rule.
SceneCapabilities LibraryScreenModel::capabilities(const std::string& id) const {
    LibraryCellInputs inputs;
    inputs.capabilities = parts_.viewModel->capabilities();
    return inputs.capabilitiesOf(id);
}

bool LibraryScreenModel::isSelected(const std::string& id) const {
    return parts_.selectionState->selectedIds().contains(id);
}

bool LibraryScreenModel::isInMultiSelection(const std::string& id) const {
    LibraryCellInputs inputs;
    inputs.selectedIds = parts_.selectionState->selectedIds();
    return inputs.isInMultiSelection(id);
}

double LibraryScreenModel::cellOpacity(const std::string& id) const {
    LibraryCellInputs inputs;
    if (auto shown = parts_.qlState->item())
        inputs.quickLookId = shown->id();
    return inputs.opacity(id);
}

// ---- Actions ----

void LibraryScreenModel::toggleCapabilityFilter(SceneCapabilities capability) {
    auto filter = capabilityFilter.get();
    if (filter.contains(capability))
        filter.remove(capability);
    else
        filter.insert(capability);
    // Changed on a copy and written back once, because the write is what notifies the subscriber
    // that filters the items again.
    capabilityFilter = filter;
}

void LibraryScreenModel::emptyStateAction() {
    // With a search or chips set, the button clears both and stays on the screen; only a library
    // that is empty without them leads to the browser. The cleared text reaches the toolbar's
    // field through the subscription in observe().
    if (hasActiveFilters()) {
        searchText = std::string();
        capabilityFilter = SceneCapabilities();
        return;
    }
    if (services_.router)
        services_.router->navigate(BrowserRoute::browse());
}

void LibraryScreenModel::reportColumnCount(int count) {
    const int old = gridColumnCount.get();
    // An unchanged count stops here, before the log line and the copying of the sorted items for
    // navigation.
    if (count == old)
        return;
    pelwarn::AppLogger::info("[LibraryLayout] columnCount " + std::to_string(old) + "->" +
                                 std::to_string(count) +
                                 " section=" + librarySectionLogName(parts_.viewModel->selectedSection()) +
                                 " total=" + std::to_string(parts_.viewModel->items().size()) +
                                 " filtered=" + std::to_string(filteredItems().size()),
                             logFile, "baseGridView", __LINE__);
    // Has to be written before the navigation is configured, which copies the count from here.
    gridColumnCount = count;
    configureQuickLookNavigation();
}

void LibraryScreenModel::tap(const LibraryItem& item, LibrarySelectionState::ClickModifier modifier) {
    LibrarySelectionState::click(item, modifier, sortedItems(), parts_.viewModel->selectedSection(),
                                 *parts_.selectionState, *parts_.inspectorState);
}

// Empty unless the cell itself belongs to a selection of two or more: with only "a" selected, or
// with "a" and "b" selected and "c" asked for, nothing is returned. Remote items are skipped, so
// the result can be shorter than the selection.
std::vector<std::shared_ptr<Marivolt>> LibraryScreenModel::multiSelection(const std::string& id) const {
    const auto selected = parts_.selectionState->selectedIds();
    if (selected.size() < 2 || !selected.contains(id))
        return {};
    std::vector<std::shared_ptr<Marivolt>> entities;
    for (const auto& item : parts_.viewModel->items())
        if (item.isLocal() && selected.contains(item.id()))
            entities.push_back(item.marivolt());
    return entities;
}

// Asks before deleting the selected local items that pass the current filter. The ids are fixed
// when the question is put, so the number in the alert is the number handed to the deletion, even
// if the selection changes while the alert is open.
void LibraryScreenModel::confirmDeleteSelected() {
    const auto selected = parts_.selectionState->selectedIds();
    std::vector<std::string> ids;
    for (const auto& item : filteredItems())
        if (item.isLocal() && selected.contains(item.id()))
            ids.push_back(item.id());
    if (ids.empty())
        return;
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->alertStyle = platform::ui::Alert::Style::warning;
    alert->messageText = libraryLocalizedCount("Delete %lld Marivolts?", static_cast<long long>(ids.size()));
    alert->informativeText = libraryLocalized("This action cannot be undone.");
    // The order of the buttons matters: the handler below takes the first button as consent and
    // any other answer as a refusal.
    alert->addButton(libraryLocalized("Delete"));
    alert->addButton(libraryLocalized("Cancel"));
    // The open alert must not keep the screen's model alive; if the model is gone when the answer
    // comes, nothing is deleted.
    std::weak_ptr<LibraryScreenModel> weak = weak_from_this();
    auto answered = [weak, ids](long response) {
        auto self = weak.lock();
        if (!self || response != platform::ui::ModalResponse::firstButton)
            return;
        // The selection is emptied before the deletion starts, so it does not go on naming items
        // that are about to disappear.
        self->parts_.selectionState->setSelectedIds({});
        self->parts_.selectionState->setAnchorId(std::nullopt);
        std::optional<UserProfileAccountSession> session;
        // Asked for at the moment of the answer, not when the alert opened, so the deletion uses
        // the account signed in by then.
        if (self->services_.accountSession)
            session = self->services_.accountSession();
        self->deletionTask_ = core::spawnOnMain(self->deleteMultiSelected(ids, session));
    };
    if (services_.showAlert)
        services_.showAlert(std::move(alert), std::move(answered));
}

// Not a coroutine itself: it passes on the task of the loop below, which touches no member of the
// model.
core::Task<void> LibraryScreenModel::deleteMultiSelected(std::vector<std::string> ids,
                                                         std::optional<UserProfileAccountSession> session) {
    // The loop holds its own copy of the services, so it runs on even if the screen goes away.
    return deleteOneAfterAnother(services_, std::move(ids), std::move(session));
}

// The parameters are taken by value because the coroutine's frame has to own them across each
// suspension. Items are deleted strictly in turn, and a failure is logged and shown without
// stopping the ones after it.
core::Task<void> LibraryScreenModel::deleteOneAfterAnother(LibraryScreenServices services,
                                                           std::vector<std::string> ids,
                                                           std::optional<UserProfileAccountSession> session) {
    for (const auto& id : ids) {
        std::exception_ptr failure;
        try {
            if (services.deleteFromLibrary)
                co_await services.deleteFromLibrary(id, session);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            // Players let go of an item only once its deletion has gone through; after a failure
            // it stays with them.
            if (services.removeFromPlayers)
                services.removeFromPlayers(id);
            continue;
        }
        const std::string description = describe(failure);
        pelwarn::AppLogger::error("Failed to delete selected library item " + id + ": " + description,
                                  logFile, "deleteMultiSelected()", __LINE__);
        if (services.showAlert) {
            auto alert = std::make_shared<platform::ui::Alert>();
            alert->alertStyle = platform::ui::Alert::Style::warning;
            alert->messageText = description;
            // There is nothing to decide here, so the alert gets an empty answer handler.
            services.showAlert(std::move(alert), {});
        }
    }
}

void LibraryScreenModel::dismissQuickLook() {
    parts_.qlState->close();
}

// A newer request replaces one still waiting. If the item is not in the grid yet, the request
// stays and is tried again whenever the view model publishes items.
void LibraryScreenModel::requestItem(std::string id) {
    requestedItem_ = std::move(id);
    applyRequestedItem();
}

void LibraryScreenModel::applyRequestedItem() {
    if (!requestedItem_)
        return;
    // Runs over a copy, so `item` stays valid while the selection calls below notify subscribers,
    // who may derive the items again.
    for (const auto& item : sortedItems()) {
        if (item.id() != *requestedItem_)
            continue;
        // Cleared before anything is told, so a nested call sees no request and the item is
        // selected only once.
        requestedItem_.reset();
        parts_.selectionState->select(item.id());
        parts_.inspectorState->select(item, parts_.viewModel->selectedSection());
        gridScrollTarget = item.id();
        return;
    }
}

// ---- Lifecycle ----

void LibraryScreenModel::shown() {
    // Navigation is set up before monitoring starts, so the first key already meets the current
    // items and column count.
    configureQuickLookNavigation();
    parts_.qlState->startMonitoring();
}

// Closes the inspector and quick look and stops monitoring, but keeps the subscriptions, the
// selected ids and the filter, so that shown() can bring the same model back.
void LibraryScreenModel::hidden() {
    speedFocused = false;
    parts_.inspectorState->setItem(std::nullopt);
    parts_.qlState->inspectorOwnsKeys = false;
    parts_.qlState->setItem(std::nullopt);
    parts_.qlState->stopMonitoring();
}

void LibraryScreenModel::configureQuickLookNavigation() {
    configureQuickLookNavigation(sortedItems());
}

// Everything copied into `navigation` is frozen: items, section and column count. A change of any
// of them needs a new call, or the arrow keys would move through the old order or by the old row
// length.
void LibraryScreenModel::configureQuickLookNavigation(std::vector<LibraryItem> sorted) {
    LibraryKeyboardNavigation navigation;
    navigation.items = std::move(sorted);
    navigation.section = parts_.viewModel->selectedSection();
    navigation.columnCount = gridColumnCount.get();
    navigation.inspector = parts_.inspectorState;
    navigation.selection = parts_.selectionState;
    // The closure ends up inside the quick look state itself, so a strong pointer here would form
    // a cycle and neither would be released.
    std::weak_ptr<LibraryQuickLookState> ql = parts_.qlState;
    navigation.scrollTo = [ql](const std::string& id) {
        if (auto state = ql.lock())
            state->setScrollTargetId(id);
    };
    if (LibraryViewModel::derivesAsBefore()) {
        parts_.qlState->onNavigate = [navigation](std::int64_t step, bool extending) {
            navigation.moveSelection(step, extending);
        };
        return;
    }
    // Held once: a copy of the closure does not copy every item again.
    auto shared = std::make_shared<const LibraryKeyboardNavigation>(std::move(navigation));
    parts_.qlState->onNavigate = [shared](std::int64_t step, bool extending) {
        shared->moveSelection(step, extending);
    };
}

// ---- Change handlers ----

void LibraryScreenModel::observe() {
    // The model owns the subscriptions through cancellables_, so the handlers hold it weakly; a
    // strong pointer would keep it alive for good. Where dropFirst() is absent below, the first
    // value sent is handled like any later one.
    std::weak_ptr<LibraryScreenModel> weak = weak_from_this();
    auto& vm = *parts_.viewModel;
    // The screen draws from all of its parts: a change of any is a change of the screen.
    auto forward = [weak](const platform::reactive::Void&) {
        if (auto self = weak.lock())
            self->objectWillChange.send(platform::reactive::Void{});
    };
    vm.objectWillChange.sink(forward).store(cancellables_);
    parts_.inspectorState->objectWillChange.sink(forward).store(cancellables_);
    parts_.selectionState->objectWillChange.sink(forward).store(cancellables_);
    parts_.qlState->objectWillChange.sink(forward).store(cancellables_);
    gridLayout_->objectWillChange.sink(forward).store(cancellables_);
    // The toolbar's search field writes the search text; clearing the search clears the field.
    searchField_->string.publisher()
        .dropFirst()
        .sink([weak](const std::string& text) {
            auto self = weak.lock();
            if (self && self->searchText.get() != text)
                self->searchText = text;
        })
        .store(cancellables_);
    // The comparisons in these two handlers end the round trip: "caf" typed in the field sets the
    // search text, whose notice comes back here and finds the field already holding "caf".
    searchText.publisher()
        .dropFirst()
        .sink([weak](const std::string& text) {
            auto self = weak.lock();
            if (self && self->searchField_->string.get() != text)
                self->searchField_->string = text;
        })
        .store(cancellables_);
    // The section and the sort have no publisher of their own: the model's change notice (sent
    // before the change) queues a look at them for after it.
    vm.objectWillChange
        .sink([weak](const platform::reactive::Void&) {
            auto self = weak.lock();
            // One look is enough for any number of notices: three sent before the executor's next
            // turn still post a single check.
            if (!self || self->checkQueued_)
                return;
            self->checkQueued_ = true;
            core::MainExecutor::shared().post([weak] {
                if (auto self = weak.lock()) {
                    // Lowered before the check runs, so a change that the check itself causes can
                    // queue another look.
                    self->checkQueued_ = false;
                    self->sectionOrSortMayHaveChanged();
                }
            });
        })
        .store(cancellables_);
    vm.itemsPublisher()
        .sink([weak](const std::vector<LibraryItem>& items) {
            if (auto self = weak.lock())
                self->itemsPublished(items);
        })
        .store(cancellables_);
    vm.capabilitiesPublisher()
        .dropFirst()
        .sink([weak](const LibraryViewModel::Capabilities&) {
            if (auto self = weak.lock())
                self->filteredItemsMayHaveChanged();
        })
        .store(cancellables_);
    capabilityFilter.publisher()
        .dropFirst()
        .sink([weak](const SceneCapabilities&) {
            if (auto self = weak.lock())
                self->filteredItemsMayHaveChanged();
        })
        .store(cancellables_);
    searchText.publisher()
        .dropFirst()
        .sink([weak](const std::string&) {
            auto self = weak.lock();
            if (!self)
                return;
            // Typing takes the grid back to its first result. The items are filtered and sorted
            // once for both.
            std::optional<std::string> first;
            // `first` is filled even when the matches stay the same, so each change of the text
            // scrolls to the top. Without matches it is empty, and so is the target.
            self->filteredItemsMayHaveChanged(&first);
            self->gridScrollTarget = first;
        })
        .store(cancellables_);
    // Every write of the target is a request, whoever wrote it.
    gridScrollTarget.publisher()
        .dropFirst()
        .sink([weak](const std::optional<std::string>&) {
            // Counting tells apart two requests for the same id, which the target's value alone
            // would not show.
            if (auto self = weak.lock())
                ++self->gridScrollRequests_;
        })
        .store(cancellables_);
    parts_.qlState->objectWillChange
        .sink([weak](const platform::reactive::Void&) {
            // The notice comes before the change, so the target is read in a later turn, when it
            // has its new value.
            core::MainExecutor::shared().post([weak] {
                auto self = weak.lock();
                if (!self)
                    return;
                if (auto target = self->parts_.qlState->scrollTargetId(); target) {
                    // Taken out before it is passed on, so one request scrolls once; a further
                    // look finds no target and does nothing.
                    self->parts_.qlState->setScrollTargetId(std::nullopt);
                    self->gridScrollTarget = target;
                }
            });
        })
        .store(cancellables_);
    parts_.inspectorState->itemPublisher()
        .sink([weak](const std::optional<LibraryItem>& item) {
            if (auto self = weak.lock())
                self->inspectorItemChanged(item);
        })
        .store(cancellables_);
    speedFocused.publisher()
        .sink([weak](const bool& focused) {
            if (auto self = weak.lock())
                self->parts_.qlState->inspectorOwnsKeys = focused;
        })
        .store(cancellables_);
}

void LibraryScreenModel::sectionOrSortMayHaveChanged() {
    auto& vm = *parts_.viewModel;
    const auto section = vm.selectedSection();
    const auto sortTitle = vm.selectedSort().title;
    const bool sectionChanged = section != lastSection_;
    const bool sortChanged = sortTitle != lastSortTitle_;
    // Remembered before anything is told, so a nested call compares against the new values and
    // does not repeat the work.
    lastSection_ = section;
    lastSortTitle_ = sortTitle;
    if (sectionChanged) {
        pelwarn::AppLogger::info(
            "[LibraryLayout] sectionChange section=" + librarySectionLogName(section) +
                " selectedCount=" + std::to_string(parts_.selectionState->selectedIds().size()),
            logFile, "baseGridView", __LINE__);
        // The selection belongs to the section being left, so the ids and the anchor are dropped
        // with it.
        parts_.inspectorState->switchSection();
        parts_.selectionState->setSelectedIds({});
        parts_.selectionState->setAnchorId(std::nullopt);
    }
    // The navigation snapshot holds the section and the sorted order, so either change makes it
    // out of date. Most notices change neither and end here.
    if (sectionChanged || sortChanged)
        configureQuickLookNavigation();
}

// The steps build on each other: the inspector is settled first, then the section's remembered
// item, then the filtered items, and a waiting request comes last.
void LibraryScreenModel::itemsPublished(const std::vector<LibraryItem>& items) {
    // The inspector follows the items: a shown item that went is cleared, a shown remote item
    // that is now downloaded is shown as the local wallpaper.
    if (auto shown = parts_.inspectorState->item()) {
        const std::string id = shown->id();
        const LibraryItem* found = nullptr;
        for (const auto& item : items)
            if (item.id() == id) {
                found = &item;
                break;
            }
        if (!found) {
            pelwarn::AppLogger::info("[LibraryLayout] clearInspectorMissing id=" + id +
                                         " total=" + std::to_string(items.size()),
                                     logFile, "baseGridView", __LINE__);
            parts_.inspectorState->setItem(std::nullopt);
        } else if (!shown->isLocal() && found->isLocal()) {
            pelwarn::AppLogger::info("[LibraryLayout] inspectorRemoteToLocal id=" + id +
                                         " total=" + std::to_string(items.size()),
                                     logFile, "baseGridView", __LINE__);
            parts_.inspectorState->setItem(*found);
        }
    }
    auto ids = idsOf(items);
    // Skips the check of the remembered item when ids and order are as before. The steps after it
    // run regardless, since a changed value can alter what matches the search while the ids stay
    // the same.
    if (ids != lastItemIds_) {
        lastItemIds_ = ids;
        // A remembered item of this section that is gone is forgotten.
        const auto section = parts_.viewModel->selectedSection();
        if (auto remembered = parts_.inspectorState->selectedId(section)) {
            const std::set<std::string> present(ids.begin(), ids.end());
            if (!present.contains(*remembered)) {
                auto all = parts_.inspectorState->selectedItemIdsBySection();
                // Only this section's entry goes; what other sections remember cannot be judged
                // from these items.
                all.erase(std::string(library_section::rawValue(section)));
                parts_.inspectorState->setSelectedItemIdsBySection(all);
            }
        }
    }
    filteredItemsMayHaveChanged();
    // Comes after the pruning, so a requested item that has just arrived is selected on top of a
    // settled state and is not pruned straight away.
    applyRequestedItem();
}

// Brings the selection, inspector, quick look and navigation in line with the filtered items, and
// does nothing more if their ids are the same in the same order. firstIdOut, if given, is set on
// each way out: to the first sorted id, or to none when nothing matches.
void LibraryScreenModel::filteredItemsMayHaveChanged(std::optional<std::string>* firstIdOut) {
    // Pruning the selection and reconciling the inspector change none of what the filter and the
    // sort read, so the items sorted here stay the section's sorted items.
    auto firstSortedId = [&]() -> std::optional<std::string> {
        const auto& ids = derivedItems(true).sortedIds;
        return ids.empty() ? std::nullopt : std::optional<std::string>(ids.front());
    };
    // Compared where they are kept, copied only when they changed (what is told below may derive
    // the items again, so the ids pruned to are a copy of their own).
    if (!LibraryViewModel::derivesAsBefore() && derivedItems(false).filteredIds == lastFilteredIds_) {
        if (firstIdOut)
            *firstIdOut = firstSortedId();
        return;
    }
    auto ids = derivedItems(false).filteredIds;
    if (ids == lastFilteredIds_) {
        if (firstIdOut)
            *firstIdOut = firstSortedId();
        return;
    }
    parts_.selectionState->pruneToIds(ids);
    parts_.inspectorState->reconcileIds(ids, parts_.viewModel->selectedSection());
    // Moved only now, after the selection and the inspector have both read the list.
    lastFilteredIds_ = std::move(ids);
    // If the inspector was left without an item, quick look has nothing to show either and lets go
    // of its own.
    if (!parts_.inspectorState->item()) {
        parts_.qlState->selectedItem.reset();
        parts_.qlState->setItem(std::nullopt);
    }
    if (firstIdOut)
        *firstIdOut = firstSortedId();
    configureQuickLookNavigation(sortedItems());
}

void LibraryScreenModel::inspectorItemChanged(const std::optional<LibraryItem>& item) {
    std::optional<std::string> id;
    if (item)
        id = item->id();
    // Compared by id, so a fresh value of the item already inspected does not take the focus from
    // the speed control.
    if (id == lastInspectedId_)
        return;
    lastInspectedId_ = id;
    speedFocused = false;
    parts_.qlState->selectedItem = item;
    // An open quick look follows the inspector to the next item, or closes when there is none. A
    // closed one stays closed and only remembers the item for later.
    if (parts_.qlState->item())
        parts_.qlState->setItem(item);
}

} // namespace marivolt
