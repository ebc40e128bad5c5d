#pragma once

#include "Marivolt/LibraryScreen/LibrarySection.hpp"
#include "Marivolt/LibraryScreen/State/LibraryItem.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marivolt {

class LibraryInspectorState;

// The library grid's multi-selection: the selected ids and the anchor of Shift ranges. Main
// thread only; not stored.
class LibrarySelectionState : public platform::reactive::ObservableObject {
public:
    using Ids = std::set<std::string>;
    virtual ~LibrarySelectionState() = default;

    Ids selectedIds() const { return selectedIds_.get(); }
    void setSelectedIds(Ids ids) { selectedIds_ = ids; }
    platform::reactive::AnyPublisher<Ids> selectedIdsPublisher() const { return selectedIds_.publisher(); }
    const std::optional<std::string>& anchorId() const { return anchorId_; }
    void setAnchorId(std::optional<std::string> id) { anchorId_ = std::move(id); }

    virtual void select(const std::string& id);
    virtual void toggle(const std::string& id);
    virtual void prune(const std::vector<LibraryItem>& items);
    // The same over the shown items' ids: keeps the selected ids among them (publishing only a
    // change) and the anchor while it is among them.
    void pruneToIds(const std::vector<std::string>& presentIds);
    virtual void extendSelection(const std::string& id, const std::vector<LibraryItem>& items);

    // How a click on a grid item changes the selection and the inspector (the modifier flags of
    // the click).
    enum class ClickModifier { none, shift, command };
    static void click(const LibraryItem& item, ClickModifier modifier, const std::vector<LibraryItem>& shown,
                      LibrarySection section, LibrarySelectionState& selection,
                      LibraryInspectorState& inspector);

private:
    platform::reactive::Published<Ids> selectedIds_{*this, {}};
    std::optional<std::string> anchorId_;
};

// The arrow-key move of the library grid over a snapshot of the shown list: steps -1 (left),
// +1 (right), INT64_MAX (down one row) and INT64_MIN (up one row). Beeps at the edges (through
// `beep`, else platform::ui::beep()); `scrollTo` hears the id the grid should scroll to.
struct LibraryKeyboardNavigation {
    std::vector<LibraryItem> items;
    LibrarySection section = LibrarySection::all;
    std::int64_t columnCount = 1;
    std::weak_ptr<LibraryInspectorState> inspector;
    std::weak_ptr<LibrarySelectionState> selection;
    std::function<void()> beep;
    std::function<void(const std::string&)> scrollTo;

    void moveSelection(std::int64_t step, bool extending) const;
};

} // namespace marivolt
