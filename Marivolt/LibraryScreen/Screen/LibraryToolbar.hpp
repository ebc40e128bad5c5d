#pragma once

// The library's toolbar pieces: the clear space in front of the section picker, sized from the
// content area's frame so that the picker sits over the content area, and the segmented picker
// of the two sections.

#include "Marivolt/LibraryScreen/Screen/LibraryGridToolbarState.hpp"
#include "Marivolt/LibraryScreen/State/LibraryViewModel.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <memory>

namespace marivolt {

struct LibraryPickerLeadingSpace : platform::declarative::View<LibraryPickerLeadingSpace> {
    std::shared_ptr<LibraryGridToolbarState> layout;

    explicit LibraryPickerLeadingSpace(std::shared_ptr<LibraryGridToolbarState> l) : layout(std::move(l)) {}
    double width() const;
    platform::declarative::AnyView body() const;
};

// "Section": "Library" and "Favorites"; every choice, also of the section shown, is stored and
// reloads.
platform::declarative::AnyView librarySectionPicker(const std::shared_ptr<LibraryViewModel>& viewModel);

} // namespace marivolt
