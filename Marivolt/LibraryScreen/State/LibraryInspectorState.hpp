#pragma once

#include "Marivolt/LibraryScreen/LibrarySection.hpp"
#include "Marivolt/LibraryScreen/State/LibraryItem.hpp"
#include "Platform/reactive/Published.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

class AppPreferences;

// The library screen's inspector: the one item it shows, and per section the id of the item
// last selected there, stored under "librarySelectedItemIdsBySection" so that it survives a
// relaunch. Main thread only.
class LibraryInspectorState : public platform::reactive::ObservableObject {
public:
    using IdsBySection = std::map<std::string, std::string>;

    // Reads the remembered ids once (the application's preferences when none are given).
    explicit LibraryInspectorState(AppPreferences* preferences = nullptr);
    virtual ~LibraryInspectorState() = default;

    std::optional<LibraryItem> item() const { return item_.get(); }
    void setItem(std::optional<LibraryItem> item) { item_ = item; }
    platform::reactive::AnyPublisher<std::optional<LibraryItem>> itemPublisher() const {
        return item_.publisher();
    }
    IdsBySection selectedItemIdsBySection() const { return selectedItemIdsBySection_.get(); }
    void setSelectedItemIdsBySection(IdsBySection ids);

    virtual std::optional<std::string> selectedId(LibrarySection section) const;
    virtual void select(const LibraryItem& item, LibrarySection section);
    virtual void switchSection();
    virtual void reconcile(const std::vector<LibraryItem>& items, LibrarySection section);
    // The same over the shown items' ids.
    void reconcileIds(const std::vector<std::string>& presentIds, LibrarySection section);

private:
    void persistSelection();

    AppPreferences& preferences_;
    platform::reactive::Published<std::optional<LibraryItem>> item_{*this, std::nullopt};
    platform::reactive::Published<IdsBySection> selectedItemIdsBySection_;
};

} // namespace marivolt
