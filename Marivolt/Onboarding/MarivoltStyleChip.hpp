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

    // The title's point size: the size's own, shrunk (to no less than 0.78 of it) where the name
    // would make the chip wider than the picker's column.
    static double titleFontSize(const std::string& title, MarivoltStylePickerView::Size size);

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
