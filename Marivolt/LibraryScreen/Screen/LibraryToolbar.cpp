/*
 * Builds two toolbar views over shared state: a spacer whose width is computed from the layout's
 * frame, and a picker that reads and writes the view model through a binding.
 */
#include "Marivolt/LibraryScreen/Screen/LibraryToolbar.hpp"

#include "Marivolt/LibraryScreen/Screen/LibraryScreenRules.hpp"

#include <cmath>

namespace marivolt {

namespace dv = platform::declarative;
using dv::AnyView;

double LibraryPickerLeadingSpace::width() const {
    // Without a layout, the width is computed from an empty frame.
    return libraryPickerLeadingSpace(layout ? layout->frame.get() : platform::graphics::Rect{});
}

AnyView LibraryPickerLeadingSpace::body() const {
    const double w = width();
    AnyView space = AnyView(dv::Color::clear()).frame(w, 1).allowsHitTesting(false);
    space = dv::accessibilityHidden(std::move(space));
    // A new width is a new item, so the toolbar lays it out afresh.
    return space.id(dv::IdentityValue(static_cast<long long>(std::lround(w))));
}

AnyView librarySectionPicker(const std::shared_ptr<LibraryViewModel>& viewModel) {
    // The binding does not keep the view model alive. Once it is gone, reads answer all and writes
    // are ignored.
    std::weak_ptr<LibraryViewModel> weak = viewModel;
    auto selection = dv::Binding<LibrarySection>::make(
        [weak] {
            auto model = weak.lock();
            return model ? model->selectedSection() : LibrarySection::all;
        },
        [weak](const LibrarySection& section) {
            if (auto model = weak.lock())
                model->setSelectedSection(section);
        });
    using Option = dv::Picker<LibrarySection>::Option;
    AnyView picker = AnyView(dv::Picker<LibrarySection>(
        selection,
        {Option{LibrarySection::all,
                dv::LocalizedStringKey::verbatim(librarySectionTitle(LibrarySection::all))},
         Option{LibrarySection::favorites,
                dv::LocalizedStringKey::verbatim(librarySectionTitle(LibrarySection::favorites))}},
        dv::PickerStyle::segmented));
    return dv::accessibilityLabel(std::move(picker), dv::LocalizedStringKey("Section"));
}

} // namespace marivolt
