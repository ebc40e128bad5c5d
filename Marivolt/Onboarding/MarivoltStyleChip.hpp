#pragma once

// One chip of the style picker: the interest's symbol and name in a capsule, filled with the
// accent colour while selected, its description as the tooltip.

#include "Marivolt/Onboarding/MarivoltStylePickerView.hpp"

#include <functional>

namespace marivolt {

struct MarivoltStyleChip : platform::declarative::View<MarivoltStyleChip> {
    MarivoltInterest interest;
    bool isSelected = false;
    MarivoltStylePickerView::Size size = MarivoltStylePickerView::Size::regular;
    std::function<void()> action;

    MarivoltStyleChip(MarivoltInterest interest, bool isSelected, MarivoltStylePickerView::Size size,
                      std::function<void()> action)
        : interest(interest), isSelected(isSelected), size(size), action(std::move(action)) {}

    // The width the title may take: the picker's column less the chip's paddings and symbol.
    static double titleRoom(MarivoltStylePickerView::Size size);
    // The point size the title is drawn at: the size's own, shrunk (to no less than 0.78 of it)
    // where the name is wider than its room.
    static double titleFontSize(const std::string& title, MarivoltStylePickerView::Size size);

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
