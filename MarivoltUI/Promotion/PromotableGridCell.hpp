#pragma once

// What the promotable grids share: the source cell (the caller's card made a payload source
// under the item's promotion identifier and payload) and the host call (the unified host with
// the grid's promotion fields, no exclusion frames and no pointer-location callback).

#include "MarivoltUI/Promotion/CardPromotionSources.hpp"
#include "MarivoltUI/Promotion/CardPromotionUnifiedHost.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

// The caller-facing function types of a promotable grid over `Item`, identified by `ID` and
// carrying `Payload`.
template <class Item, class ID, class Payload> struct PromotableGridFunctions {
    using Identify = std::function<ID(const Item&)>;
    using MakePayload = std::function<Payload(const Item&)>;
    using Tap = std::function<void(const Payload&)>;
    using ContextMenu = std::function<std::shared_ptr<platform::ui::Menu>(const Payload&)>;
    using SourceContent = std::function<platform::declarative::AnyView(const Item&)>;
    using PromotedContent = CardPromotionContentBuilder<Payload>;
};

// The card `sourceContent` builds for `item`, publishing `id(item)` and `payload(item)`. All
// three are called on every render of the cell.
template <class Item, class ID, class Payload>
platform::declarative::AnyView
promotableSourceCell(const Item& item, const std::function<ID(const Item&)>& id,
                     const std::function<Payload(const Item&)>& payload,
                     const std::function<platform::declarative::AnyView(const Item&)>& sourceContent) {
    return cardPromotionSource<Payload>(sourceContent(item), CardPromotionID(id(item)), payload(item));
}

// The unified host around `view`, with the grid's fields passed through unchanged.
template <class ID, class Payload>
platform::declarative::AnyView
promotableGridHost(platform::declarative::AnyView view, bool isEnabled,
                   const std::optional<std::string>& diagnosticsName, bool allowsHitTesting,
                   const std::function<void(const Payload&)>& onTap,
                   const std::function<std::shared_ptr<platform::ui::Menu>(const Payload&)>& contextMenu,
                   const CardPromotionContentBuilder<Payload>& promotedContent) {
    return cardPromotionHost<ID, Payload>(std::move(view), isEnabled, diagnosticsName, allowsHitTesting, {},
                                          onTap, contextMenu, {}, promotedContent);
}

} // namespace marivolt
