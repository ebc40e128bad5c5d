#pragma once

#include "Marivolt/Library/Library.hpp"
#include "Marivolt/LibraryScreen/Inspector/PreviewSource.hpp"
#include "Marivolt/LibraryScreen/State/LibraryItem.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace marivolt {

// The quick-look card over the Library grid: the item's preview as large as the window allows at
// the card's ratio, under a thin title bar with a close button and the title. It finds the preview
// itself (QuickLookCard::previewSource) in a task keyed by the item's identity, shimmering until
// one is found (for ever when there is none).
struct LibraryQuickLookOverlay : platform::declarative::View<LibraryQuickLookOverlay> {
    static constexpr double cornerRadius = 16;

    LibraryItem item;
    std::function<void()> onDismiss;
    double itemAspectRatio = 1.6;
    std::shared_ptr<Library> library;
    platform::declarative::State<std::optional<PreviewSource>> previewSource{std::nullopt, "previewSource"};

    // `library` empty: the services container's.
    LibraryQuickLookOverlay(LibraryItem i, std::function<void()> dismiss, double ratio = 1.6,
                            std::shared_ptr<Library> l = nullptr);

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
