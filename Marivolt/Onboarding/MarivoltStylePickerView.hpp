#pragma once

// The style chips: one capsule per interest in a wrapping flow, a click selecting or deselecting
// it, and optionally a "Select all" / "Clear" button below. The picker owns no state: it reads and
// writes the caller's set through a binding and never deselects while the set holds
// `minimumSelectionCount` interests or fewer (the bulk button ignores that minimum). Main thread
// only.

#include "MarivoltKit/Records/MarivoltInterest.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace marivolt {

struct MarivoltStylePickerView : platform::declarative::View<MarivoltStylePickerView> {
    enum class Size { regular, compact };

    // The measures of one size, in points.
    struct Metrics {
        double verticalSpacing; // between the chips and the bulk button
        double flowWidth;       // the chips' fixed column, and the whole picker's maximum width
        double topPadding;      // above the chips
        double chipHorizontalPadding;
        double chipVerticalPadding;
        double symbolSize;
        double titleSize;
        bool trailing; // rows right-aligned (else centred)
    };
    static const Metrics& metrics(Size size);

    static constexpr double chipSpacing = 8;
    static constexpr double symbolTitleSpacing = 8;
    static constexpr double bulkFontSize = 11;
    // A title too long for the column shrinks to this share of its size before it is cut.
    static constexpr double minimumTitleScale = 0.78;

    platform::declarative::Binding<std::unordered_set<MarivoltInterest>> selectedInterests;
    Size size = Size::regular;
    bool showsBulkSelectionAction = false;
    std::int64_t minimumSelectionCount = 0;
    platform::declarative::Animation selectionAnimation;
    std::vector<MarivoltInterest> availableInterests;

    MarivoltStylePickerView(
        platform::declarative::Binding<std::unordered_set<MarivoltInterest>> selectedInterests, Size size,
        bool showsBulkSelectionAction, std::int64_t minimumSelectionCount,
        platform::declarative::Animation selectionAnimation,
        std::vector<MarivoltInterest> availableInterests);

    // Every interest ordered by its display name, compared without regard to case in the current
    // locale (a stable sort). Made once.
    static const std::vector<MarivoltInterest>& displayOrder();
    // The spring both callers animate the selection with.
    static platform::declarative::Animation defaultSelectionAnimation();

    // Selects an unselected interest, or deselects a selected one while more than the minimum
    // are selected.
    void toggle(MarivoltInterest interest) const;
    // Selects every available interest unless as many are selected, else clears the selection.
    void toggleAll() const;
    // "Select all", or "Clear" once as many are selected as are available (localized).
    std::string bulkSelectionTitle() const;
    bool isEverythingSelected() const;

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
