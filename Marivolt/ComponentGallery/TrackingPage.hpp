#pragma once

// The gallery's "tracking" page: a grid of twelve catalog cards published as promotion payload
// sources, under a small host of the page's own that resolves them, feeds the pointer tracking
// view and outlines the card it reports; a status line with the pointer location, the active
// card and the last tap; and a floating bar over the grid's last row marked as excluded from
// interaction, under which no card is reported.

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "MarivoltUI/Promotion/CardPromotionSignatures.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <optional>
#include <string>

namespace marivolt {

struct TrackingPage : platform::declarative::View<TrackingPage> {
    platform::declarative::ObservedObject<GalleryCatalog> catalog;
    platform::declarative::State<std::optional<CardPromotionID>> active{std::nullopt, "active"};
    platform::declarative::State<std::string> pointer{"none", "pointer"};
    platform::declarative::State<std::string> lastTap{"none", "lastTap"};

    explicit TrackingPage(std::shared_ptr<GalleryCatalog> source) : catalog(std::move(source)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
