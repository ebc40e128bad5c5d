/*
 * Keeps the item the inspector shows and a map from section name to selected id, and writes the
 * whole map to the preferences after each change to it. Selecting fills both; switching sections
 * clears only the item, so the remembered id can still be asked for. Reconciling drops either one
 * when its id is no longer among those given.
 */
#include "Marivolt/LibraryScreen/State/LibraryInspectorState.hpp"

#include "Marivolt/Shell/AppPreferences.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <algorithm>
#include <set>

namespace marivolt {

// The map is initialised from preferences_, which works because that member is declared first.
// Only a reference is kept, so preferences passed in must outlive this object.
LibraryInspectorState::LibraryInspectorState(AppPreferences* preferences)
    : preferences_(preferences ? *preferences : AppPreferences::shared()),
      selectedItemIdsBySection_(*this, preferences_.librarySelectedItemIdsBySection().get()) {}

void LibraryInspectorState::setSelectedItemIdsBySection(IdsBySection ids) {
    selectedItemIdsBySection_ = ids;
    persistSelection();
}

std::optional<std::string> LibraryInspectorState::selectedId(LibrarySection section) const {
    auto ids = selectedItemIdsBySection_.get();
    auto it = ids.find(std::string(library_section::rawValue(section)));
    if (it == ids.end())
        return std::nullopt;
    return it->second;
}

void LibraryInspectorState::select(const LibraryItem& item, LibrarySection section) {
    const std::string name(library_section::rawValue(section));
    pelwarn::AppLogger::info("[LibrarySelection] select section=" + name + " " + item.logDescription());
    item_ = item;
    auto ids = selectedItemIdsBySection_.get();
    ids[name] = item.id();
    selectedItemIdsBySection_ = ids;
    persistSelection();
}

void LibraryInspectorState::switchSection() {
    auto current = item_.get();
    pelwarn::AppLogger::info("[LibrarySelection] switchSection clearInspector previous=" +
                             (current ? current->logDescription() : std::string("nil")));
    item_ = std::nullopt;
}

void LibraryInspectorState::reconcile(const std::vector<LibraryItem>& items, LibrarySection section) {
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const auto& item : items)
        ids.push_back(item.id());
    reconcileIds(ids, section);
}

// The two checks are independent. With present ids a and b, a remembered c is erased and stored
// while a shown item a stays. An empty list drops both the section's entry and the item, whichever
// section that item was selected in.
void LibraryInspectorState::reconcileIds(const std::vector<std::string>& presentIds, LibrarySection section) {
    auto present = [&](const std::string& id) {
        return std::find(presentIds.begin(), presentIds.end(), id) != presentIds.end();
    };
    const std::string name(library_section::rawValue(section));
    auto ids = selectedItemIdsBySection_.get();
    auto it = ids.find(name);
    if (it != ids.end() && !present(it->second)) {
        ids.erase(it);
        selectedItemIdsBySection_ = ids;
        persistSelection();
    }
    auto current = item_.get();
    if (current && !present(current->id()))
        item_ = std::nullopt;
}

void LibraryInspectorState::persistSelection() {
    preferences_.librarySelectedItemIdsBySection().set(selectedItemIdsBySection_.get());
}

} // namespace marivolt
