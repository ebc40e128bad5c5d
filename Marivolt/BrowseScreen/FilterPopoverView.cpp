/*
 * Builds the popover as a vertical stack of sections, each a header row above a wrapping flow of
 * chips. The sort section picks exactly one value, while the filter sections share one template
 * that toggles choices in a set. A click goes from the chip's closure to the binding, and only
 * then to the section's callback, so a callback that reads the binding finds the new value.
 * Selection is drawn from the bindings' values at the time body() runs.
 */
#include "Marivolt/BrowseScreen/FilterPopoverView.hpp"

#include "Marivolt/BrowseScreen/ColorChip.hpp"
#include "Marivolt/BrowseScreen/FilterChip.hpp"
#include "MarivoltUI/Cards/FlowLayout.hpp"
#include "Platform/foundation/TextCase.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::FontWeight;
using declarative::LocalizedStringKey;

namespace {

// The title is resolved as a localization key first and uppercased afterwards. In the other order
// "Color" would be looked up as "COLOR". The result is passed as verbatim text so that it isn't
// taken for a key again.
AnyView sectionTitle(const std::string& title) {
    return AnyView(declarative::Text(LocalizedStringKey::verbatim(
                       platform::foundation::uppercased(LocalizedStringKey(title).resolve()))))
        .font(Font::system(11, FontWeight::semibold))
        .foregroundColor(Color::secondaryLabel());
}

AnyView clearButton(const std::string& section, int weight, std::function<void()> clear) {
    AnyView label = AnyView(declarative::Text(LocalizedStringKey("Clear")))
                        .font(Font::system(11, weight))
                        .foregroundColor(Color::secondaryLabel());
    AnyView button = declarative::buttonStyle(
        AnyView(declarative::Button(std::move(label), std::move(clear))), declarative::PlainButtonStyle{});
    // The identifier is built from the unlocalized section name, as in "filter-clear-category", so
    // it stays the same in every language.
    return declarative::accessibilityIdentifier(std::move(button), "filter-clear-" + section);
}

// Stacks the header 8 above the chips, which flow from the leading edge with a spacing of 6.
AnyView section(AnyView header, std::vector<AnyView> chips) {
    return AnyView(declarative::VStack(
        declarative::HorizontalAlignment::leading, 8,
        {std::move(header), flow(FlowLayout{6, FlowLayoutAlignment::leading}, std::move(chips))}));
}

// A section over a set: the title, "Clear" while the set holds something, and one chip per
// choice that toggles it in the set.
template <class Set, class Choice>
AnyView setSection(const std::string& title, const std::string& identifier, int clearWeight,
                   const std::vector<Choice>& choices, const declarative::Binding<Set>& binding,
                   const std::function<void(const Set&)>& onChange,
                   const std::function<AnyView(const Choice&, bool, std::function<void()>)>& makeChip) {
    // This snapshot decides whether "Clear" shows and which chips look selected. The click
    // closures don't use it: they read the binding again when they run.
    const Set current = binding.get();
    std::vector<AnyView> header{sectionTitle(title), AnyView(declarative::Spacer())};
    if (!current.empty()) {
        header.push_back(clearButton(identifier, clearWeight, [binding, onChange] {
            binding.set(Set{});
            // The callback is optional, and calling an empty std::function would throw. It gets
            // the value read back from the binding, not the one just written.
            if (onChange)
                onChange(binding.get());
        }));
    }
    std::vector<AnyView> chips;
    chips.reserve(choices.size());
    // Chips follow the order of `choices`, not that of the set, so toggling one never moves the
    // others.
    for (const auto& choice : choices) {
        // Captures copies because the click comes after this function has returned. `choice` in
        // particular is a reference to an element of the caller's vector.
        auto toggle = [binding, onChange, choice] {
            // Starts from the binding's present value, so changes made since the chip was built
            // are kept. With {A, B} selected, a click on B writes {A}, and the next click writes
            // {A, B} again.
            Set next = binding.get();
            if (auto found = next.find(choice); found != next.end())
                next.erase(found);
            else
                next.insert(choice);
            binding.set(next);
            if (onChange)
                onChange(binding.get());
        };
        chips.push_back(makeChip(choice, current.contains(choice), std::move(toggle)));
    }
    return section(
        AnyView(declarative::HStack(declarative::VerticalAlignment::center, std::nullopt, std::move(header))),
        std::move(chips));
}

// Adapts a title function and a help function to the chip maker that setSection expects. `help`
// may be empty, as it is for Motion, and the chips then get no tooltip.
template <class Choice>
std::function<AnyView(const Choice&, bool, std::function<void()>)>
textChips(std::function<std::string(const Choice&)> title,
          std::function<std::optional<std::string>(const Choice&)> help) {
    return [title, help](const Choice& choice, bool selected, std::function<void()> action) {
        return AnyView(
            FilterChip(title(choice), selected, std::move(action), help ? help(choice) : std::nullopt));
    };
}

AnyView divider() {
    return declarative::Rectangle{}
        .fill(Color::system(platform::ui::SystemColor::separator))
        .frame(std::nullopt, 1);
}

} // namespace

AnyView FilterPopoverView::body() const {
    const auto sort = sortOption.get();
    std::vector<AnyView> sortChips;
    for (const auto& option : BrowseSortOption::allCases()) {
        // Local copies let the closure capture the binding and the callback by value instead of
        // holding `this`, a view that may be gone by the time of the click.
        auto binding = sortOption;
        auto callback = onSortChange;
        // Choosing is not a toggle: a click on the selected option writes it and runs the callback
        // again, so the sort order can't be left empty.
        sortChips.push_back(AnyView(FilterChip(option.title(), option == sort, [binding, callback, option] {
            binding.set(option);
            if (callback)
                callback(option);
        })));
    }
    AnyView sortSection = section(sectionTitle("Sort By"), std::move(sortChips));

    // The template arguments are spelled out because a lambda can't be deduced as a std::function
    // parameter; with them given, it converts.
    AnyView categories = setSection<Categories, MarivoltCategory>(
        "Category", "category", FontWeight::regular, MarivoltCategory::allCases(), selectedCategories,
        onCategoriesChange,
        textChips<MarivoltCategory>(
            [](const MarivoltCategory& c) { return c.displayName(); },
            [](const MarivoltCategory& c) { return std::optional(c.descriptionText()); }));
    AnyView colors = setSection<Colors, FilterColor>(
        "Color", "color", FontWeight::regular, FilterColor::allCases(), selectedColors, onColorsChange,
        [](const FilterColor& color, bool selected, std::function<void()> action) {
            return AnyView(ColorChip(color, selected, std::move(action)));
        });
    AnyView motion = setSection<MotionLevels, MotionLevel>(
        "Motion", "motion", FontWeight::regular, motion_level::allCases(), selectedMotionLevels,
        onMotionLevelsChange,
        textChips<MotionLevel>([](const MotionLevel& m) { return motion_level::label(m); }, {}));
    // Here the chip shows the raw value and the tooltip the display name. This is also the one
    // section whose "Clear" is set in medium weight.
    AnyView resolutions = setSection<Resolutions, MarivoltResolution>(
        "Resolution", "resolution", FontWeight::medium, MarivoltResolution::allCases(), selectedResolutions,
        onResolutionsChange,
        textChips<MarivoltResolution>(
            [](const MarivoltResolution& r) { return r.rawValue(); },
            [](const MarivoltResolution& r) { return std::optional(r.displayName()); }));
    AnyView formats = setSection<Formats, MarivoltFormat>(
        "Format", "format", FontWeight::regular, MarivoltFormat::allCases(), selectedFormats, onFormatsChange,
        textChips<MarivoltFormat>(
            [](const MarivoltFormat& f) { return f.displayName(); },
            [](const MarivoltFormat& f) { return std::optional(f.descriptionText()); }));

    // The padding is applied inside the fixed frame, so the sections get 348 - 2 * 16 = 316 points
    // of width.
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 16,
                                       {sortSection, divider(), categories, divider(), colors, divider(),
                                        motion, divider(), resolutions, divider(), formats}))
        .padding(16)
        .frame(width, std::nullopt);
}

} // namespace marivolt
