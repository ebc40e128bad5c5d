/*
 * Applies clicks, arrow keys and list changes to the library grid's selection. Selecting one item
 * sets the anchor, toggling clears it, and a range runs from it to the item named, so earlier
 * calls decide what a range covers. Clicks and key moves go through the same selection methods,
 * and a key move takes its starting item from the inspector, not from the selection.
 */
#include "Marivolt/LibraryScreen/State/LibrarySelectionState.hpp"

#include "Marivolt/LibraryScreen/State/LibraryInspectorState.hpp"
#include "Platform/ui/Beep.hpp"

#include <algorithm>
#include <limits>

namespace marivolt {

void LibrarySelectionState::select(const std::string& id) {
    selectedIds_ = Ids{id};
    anchorId_ = id;
}

void LibrarySelectionState::toggle(const std::string& id) {
    // With the anchor gone, a Shift range made next finds no start and selects its one item.
    anchorId_.reset();
    auto ids = selectedIds_.get();
    if (!ids.erase(id))
        ids.insert(id);
    selectedIds_ = ids;
}

void LibrarySelectionState::prune(const std::vector<LibraryItem>& items) {
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const auto& item : items)
        ids.push_back(item.id());
    pruneToIds(ids);
}

void LibrarySelectionState::pruneToIds(const std::vector<std::string>& presentIds) {
    // One pass over the shown ids against the few selected ones (no set of every shown id).
    const Ids& selected = selectedIds_.get();
    Ids kept;
    bool anchorPresent = false;
    for (const auto& id : presentIds) {
        if (!selected.empty() && selected.contains(id))
            kept.insert(id);
        if (anchorId_ && *anchorId_ == id)
            anchorPresent = true;
    }
    // An empty list of ids leaves `kept` empty, which clears the selection and then the anchor.
    if (kept != selected)
        selectedIds_ = kept;
    if (anchorId_ && !anchorPresent)
        anchorId_.reset();
}

void LibrarySelectionState::extendSelection(const std::string& id, const std::vector<LibraryItem>& items) {
    auto position = [&](const std::string& wanted) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].id() == wanted)
                return i;
        return std::nullopt;
    };
    std::optional<std::size_t> from = anchorId_ ? position(*anchorId_) : std::nullopt;
    std::optional<std::size_t> to = from ? position(id) : std::nullopt;
    // Without an anchor, or with either end outside the list, the item is selected alone and the
    // anchor stays as it was.
    if (!from || !to) {
        selectedIds_ = Ids{id};
        return;
    }
    Ids range;
    // Both ends are included, whichever comes first: an anchor at 5 and an item at 2 select
    // positions 2 to 5. The anchor does not move, so the next range turns on the same item.
    for (std::size_t i = std::min(*from, *to); i <= std::max(*from, *to); ++i)
        range.insert(items[i].id());
    selectedIds_ = range;
}

void LibrarySelectionState::click(const LibraryItem& item, ClickModifier modifier,
                                  const std::vector<LibraryItem>& shown, LibrarySection section,
                                  LibrarySelectionState& selection, LibraryInspectorState& inspector) {
    switch (modifier) {
    case ClickModifier::shift:
        selection.extendSelection(item.id(), shown);
        inspector.select(item, section);
        break;
    case ClickModifier::command:
        selection.toggle(item.id());
        break;
    case ClickModifier::none:
        selection.select(item.id());
        inspector.select(item, section);
        break;
    }
}

void LibraryKeyboardNavigation::moveSelection(std::int64_t step, bool extending) const {
    auto inspectorState = inspector.lock();
    if (!inspectorState || items.empty())
        return;
    auto selectionState = selection.lock();
    const auto n = static_cast<std::int64_t>(items.size());
    std::optional<std::int64_t> current;
    if (auto remembered = inspectorState->selectedId(section))
        for (std::int64_t i = 0; i < n; ++i)
            if (items[static_cast<std::size_t>(i)].id() == *remembered) {
                current = i;
                break;
            }
    auto choose = [&](std::int64_t index, bool extend) {
        const auto& target = items[static_cast<std::size_t>(index)];
        if (selectionState) {
            if (extend)
                selectionState->extendSelection(target.id(), items);
            else
                selectionState->select(target.id());
        }
        inspectorState->select(target, section);
        if (scrollTo)
            scrollTo(target.id());
    };
    auto refuse = [&] {
        if (beep)
            beep();
        else
            platform::ui::beep();
    };
    // With nothing remembered, or an id no longer in the list, any step chooses the first item
    // without extending, which also sets the anchor.
    if (!current) {
        choose(0, false);
        return;
    }
    const std::int64_t i = *current;
    // At least 1, since the row tests below divide by it.
    const std::int64_t c = std::max<std::int64_t>(columnCount, 1);
    std::int64_t delta = step;
    // The row steps are replaced by a column count before `i + delta` is formed, which INT64_MAX
    // could overflow. With 10 items in 4 columns, Down from position 7 (row 1 of 0 to 2) aims at
    // 11 and is capped at 9.
    if (step == std::numeric_limits<std::int64_t>::max()) {
        if (i / c == (n - 1) / c)
            return refuse();
        delta = c;
    } else if (step == std::numeric_limits<std::int64_t>::min()) {
        if (i / c == 0)
            return refuse();
        delta = -c;
    }
    std::int64_t target;
    if (i + delta < 0) {
        if (i == 0)
            return refuse();
        target = 0;
    } else {
        target = std::min(i + delta, n - 1);
    }
    // The cap turns a step right from the last of 10 items into no move: min(10, 9) is 9.
    if (target == i)
        return refuse();
    choose(target, extending);
}

} // namespace marivolt
