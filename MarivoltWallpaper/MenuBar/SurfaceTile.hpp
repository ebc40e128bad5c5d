#pragma once

// One small tile of the panel for a surface that can play a wallpaper: a rounded thumbnail of what
// plays there with a badge (a lock for a Lock Screen surface, a pause for one showing a still
// picture; invisible but in its place when it holds neither), a border marking the surface the
// panel shows, and, when named, the surface's short name under it. The whole tile is a button of
// the panel's style. `SurfaceTileBounds` carries every tile's bounds up to the panel by surface.

#include "MarivoltWallpaper/MenuBar/MenuBarPanelModel.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <map>
#include <memory>

namespace marivolt::wallpaper {

class MenuBarArtwork;

// Surfaces ordered by their string form ("desktop/<UUID>", "desktops", ...).
struct SurfaceIDOrder {
    bool operator()(const SurfaceID& a, const SurfaceID& b) const {
        return a.stringValue() < b.stringValue();
    }
};

struct SurfaceTileBounds {
    using Value =
        std::map<SurfaceID, platform::declarative::Anchor<platform::graphics::Rect>, SurfaceIDOrder>;
    static Value defaultValue() { return {}; }
    // A later tile's anchor replaces an earlier one of the same surface.
    template <class Next> static void reduce(Value& value, Next next) {
        for (const auto& [surface, anchor] : next())
            value.insert_or_assign(surface, anchor);
    }
};

struct SurfaceTile : platform::declarative::View<SurfaceTile> {
    SurfaceTile(MenuBarPanelModel::Surface surface, bool named, bool current, std::function<void()> action,
                std::shared_ptr<MenuBarArtwork> artwork = nullptr)
        : surface(std::move(surface)), named(named), current(current), action(std::move(action)),
          artwork(std::move(artwork)) {}

    MenuBarPanelModel::Surface surface;
    bool named = false;
    bool current = false;
    std::function<void()> action;
    std::shared_ptr<MenuBarArtwork> artwork; // the shared store when null

    static constexpr double height = 28;
    double thumbnailWidth() const { return named ? 96 : 44; }
    // The symbols of the badge: "lock.fill" for a Lock Screen surface, then "pause.fill" when
    // it shows a still picture.
    std::vector<std::string> badgeSymbols() const;
    // The accessibility value: the playing title and "Still", those present, joined by ", ".
    std::string accessibilityValueText() const;
    // The accessibility hint: the coverage of a shared surface, else empty.
    std::string accessibilityHintText() const;

    platform::declarative::AnyView body() const;
    bool operator==(const SurfaceTile& other) const {
        return surface == other.surface && named == other.named && current == other.current &&
               artwork == other.artwork;
    }
};

} // namespace marivolt::wallpaper
