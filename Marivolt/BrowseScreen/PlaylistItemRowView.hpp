#pragma once

// One wallpaper of a playlist as a row of the playlist screen: a small thumbnail, the title, the
// playing time and, while the pointer is over the row, a remove button (kept in the layout while
// invisible, so hovering moves nothing). Its background shows, in this order of precedence, the
// selection, a drop target or the hover. The screen owns the selection, the drops and the
// removal; the row reports taps and removals through its two optional actions.
//
// The thumbnail is the item's thumbnail file made by reference (read when first drawn), set again
// only when the item's thumbnail URL changes.

#include "Marivolt/Model/PlaylistItem.hpp"
#include "MarivoltUI/Cards/CardImage.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <optional>
#include <string>

namespace marivolt {

// The selected row's background: the platform's visual-effect view with the selection material,
// emphasized, blending behind the window.
struct SelectionHighlightView : platform::declarative::View<SelectionHighlightView> {
    platform::declarative::AnyView body() const;
    bool operator==(const SelectionHighlightView&) const = default;
};

struct PlaylistItemRowView : platform::declarative::View<PlaylistItemRowView> {
    PlaylistItem item;
    bool isSelected = false;
    bool isDropTarget = false;
    std::function<void()> onRemove; // empty: the row has no remove button
    std::function<void()> onTap;
    platform::declarative::State<bool> isHovered{false, "isHovered"};
    platform::declarative::State<CardImage> image{CardImage(), "image"};

    PlaylistItemRowView(PlaylistItem shown, bool selected, bool dropTarget, std::function<void()> remove,
                        std::function<void()> tap)
        : item(std::move(shown)), isSelected(selected), isDropTarget(dropTarget), onRemove(std::move(remove)),
          onTap(std::move(tap)) {}

    static constexpr double rowHeight = 70;
    static constexpr double sideMargin = 50;

    // Which background a row shows.
    enum class Background { none, selection, dropTarget, hover };
    static Background background(bool isSelected, bool isDropTarget, bool isHovered);
    // The playing time of a duration in seconds: minutes and two-digit seconds, "0:00" when the
    // duration cannot be shown.
    static std::string playingTime(double seconds);

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
