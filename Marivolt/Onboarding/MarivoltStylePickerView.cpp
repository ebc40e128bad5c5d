/*
 * Lays out the interest chips with an optional bulk button under them, and turns clicks into new
 * values of the caller's set. `body` reads the binding, builds a chip per available interest and
 * hands each a closure that calls `toggle` inside an animation; the bulk button does the same with
 * `toggleAll`. Both write a whole new set back through the binding, never editing it in place.
 * `isEverythingSelected` decides the bulk button's title as well as its effect, so the two agree.
 */
#include "Marivolt/Onboarding/MarivoltStylePickerView.hpp"

#include "Marivolt/Onboarding/MarivoltStyleChip.hpp"
#include "MarivoltUI/Cards/FlowLayout.hpp"
#include "Platform/foundation/Collator.hpp"

#include <algorithm>
#include <memory>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

namespace {

// Filled by position, so the values must follow the field order of `Metrics`. Compact has neither
// top padding nor spacing above the bulk button.
const MarivoltStylePickerView::Metrics kRegular{18, 360, 14, 14, 9, 12, 13, false};
const MarivoltStylePickerView::Metrics kCompact{0, 340, 0, 10, 6, 10, 12, true};

} // namespace

const MarivoltStylePickerView::Metrics& MarivoltStylePickerView::metrics(Size size) {
    return size == Size::compact ? kCompact : kRegular;
}

MarivoltStylePickerView::MarivoltStylePickerView(
    declarative::Binding<std::unordered_set<MarivoltInterest>> selectedInterests, Size size,
    bool showsBulkSelectionAction, std::int64_t minimumSelectionCount,
    declarative::Animation selectionAnimation, std::vector<MarivoltInterest> availableInterests)
    : selectedInterests(std::move(selectedInterests)), size(size),
      showsBulkSelectionAction(showsBulkSelectionAction), minimumSelectionCount(minimumSelectionCount),
      selectionAnimation(std::move(selectionAnimation)), availableInterests(std::move(availableInterests)) {}

declarative::Animation MarivoltStylePickerView::defaultSelectionAnimation() {
    return declarative::Animation::spring(0.26, 0.82, 0);
}

const std::vector<MarivoltInterest>& MarivoltStylePickerView::displayOrder() {
    // The sort runs on the first call and the result is kept for the life of the process, so a
    // later change of locale does not reorder it.
    static const std::vector<MarivoltInterest> order = [] {
        std::vector<MarivoltInterest> all = MarivoltInterest::allCases();
        // Secondary strength: letters and accents count, case does not.
        const platform::foundation::Collator collator(platform::foundation::Locale::current(),
                                                      platform::foundation::Collator::Strength::secondary);
        // Names the collator holds equal keep their order from `allCases`.
        std::stable_sort(all.begin(), all.end(), [&](const MarivoltInterest& a, const MarivoltInterest& b) {
            return collator.less(a.displayName(), b.displayName());
        });
        return all;
    }();
    return order;
}

bool MarivoltStylePickerView::isEverythingSelected() const {
    // Compares counts, not members, which relies on the selection being drawn from
    // `availableInterests` and on that list having no duplicates. With nothing available and
    // nothing selected it is true.
    return selectedInterests.get().size() == availableInterests.size();
}

void MarivoltStylePickerView::toggle(MarivoltInterest interest) const {
    auto chosen = selectedInterests.get();
    if (chosen.contains(interest)) {
        // With a minimum of 3, a click on one of 3 chosen interests returns here without writing
        // to the binding, while one of 4 can still go. The cast keeps the comparison signed.
        if (static_cast<std::int64_t>(chosen.size()) <= minimumSelectionCount)
            return;
        chosen.erase(interest);
    } else {
        chosen.insert(interest);
    }
    selectedInterests.set(chosen);
}

void MarivoltStylePickerView::toggleAll() const {
    if (isEverythingSelected())
        selectedInterests.set({});
    else
        selectedInterests.set(
            std::unordered_set<MarivoltInterest>(availableInterests.begin(), availableInterests.end()));
}

std::string MarivoltStylePickerView::bulkSelectionTitle() const {
    return declarative::LocalizedStringKey(isEverythingSelected() ? "Clear" : "Select all").resolve();
}

AnyView MarivoltStylePickerView::body() const {
    const auto& m = metrics(size);
    const auto chosen = selectedInterests.get();
    // The click closures run after this call has returned, so they hold a copy of the view instead
    // of `this`. The copy still reaches the caller's set through its binding.
    const auto self = *this;

    std::vector<AnyView> chips;
    chips.reserve(availableInterests.size());
    for (const auto& interest : availableInterests) {
        // `interest` is captured by value because the loop variable refers into this view's own
        // vector.
        auto toggle = [self, interest] {
            declarative::withAnimation(self.selectionAnimation, [&] { self.toggle(interest); });
        };
        chips.push_back(
            AnyView(MarivoltStyleChip(interest, chosen.contains(interest), size, std::move(toggle)))
                .id(interest.id()));
    }
    // Rows within the flow and the flow within its fixed-width frame take their alignment from the
    // same flag, so they cannot disagree.
    const auto rowAlignment = m.trailing ? FlowLayoutAlignment::trailing : FlowLayoutAlignment::center;
    const auto frameAlignment =
        m.trailing ? declarative::Alignment::trailing() : declarative::Alignment::center();
    // The animation is keyed on the set read at the top of this call, the same one the chips took
    // their state from.
    std::vector<AnyView> column{flow(FlowLayout{chipSpacing, rowAlignment}, std::move(chips))
                                    .frame(m.flowWidth, std::nullopt, frameAlignment)
                                    .padding(declarative::edgeTop, m.topPadding)
                                    .animation(selectionAnimation, chosen)};
    if (showsBulkSelectionAction) {
        auto all = [self] { declarative::withAnimation(self.selectionAnimation, [&] { self.toggleAll(); }); };
        AnyView bulk = declarative::buttonStyle(
            AnyView(declarative::Button(
                declarative::contentTransition(AnyView(declarative::Text(bulkSelectionTitle())),
                                               declarative::ContentTransition::opacity()),
                std::move(all))),
            declarative::PlainButtonStyle{});
        // The old title fades into the new one under a short ease-in-out whenever "everything
        // selected" flips.
        bulk = bulk.font(declarative::Font::system(bulkFontSize, declarative::FontWeight::semibold))
                   .foregroundColor(declarative::Color::accentColor())
                   .animation(declarative::Animation::easeInOut(0.18), isEverythingSelected());
        column.push_back(std::move(bulk));
    }
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::center, m.verticalSpacing,
                                       std::move(column)))
        .frame(declarative::FlexibleFrame{.maxWidth = m.flowWidth});
}

} // namespace marivolt
